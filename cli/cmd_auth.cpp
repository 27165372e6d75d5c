// set-credential: stores one of the two login credentials of this
// installation (as a salted hash; the text itself is never stored, printed
// or logged).
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/credentials.h"
#include "cli/cli.h"

namespace {

// A credential line is 14 characters; anything much longer is not one.
constexpr size_t kMaxLine = 1024;

termios g_savedTerminal;
volatile sig_atomic_t g_echoOff = 0;

void RestoreTerminalAndDie(int sig) {
  if (g_echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Turns the terminal's echo off while it lives, and back on however the
// program leaves the prompt (return, Ctrl+C, kill).
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return;
    termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    struct sigaction sa {};
    sa.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &m_oldInt);
    sigaction(SIGTERM, &sa, &m_oldTerm);
    sigaction(SIGHUP, &sa, &m_oldHup);
    g_echoOff = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) g_echoOff = 0;
  }
  ~EchoOff() {
    if (g_echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    g_echoOff = 0;
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
    sigaction(SIGHUP, &m_oldHup, nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct sigaction m_oldInt {
  }, m_oldTerm{}, m_oldHup{};
};

void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// One line of standard input without its line end, read byte by byte so
// nothing after it is consumed. False at end of input before any byte, or on
// a line too long to be a credential.
bool ReadLine(std::string* line) {
  line->clear();
  bool any = false;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any;
    any = true;
    if (c == '\n') break;
    if (line->size() >= kMaxLine) {
      Wipe(*line);
      return false;
    }
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

const CliForm kForm{
    "", "admin|operator", {}, "设置登录凭据（从终端不回显读入，或读标准输入的第一行）"};

int RunSetCredential(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "set-credential", kForm, &p); r != kExitOk) return r;
  args = p.operands;
  CredentialRole role;
  if (args.size() != 1 || !ParseCredentialRole(args[0], &role))
    return UsageError(ctx, "需要指定 admin 或 operator", "set-credential");

  std::string text;
  if (isatty(STDIN_FILENO)) {
    std::string again;
    {
      EchoOff quiet;
      ctx.Err() << "请输入" << CredentialRoleName(role) << "凭据（" << CREDENTIAL_LENGTH
                << "个字符，登录时用户名和密码都输入它）: " << std::flush;
      const bool first = ReadLine(&text);
      ctx.Err() << "请再输入一次: " << std::flush;
      const bool second = first && ReadLine(&again);
      if (!second) {
        Wipe(text);
        Wipe(again);
        ctx.Err() << "pellix-cli: 没有读到凭据，未保存\n";
        return kExitFailed;
      }
    }
    const bool same = text == again;
    Wipe(again);
    if (!same) {
      Wipe(text);
      ctx.Err() << "pellix-cli: 两次输入不一致，凭据未保存\n";
      return kExitFailed;
    }
  } else if (!ReadLine(&text)) {
    ctx.Err() << "pellix-cli: 标准输入中没有凭据，未保存\n";
    return kExitFailed;
  }

  std::string error;
  const bool ok = SetCredential(role, text, &error);
  Wipe(text);
  if (!ok) {
    ctx.Err() << "pellix-cli: 凭据未保存: " << error << "\n";
    return kExitFailed;
  }
  ctx.Out() << "已保存" << CredentialRoleName(role) << "凭据: " << CredentialsPath() << "\n";
  return kExitOk;
}

}  // namespace

PELLIX_CLI_COMMAND(kSetCredential, "set-credential", RunSetCredential, kForm);
