#pragma once
// `pellix-cli realtime --on-alarm COMMAND`: the site's own command (an SMS
// or mail sender) run once at every start and end of an alarm excursion.
//
// COMMAND is the user's own text and runs under /bin/sh -c, as a hook does;
// what an alarm says (channel, side, value, time) reaches it only through
// its environment, never as part of a command line, so a reading can never
// become shell syntax. The commands run one after another in the order of
// the events, while the polling goes on.
#include <sys/types.h>

#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class AlarmCommand {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;
  AlarmCommand(std::string command, std::ostream& err) : m_command(std::move(command)), m_err(err) {}
  ~AlarmCommand() { Finish(); }

  // Queues one run with `environment` added to the tool's own.
  void Add(Environment environment);
  // Reaps a finished run (reporting a failure) and starts the next one.
  void Pump();
  // Waits for the running command and runs the ones still queued.
  void Finish();

 private:
  void Start();
  void Reaped(int status);

  std::string m_command;
  std::ostream& m_err;
  std::deque<Environment> m_queue;
  pid_t m_running = -1;
};
