// set-alarm: alarm limits and switches per channel, as the alarm dialog
// writes them.
#include <algorithm>
#include <set>

#include "archive/audit.h"
#include "cli/cli.h"
#include "link/alarm_limits.h"
#include "res/texts.h"

namespace {

struct ChannelSetting {
  int channel = 0;
  AlarmRow row;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// "CH:LOW:HIGH:on|off". The limits are kept as typed: they are checked as
// the dialog checks its edits, once every channel is known.
bool ParseSetting(const std::string& text, ChannelSetting* out) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() != 4) return false;
  if (parts[0].size() != 1 || parts[0][0] < '1' || parts[0][0] > '8') return false;
  if (parts[3] != "on" && parts[3] != "off") return false;
  out->channel = parts[0][0] - '0';
  out->row.low = parts[1];
  out->row.high = parts[2];
  out->row.on = parts[3] == "on";
  return true;
}

const CliForm kForm{"",
                    "通道:下限:上限:on|off ...",
                    {},
                    "设置报警上下限和报警开关（如 1:-10.5:40:on）；没给的通道保持原值"};

int RunSetAlarm(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "set-alarm", kForm, &p); r != kExitOk) return r;
  args = p.operands;
  if (args.empty()) return UsageError(ctx, "set-alarm 至少需要一个通道的设置", "set-alarm");
  std::vector<ChannelSetting> settings;
  std::set<int> seen;
  for (const std::string& a : args) {
    ChannelSetting s;
    if (!ParseSetting(a, &s))
      return UsageError(ctx, "'" + a + "' 不是 通道:下限:上限:on|off", "set-alarm");
    if (!seen.insert(s.channel).second)
      return UsageError(ctx, "通道" + std::to_string(s.channel) + "给了两次", "set-alarm");
    settings.push_back(s);
  }

  if (!ConnectInstrument(ctx)) return kExitFailed;
  const InstrumentInfo& info = ctx.info;
  const int n = std::clamp(info.m_channelCount, 0, MAX_CHANNELS);
  for (const ChannelSetting& s : settings)
    if (s.channel > n)
      return UsageError(
          ctx, "仪器只开启了" + std::to_string(n) + "个通道，没有通道" + std::to_string(s.channel),
          "set-alarm");
  // Every channel is written, as the dialog writes them: the ones not named
  // with the texts the dialog starts with, which send the very bytes the
  // instrument reported.
  std::vector<AlarmRow> rows = CurrentAlarmRows(info);
  for (const ChannelSetting& s : settings) rows[size_t(s.channel - 1)] = s.row;

  std::vector<AlarmWrite> writes;
  const AlarmCheck check = BuildAlarmFrames(info, rows, &writes);
  if (check.result != LimitCheck::Ok) {
    ctx.Err() << AlarmCheckText(check) << "\n";
    return kExitUsage;
  }
  const InstrumentInfo before = ctx.info;
  AlarmOutcome outcome;
  {
    InterruptStops interrupt(ctx);
    outcome = WriteAlarmLimits(ctx.Port(), writes, ctx.info, ctx.statusReply, ctx.stop);
  }
  AuditAlarmLimits(before, rows, outcome, ctx.info);
  // What the instrument now uses, as the information bar shows it.
  if (outcome.statusRead)
    for (const std::string& line : AlarmValueLines(ctx.info)) ctx.Out() << line << "\n";
  const std::string problems = AlarmProblemText(outcome, ctx.info);
  if (problems.empty()) return kExitOk;
  ctx.Err() << problems << "\n";
  return kExitFailed;
}

}  // namespace

PELLIX_CLI_COMMAND(kSetAlarm, "set-alarm", RunSetAlarm, kForm);
