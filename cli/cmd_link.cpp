// ports, status, stop, restart: the instrument commands that need no dialog.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "archive/audit.h"
#include "cli/cli.h"
#include "cli/json_fields.h"
#include "link/commands.h"
#include "platform/serial_port.h"
#include "link/discovery.h"
#include "link/info_tree.h"
#include "platform/cp936.h"
#include "platform/port_table.h"
#include "res/texts.h"

namespace {

using cli::ChannelArray;
using cli::Utf8;
using cli::Json;

Json InstrumentJson(const InstrumentInfo& in) {
  auto floats = [&](const float* v) { return ChannelArray(v, in.m_channelCount); };
  auto ints = [&](const int* v) { return ChannelArray(v, in.m_channelCount); };
  Json j;
  j["m_recordCount"] = in.m_recordCount;
  j["m_overflowCount"] = in.m_overflowCount;
  j["m_workState"] = in.m_workState;
  j["m_stopReason"] = in.m_stopReason;
  j["m_startTime"] = in.m_startTime;
  j["m_longUserName"] = in.m_longUserName;
  j["m_hasRecordTimes"] = in.m_hasRecordTimes;
  j["m_startDelay"] = in.m_startDelay;
  j["m_interval"] = in.m_interval;
  j["m_startMode"] = in.m_startMode;
  j["m_stopMode"] = in.m_stopMode;
  j["m_optionByte"] = in.m_optionByte;
  j["m_address"] = in.m_address;
  j["m_userName"] = Cp936ToUtf8(in.m_userName);
  j["m_title"] = Cp936ToUtf8(in.m_title);
  j["m_model"] = Utf8(FieldText(in.m_model));
  j["m_serialNumber"] = Utf8(FieldText(in.m_serialNumber));
  j["m_timedStartTime"] = in.m_timedStartTime;
  j["m_timedStopTime"] = in.m_timedStopTime;
  j["m_capacity"] = in.m_capacity;
  j["m_remainingTime"] = Cp936ToUtf8(in.m_remainingTime);
  j["m_hardwareVersion"] = in.m_hardwareVersion;
  j["m_softwareVersion"] = in.m_softwareVersion;
  j["m_batteryLow"] = in.m_batteryLow;
  j["m_linkType"] = in.m_linkType;
  j["m_timeBaseMode"] = in.m_timeBaseMode;
  j["m_channelCount"] = in.m_channelCount;
  j["m_alarmLow"] = floats(in.m_alarmLow);
  j["m_alarmHigh"] = floats(in.m_alarmHigh);
  j["m_alarmSwitch"] = ints(in.m_alarmSwitch);
  j["m_rangeLow"] = floats(in.m_rangeLow);
  j["m_rangeHigh"] = floats(in.m_rangeHigh);
  j["m_kind"] = ints(in.m_kind);
  j["m_unit"] = ints(in.m_unit);
  j["m_decimals"] = ints(in.m_decimals);
  return j;
}

int RunPorts(CliContext& ctx, std::vector<std::string> args) {
  if (!args.empty()) return UsageError(ctx, "ports 不带参数", "ports");
  std::vector<SkippedPort> skipped;
  PortTable::List(&skipped);
  MarkSkippedPortsTold(skipped);  // said here, not again as a notice
  std::vector<SSerInfo> ports;
  EnumeratePorts(ports);
  if (ports.empty()) ctx.Err() << txt::kNoPorts << "\n";
  for (const SSerInfo& p : ports) {
    ctx.Out() << p.portName << "\t" << Cp936ToUtf8(p.friendlyName) << "\t" << p.devicePath;
    // Port table entries are links: show the device behind them too.
    char resolved[PATH_MAX];
    if (realpath(p.devicePath.c_str(), resolved) && p.devicePath != resolved)
      ctx.Out() << " -> " << resolved;
    ctx.Out() << "\n";
  }
  for (const SkippedPort& p : skipped) ctx.Out() << "已跳过 " << SkippedPortText(p) << "\n";
  return kExitOk;
}

int RunStatus(CliContext& ctx, std::vector<std::string> args) {
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json")
      json = true;
    else
      return UsageError(ctx, "status 不认识参数 '" + a + "'", "status");
  }
  if (!ConnectInstrument(ctx)) return kExitFailed;
  if (json) {
    ctx.Out() << InstrumentJson(ctx.info).dump(2, ' ', false, Json::error_handler_t::replace)
              << "\n";
    return kExitOk;
  }
  for (const InfoItem& item : BuildInfoTree(ctx.info))
    ctx.Out() << std::string(size_t(2 * item.depth), ' ') << Cp936ToUtf8(item.text) << "\n";
  return kExitOk;
}

int RunStop(CliContext& ctx, std::vector<std::string> args) {
  if (!args.empty()) return UsageError(ctx, "stop 不带参数", "stop");
  if (!ConnectInstrument(ctx)) return kExitFailed;
  const InstrumentInfo before = ctx.info;
  CommandResult result;
  {
    InterruptStops interrupt(ctx);
    result = StopRecording(ctx.info, ctx.statusReply, ctx.stop);
  }
  AuditStop(before, result, ctx.info);
  switch (result) {
    case CommandResult::Done:
      ctx.Out() << txt::kStopOk << "\n";
      return kExitOk;
    case CommandResult::AlreadyStopped:
      ctx.Err() << txt::kAlreadyStopped << "\n";
      return kExitFailed;
    case CommandResult::Cancelled:
      ctx.Err() << txt::kStopCancelled << "\n";
      return kExitFailed;
    case CommandResult::PortNotOpened:
    case CommandResult::PortLost:
      ctx.Err() << PortStatusText(PortStatusOf(result), g_serialPort) << "\n";
      return kExitFailed;
    case CommandResult::Failed:
      break;
  }
  ctx.Err() << txt::kStopFailed << "\n";
  return kExitFailed;
}

int RunRestart(CliContext& ctx, std::vector<std::string> args) {
  bool yes = false;
  for (const std::string& a : args) {
    if (a == "--yes" || a == "-y")
      yes = true;
    else
      return UsageError(ctx, "restart 不认识参数 '" + a + "'", "restart");
  }
  // The question is asked before anything is sent; on the command line the
  // answer has to be given up front.
  if (!yes)
    return UsageError(ctx, std::string(txt::kRestartQuestion) + " 确认请加 --yes", "restart");
  if (!ConnectInstrument(ctx)) return kExitFailed;
  const InstrumentInfo before = ctx.info;
  const std::tm now = LocalNow();
  CommandResult result;
  {
    InterruptStops interrupt(ctx);
    result = RestartInstrument(ctx.info, ctx.statusReply, now, ctx.stop);
  }
  AuditRestart(before, result, ctx.info, now);
  if (result == CommandResult::Done) {
    ctx.Out() << txt::kRestartOk << "\n";
    return kExitOk;
  }
  const std::string port = PortStatusText(PortStatusOf(result), g_serialPort);
  if (!port.empty())
    ctx.Err() << port << "\n";
  else
    ctx.Err() << (result == CommandResult::Cancelled ? txt::kRestartCancelled : txt::kRestartFailed)
              << "\n";
  return kExitFailed;
}

}  // namespace

PELLIX_CLI_COMMAND(kPorts, "ports", "ports                列出串口: 串口号、名称、设备路径",
                   RunPorts);
PELLIX_CLI_COMMAND(kStatus, "status",
                   "status [--json]      读取仪器状态，显示信息栏（--json: 一个 JSON 对象）",
                   RunStatus);
PELLIX_CLI_COMMAND(kStop, "stop", "stop                 停止记录", RunStop);
PELLIX_CLI_COMMAND(kRestart, "restart", "restart --yes        重启仪器（清除仪器中的数据）",
                   RunRestart);
