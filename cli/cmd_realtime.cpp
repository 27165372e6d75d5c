// realtime: polls the current values like the real-time view, appends the
// same lines to the same day file and prints each line as it is written;
// says why when no readings come (a silent instrument, a lost or busy
// port) and goes on by itself once they come again; marks alarms and runs
// the site's alarm command.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "cli/alarm_command.h"
#include "cli/cli.h"
#include "link/current.h"
#include "link/session.h"
#include "link/status.h"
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

// Seconds of --interval: plain seconds, or an interval text read as the
// settings dialog and set-params read theirs ("5秒", "10分钟", "1小时").
int IntervalOf(const std::string& text) {
  if (!text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos) {
    const long n = std::strtol(text.c_str(), nullptr, 10);
    return n >= 1 && n <= MAX_POLL_INTERVAL ? int(n) : 0;
  }
  return PollIntervalOf(text);
}

const CliForm kForm{
    "",
    "",
    {
        cmdline::Value("--count", "N", "读到 N 行有效数据后结束（默认一直读到 Ctrl-C）"),
        cmdline::Value("--interval", "间隔",
                       "读数的间隔: 秒数，或如 5秒、1分钟、2小时（默认实时采集设置的间隔）"),
        cmdline::Value("--folder", "目录", "日文件写在这个目录（默认实时采集设置的目录）"),
        cmdline::Value(
            "--on-alarm", "命令",
            "每次报警开始和解除时由 /bin/sh -c 运行的命令（报警内容在 PELLIX_ALARM_* 环境变量中）"),
    },
    "读取实时数据写入日文件并逐行显示；报警时在标准错误输出 ALARM 行，\n"
    "每次报警开始和解除时运行“命令”（报警内容在 PELLIX_ALARM_* 环境变量中）"};

// "ALARM 2024-05-01 10:00:00  通道1 超上限：41.2 ℃（上限 40 ℃）；..." for a
// line with a reading at or beyond its limit.
std::string AlarmLine(const RealtimeSession& session, std::time_t time) {
  const AlarmWatch& watch = session.Alarms();
  std::string text;
  for (int i = 0; i < watch.Alarms().channelCount; ++i) {
    const AlarmSide side = AlarmSideOf(watch.Alarms(), i, session.Latest().values[i]);
    if (side == AlarmSide::None) continue;
    AlarmEvent e;
    e.channel = i;
    e.side = side;
    e.value = session.Latest().values[i];
    e.limit = side == AlarmSide::High ? watch.Alarms().high[i] : watch.Alarms().low[i];
    if (!text.empty()) text += "；";
    text += AlarmEventText(e, watch.Alarms());
  }
  if (text.empty()) return text;
  return std::string(txt::kAlarmMark) + " " + FormatLocalTime(time) + "  " + text;
}

int RunRealtime(CliContext& ctx, std::vector<std::string> args) {
  long count = 0;  // 0: until Ctrl-C
  int interval = 0;
  std::string folder;
  bool folderGiven = false;
  std::string onAlarm;
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "realtime", kForm, &p); r != kExitOk) return r;
  if (p.Has("--count")) {
    const std::string value = p.Value("--count");
    char* end = nullptr;
    count = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || count < 1 || count > INT_MAX)
      return UsageError(ctx, "--count 需要一个正整数", "realtime");
  }
  if (p.Has("--interval")) {
    const std::string value = p.Value("--interval");
    interval = IntervalOf(value);
    if (interval <= 0)
      return UsageError(ctx, "--interval 不认识 '" + value + "'（秒数，或如 5秒、1分钟、2小时）",
                        "realtime");
  }
  if (p.Has("--folder")) {
    folder = p.Value("--folder");
    if (folder.empty()) return UsageError(ctx, "--folder 需要一个目录", "realtime");
    folderGiven = true;
  }
  if (p.Has("--on-alarm")) {
    onAlarm = p.Value("--on-alarm");
    if (onAlarm.empty()) return UsageError(ctx, "--on-alarm 需要一个命令", "realtime");
  }
  if (interval == 0) interval = ReadPollInterval();
  if (!folderGiven) folder = ReadLogFolder();

  if (!ConnectInstrument(ctx)) return kExitFailed;
  // The port stays open for the whole run, as in the real-time view; a port
  // that is lost is opened again at the next tick once it is back.
  PortSession port(ctx.Port());

  InterruptWatch watch;
  RealtimeSession session(PollChannelsOf(ctx.info), interval, folder, std::time(nullptr),
                          ChannelAlarmsOf(ctx.info));
  std::unique_ptr<AlarmCommand> command;
  if (!onAlarm.empty()) command = std::make_unique<AlarmCommand>(onAlarm, ctx.Err());
  const std::string instrument = FieldText(ctx.info.m_serialNumber);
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
  PollOutcome shown = PollOutcome::Valid;  // the trouble said last
  while (!g_interrupted && (count == 0 || valid < count)) {
    // Wait for the tick in small steps so Ctrl-C is seen at once.
    while (!g_interrupted && Clock::now() < nextTick) {
      std::this_thread::sleep_for(
          std::min<Clock::duration>(nextTick - Clock::now(), std::chrono::milliseconds(100)));
      if (command) command->Pump();
    }
    if (g_interrupted) break;
    nextTick += std::chrono::seconds(interval);
    const std::time_t tickStart = std::time(nullptr);
    PollValues values;
    const PollOutcome outcome = PollKeptPort(port, session.Channels(), g_replyWait, &values);
    const RealtimeSession::TickReport r =
        session.Apply(outcome, outcome == PollOutcome::Valid ? &values : nullptr, tickStart,
                      INT_MAX);
    if (!r.valid) {
      // Said once for each kind of trouble, not at every tick.
      if (shown != outcome)
        ctx.Err() << TroubleText(outcome, ctx.port, session.SilentSince()) << "\n";
      shown = outcome;
    } else {
      if (shown != PollOutcome::Valid) ctx.Err() << txt::kReadingsResumed << "\n";
      shown = PollOutcome::Valid;
      ++valid;
      report(r.fileEvent);
      // The line as written, without its CR; marked when it is not in the
      // day file.
      ctx.Out() << Cp936ToUtf8(r.line.substr(0, r.line.size() - 2))
                << (r.written ? "" : txt::kLineNotWritten) << std::endl;
      for (const AlarmEvent& e : r.alarms) {
        if (!e.start)
          ctx.Err() << FormatLocalTime(e.time) << "  " << AlarmEventText(e, session.Alarms().Alarms())
                    << "\n";
        if (command) command->Add(AlarmEnvironment(e, session.Alarms().Alarms(), instrument));
      }
      const std::string alarm = AlarmLine(session, tickStart);
      if (!alarm.empty()) ctx.Err() << alarm << "\n";
    }
    if (command) command->Pump();
    // Behind by more than a tick (a slow instrument): start again from now.
    if (Clock::now() > nextTick + std::chrono::seconds(interval)) nextTick = Clock::now();
  }
  if (command) command->Finish();
  return lostLines || session.File().LostLines() > 0 ? kExitFailed : kExitOk;
}

}  // namespace

PELLIX_CLI_COMMAND(kRealtime, "realtime", RunRealtime, kForm);
