/*
 * Runs queued shell commands as child processes, with m_running holding the pid of the one live
 * child, or -1. Add and Pump do not wait for that child, so queued runs advance only as these are
 * called again, while Finish blocks until child and queue are both gone. A status collected by
 * waitpid goes to Reaped, which writes failures to m_err.
 */
#include "cli/alarm_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error_text.h"
#include "res/texts.h"

extern char** environ;

void AlarmCommand::Add(Environment environment) {
  m_queue.push_back(std::move(environment));
  Pump();
}

void AlarmCommand::Pump() {
  if (m_running > 0) {
    int status = 0;
    const pid_t r = waitpid(m_running, &status, WNOHANG);
    if (r == 0) return;  // still running
    // A negative result, such as ECHILD, clears the pid too, so the queue moves on with nothing
    // reported.
    m_running = -1;
    if (r > 0) Reaped(status);
  }
  if (!m_queue.empty()) Start();
}

void AlarmCommand::Finish() {
  // Start takes its entry off the queue even when the spawn fails, so this loop still ends.
  while (m_running > 0 || !m_queue.empty()) {
    if (m_running > 0) {
      int status = 0;
      pid_t r;
      do r = waitpid(m_running, &status, 0);
      while (r < 0 && errno == EINTR);
      m_running = -1;
      if (r > 0) Reaped(status);
    }
    if (!m_queue.empty()) Start();
  }
}

void AlarmCommand::Start() {
  const Environment added = std::move(m_queue.front());
  m_queue.pop_front();
  // The tool's environment with the alarm's variables in place of any of
  // the same name.
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The "=" is part of the match: an added A replaces A=1 but leaves AB=1.
    for (const auto& [name, value] : added)
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) entries.push_back(entry);
  }
  for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of entries, which must stay unchanged until the spawn.
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string shell = "/bin/sh", dashC = "-c";
  char* argv[] = {shell.data(), dashC.data(), m_command.data(), nullptr};
  // What the command prints goes to standard error: standard output
  // carries only the readings' lines, for whatever reads them.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = -1;
  // The error number is the return value, not errno. A command the shell cannot find still spawns,
  // and reaches Reaped as exit status 127.
  const int error = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    m_err << txt::kAlarmCommandFailed << ErrorText(error) << "\n";
    return;
  }
  m_running = pid;
}

void AlarmCommand::Reaped(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  m_err << txt::kAlarmCommandFailed
        << (WIFEXITED(status) ? std::string(txt::kExitStatus) + std::to_string(WEXITSTATUS(status))
                              : std::string(txt::kKilledBySignal) + std::to_string(WTERMSIG(status)))
        << "\n";
}
