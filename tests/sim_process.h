#pragma once
// Runs instrument-sim as a child process for end-to-end tests.
//
//   TempPortDir ports;                      // private port table for this test
//   SimProcess sim({"--channels", "8"});    // waits for "ready COM1 /dev/pts/N"
//   ASSERT_TRUE(sim.ok()) << sim.error();
//   ... talk to COM1 (sim.port()) ...
//                                           // killed and reaped on destruction
//
// RunProgram() runs any other program (pellix-cli, say) to its end.
//
// The simulator binary comes from INSTRUMENT_SIM_PATH (a compile definition,
// $<TARGET_FILE:instrument-sim>) unless a path is given. Header only, POSIX
// only, so plain and Qt tests can both use it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QtGlobal>
#endif

// Changes to the environment while a test runs. In a Qt test program they
// go through Qt, under the lock Qt's own readers of the environment take:
// QtTest's watchdog thread reads it while the first test begins, and a
// plain setenv() beside that read can crash it.
inline void SetTestVariable(const char* name, const std::string& value) {
#ifdef QT_CORE_LIB
  qputenv(name, QByteArray::fromStdString(value));
#else
  setenv(name, value.c_str(), 1);
#endif
}
inline void UnsetTestVariable(const char* name) {
#ifdef QT_CORE_LIB
  qunsetenv(name);
#else
  unsetenv(name);
#endif
}

// A fresh port table folder in PELLIX_PORT_DIR for the lifetime of the
// object; the previous value is restored afterwards. Unless the test named
// a record archive (PELLIX_ARCHIVE), the programs it runs get a private one
// too: a test never writes the user's own archive.
class TempPortDir {
 public:
  TempPortDir() {
    char pattern[] = "/tmp/pellix-ports-XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
    if (const char* old = getenv("PELLIX_PORT_DIR")) {
      m_hadOld = true;
      m_old = old;
    }
    SetTestVariable("PELLIX_PORT_DIR", m_path);
    if (!getenv("PELLIX_ARCHIVE")) {
      char archive[] = "/tmp/pellix-archive-XXXXXX";
      if (mkdtemp(archive)) {
        m_archiveDir = archive;
        SetTestVariable("PELLIX_ARCHIVE", m_archiveDir + "/archive.sqlite");
      }
    }
  }
  ~TempPortDir() {
    if (m_hadOld)
      SetTestVariable("PELLIX_PORT_DIR", m_old);
    else
      UnsetTestVariable("PELLIX_PORT_DIR");
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    if (!m_archiveDir.empty()) {
      UnsetTestVariable("PELLIX_ARCHIVE");
      std::filesystem::remove_all(m_archiveDir, ec);
    }
  }
  TempPortDir(const TempPortDir&) = delete;
  TempPortDir& operator=(const TempPortDir&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  std::string m_old;
  bool m_hadOld = false;
  std::string m_archiveDir;
};

// Runs a program to its end (killed after `timeoutMs`) and collects its exit
// status and output. status is -1 when it did not exit normally. With
// `interruptAfterMs` >= 0 it gets a SIGINT (Ctrl-C) that long after its start;
// `endedAfterMs` then tells how long after the start it ended.
struct ProgramResult {
  int status = -1;
  std::string out;
  std::string err;
  long endedAfterMs = 0;
};

inline ProgramResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                                int timeoutMs = 60000, int interruptAfterMs = -1) {
  ProgramResult result;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  std::vector<std::string> argvStore;
  argvStore.push_back(binary);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(binary.c_str(), argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", binary.c_str(), std::strerror(errno));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  const auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::milliseconds(timeoutMs);
  bool outOpen = true, errOpen = true, killed = false, interrupted = interruptAfterMs < 0;
  while (pid > 0 && (outOpen || errOpen)) {
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (!interrupted &&
        std::chrono::steady_clock::now() >= start + std::chrono::milliseconds(interruptAfterMs)) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(p, 2, interrupted ? 100 : 10) <= 0) continue;
    char buf[4096];
    for (int k = 0; k < 2; ++k) {
      if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(p[k].fd, buf, sizeof buf);
      if (n > 0)
        (k == 0 ? result.out : result.err).append(buf, size_t(n));
      else
        (k == 0 ? outOpen : errOpen) = false;
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  result.endedAfterMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
  return result;
}

// Tests where timing does not matter run the simulator without pacing (its
// replies leave at once); a test that wants the line's pace says "--pace".
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args, int readyTimeoutMs = 5000)
      : SimProcess(DefaultBinary(), args, readyTimeoutMs) {}

  SimProcess(const std::string& binary, const std::vector<std::string>& args,
             int readyTimeoutMs = 5000) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      m_error = "pipe failed";
      return;
    }
    std::vector<std::string> argvStore;
    argvStore.push_back(binary);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    bool paced = false;
    for (const std::string& a : args) paced = paced || a == "--pace";
    if (!paced) argvStore.push_back("--no-pace");
    std::vector<char*> argv;
    for (std::string& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      execv(binary.c_str(), argv.data());
      std::fprintf(stderr, "cannot run %s: %s\n", binary.c_str(), std::strerror(errno));
      _exit(127);
    }
    close(out[1]);
    if (m_pid < 0) {
      close(out[0]);
      m_error = "fork failed";
      return;
    }
    WaitReady(out[0], readyTimeoutMs);
    close(out[0]);
  }

  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ok() const { return m_port > 0; }
  const std::string& error() const { return m_error; }
  int port() const { return m_port; }                     // n of COMn
  const std::string& device() const { return m_device; }  // the pty slave
  pid_t pid() const { return m_pid; }

  // SIGTERM, then SIGKILL if it does not end within two seconds. Returns the
  // exit status (-1 when it had to be killed or was not running).
  int Stop() {
    if (m_pid <= 0) return -1;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      pid_t r = waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return -1;
  }

  static std::string DefaultBinary() {
#ifdef INSTRUMENT_SIM_PATH
    return INSTRUMENT_SIM_PATH;
#else
    return "instrument-sim";
#endif
  }

 private:
  void WaitReady(int fd, int timeoutMs) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, int(left.count()) + 1) <= 0) continue;
      char c;
      ssize_t n = read(fd, &c, 1);
      if (n <= 0) break;  // the simulator ended before it was ready
      if (c != '\n') {
        line += c;
        continue;
      }
      char device[256] = {};
      int port = 0;
      if (std::sscanf(line.c_str(), "ready COM%d %255s", &port, device) == 2) {
        m_port = port;
        m_device = device;
        return;
      }
      line.clear();
    }
    m_error = "instrument-sim did not get ready" + (line.empty() ? "" : ": " + line);
    Stop();
  }

  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_device;
  std::string m_error;
};
