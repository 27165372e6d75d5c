// set-params: the recording parameters, as the parameter dialog sets them.
#include <ctime>

#include "archive/audit.h"
#include "cli/cli.h"
#include "link/parameters.h"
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

const CliForm kForm{
    "",
    "",
    {
        cmdline::Flag("--yes", "确认: 重启仪器并清除仪器中的数据").WithAlias("-y").AsNeeded(),
        cmdline::Value("--user-name", "文字", "用户名"),
        cmdline::Value("--title", "文字", "标题"),
        cmdline::Value("--interval", "间隔", "记录间隔，如 15秒、10分钟、2小时 或秒数"),
        cmdline::Value("--start", "方式", "启动方式: immediate|manual|\"YYYY-MM-DD hh:mm:ss\""),
        cmdline::Value("--stop", "方式", "停止方式: full|fifo|manual|\"YYYY-MM-DD hh:mm:ss\""),
    },
    "设置记录参数并重启仪器（清除仪器中的数据）；\n"
    "没给的项保持仪器现在的值。间隔如 15秒、10分钟、2小时 或秒数；\n"
    "方式: --start immediate|manual|时间，--stop full|fifo|manual|时间，\n"
    "时间如 \"YYYY-MM-DD hh:mm:ss\""};

int ParseOptions(CliContext& ctx, const std::vector<std::string>& args, Options* o) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "set-params", kForm, &p); r != kExitOk) return r;
  o->yes = p.Has("--yes");
  struct Slot {
    const char* name;
    bool* given;
    std::string* value;
  } slots[] = {{"--user-name", &o->hasUserName, &o->userName},
               {"--title", &o->hasTitle, &o->title},
               {"--interval", &o->hasInterval, &o->interval},
               {"--start", &o->hasStart, &o->start},
               {"--stop", &o->hasStop, &o->stop}};
  for (Slot& s : slots) {
    *s.given = p.Has(s.name);
    *s.value = p.Value(s.name);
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

constexpr const char* START_WORDS = "immediate、manual 或 \"YYYY-MM-DD hh:mm:ss\"";
constexpr const char* STOP_WORDS = "full、fifo、manual 或 \"YYYY-MM-DD hh:mm:ss\"";

// The message of a refused choice. A mode the user did not give is the
// instrument's own: when that one cannot be kept, say so and name the
// option that must be given (there is no list to choose from here).
std::string RefusalText(ParameterCheck check, const ParameterChoice& choice, const Options& o,
                        const InstrumentInfo& info) {
  const std::string reason = ParameterCheckMessage(check, choice, info.m_longUserName != 0);
  const ParameterField field = RefusedField(check, choice);
  const bool start = field == ParameterField::StartMode && !o.hasStart;
  const bool stop = field == ParameterField::StopMode && !o.hasStop;
  if (!start && !stop) return reason;
  const int code = start ? info.m_startMode : info.m_stopMode;
  const char* word = start ? StartModeWord(code) : StopModeWord(code);
  std::string now = *word ? std::string(word) : "代码" + std::to_string(code) + "，不是已知的方式";
  if (start && code == 2) now += " " + info.m_timedStartTime;
  if (stop && code == 2) now += " " + info.m_timedStopTime;
  std::string text =
      std::string("仪器现在的") + (start ? "启动" : "停止") + "方式（" + now + "）不能沿用";
  // The fixed texts of the dialog speak of its list; the reason of a time
  // is worth saying.
  if (check != ParameterCheck::BadStartMode && check != ParameterCheck::BadStopMode)
    text += "：" + reason;
  return text + "\n请用 " + (start ? "--start" : "--stop") + " 给出" + (start ? "启动" : "停止") +
         "方式: " + (start ? START_WORDS : STOP_WORDS);
}

int RunSetParams(CliContext& ctx, std::vector<std::string> args) {
  Options o;
  if (int r = ParseOptions(ctx, args, &o); r != kExitOk) return r;
  // Every option is checked before anything is sent; the instrument's own
  // values are needed for what was not given, so those checks follow the
  // status read.
  ParameterChoice probe;
  if (o.hasStart && !StartOption(o.start, &probe))
    return UsageError(ctx, std::string("--start 需要 ") + START_WORDS, "set-params");
  if (o.hasStop && !StopOption(o.stop, &probe))
    return UsageError(ctx, std::string("--stop 需要 ") + STOP_WORDS, "set-params");
  // The warning is the question the dialog asks first; here it must be
  // answered up front.
  if (!o.yes)
    return UsageError(ctx, std::string(txt::kSetParamsQuestion) + " 确认请加 --yes", "set-params");

  if (!ConnectInstrument(ctx)) return kExitFailed;
  ParameterChoice choice = CurrentParameters(ctx.info);
  // The texts as given (bytes that are no UTF-8 are refused by the check).
  if (o.hasUserName) choice.userName = o.userName;
  if (o.hasTitle) choice.title = o.title;
  if (o.hasInterval) choice.intervalText = AllDigits(o.interval) ? o.interval + "秒" : o.interval;
  if (o.hasStart) StartOption(o.start, &choice);
  if (o.hasStop) StopOption(o.stop, &choice);

  ParameterPacket packet;
  const ParameterCheck check = BuildParameterPacket(choice, ctx.info, std::time(nullptr), &packet);
  if (check != ParameterCheck::Ok) {
    ctx.Err() << RefusalText(check, choice, o, ctx.info) << "\n";
    return kExitUsage;
  }
  const InstrumentInfo before = ctx.info;
  const std::tm clock = LocalNow();
  ParameterOutcome outcome;
  {
    InterruptStops interrupt(ctx);
    outcome = ProgramParameters(ctx.Port(), packet, ctx.info, ctx.statusReply, ctx.stop);
  }
  AuditParameters(before, outcome, ctx.info, clock);
  const std::string text = ParameterOutcomeText(outcome, ctx.info);
  if (ParameterOutcomeOk(outcome, ctx.info)) {
    ctx.Out() << text << "\n";
    return kExitOk;
  }
  ctx.Err() << text << "\n";
  return kExitFailed;
}

}  // namespace

PELLIX_CLI_COMMAND(kSetParams, "set-params", RunSetParams, kForm);
