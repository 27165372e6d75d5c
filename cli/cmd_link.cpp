// ports, status, stop, restart: the instrument commands that need no dialog.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "archive/audit.h"
#include "cli/cli.h"
#include "cli/json_fields.h"
#include "link/commands.h"
#include "platform/serial_port.h"
#include "link/discovery.h"
#include "link/info_tree.h"
#include "platform/cp936.h"
#include "platform/line_check.h"
#include "platform/port_table.h"
#include "res/texts.h"

namespace {

using cli::ChannelArray;
using cli::Utf8;
using cli::Json;

// Builds the object that status --json prints from an InstrumentInfo that is already filled;
// nothing is read from the instrument here. The keys are the member names, so renaming a key
// changes what scripts see. Per-channel values go through the two lambdas, which pass
// m_channelCount as the length, and texts are converted to UTF-8 first.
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

// A port number as typed: digits only, 1 to kMaxPortNumber; 0 otherwise.
int PortNumberArgument(const std::string& text) {
  // At most six digits keeps the value below 1000000, so atoi cannot overflow. "000007" passes and
  // gives 7; "0000007" is refused for its length, and "-1" or "+3" for the sign.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int n = std::atoi(text.c_str());
  // "0" needs no test of its own: it comes out as 0, which both callers already treat as a refused
  // number.
  return n <= kMaxPortNumber ? n : 0;
}

int AddPort(CliContext& ctx, const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError(ctx, "ports add 需要串口号和设备路径或网络地址", "ports");
  const int number = PortNumberArgument(args[0]);
  if (number == 0)
    return UsageError(ctx, "串口号应为 1 到 " + std::to_string(kMaxPortNumber) + " 之间的整数",
                      "ports");
  std::string error, note;
  if (!PortTable::AddEntry(number, args[1], &error, &note)) {
    ctx.Err() << "pellix-cli: " << error << "\n";
    return kExitFailed;
  }
  // Reports what the entry now holds instead of what was typed, by reading the link back from the
  // table's folder.
  const std::string entry = PortTable::Folder() + "/COM" + std::to_string(number);
  char text[PATH_MAX] = {};
  // readlink writes no terminating zero, so the text is built from the returned length. If the
  // link cannot be read, n is -1 and the typed target is shown.
  const ssize_t n = readlink(entry.c_str(), text, sizeof text - 1);
  ctx.Out() << "已登记 COM" << number << " -> " << (n > 0 ? std::string(text, size_t(n)) : args[1])
            << "\n";
  // A note does not make the command fail: it goes to the error stream, and the exit code stays
  // kExitOk.
  if (!note.empty()) ctx.Err() << note << "\n";
  return kExitOk;
}

int RemovePort(CliContext& ctx, const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError(ctx, "ports remove 需要一个串口号", "ports");
  const int number = PortNumberArgument(args[0]);
  if (number == 0)
    return UsageError(ctx, "串口号应为 1 到 " + std::to_string(kMaxPortNumber) + " 之间的整数",
                      "ports");
  // One number can lead to several removed entries, so they are collected and each gets its own
  // line.
  std::vector<std::string> removed;
  std::string error;
  if (!PortTable::RemoveEntry(number, &removed, &error)) {
    ctx.Err() << "pellix-cli: " << error << "\n";
    return kExitFailed;
  }
  for (const std::string& r : removed) ctx.Out() << "已删除 " << r << "\n";
  return kExitOk;
}

const CliForm kPortsForm{"", "", {}, "列出串口: 串口号、名称、设备路径（网络串口: 地址）"};
const CliForm kPortsAddForm{
    "add", "N TARGET", {}, "登记 COMN，TARGET 是设备路径或 rfc2217://主机:端口"};
const CliForm kPortsRemoveForm{"remove", "N", {}, "删除 COMN 的登记"};

// Handles three forms under one command name: the first word picks add or remove, and anything
// else is parsed as the plain listing.
int RunPorts(CliContext& ctx, std::vector<std::string> args) {
  const std::string sub = args.empty() ? std::string() : args.front();
  // Must stay a reference: the tests below compare addresses. With a copy, none of them would
  // match, and erase would run even on empty args.
  const CliForm& form = sub == "add" ? kPortsAddForm : sub == "remove" ? kPortsRemoveForm : kPortsForm;
  // Drops the word so that only operands remain: "add 5 /dev/ttyUSB0" is parsed as "5
  // /dev/ttyUSB0".
  if (&form != &kPortsForm) args.erase(args.begin());
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "ports", form, &p); r != kExitOk) return r;
  if (&form == &kPortsAddForm) return AddPort(ctx, p.operands);
  if (&form == &kPortsRemoveForm) return RemovePort(ctx, p.operands);
  std::vector<SkippedPort> skipped;
  // Called for the skipped entries only; the ports printed below come from EnumeratePorts.
  PortTable::List(&skipped);
  MarkSkippedPortsTold(skipped);  // said here, not again as a notice
  std::vector<SSerInfo> ports;
  EnumeratePorts(ports);
  // Having no ports is not a failure: the message goes to the error stream, skipped entries are
  // still listed and the exit code is kExitOk.
  if (ports.empty()) ctx.Err() << txt::kNoPorts << "\n";
  for (const SSerInfo& p : ports) {
    ctx.Out() << p.portName << "\t" << Cp936ToUtf8(p.friendlyName) << "\t" << p.devicePath;
    // Port table entries are links: show the device behind them too, or
    // the address of a network port.
    char resolved[PATH_MAX];
    // The network address is tried first, so realpath only sees the other paths. A path that does
    // not resolve, or resolves to itself, gets no arrow.
    if (const std::string address = NetworkPortAddress(p.devicePath); !address.empty())
      ctx.Out() << " -> " << address;
    else if (realpath(p.devicePath.c_str(), resolved) && p.devicePath != resolved)
      ctx.Out() << " -> " << resolved;
    ctx.Out() << "\n";
  }
  for (const SkippedPort& p : skipped) ctx.Out() << "已跳过 " << SkippedPortText(p) << "\n";
  return kExitOk;
}

const CliForm kStatusForm{"",
                          "",
                          {cmdline::Flag("--json", "输出一个 JSON 对象")},
                          "读取仪器状态，显示信息栏（--json: 一个 JSON 对象）"};

int RunStatus(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "status", kStatusForm, &p); r != kExitOk) return r;
  const bool json = p.Has("--json");
  if (!ConnectInstrument(ctx)) return kExitFailed;
  if (json) {
    // By default dump throws on text that is not valid UTF-8; the replace handler puts U+FFFD
    // there instead, so odd bytes from the instrument cannot end the command.
    ctx.Out() << InstrumentJson(ctx.info).dump(2, ' ', false, Json::error_handler_t::replace)
              << "\n";
    return kExitOk;
  }
  // Two spaces per level: an item of depth 2 is indented by four.
  for (const InfoItem& item : BuildInfoTree(ctx.info))
    ctx.Out() << std::string(size_t(2 * item.depth), ' ') << Cp936ToUtf8(item.text) << "\n";
  return kExitOk;
}

const CliForm kStopForm{"", "", {}, "停止记录"};

int RunStop(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "stop", kStopForm, &p); r != kExitOk) return r;
  if (!ConnectInstrument(ctx)) return kExitFailed;
  // A copy, not a reference: ctx.info is handed to StopRecording, and the audit needs the state
  // from before the command beside the one after it.
  const InstrumentInfo before = ctx.info;
  CommandResult result;
  {
    // The block limits the interrupt handling to the command itself; it ends before the audit
    // entry and the messages.
    InterruptStops interrupt(ctx);
    result = StopRecording(ctx.Port(), ctx.info, ctx.statusReply, ctx.stop);
  }
  // Comes before the switch because its cases return; this way failed and cancelled stops reach
  // the audit too.
  AuditStop(before, result, ctx.info);
  switch (result) {
    case CommandResult::Done:
      ctx.Out() << txt::kStopOk << "\n";
      return kExitOk;
    // Counts as a failure for the exit code, so a script can tell it from a stop that this call
    // carried out.
    case CommandResult::AlreadyStopped:
      ctx.Err() << txt::kAlreadyStopped << "\n";
      return kExitFailed;
    case CommandResult::Cancelled:
      ctx.Err() << txt::kStopCancelled << "\n";
      return kExitFailed;
    case CommandResult::PortNotOpened:
    case CommandResult::PortLost:
      ctx.Err() << PortStatusText(PortStatusOf(result), ctx.serial) << "\n";
      return kExitFailed;
    // Leaves the switch for the general failure message below.
    case CommandResult::Failed:
      break;
  }
  ctx.Err() << txt::kStopFailed << "\n";
  return kExitFailed;
}

const CliForm kRestartForm{
    "",
    "",
    {cmdline::Flag("--yes", "确认: 重启并清除仪器中的数据").WithAlias("-y").AsNeeded()},
    "重启仪器（清除仪器中的数据）"};

int RunRestart(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "restart", kRestartForm, &p); r != kExitOk) return r;
  const bool yes = p.Has("--yes");
  // The question is asked before anything is sent; on the command line the
  // answer has to be given up front.
  if (!yes)
    return UsageError(ctx, std::string(txt::kRestartQuestion) + " 确认请加 --yes", "restart");
  if (!ConnectInstrument(ctx)) return kExitFailed;
  const InstrumentInfo before = ctx.info;
  // Taken once, so the command and its audit entry carry the same time.
  const std::tm now = LocalNow();
  CommandResult result;
  {
    InterruptStops interrupt(ctx);
    result = RestartInstrument(ctx.Port(), ctx.info, ctx.statusReply, now, ctx.stop);
  }
  // Runs for every result, ahead of the success return.
  AuditRestart(before, result, ctx.info, now);
  if (result == CommandResult::Done) {
    ctx.Out() << txt::kRestartOk << "\n";
    return kExitOk;
  }
  // An empty text means the result was no port problem; only then is the choice between cancelled
  // and failed made.
  const std::string port = PortStatusText(PortStatusOf(result), ctx.serial);
  if (!port.empty())
    ctx.Err() << port << "\n";
  else
    ctx.Err() << (result == CommandResult::Cancelled ? txt::kRestartCancelled : txt::kRestartFailed)
              << "\n";
  return kExitFailed;
}

}  // namespace

// Lists all three forms, since RunPorts chooses among them itself.
PELLIX_CLI_COMMAND(kPorts, "ports", RunPorts, kPortsForm, kPortsAddForm, kPortsRemoveForm);
PELLIX_CLI_COMMAND(kStatus, "status", RunStatus, kStatusForm);
PELLIX_CLI_COMMAND(kStop, "stop", RunStop, kStopForm);
PELLIX_CLI_COMMAND(kRestart, "restart", RunRestart, kRestartForm);
