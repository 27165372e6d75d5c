// set-params: the recording parameters, as the parameter dialog sets them.
#include <ctime>

#include "archive/audit.h"
#include "cli/cli.h"
#include "link/parameters.h"
#include "platform/cp936.h"
#include "res/texts.h"

namespace {

struct Options {
  bool yes = false;
  bool hasUserName = false, hasTitle = false, hasInterval = false, hasStart = false,
       hasStop = false;
  std::string userName, title, interval, start, stop;
};

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "--name value" or "--name=value" for the options that take a value.
int ParseOptions(CliContext& ctx, const std::vector<std::string>& args, Options* o) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool hasValue = false;
    if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
      value = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
      hasValue = true;
    }
    if (name == "--yes" || name == "-y") {
      if (hasValue) return UsageError(ctx, "--yes 不带值", "set-params");
      o->yes = true;
      continue;
    }
    struct Slot {
      const char* name;
      bool* given;
      std::string* value;
    } slots[] = {{"--user-name", &o->hasUserName, &o->userName},
                 {"--title", &o->hasTitle, &o->title},
                 {"--interval", &o->hasInterval, &o->interval},
                 {"--start", &o->hasStart, &o->start},
                 {"--stop", &o->hasStop, &o->stop}};
    Slot* slot = nullptr;
    for (Slot& s : slots)
      if (name == s.name) slot = &s;
    if (!slot) return UsageError(ctx, "set-params 不认识参数 '" + args[i] + "'", "set-params");
    if (!hasValue) {
      if (i + 1 >= args.size()) return UsageError(ctx, name + " 需要一个值", "set-params");
      value = args[++i];
    }
    *slot->given = true;
    *slot->value = value;
  }
  return kExitOk;
}

// "immediate" / "manual" / a time for the start; "full" / "fifo" / "manual" /
// a time for the stop. False when the text is none of these.
bool StartOption(const std::string& text, ParameterChoice* c) {
  if (text == "immediate") {
    c->startMode = 1;
  } else if (text == "manual") {
    c->startMode = 3;
  } else {
    if (!ParseLocalTime(text, &c->timedStart)) return false;
    c->startMode = 2;
  }
  return true;
}

bool StopOption(const std::string& text, ParameterChoice* c) {
  if (text == "full") {
    c->stopMode = 1;
  } else if (text == "fifo") {
    c->stopMode = 3;
  } else if (text == "manual") {
    c->stopMode = 4;
  } else {
    if (!ParseLocalTime(text, &c->timedStop)) return false;
    c->stopMode = 2;
  }
  return true;
}

int RunSetParams(CliContext& ctx, std::vector<std::string> args) {
  Options o;
  if (int r = ParseOptions(ctx, args, &o); r != kExitOk) return r;
  // Every option is checked before anything is sent; the instrument's own
  // values are needed for what was not given, so those checks follow the
  // status read.
  ParameterChoice probe;
  if (o.hasStart && !StartOption(o.start, &probe))
    return UsageError(ctx, "--start 需要 immediate、manual 或 \"YYYY-MM-DD hh:mm:ss\"",
                      "set-params");
  if (o.hasStop && !StopOption(o.stop, &probe))
    return UsageError(ctx, "--stop 需要 full、fifo、manual 或 \"YYYY-MM-DD hh:mm:ss\"",
                      "set-params");
  // The warning is the question the dialog asks first; here it must be
  // answered up front.
  if (!o.yes)
    return UsageError(ctx, std::string(txt::kSetParamsQuestion) + " 确认请加 --yes", "set-params");

  if (!ConnectInstrument(ctx)) return kExitFailed;
  ParameterChoice choice = CurrentParameters(ctx.info);
  if (o.hasUserName) choice.userName = Utf8ToCp936(o.userName);
  if (o.hasTitle) choice.title = Utf8ToCp936(o.title);
  if (o.hasInterval) choice.intervalText = AllDigits(o.interval) ? o.interval + "秒" : o.interval;
  if (o.hasStart) StartOption(o.start, &choice);
  if (o.hasStop) StopOption(o.stop, &choice);

  ParameterPacket packet;
  const ParameterCheck check = BuildParameterPacket(choice, ctx.info, std::time(nullptr), &packet);
  if (check != ParameterCheck::Ok) {
    ctx.Err() << ParameterCheckText(check, ctx.info.m_longUserName != 0) << "\n";
    return kExitUsage;
  }
  const InstrumentInfo before = ctx.info;
  const std::tm clock = LocalNow();
  const ParameterResult result = ProgramParameters(packet, ctx.info, ctx.statusReply);
  AuditParameters(before, packet, result, ctx.info, clock);
  if (result == ParameterResult::Done) {
    ctx.Out() << ParameterResultText(result) << "\n";
    return kExitOk;
  }
  ctx.Err() << ParameterResultText(result) << "\n";
  return kExitFailed;
}

}  // namespace

PELLIX_CLI_COMMAND(
    kSetParams, "set-params",
    "set-params --yes [--user-name 文字] [--title 文字] [--interval 间隔]\n"
    "             [--start immediate|manual|\"YYYY-MM-DD hh:mm:ss\"]\n"
    "             [--stop full|fifo|manual|\"YYYY-MM-DD hh:mm:ss\"]\n"
    "                       设置记录参数并重启仪器（清除仪器中的数据）；没给的项保持\n"
    "                       仪器现在的值；间隔如 15秒、10分钟、2小时 或秒数",
    RunSetParams);
