#pragma once
// pellix-cli: the command-line face of the program's own code.
//
// Each command lives in its own file and registers itself with the ways it
// is called (its forms: the words after its name, its options, what it
// does); the help, the usage of an error, the manual page (help2man reads
// --help) and the bash completion (it reads --help too) are made from them:
//
//   namespace {
//   const CliForm kDownloadForm{
//       .options = {{.name = "-o", .kind = cmdline::Kind::Value, .placeholder = "FILE",
//                    .help = "the file to write", .alias = "--out"}},
//       .summary = "read the history"};
//   int RunDownload(CliContext& ctx, std::vector<std::string> args) {
//     cmdline::Parsed p;
//     if (int r = ParseArgs(ctx, args, "download", kDownloadForm, &p); r != kExitOk) return r;
//     ...
//   }
//   }
//   PELLIX_CLI_COMMAND(kDownload, "download", RunDownload, kDownloadForm);
//
// and its file is added to the pellix-cli sources in cli/CMakeLists.txt. A
// command gets its own arguments (the global options already removed; a
// "--" and what follows it kept) and returns the exit status: kExitOk,
// kExitFailed (the instrument or a file failed; say why on ctx.Err()) or
// kExitUsage (see UsageError).
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cmdline/options.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"
#include "platform/serial_port.h"

enum : int {
  kExitOk = 0,
  kExitFailed = 1,
  kExitUsage = 2,
};

struct CliContext {
  // Global options.
  int port = 0;            // --port N; 0: one round of the automatic search
  int tries = MAX_ATTEMPTS;  // --tries N: attempts of the status request on --port
  int wait = 1100;         // --wait MS, also put into g_replyWait
  bool fixedWait = false;  // --fixed-wait, also put into g_fixedReplyWait
  bool login = false;      // --login given
  std::string loginValue;  // the text of --login=TEXT, empty for a bare --login
  // The user level after --login, as the login dialog leaves the main
  // frame's flags (both 0 without --login).
  int isAdmin = 0;
  int isLoggedIn = 0;

  // Set while an InterruptStops is in place and Ctrl-C was pressed: the
  // exchanges stop at their next attempt boundary.
  const std::atomic<bool>* stop = nullptr;

  // The channel every command talks on, opened on `port` for each command's
  // time (the port-table entry decides what it opens: a device or a serial
  // device server), as the main frame owns its channel in the desktop
  // program.
  CSerialPort serial;
  PortTarget Port() { return {serial, port}; }

  // The instrument record and status buffer the commands share, as the main
  // frame owns them in the desktop program.
  InstrumentInfo info;
  uint8_t statusReply[STATUS_REPLY_SIZE] = {};

  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::ostream& Out() { return *out; }
  std::ostream& Err() { return *err; }
};

using CliRun = int (*)(CliContext& ctx, std::vector<std::string> args);

// One way of calling a command.
struct CliForm {
  std::string sub;    // a subcommand word ("list" of "archive list"), or empty
  std::string words;  // the operands after it, as the synopsis shows them: "FILE", "CSV..."
  std::vector<cmdline::Option> options;
  std::string summary;  // what it does; "\n" starts another line
};

struct CliCommand {
  const char* name;
  std::vector<CliForm> forms;
  CliRun run;
};

// Adds a command to the table; returns true so it can initialise a static.
bool RegisterCliCommand(const CliCommand& command);
// Every registered command, sorted by name.
std::vector<CliCommand> CliCommands();

#define PELLIX_CLI_COMMAND(id, name, run, ...) \
  [[maybe_unused]] static const bool id = RegisterCliCommand(CliCommand{name, {__VA_ARGS__}, run})

// The options every call takes, before or after the command.
const std::vector<cmdline::Option>& GlobalOptions();

// The lines of one form in the help: "name sub WORDS [options...]" wrapped
// at the help's width, then its summary, each further line indented.
std::string FormBlock(const char* command, const CliForm& form);

// "pellix-cli COMMAND --help": every form of the command with each of its
// options and what it does.
std::string CommandHelp(const CliCommand& command);

// Parses `args` against the options of `form` (of `command`). A form that
// shows no operand words takes none. On a problem says it with the usage
// of the command and returns kExitUsage.
int ParseArgs(CliContext& ctx, const std::vector<std::string>& args, const char* command,
              const CliForm& form, cmdline::Parsed* out);

// Reads the status block as connecting does: with --port up to --tries
// attempts (5 unless given, as the search makes on each port: one noisy reply
// must not fail a scripted download), otherwise one round of the automatic
// search (every port of the port table once, last to first). Fills ctx.info and
// sets ctx.port to the port that answered. On failure says why on ctx.Err()
// and returns false.
bool ConnectInstrument(CliContext& ctx);

// For the lifetime of the object the first Ctrl-C (SIGINT) does not end the
// program but sets ctx.stop, so a write to the instrument stops at its next
// attempt boundary and the command can say what was done; a second Ctrl-C
// ends the program at once.
class InterruptStops {
 public:
  explicit InterruptStops(CliContext& ctx);
  ~InterruptStops();
  InterruptStops(const InterruptStops&) = delete;
  InterruptStops& operator=(const InterruptStops&) = delete;

 private:
  CliContext& m_ctx;
  struct sigaction m_old {};
};

// Prints "pellix-cli: <message>" and the usage of `command` (if given) on
// ctx.Err(); returns kExitUsage.
int UsageError(CliContext& ctx, const std::string& message, const char* command = nullptr);

// Whole program: global options, dispatch. Used by main() and by tests.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
