// pellix-cli set-credential: from a pipe and from a terminal (without echo),
// and the inputs it refuses without storing anything.
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/credentials.h"
#include "tests/sim_process.h"

namespace fs = std::filesystem;

namespace {

const std::string kText = "Cli-Secret-014";  // 14 characters

// Each test gets its own empty directory, and PELLIX_CREDENTIALS carries the file path both to the
// program started as a child process, which inherits it, and to code running in the test itself.
class CliAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pellix-cli-cred-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_path = m_dir + "/credentials";
    setenv("PELLIX_CREDENTIALS", m_path.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PELLIX_CREDENTIALS");
    fs::remove_all(m_dir);
  }
  // pellix-cli set-credential <role> with `input` on standard input (a pipe).
  ProgramResult Piped(const std::string& role, const std::string& input) {
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // shell opens it.
    std::ofstream(m_dir + "/input", std::ios::binary) << input;
    // After the script, sh takes the next arguments as $0 and $1, which keeps both paths quoted.
    // The role is pasted in unquoted, so an empty role passes no argument at all. With exec, the
    // exit status is the program's own.
    return RunProgram("/bin/sh",
                      {"-c", std::string("exec \"$0\" set-credential ") + role + " < \"$1\"",
                       PELLIX_CLI_PATH, m_dir + "/input"});
  }
  std::string FileText() {
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string m_dir;
  std::string m_path;
};

// Runs set-credential on a pseudo-terminal, answering both prompts; returns
// everything the terminal showed and the exit status.
int OnTerminal(const std::string& role, const std::string& first, const std::string& second,
               std::string* shown) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execl(PELLIX_CLI_PATH, PELLIX_CLI_PATH, "set-credential", role.c_str(), nullptr);
    // Reached only if execl fails; _exit keeps the forked copy from running the test program's
    // exit handlers.
    _exit(127);
  }
  if (pid < 0) return -1;
  // Searches all of `shown` from its start, so a marker already there returns at once and callers
  // must pass in an empty string. The 100 ms poll lets the 10 s deadline be noticed while the
  // terminal is silent.
  auto readUntil = [&](const std::string& marker) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown->find(marker) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      shown->append(buf, size_t(n));
    }
  };
  // Text sent before the program has turned echo off would be shown by the terminal, so each
  // answer waits for its prompt.
  readUntil(": ");
  std::string line = first + "\n";
  EXPECT_EQ(write(master, line.data(), line.size()), ssize_t(line.size()));
  readUntil("请再输入一次: ");
  line = second + "\n";
  EXPECT_EQ(write(master, line.data(), line.size()), ssize_t(line.size()));
  // This marker is not expected to appear: the loop ends when read fails once the child has closed
  // the terminal, or at the deadline.
  readUntil("\n$$$");  // everything up to the end
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(CliAuthTest, PipedCredentialIsStoredAsHash) {
  ProgramResult r = Piped("admin", kText + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(m_path), std::string::npos);
  EXPECT_EQ((r.out + r.err).find(kText), std::string::npos);
  EXPECT_EQ(FileText().find(kText), std::string::npos);
  // Starts at the opposite of the expected value, so the check passes only if CheckLogin sets it.
  int isAdmin = 0;
  EXPECT_EQ(CheckLogin(kText, kText, &isAdmin), 1);
  EXPECT_EQ(isAdmin, 1);
}

TEST_F(CliAuthTest, RefusedInputStoresNothing) {
  struct Case {
    std::string role, input;
    int status;
    std::string says;  // part of the message, "" when any
  };
  // A bad role gives status 2, bad text 1. The control character and invalid UTF-8 entries are 14
  // bytes long, so length is not what refuses them. '\x01' stands apart because a hex escape would
  // swallow the digits after it.
  const Case cases[] = {
      {"root", kText + "\n", 2, ""},
      {"", kText + "\n", 2, ""},
      {"admin", "too-short\n", 1, "凭据未保存: 必须正好是 14 个字符（现在是 9 个）"},
      {"admin", std::string("Cli-Secret") + '\x01' + "014\n", 1, "凭据未保存: 含有控制字符"},
      {"admin", "Cli-Secret-01\xff\n", 1, "凭据未保存: 不是有效的 UTF-8 文本"},
      {"admin", "", 1, ""},
      {"operator", std::string(5000, 'x') + "\n", 1, ""},
  };
  for (const Case& c : cases) {
    ProgramResult r = Piped(c.role, c.input);
    EXPECT_EQ(r.status, c.status) << c.role << " / " << c.input.substr(0, 20) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(fs::exists(m_path));
    if (c.says.empty()) continue;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Chinese throughout: no English word besides the program's name.
    std::string rest = r.err;
    for (const std::string name : {"pellix-cli", "UTF-8"})
      for (size_t at; (at = rest.find(name)) != std::string::npos;) rest.erase(at, name.size());
    // The cast keeps the bytes of Chinese text from reaching isalpha as negative values, which is
    // undefined.
    EXPECT_EQ(
        std::count_if(rest.begin(), rest.end(), [](char ch) { return std::isalpha(uint8_t(ch)); }),
        0)
        << r.err;
  }
}

TEST_F(CliAuthTest, TerminalInputIsNotEchoedAndMustMatch) {
  std::string shown;
  ASSERT_EQ(OnTerminal("operator", kText, kText, &shown), 0) << shown;
  EXPECT_EQ(shown.find(kText), std::string::npos) << shown;
  int isAdmin = 1;
  EXPECT_EQ(CheckLogin(kText, kText, &isAdmin), 1);
  EXPECT_EQ(isAdmin, 0);

  // Two different entries keep the stored credential as it was.
  const std::string before = FileText();
  // Prompts left from the first run would satisfy readUntil immediately.
  shown.clear();
  // Both entries have 14 characters and differ only in the last, so the mismatch is the reason for
  // status 1, not the length.
  EXPECT_EQ(OnTerminal("operator", "Another-Text14", "Another-Text15", &shown), 1);
  EXPECT_EQ(FileText(), before);
}
