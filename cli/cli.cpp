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

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted = true; }

std::vector<CliCommand>& Table() {
  static std::vector<CliCommand> table;
  return table;
}

// Decimal digits only: no sign, no blanks (strtol would take " 5" and "+5").
bool ParseInt(const std::string& text, long min, long max, int* out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != 0 || errno != 0 || v < min || v > max) return false;
  *out = int(v);
  return true;
}

void PrintUsage(std::ostream& os) {
  os << "用法: pellix-cli [--port N [--tries N]] [--wait MS] [--fixed-wait] [--login[=TEXT]] <命令> "
        "[参数]\n"
        "\n"
        "  --port N       使用 COM<N>，状态请求最多试 --tries 次（默认 5 次，如同自动搜索）；\n"
        "                 不给时自动搜索一轮：端口表里的每个串口试一次，从最后一个开始\n"
        "  --tries N      使用 --port 时状态请求的尝试次数（1 到 100）\n"
        "  --wait MS      等待应答的最长毫秒数，1 到 11000（默认 1100）；应答一到齐就不再等\n"
        "  --fixed-wait   每次都等满 --wait 再读应答（给需要这段停顿的仪器）\n"
        "  --login        执行命令前先登录（凭据读标准输入的第一行，或写成 --login=凭据）\n"
        "  --help         显示本帮助\n"
        "  --version      显示版本号\n"
        "\n"
        "命令:\n";
  for (const CliCommand& c : CliCommands()) os << "  " << c.usage << "\n";
  os << "\n写入仪器时按 Ctrl-C: 当前这次尝试结束后停止，并说明写入了什么；再按一次立即退出\n";
  os << "\n退出状态: 0 成功，1 仪器或文件出错，2 用法错误\n";
}

// The login dialog's rule: one credential typed as both user name and
// password. The text is --login=TEXT or, for a bare --login, the first line
// of standard input.
bool Login(CliContext& ctx) {
  std::string text = ctx.loginValue;
  if (text.empty()) {
    std::getline(std::cin, text);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  std::string problem;
  ctx.isLoggedIn = CheckLogin(text, text, &ctx.isAdmin, &problem);
  if (ctx.isLoggedIn != 1) ctx.isAdmin = 0;
  SetArchiveLogin(ctx.isAdmin, ctx.isLoggedIn);
  AuditLogin(ctx.isLoggedIn, ctx.isAdmin, problem);
  if (ctx.isLoggedIn != 1) {
    ctx.isAdmin = 0;
    ctx.Err() << (problem.empty() ? std::string(txt::kLoginFailed) : problem) << "\n";
    return false;
  }
  ctx.Err() << txt::kLoginOk << "\n";
  return true;
}

}  // namespace

InterruptStops::InterruptStops(CliContext& ctx) : m_ctx(ctx) {
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  g_interrupted = false;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sa.sa_flags = SA_RESETHAND;  // the second Ctrl-C ends the program
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &m_old);
  m_ctx.stop = &g_interrupted;
}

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
    return std::strcmp(a.name, b.name) < 0;
  });
  return list;
}

int UsageError(CliContext& ctx, const std::string& message, const char* command) {
  ctx.Err() << "pellix-cli: " << message << "\n";
  if (command) {
    for (const CliCommand& c : Table())
      if (std::strcmp(c.name, command) == 0) ctx.Err() << "用法: pellix-cli " << c.usage << "\n";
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

  std::string command;
  std::vector<std::string> rest;
  bool verbatim = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (verbatim) {
      rest.push_back(a);
      continue;
    }
    // "--name value" and "--name=value" both work.
    std::string name = a, value;
    bool hasValue = false;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      name = a.substr(0, a.find('='));
      value = a.substr(a.find('=') + 1);
      hasValue = true;
    }
    auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    if (a == "--") {
      verbatim = true;
      if (command.empty()) return UsageError(ctx, "命令之前不能有 '--'");
    } else if (name == "--port") {
      if (!takeValue() || !ParseInt(value, 1, kMaxPortNumber, &ctx.port))
        return UsageError(ctx, "--port 需要 1 到 " + std::to_string(kMaxPortNumber) + " 之间的串口号");
    } else if (name == "--wait") {
      // The range of the timeout dialog: five attempts stay under a minute.
      if (!takeValue() || !ParseInt(value, MIN_REPLY_WAIT, MAX_REPLY_WAIT, &ctx.wait))
        return UsageError(ctx,
                          "--wait 需要 " + std::to_string(MIN_REPLY_WAIT) + " 到 " +
                              std::to_string(MAX_REPLY_WAIT) +
                              " 之间的毫秒数（每条命令最多尝试五次，五次等待合计须在一分钟以内）");
    } else if (name == "--tries") {
      if (!takeValue() || !ParseInt(value, 1, 100, &ctx.tries))
        return UsageError(ctx, "--tries 需要 1 到 100 之间的次数");
    } else if (a == "--fixed-wait") {
      ctx.fixedWait = true;
    } else if (name == "--login") {
      ctx.login = true;
      ctx.loginValue = value;
    } else if (command.empty() && (a == "--help" || a == "-h" || a == "help")) {
      PrintUsage(out);
      return kExitOk;
    } else if (command.empty() && a == "--version") {
      out << "pellix-cli " << PELLIX_VERSION << "\n";
      return kExitOk;
    } else if (command.empty()) {
      if (a.rfind("-", 0) == 0) return UsageError(ctx, "未知选项 '" + a + "'");
      command = a;
    } else {
      rest.push_back(a);
    }
  }
  if (command.empty()) return UsageError(ctx, "没有给出命令");
  g_replyWait = ctx.wait;
  g_fixedReplyWait = ctx.fixedWait;
  if (ctx.login && !Login(ctx)) return kExitFailed;
  for (const CliCommand& c : Table())
    if (command == c.name) return c.run(ctx, rest);
  return UsageError(ctx, "未知命令 '" + command + "'");
}
