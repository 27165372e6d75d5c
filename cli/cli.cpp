/*
 * Runs a whole command line. RunCli parses the global options, answers help and version requests,
 * checks the numeric ranges, copies the reply timing into the link's globals, logs in if asked and
 * hands the remaining words to the command found in the table. RegisterCliCommand fills that
 * table, and FormBlock turns its forms into the lines that PrintUsage, CommandHelp and UsageError
 * show. A running command calls back into ParseArgs for its own options and into ConnectInstrument
 * for the instrument. InterruptStops lends it a stop flag through ctx.stop while a Ctrl-C has to
 * be held back.
 */
#include "cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/credentials.h"
#include "archive/audit.h"
#include "archive/program_archive.h"
#include "link/discovery.h"
#include "platform/line_check.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "res/texts.h"

namespace {

// A signal handler gets no user pointer, so the flag lives at file scope. There is one for the
// process, and the InterruptStops constructor clears it, so only one such object should be alive
// at a time.
std::atomic<bool> g_interrupted{false};

// Runs in signal context: an atomic store is allowed there, while printing or allocating is not.
void OnInterrupt(int) { g_interrupted = true; }

// A function-local static, because commands register from static initialisers in other files and
// the order between files is not fixed. A plain global vector might not be constructed yet at the
// first push_back.
std::vector<CliCommand>& Table() {
  static std::vector<CliCommand> table;
  return table;
}

// Decimal digits only: no sign, no blanks (strtol would take " 5" and "+5").
bool ParseInt(const std::string& text, long min, long max, int* out) {
  // Nine digits give at most 999999999, which fits the int result and a 32-bit long. The length
  // counts leading zeros too, so "0000000005" is refused.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old value would look like a failure
  // here.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  // *out is written only past this test, so after a refusal the caller's default still stands.
  if (*end != 0 || errno != 0 || v < min || v > max) return false;
  *out = int(v);
  return true;
}

// The width the help's lines are wrapped at, and the column its texts start.
constexpr size_t kHelpWidth = 100;
constexpr size_t kTextColumn = 23;

const char* const kUsageLine = "<命令> [参数]";

void PrintUsage(std::ostream& os) {
  os << "用法: pellix-cli " << cmdline::SynopsisOf(GlobalOptions()) << " " << kUsageLine << "\n"
     << "\n"
     << cmdline::OptionLines(GlobalOptions(), 2, 17) << "\n"
     << "命令:\n";
  // Goes through the sorted copy, so the help does not depend on the order in which the files
  // registered.
  for (const CliCommand& c : CliCommands())
    for (const CliForm& f : c.forms) os << "  " << FormBlock(c.name, f);
  os << "\n命令的选项逐条说明: pellix-cli <命令> --help\n";
  os << "\n写入仪器时按 Ctrl-C: 当前这次尝试结束后停止，并说明写入了什么；再按一次立即退出\n";
  os << "\n退出状态: 0 成功，1 仪器或文件出错，2 用法错误\n";
}

// Searches Table() and not the copy from CliCommands(), because the returned pointer must outlive
// this call. It points into the vector, so a later registration may invalidate it.
const CliCommand* CommandNamed(const std::string& name) {
  for (const CliCommand& c : Table())
    if (name == c.name) return &c;
  return nullptr;
}

// The login dialog's rule: one credential typed as both user name and
// password. The text is --login=TEXT or, for a bare --login, the first line
// of standard input.
bool Login(CliContext& ctx) {
  std::string text = ctx.loginValue;
  // An empty credential cannot be given by the option: empty text means standard input is read. At
  // end of input the text stays empty and CheckLogin decides about it.
  if (text.empty()) {
    std::getline(std::cin, text);
    // getline removes only the "\n". The "\r" of a Windows line ending would otherwise count as
    // part of the credential.
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  std::string problem;
  ctx.isLoggedIn = CheckLogin(text, text, &ctx.isAdmin, &problem);
  // Only the value 1 counts as logged in. The admin flag is dropped before the archive and the
  // audit trail are given the two flags.
  if (ctx.isLoggedIn != 1) ctx.isAdmin = 0;
  SetArchiveLogin(ctx.isAdmin, ctx.isLoggedIn);
  // Stands before the branch so that failed logins are passed on too, with their reason.
  AuditLogin(ctx.isLoggedIn, ctx.isAdmin, problem);
  if (ctx.isLoggedIn != 1) {
    ctx.isAdmin = 0;
    ctx.Err() << (problem.empty() ? std::string(txt::kLoginFailed) : problem) << "\n";
    return false;
  }
  // Goes to the error stream, so the command's own output, JSON for instance, can be piped without
  // this line in it.
  ctx.Err() << txt::kLoginOk << "\n";
  return true;
}

}  // namespace

InterruptStops::InterruptStops(CliContext& ctx) : m_ctx(ctx) {
  // An atomic built on a lock could deadlock if the signal came while that lock was held.
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  // Cleared before the handler is installed; in the other order a Ctrl-C pressed in between would
  // be lost.
  g_interrupted = false;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sa.sa_flags = SA_RESETHAND;  // the second Ctrl-C ends the program
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &m_old);
  m_ctx.stop = &g_interrupted;
}

// Puts back the action found at construction. The object keeps a reference to ctx, so ctx has to
// outlive it.
InterruptStops::~InterruptStops() {
  sigaction(SIGINT, &m_old, nullptr);
  m_ctx.stop = nullptr;
}

bool RegisterCliCommand(const CliCommand& command) {
  Table().push_back(command);
  return true;
}

std::vector<CliCommand> CliCommands() {
  std::vector<CliCommand> list = Table();
  std::sort(list.begin(), list.end(), [](const CliCommand& a, const CliCommand& b) {
    // The names are char pointers, so a plain < would order them by address.
    return std::strcmp(a.name, b.name) < 0;
  });
  return list;
}

// The parser and the help share this one list, so an option added here is accepted and shown at
// once, but RunCli still has to read its value.
const std::vector<cmdline::Option>& GlobalOptions() {
  static const std::vector<cmdline::Option> options = {
      cmdline::Value("--port", "N",
                     "使用 COM<N>，状态请求最多试 --tries 次（默认 5 次，如同自动搜索）；\n"
                     "不给时自动搜索一轮：端口表里的每个串口试一次，从最后一个开始"),
      cmdline::Value("--tries", "N", "使用 --port 时状态请求的尝试次数（1 到 100）"),
      cmdline::Value("--wait", "MS",
                     "等待应答的最长毫秒数，1 到 11000（默认 1100）；应答一到齐就不再等"),
      cmdline::Flag("--fixed-wait", "每次都等满 --wait 再读应答（给需要这段停顿的仪器）"),
      cmdline::OptionalValue("--login", "TEXT",
                             "执行命令前先登录（凭据读标准输入的第一行，或写成 --login=凭据）"),
      cmdline::Flag("--help", "显示本帮助；写在命令后: 说明这个命令")
          .WithAlias("-h")
          .OutOfSynopsis(),
      cmdline::Flag("--version", "显示版本号").OutOfSynopsis(),
  };
  return options;
}

std::string FormBlock(const char* command, const CliForm& form) {
  std::vector<std::string> items;
  if (!form.sub.empty()) items.push_back(form.sub);
  if (!form.words.empty()) items.push_back(form.words);
  for (const std::string& item : cmdline::SynopsisItems(form.options)) items.push_back(item);
  std::string text = command, line;
  const std::string indent(kTextColumn, ' ');
  for (const std::string& item : items) {
    // The 2 is the pair of blanks PrintUsage puts before the block. With 90 columns filled, an
    // item of 7 gives 98 and stays, while one of 8 gives 99 and moves to the next line. Items are
    // moved whole, never split.
    if (cmdline::TextWidth(text) + 1 + cmdline::TextWidth(item) > kHelpWidth - 2) {
      line += text + "\n";
      text = indent + item;
    } else {
      text += " " + item;
    }
  }
  line += text + "\n";
  size_t at = 0;
  // For the last line `end` is the size, so `at` becomes size + 1 and the loop ends. An empty
  // summary adds nothing.
  while (at < form.summary.size()) {
    size_t end = form.summary.find('\n', at);
    if (end == std::string::npos) end = form.summary.size();
    line += indent + form.summary.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return line;
}

std::string CommandHelp(const CliCommand& command) {
  std::string text = "用法:\n";
  for (const CliForm& f : command.forms) {
    text += "  pellix-cli " + FormBlock(command.name, f);
    if (!f.options.empty()) text += cmdline::OptionLines(f.options, 6, 32);
  }
  text += "\n全局选项（写在命令前后都可以）见 pellix-cli --help\n";
  return text;
}

int ParseArgs(CliContext& ctx, const std::vector<std::string>& args, const char* command,
              const CliForm& form, cmdline::Parsed* out) {
  std::string problem = cmdline::Parse(form.options, args, out);
  // A form with operand words lets any number of them through here, so its command must count them
  // itself, as RunShow does.
  if (problem.empty() && form.words.empty() && !out->operands.empty())
    problem = "不认识参数 '" + out->operands[0] + "'";
  if (problem.empty()) return kExitOk;
  // The message names the subcommand too, but UsageError gets the bare command, which is the key
  // of the table.
  const std::string who =
      form.sub.empty() ? std::string(command) : std::string(command) + " " + form.sub;
  return UsageError(ctx, who + " " + problem, command);
}

int UsageError(CliContext& ctx, const std::string& message, const char* command) {
  ctx.Err() << "pellix-cli: " << message << "\n";
  if (const CliCommand* c = command ? CommandNamed(command) : nullptr) {
    const char* lead = "用法: pellix-cli ";
    for (const CliForm& f : c->forms) {
      ctx.Err() << lead << FormBlock(c->name, f);
      // Six blanks match the width of "用法: " (two double-width characters, a colon and a blank),
      // so the forms line up.
      lead = "      pellix-cli ";
    }
  } else {
    ctx.Err() << "pellix-cli --help 列出全部命令\n";
  }
  return kExitUsage;
}

bool ConnectInstrument(CliContext& ctx) {
  if (ctx.port > 0) {
    if (PortTable::DevicePath(ctx.port).empty()) {
      ctx.Err() << txt::kPortOpenError << " (COM" << ctx.port << ")\n";
      // An entry of that number that is not a line says why.
      std::vector<SkippedPort> skipped;
      PortTable::List(&skipped);
      MarkSkippedPortsTold(skipped);
      for (const SkippedPort& p : skipped)
        if (p.tableEntry && ParsePortNumber(p.name) == ctx.port)
          ctx.Err() << SkippedPortText(p) << "\n";
      return false;
    }
    if (!ProbePort(ctx.Port(), ctx.tries, ctx.info, ctx.statusReply)) {
      // ProbePort says only yes or no, and the reason is read from the serial object.
      // OpenFailure::None comes last: the port did open but gave no valid status, which is
      // reported as the wrong port.
      if (ctx.serial.LastFailure() == OpenFailure::Busy) {
        ctx.Err() << "串口 COM" << ctx.port << " (" << ctx.serial.DeviceName()
                  << ") 正被其他程序使用\n";
      } else if (ctx.serial.LastFailure() == OpenFailure::Network) {
        ctx.Err() << txt::kPortOpenError << " (COM" << ctx.port << ")\n"
                  << "COM" << ctx.port << " (" << ctx.serial.DeviceName()
                  << "): " << ctx.serial.FailureText() << "\n";
      } else if (ctx.serial.LastFailure() == OpenFailure::NotALine) {
        // Checked again right before the open: it may have changed since
        // the listing (a terminal session started on it).
        std::string why = SerialLineRefusal(ctx.serial.DeviceName());
        ctx.Err() << txt::kPortOpenError << " (COM" << ctx.port << ")\n"
                  << "COM" << ctx.port << " (" << ctx.serial.DeviceName()
                  << "): " << (why.empty() ? "不是串口" : why) << "\n";
      } else if (ctx.serial.LastFailure() != OpenFailure::None) {
        // Not opened: the port's reason, not a wrong choice of port.
        ctx.Err() << PortStatusText(ExchangeStatus::NotOpened, ctx.serial) << "\n";
      } else {
        ctx.Err() << txt::kWrongPort << " (COM" << ctx.port << ")\n";
      }
      return false;
    }
    return true;
  }
  const int found = SearchRound(ctx.serial, ctx.info, ctx.statusReply, nullptr);
  if (found == 0) {
    ctx.Err() << "没有找到仪器: 所有串口都没有应答\n";
    return false;
  }
  // Since the port is now above 0, a second call with the same context probes this port and does
  // not search again.
  ctx.port = found;
  return true;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CliContext ctx;
  ctx.out = &out;
  ctx.err = &err;
  g_portErrorHook = [&err](const std::string& text) { err << text; };
  g_portNoticeHook = [&err](const std::string& text) { err << text << "\n"; };
  g_archiveNoticeHook = [&err](const std::string& text) { err << "pellix-cli: " << text << "\n"; };

  // The global options, wherever they stand; the first other word is the
  // command and the rest (with a "--" and what follows) is its own.
  cmdline::Parsed global;
  // With passUnknown a command's own options come back among the operands, for ParseArgs to judge
  // later.
  const std::string problem = cmdline::Parse(GlobalOptions(), args, &global,
                                             cmdline::ChineseWords(), {.passUnknown = true});
  if (!problem.empty()) return UsageError(ctx, problem);
  std::vector<std::string> rest = global.operands;
  std::string command;
  if (!rest.empty()) {
    command = rest.front();
    rest.erase(rest.begin());
    if (command == "--") return UsageError(ctx, "命令之前不能有 '--'");
    if (command.size() > 1 && command[0] == '-')
      return UsageError(ctx, "未知选项 '" + command + "'");
  }
  if (command == "help") {
    // "help" alone is --help; "help COMMAND" the command's own.
    if (rest.empty()) {
      PrintUsage(out);
      return kExitOk;
    }
    command = rest.front();
    const CliCommand* c = CommandNamed(command);
    if (!c || rest.size() > 1) return UsageError(ctx, "未知命令 '" + command + "'");
    out << CommandHelp(*c);
    return kExitOk;
  }
  // Answered before the ranges are checked, so "--port 0 --help" still shows the help.
  if (global.Has("--help")) {
    const CliCommand* c = CommandNamed(command);
    if (command.empty())
      PrintUsage(out);
    else if (c)
      out << CommandHelp(*c);
    else
      return UsageError(ctx, "未知命令 '" + command + "'");
    return kExitOk;
  }
  if (global.Has("--version")) {
    out << "pellix-cli " << PELLIX_VERSION << "\n";
    return kExitOk;
  }
  // The lower bound of 1 keeps a typed 0 from being taken as the automatic search, which is what 0
  // means in ctx.port.
  if (global.Has("--port") && !ParseInt(global.Value("--port"), 1, kMaxPortNumber, &ctx.port))
    return UsageError(ctx, "--port 需要 1 到 " + std::to_string(kMaxPortNumber) + " 之间的串口号");
  // The range of the timeout dialog: five attempts stay under a minute.
  if (global.Has("--wait") &&
      !ParseInt(global.Value("--wait"), MIN_REPLY_WAIT, MAX_REPLY_WAIT, &ctx.wait))
    return UsageError(ctx, "--wait 需要 " + std::to_string(MIN_REPLY_WAIT) + " 到 " +
                               std::to_string(MAX_REPLY_WAIT) +
                               " 之间的毫秒数（每条命令最多尝试五次，五次等待合计须在一分钟以内）");
  if (global.Has("--tries") && !ParseInt(global.Value("--tries"), 1, 100, &ctx.tries))
    return UsageError(ctx, "--tries 需要 1 到 100 之间的次数");
  ctx.fixedWait = global.Has("--fixed-wait");
  ctx.login = global.Has("--login");
  ctx.loginValue = global.Value("--login");
  // Tested before the login, so no credential is read from standard input when there is nothing to
  // run.
  if (command.empty()) return UsageError(ctx, "没有给出命令");
  g_replyWait = ctx.wait;
  g_fixedReplyWait = ctx.fixedWait;
  // A failed login ends the run; the command does not go on with lower rights.
  if (ctx.login && !Login(ctx)) return kExitFailed;
  if (const CliCommand* c = CommandNamed(command)) return c->run(ctx, rest);
  return UsageError(ctx, "未知命令 '" + command + "'");
}
