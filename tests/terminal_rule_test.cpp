// What a pseudo-terminal is used for decides whether it is a line: a
// session's controlling terminal never is, however its entry names it; any
// other live pseudo-terminal (the simulator's, a bridge's) is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "link/discovery.h"
#include "link/frame.h"
#include "platform/line_check.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "tests/pty_pair.h"
#include "tests/terminal_session.h"

namespace fs = std::filesystem;

namespace {

class TerminalRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("pellix-terminal-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "table");
    setenv("PELLIX_PORT_DIR", (root / "table").c_str(), 1);
    setenv("PELLIX_LOCK_DIR", root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PELLIX_PORT_DIR");
    unsetenv("PELLIX_LOCK_DIR");
    fs::remove_all(root);
  }
  std::string Entry(int n, const std::string& target) {
    const fs::path link = root / "table" / ("COM" + std::to_string(n));
    fs::create_symlink(target, link);
    return link.string();
  }
  fs::path root;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// A terminal window's shell, an ssh login: refused through its device name,
// through its own shell's descriptor, through another process's descriptor
// and through chains of links; nothing is ever written to it and its
// settings stay as the shell had them.
TEST_F(TerminalRuleTest, ASessionsTerminalIsRefusedWhicheverWayItIsNamed) {
  TerminalSession term;
  ASSERT_TRUE(term.ok());
  const termios before = term.Settings();
  ASSERT_TRUE(before.c_lflag & ICANON);
  // Another process holds it too: this test, without taking it as its own
  // terminal.
  const int other = ::open(term.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  const std::string otherPath =
      "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(other);
  fs::create_symlink(term.slavePath(), root / "hop1");
  fs::create_symlink(root / "hop1", root / "hop2");
  fs::create_symlink(term.leaderDescriptorPath(), root / "via-shell");

  const std::string shown = "进程 " + std::to_string(term.leader()) + "），不是串口";
  const std::string paths[] = {term.slavePath(), term.leaderDescriptorPath(), otherPath,
                               (root / "hop2").string(), (root / "via-shell").string()};
  int number = 20;
  for (const std::string& path : paths) {
    const std::string why = SerialLineRefusal(path);
    EXPECT_TRUE(Contains(why, "是终端会话（")) << path << ": " << why;
    EXPECT_TRUE(Contains(why, shown)) << path << ": " << why;
    Entry(++number, path);
    CSerialPort port;
    EXPECT_EQ(port.OpenPath(path, number, 9600, 'N', 8, 1), 0) << path;
    EXPECT_EQ(port.LastFailure(), OpenFailure::NotALine) << path;
    EXPECT_EQ(port.Open(number, 9600, 'N', 8, 1), 0) << path;
  }

  // Listed nowhere, each entry skipped with the reason.
  std::vector<SkippedPort> skipped;
  EXPECT_TRUE(PortTable::List((root / "table").string(), "", "", &skipped).empty());
  ASSERT_EQ(skipped.size(), std::size(paths));
  for (const SkippedPort& s : skipped) EXPECT_TRUE(Contains(s.reason, shown)) << s.reason;

  // The search passes them by, and the notice names the reason.
  std::vector<std::string> notices;
  PortNoticeHook saved = g_portNoticeHook;
  g_portNoticeHook = [&](const std::string& t) { notices.push_back(t); };
  InstrumentInfo info;
  uint8_t reply[STATUS_REPLY_SIZE];
  const int savedWait = g_replyWait;
  g_replyWait = 20;
  CSerialPort channel;
  EXPECT_EQ(SearchRound(channel, info, reply, nullptr), 0);
  g_replyWait = savedWait;
  g_portNoticeHook = saved;
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(Contains(notices[0], "COM21 (")) << notices[0];
  EXPECT_TRUE(Contains(notices[0], shown)) << notices[0];

  EXPECT_EQ(term.Written(200), "") << "a frame reached the user's terminal";
  const termios after = term.Settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal was left changed (raw?)";
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  ::close(other);
}

// A bridge's pseudo-terminal (socat, a serial server's client side) is no
// one's terminal: a line by its device name and through links, and it
// carries an exchange.
TEST_F(TerminalRuleTest, APseudoTerminalOfNoSessionIsALine) {
  PtyPair bridge;
  fs::create_symlink(bridge.slavePath(), root / "bridge");
  for (const std::string& path :
       {bridge.slavePath(), bridge.tablePath(), (root / "bridge").string()})
    EXPECT_EQ(SerialLineRefusal(path), "") << path;

  Entry(7, (root / "bridge").string());
  std::vector<SkippedPort> skipped;
  const std::vector<PortEntry> ports =
      PortTable::List((root / "table").string(), "", "", &skipped);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].number, 7);
  EXPECT_EQ(ports[0].target, bridge.slavePath());
  EXPECT_TRUE(skipped.empty());

  CSerialPort port;
  ASSERT_EQ(port.Open(7, 9600, 'N', 8, 1), 1);
  const std::vector<uint8_t> ack = {0xBB, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0xDD};
  bridge.AnswerNext(ack);
  uint8_t reply[16] = {};
  const std::vector<uint8_t> request = MakeStatusRequest();
  EXPECT_EQ(Transact(port, request.data(), int(request.size()), reply, sizeof reply, 500, nullptr),
            8);
  EXPECT_EQ(bridge.LastRequest(), request);
}

// The master side makes a new pseudo-terminal at every open: never a line.
TEST_F(TerminalRuleTest, TheMasterSideIsNeverALine) {
  for (const char* path : {"/dev/ptmx", "/dev/pts/ptmx"}) {
    if (access(path, F_OK) != 0) continue;
    EXPECT_NE(SerialLineRefusal(path), "") << path;
    CSerialPort port;
    EXPECT_EQ(port.OpenPath(path, 3, 9600, 'N', 8, 1), 0) << path;
  }
}

// The last check runs on the open descriptor, before any setting: a
// terminal that became a session's after its path was checked is caught.
TEST_F(TerminalRuleTest, TheOpenDescriptorIsCheckedToo) {
  TerminalSession term;
  ASSERT_TRUE(term.ok());
  PtyPair line;
  const int terminal = ::open(term.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  EXPECT_TRUE(Contains(OpenedLineRefusal(terminal), "是终端会话（")) << OpenedLineRefusal(terminal);
  EXPECT_EQ(OpenedLineRefusal(line.keptHandle()), "");
  ::close(terminal);
  // Without the process table nothing tells a terminal from a line: refused.
  LineCheckRoots blind;
  blind.proc = (root / "no-proc").string();
  EXPECT_TRUE(Contains(SerialLineRefusal(line.slavePath(), blind), "无法确认"));
}

// The process table as the kernel writes it: names with blanks and
// parentheses, the 32-bit device encoding (minor bits 0-7 and 20-31), and
// the session leader named before the other members of its session.
TEST_F(TerminalRuleTest, SessionFoundInTheProcessTable) {
  const fs::path proc = root / "proc";
  auto process = [&](int pid, const std::string& comm, int session, long long ttyNr) {
    fs::create_directories(proc / std::to_string(pid));
    std::ofstream(proc / std::to_string(pid) / "stat")
        << pid << " (" << comm << ") S 1 " << session << " " << session << " " << ttyNr
        << " -1 4194560 0 0\n";
  };
  auto encode = [](unsigned maj, unsigned min) {
    return (long long)((min & 0xff) | (maj << 8) | ((min & ~0xffu) << 12));
  };
  process(300, "vim", 200, encode(136, 4));       // a member of the session
  process(200, "bash", 200, encode(136, 4));      // its leader
  process(310, "a (b) c", 310, encode(136, 300)); // a minor past 255
  process(320, "tmux: server", 320, 0);           // no terminal
  process(330, "x\ty", 330, encode(136, 9));      // a name with a control character
  fs::create_directories(proc / "self");          // not a process
  std::ofstream(proc / "cmdline") << "not a process\n";
  const struct {
    dev_t device;
    std::string session;
  } cases[] = {
      {makedev(136, 4), "bash，进程 200"},
      {makedev(136, 300), "a (b) c，进程 310"},
      {makedev(136, 9), "x?y，进程 330"},
      {makedev(136, 5), ""},
      {makedev(4, 1), ""},
  };
  for (const auto& c : cases) {
    bool unreadable = true;
    EXPECT_EQ(TerminalSessionOf(c.device, proc.string(), &unreadable), c.session)
        << major(c.device) << ":" << minor(c.device);
    EXPECT_FALSE(unreadable);
  }
  bool unreadable = false;
  EXPECT_EQ(TerminalSessionOf(makedev(136, 4), (root / "none").string(), &unreadable), "");
  EXPECT_TRUE(unreadable);
}
