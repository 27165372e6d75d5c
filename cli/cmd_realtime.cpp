// realtime: polls the current values like the real-time view, appends the
// same lines to the same day file and prints each line as it is written.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "cli/cli.h"
#include "link/current.h"
#include "live/realtime_session.h"
#include "live/settings.h"
#include "platform/cp936.h"
#include "platform/serial_port.h"
#include "res/texts.h"

namespace {

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted = true; }

// Ctrl-C ends the run after the line in hand; a second one ends it at once.
class InterruptWatch {
 public:
  InterruptWatch() {
    g_interrupted = false;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &m_oldInt);
    sigaction(SIGTERM, &sa, &m_oldTerm);
  }
  ~InterruptWatch() {
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
  }

 private:
  struct sigaction m_oldInt {};
  struct sigaction m_oldTerm {};
};

// Seconds of --interval: plain seconds or a text of the settings dialog.
int IntervalOf(const std::string& text) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (!text.empty() && *end == '\0') return n >= 1 && n <= MAX_POLL_INTERVAL ? int(n) : 0;
  return ParseIntervalText(text);
}

const char* kUsage =
    "realtime [--count N] [--interval 间隔] [--folder 目录]\n"
    "                       实时采集：按间隔读取当前值并写入日文件，读满 N 次或按 Ctrl+C 时结束";

int RunRealtime(CliContext& ctx, std::vector<std::string> args) {
  long count = 0;  // 0: until Ctrl-C
  int interval = 0;
  std::string folder;
  bool folderGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    const size_t eq = name.find('=');
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else if (name == "--count" || name == "--interval" || name == "--folder") {
      if (i + 1 >= args.size()) return UsageError(ctx, name + " 需要一个值", "realtime");
      value = args[++i];
    }
    if (name == "--count") {
      char* end = nullptr;
      count = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || count < 1 || count > INT_MAX)
        return UsageError(ctx, "--count 需要一个正整数", "realtime");
    } else if (name == "--interval") {
      interval = IntervalOf(value);
      if (interval <= 0)
        return UsageError(ctx, "--interval 不认识 '" + value + "'（秒数，或如 5秒、1分钟、2小时）",
                          "realtime");
    } else if (name == "--folder") {
      if (value.empty()) return UsageError(ctx, "--folder 需要一个目录", "realtime");
      folder = value;
      folderGiven = true;
    } else {
      return UsageError(ctx, "realtime 不认识参数 '" + args[i] + "'", "realtime");
    }
  }
  if (interval == 0) interval = ReadPollInterval();
  if (!folderGiven) folder = ReadLogFolder();

  if (!ConnectInstrument(ctx)) return kExitFailed;
  // The port stays open for the whole run, as in the real-time view.
  g_serialPort.Open(g_comPort, 9600, 'N', 8, 1);

  InterruptWatch watch;
  RealtimeSession session(PollChannelsOf(ctx.info), interval, folder, std::time(nullptr));
  bool lostLines = false;
  auto report = [&](DayFileEvent e) {
    const std::string path = session.File().Path();
    if (e == DayFileEvent::Failed) {
      lostLines = true;
      ctx.Err() << txt::kDayFileFailed << path << txt::kReasonSeparator << session.File().Error()
                << "\n";
    } else if (e == DayFileEvent::Recovered) {
      ctx.Err() << txt::kDayFileRecovered << path << "\n";
    }
  };
  report(session.OpenEvent());

  using Clock = std::chrono::steady_clock;
  auto nextTick = Clock::now();
  long valid = 0;
  bool silent = false;
  while (!g_interrupted && (count == 0 || valid < count)) {
    // Wait for the tick in small steps so Ctrl-C is seen at once.
    while (!g_interrupted && Clock::now() < nextTick)
      std::this_thread::sleep_for(
          std::min<Clock::duration>(nextTick - Clock::now(), std::chrono::milliseconds(100)));
    if (g_interrupted) break;
    nextTick += std::chrono::seconds(interval);
    const std::time_t tickStart = std::time(nullptr);
    PollValues values;
    const bool ok = PollCurrentValues(g_serialPort, session.Channels(), g_replyWait, &values);
    const RealtimeSession::TickReport r = session.Apply(ok ? &values : nullptr, tickStart, INT_MAX);
    if (!r.valid) {
      if (!silent)
        ctx.Err() << txt::kSilentBefore << FormatLocalTime(session.SilentSince())
                  << txt::kSilentAfter << "\n";
      silent = true;
    } else {
      silent = false;
      ++valid;
      report(r.fileEvent);
      // The line as written, without its CR.
      ctx.Out() << Cp936ToUtf8(r.line.substr(0, r.line.size() - 2)) << std::endl;
    }
    // Behind by more than a tick (a slow instrument): start again from now.
    if (Clock::now() > nextTick + std::chrono::seconds(interval)) nextTick = Clock::now();
  }
  g_serialPort.Close();
  return lostLines || session.File().LostLines() > 0 ? kExitFailed : kExitOk;
}

}  // namespace

PELLIX_CLI_COMMAND(kRealtime, "realtime", kUsage, RunRealtime);
