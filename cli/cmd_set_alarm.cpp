// set-alarm: alarm limits and switches per channel, as the alarm dialog
// writes them.
#include <algorithm>
#include <set>

#include "archive/audit.h"
#include "cli/cli.h"
#include "link/alarm_limits.h"
#include "link/info_tree.h"
#include "platform/cp936.h"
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

int RunSetAlarm(CliContext& ctx, std::vector<std::string> args) {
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
  // with the texts the dialog would start with.
  std::vector<AlarmRow> rows(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    rows[size_t(i)].low = AlarmLimitText(info.m_alarmLow[i], info.m_decimals[i]);
    rows[size_t(i)].high = AlarmLimitText(info.m_alarmHigh[i], info.m_decimals[i]);
    rows[size_t(i)].on = info.m_alarmSwitch[i] != 0;
  }
  for (const ChannelSetting& s : settings) rows[size_t(s.channel - 1)] = s.row;

  std::vector<std::vector<uint8_t>> frames;
  const AlarmCheck check = BuildAlarmFrames(info.m_address, rows, info.m_decimals, &frames);
  if (check.result != LimitCheck::Ok) {
    ctx.Err() << AlarmCheckText(check) << "\n";
    return kExitUsage;
  }
  const InstrumentInfo before = ctx.info;
  const AlarmOutcome outcome = WriteAlarmLimits(frames, ctx.info, ctx.statusReply);
  AuditAlarmLimits(before, rows, outcome, ctx.info);
  int status = kExitOk;
  if (!outcome.failedChannels.empty()) {
    ctx.Err() << AlarmFailureText(outcome) << "\n";
    status = kExitFailed;
  }
  if (!outcome.statusRead) {
    ctx.Err() << txt::kStatusNotRead << "\n";
    return kExitFailed;
  }
  // What the instrument now uses, as the information bar shows it.
  for (int i = 0; i < std::clamp(ctx.info.m_channelCount, 0, MAX_CHANNELS); ++i) {
    const int d = ctx.info.m_decimals[i];
    ctx.Out() << "通道" << (i + 1) << " 报警下限:" << LimitText(ctx.info.m_alarmLow[i], d)
              << " 报警上限:" << LimitText(ctx.info.m_alarmHigh[i], d)
              << " 报警开关:" << Cp936ToUtf8(AlarmSwitchText(ctx.info.m_alarmSwitch[i])) << "\n";
  }
  return status;
}

}  // namespace

PELLIX_CLI_COMMAND(
    kSetAlarm, "set-alarm",
    "set-alarm 通道:下限:上限:on|off ...\n"
    "                       设置报警上下限和报警开关（如 1:-10.5:40:on）；没给的通道保持原值",
    RunSetAlarm);
