// Code page 936 conversion, the port table and the serial channel.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "link/discovery.h"
#include "link/frame.h"
#include "platform/config_dir.h"
#include "platform/cp936.h"
#include "platform/file_names.h"
#include "platform/line_check.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "res/texts.h"
#include "tests/own_probe.h"
#include "tests/pty_pair.h"
#include "tests/terminal_session.h"

namespace fs = std::filesystem;

TEST(Cp936, RoundTripsAndKeepsInvalidBytes) {
  EXPECT_EQ(Utf8ToCp936("温度"), "\xCE\xC2\xB6\xC8");
  EXPECT_EQ(Cp936ToUtf8("\xCE\xC2\xB6\xC8"), "温度");
  EXPECT_EQ(Cp936ToUtf8("abc"), "abc");
  // A lone lead byte and a 0xFF are not code page 936: they survive a trip to
  // UTF-8 and back unchanged.
  for (std::string raw : {std::string("a\x81"), std::string("\xFF\xCE\xC2x"),
                          std::string("\x80\x80"), std::string("\xCE")}) {
    std::string shown = Cp936ToUtf8(raw);
    EXPECT_EQ(Utf8ToCp936(shown), raw);
  }
  EXPECT_EQ(Utf8ToCp936("😀"), "?");
  EXPECT_EQ(Utf16LeToCp936(std::string("\x29\x6E\xA6\x5E", 4)), "\xCE\xC2\xB6\xC8");  // 温度
}

// The exact conversion of texts written to the instrument: every text the
// program shows of stored bytes goes back as those bytes (every one- and
// two-byte text), unless a control character is among them; what has no
// exact form is named with its place.
TEST(Cp936, ExactConversionKeepsStoredBytesAndNamesWhatItCannotKeep) {
  auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 257; ++b) {  // 256: the one-byte text
      std::string raw(1, char(a));
      if (b < 256) raw += char(b);
      std::string back;
      Cp936Fault fault;
      const bool ok = Utf8ToCp936Exact(Cp936ToUtf8(raw), &back, &fault);
      const bool hasControl = control(raw[0]) || (raw.size() > 1 && control(raw[1]));
      ASSERT_EQ(ok, !hasControl) << std::hex << a << " " << b;
      if (ok) {
        ASSERT_EQ(back, raw) << std::hex << a << " " << b;
      } else {
        ASSERT_EQ(fault.kind, Cp936Fault::Control);
        ASSERT_EQ(fault.position, control(raw[0]) ? 1 : 2);
      }
    }
  }
  struct Case {
    const char* utf8;
    Cp936Fault::Kind kind;
    int position;
    unsigned codePoint;
  } cases[] = {
      {"温度", Cp936Fault::None, 0, 0},
      {"a😀", Cp936Fault::NoForm, 2, 0x1F600},
      {"ｶ", Cp936Fault::NoForm, 1, 0xFF76},
      {"𠀀", Cp936Fault::NoForm, 1, 0x20000},
      {"温\n", Cp936Fault::Control, 2, 0x0A},
      {"\xC2\x85", Cp936Fault::Control, 1, 0x85},  // a C1 control
      {"ab\xFF", Cp936Fault::NotUtf8, 3, 0},
      {"\xE0\x80\xAF", Cp936Fault::NotUtf8, 1, 0},  // overlong
      {"\xED\xA0\x80", Cp936Fault::NotUtf8, 1, 0},  // a surrogate
      {"\xEF\x9C\x8A", Cp936Fault::NoForm, 1, 0xF70A},  // no stored byte is below 0x80
  };
  for (const Case& k : cases) {
    std::string out = "unchanged";
    Cp936Fault fault;
    EXPECT_EQ(Utf8ToCp936Exact(k.utf8, &out, &fault), k.kind == Cp936Fault::None) << k.utf8;
    EXPECT_EQ(fault.kind, k.kind) << k.utf8;
    EXPECT_EQ(fault.position, k.position) << k.utf8;
    if (k.kind == Cp936Fault::None) {
      EXPECT_EQ(out, Utf8ToCp936(k.utf8));
    }
    if (k.kind == Cp936Fault::NoForm || k.kind == Cp936Fault::Control) {
      EXPECT_EQ(fault.codePoint, k.codePoint) << k.utf8;
    }
    if (k.kind != Cp936Fault::None) {
      EXPECT_EQ(out, "unchanged");
    }
  }
}

class PortTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("pellix-ports-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "table");
    fs::create_directories(root / "dev");
    fs::create_directories(root / "sys");
    setenv("PELLIX_PORT_DIR", (root / "table").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PELLIX_PORT_DIR");
    fs::remove_all(root);
  }
  void Device(const std::string& name, const char* uartType = nullptr) {
    std::ofstream(root / "dev" / name) << "";
    if (uartType) {
      fs::create_directories(root / "sys" / name);
      std::ofstream(root / "sys" / name / "type") << uartType << "\n";
    }
  }
  // The fake devices are plain files: every path counts as a line here.
  std::vector<PortEntry> List(std::vector<SkippedPort>* skipped = nullptr) {
    return PortTable::List((root / "table").string(), (root / "dev").string(),
                           (root / "sys").string(), skipped,
                           [](const std::string&) { return std::string(); });
  }
  fs::path root;
};

TEST_F(PortTableTest, TableEntriesAndRuleNumbers) {
  Device("ttyS0", "4");
  Device("ttyS1", "0");  // a node without a UART behind it
  Device("ttyUSB0");
  Device("ttyACM2");
  Device("ttyUSB1");
  // COM34 is taken by a table entry pointing at ttyUSB1: that device is not
  // listed twice, and ttyUSB1's rule number is free again.
  fs::create_symlink(root / "dev" / "ttyUSB1", root / "table" / "COM34");
  // COM1 points at another file and so pushes ttyS0 to 200.
  std::ofstream(root / "dev" / "other") << "";
  fs::create_symlink(root / "dev" / "other", root / "table" / "COM1");
  fs::create_symlink(root / "dev" / "gone", root / "table" / "COM9");  // dangling

  auto ports = List();
  std::vector<std::pair<int, std::string>> got;
  for (auto& p : ports) got.push_back({p.number, p.kind});
  std::vector<std::pair<int, std::string>> want = {
      {1, "table"}, {33, "ttyUSB"}, {34, "table"}, {67, "ttyACM"}, {200, "ttyS"}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(ports[1].isUsb);
  EXPECT_EQ(ports[1].description, "USB Serial Port");
  EXPECT_TRUE(ports[2].isUsb) << "a table entry to a USB device counts as USB";
}

TEST_F(PortTableTest, LeadingZerosNameTheSameNumber) {
  Device("a");
  Device("b");
  fs::create_symlink(root / "dev" / "a", root / "table" / "COM007");
  fs::create_symlink(root / "dev" / "b", root / "table" / "COM7");
  fs::create_symlink(root / "dev" / "a", root / "table" / "COM0000123");
  std::vector<SkippedPort> skipped;
  auto ports = List(&skipped);
  ASSERT_EQ(ports.size(), 1u) << "COM0000123 has seven digits: not an entry";
  EXPECT_EQ(ports[0].number, 7);
  EXPECT_EQ(ports[0].devicePath, (root / "table" / "COM7").string()) << "the plain name wins";
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].name, "COM007");
  EXPECT_NE(skipped[0].reason.find("COM7"), std::string::npos) << skipped[0].reason;
}

// ---- what counts as a serial line ----

class LineCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("pellix-lines-" + std::to_string(getpid()));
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
  void Entry(int n, const std::string& target) {
    fs::create_symlink(target, root / "table" / ("COM" + std::to_string(n)));
  }
  fs::path root;
};

TEST_F(LineCheckTest, OnlyLiveSerialLinesAreListed) {
  PtyPair pty;
  TerminalSession term;
  ASSERT_TRUE(term.ok());
  std::ofstream(root / "notes.txt") << "the user's own file\n";
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  fs::create_directories(root / "folder");
  struct Case {
    int number;
    std::string target;
    bool listed;
  } cases[] = {
      {1, (root / "notes.txt").string(), false},
      {2, (root / "fifo").string(), false},
      {3, (root / "folder").string(), false},
      {4, "/dev/null", false},
      {5, term.slavePath(), false},  // a user's terminal
      {6, (root / "gone").string(), false},
      {7, "/dev/console", false},
      {8, pty.tablePath(), true},   // the simulator's form
  };
  for (const Case& c : cases) Entry(c.number, c.target);
  std::vector<SkippedPort> skipped;
  std::vector<PortEntry> ports = PortTable::List(root / "table", "", "", &skipped);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].number, 8);
  EXPECT_EQ(ports[0].target, pty.slavePath());
  ASSERT_EQ(skipped.size(), 7u);
  for (const SkippedPort& s : skipped) EXPECT_FALSE(s.reason.empty()) << s.name;

  // Every path the same check refuses when opened directly, too.
  for (const Case& c : cases) {
    CSerialPort port;
    EXPECT_EQ(port.Open(c.number, 9600, 'N', 8, 1), c.listed ? 1 : 0) << c.target;
    EXPECT_EQ(port.OpenPath(c.target, c.number, 9600, 'N', 8, 1), c.listed ? 1 : 0) << c.target;
  }
  // A search over the table never writes into what is not a line.
  InstrumentInfo info;
  uint8_t reply[STATUS_REPLY_SIZE];
  CSerialPort channel;
  const int savedWait = g_replyWait;
  g_replyWait = 10;
  EXPECT_EQ(SearchRound(channel, info, reply, nullptr), 0);
  g_replyWait = savedWait;
  std::ifstream f(root / "notes.txt");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "the user's own file\n");
}

TEST_F(LineCheckTest, SkippedEntriesAreToldOnce) {
  std::vector<std::string> notices;
  PortNoticeHook saved = g_portNoticeHook;
  g_portNoticeHook = [&](const std::string& t) { notices.push_back(t); };
  Entry(41, "/dev/null");
  std::vector<SSerInfo> ports;
  EnumeratePorts(ports);
  EnumeratePorts(ports);
  int numbers[100];
  ReadComPortNumbers(numbers);
  std::ofstream(root / "plain.txt") << "";
  Entry(42, (root / "plain.txt").string());
  EnumeratePorts(ports);
  g_portNoticeHook = saved;
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("COM41"), std::string::npos) << notices[0];
  EXPECT_EQ(notices[1].find("COM41"), std::string::npos) << notices[1];
  EXPECT_NE(notices[1].find("COM42"), std::string::npos) << notices[1];
}

// An entry whose device is not plugged in right now is a port that is not
// there: one line in the log, no notice (which the desktop shows as a box at
// every start). A loop of links says it is a loop.
TEST_F(LineCheckTest, AbsentDevicesAreLoggedLoopsAreNamed) {
  std::vector<std::string> notices, logged;
  PortNoticeHook savedNotice = g_portNoticeHook;
  PortLogHook savedLog = g_portLogHook;
  g_portNoticeHook = [&](const std::string& t) { notices.push_back(t); };
  g_portLogHook = [&](const std::string& t) { logged.push_back(t); };
  fs::create_symlink(root / "table" / "COM52", root / "table" / "COM51");
  fs::create_symlink(root / "table" / "COM51", root / "table" / "COM52");
  fs::create_symlink(root / "table" / "COM53", root / "table" / "COM53");
  const struct {
    int number;
    std::string target;
    const char* reason;
    bool absent;
  } cases[] = {
      {44, "/dev/serial/by-id/usb-Pellix_Adapter-if00-port0", "现在不在", true},
      {45, (root / "gone").string(), "现在不在", true},
      {46, (root / "no-folder" / "tty").string(), "现在不在", true},
      {51, "", "成环", false},
      {52, "", "成环", false},
      {53, "", "成环", false},
  };
  for (const auto& c : cases)
    if (!c.target.empty()) Entry(c.number, c.target);
  std::vector<SkippedPort> skipped;
  PortTable::List((root / "table").string(), "", "", &skipped);
  ASSERT_EQ(skipped.size(), std::size(cases));
  for (const auto& c : cases) {
    const std::string name = "COM" + std::to_string(c.number);
    auto it = std::find_if(skipped.begin(), skipped.end(),
                           [&](const SkippedPort& p) { return p.name == name; });
    ASSERT_NE(it, skipped.end()) << name;
    EXPECT_NE(it->reason.find(c.reason), std::string::npos) << name << ": " << it->reason;
    EXPECT_EQ(it->absent, c.absent) << name;
    CSerialPort port;
    EXPECT_EQ(port.Open(c.number, 9600, 'N', 8, 1), 0) << name;
  }

  std::vector<SSerInfo> ports;
  EnumeratePorts(ports);
  EnumeratePorts(ports);
  g_portNoticeHook = savedNotice;
  g_portLogHook = savedLog;
  ASSERT_EQ(notices.size(), 1u);
  for (int n : {51, 52, 53})
    EXPECT_NE(notices[0].find("COM" + std::to_string(n) + " ("), std::string::npos) << notices[0];
  for (int n : {44, 45, 46})
    EXPECT_EQ(notices[0].find("COM" + std::to_string(n) + " ("), std::string::npos) << notices[0];
  ASSERT_EQ(logged.size(), 3u) << "once each, not at every search";
  EXPECT_NE(logged[0].find("COM44"), std::string::npos) << logged[0];
}

// ---- what the search tells the connecting window ----------------------------

TEST_F(LineCheckTest, SearchProgressNamesThePortAndWhatTheRoundMet) {
  PtyPair pty;
  Entry(6, pty.tablePath());
  InstrumentInfo info;
  uint8_t reply[STATUS_REPLY_SIZE];
  CSerialPort channel;
  const int savedWait = g_replyWait;
  g_replyWait = 10;

  SearchProgress progress;
  EXPECT_EQ(SearchRound(channel, info, reply, nullptr, &progress), 0);
  EXPECT_EQ(progress.Rounds(), 1);
  EXPECT_EQ(progress.Port(), 6);  // the last tried: the table is asked from the last port down
  // The pseudo-terminal is named by the program holding its master side:
  // this test program.
  std::ifstream comm("/proc/self/comm");
  std::string self;
  std::getline(comm, self);
  EXPECT_EQ(progress.PortName(), self);
  SearchRoundReport round = progress.LastRound();
  EXPECT_GE(round.portsPresent, 1);
  EXPECT_TRUE(round.busyDevice.empty());
  std::string advice = NoAnswerAdvice(round);
  for (const char* cause : {txt::kAdviceHeading, txt::kAdviceCable, txt::kAdviceAsleep})
    EXPECT_NE(advice.find(cause), std::string::npos) << advice;

  // A port another program holds (its lock file names a live process) is
  // named as such.
  const std::string lock = LockFilePath(pty.slavePath());
  std::ofstream(lock) << "         1\n";
  EXPECT_EQ(SearchRound(channel, info, reply, nullptr, &progress), 0);
  EXPECT_EQ(progress.Rounds(), 2);
  EXPECT_EQ(progress.LastRound().busyDevice, pty.slavePath());
  advice = NoAnswerAdvice(progress.LastRound());
  EXPECT_NE(advice.find(pty.slavePath() + txt::kAdviceBusyAfter), std::string::npos) << advice;
  fs::remove(lock);

  // A stopped round tells no outcome: it did not finish.
  std::atomic<bool> stop{true};
  EXPECT_EQ(SearchRound(channel, info, reply, &stop, &progress), 0);
  EXPECT_EQ(progress.Rounds(), 2);
  progress.Reset();
  EXPECT_EQ(progress.Rounds(), 0);
  EXPECT_EQ(progress.Port(), 0);
  g_replyWait = savedWait;
}

TEST(NoAnswerAdvice, NamesTheLikelyCauses) {
  // No port at all: only the cable can be the matter.
  SearchRoundReport none;
  EXPECT_EQ(NoAnswerAdvice(none), txt::kAdviceNoPorts);

  // A device the user may not open: its owner and group, or for the
  // dialout group the command that lets the user in.
  const fs::path dir = fs::temp_directory_path() / ("pellix-advice-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string device = (dir / "ttyUSB9").string();
  std::ofstream(device) << "";
  SearchRoundReport denied;
  denied.portsPresent = 2;
  denied.deniedDevice = device;
  std::string advice = NoAnswerAdvice(denied);
  EXPECT_NE(advice.find("没有权限打开串口 " + device), std::string::npos) << advice;
  EXPECT_NE(advice.find(txt::kAdviceCable), std::string::npos) << advice;
  EXPECT_NE(advice.find(txt::kAdviceAsleep), std::string::npos) << advice;
  const group* dialout = getgrnam("dialout");
  if (dialout && chown(device.c_str(), uid_t(-1), dialout->gr_gid) == 0) {
    advice = NoAnswerAdvice(denied);
    EXPECT_NE(advice.find(kDialoutCommand), std::string::npos) << advice;
  }
  fs::remove_all(dir);
}

TEST_F(LineCheckTest, AWellFramedButShortStatusIsNoConnection) {
  PtyPair pty;
  Entry(8, pty.tablePath());
  std::vector<uint8_t> shortStatus = {0xBB, 0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0xDD};
  shortStatus[6] = Checksum8(shortStatus.data(), 6);
  ASSERT_TRUE(IsValidStatusReply(shortStatus.data(), 8, CMD_READ_STATUS));
  pty.AnswerNext(shortStatus);
  InstrumentInfo info;
  info.m_recordCount = 1234;
  uint8_t reply[STATUS_REPLY_SIZE];
  const int savedWait = g_replyWait;
  g_replyWait = 100;
  EXPECT_FALSE(ProbeOwnPort(8, 1, info, reply));
  g_replyWait = savedWait;
  EXPECT_EQ(info.m_recordCount, 1234) << "the record keeps its contents";
}

TEST_F(LineCheckTest, KernelConsoleIsNeverALine) {
  PtyPair pty;
  // A console list naming our pseudo-terminal makes even its good form a
  // console.
  std::ofstream(root / "active") << "tty0 " << pty.slavePath().substr(5) << "\n";
  LineCheckRoots roots;
  roots.consoleActive = (root / "active").string();
  EXPECT_EQ(SerialLineRefusal(pty.tablePath()), "");
  EXPECT_EQ(SerialLineRefusal(pty.tablePath(), roots), "是内核控制台");
  struct stat st {};
  ASSERT_EQ(stat(pty.slavePath().c_str(), &st), 0);
  EXPECT_TRUE(ConsoleDevices(roots).count(st.st_rdev));
  EXPECT_EQ(SerialLineRefusal("/dev/console"), "是内核控制台");
}

TEST_F(LineCheckTest, LockFilesOfOtherProgramsAreHonoured) {
  PtyPair pty;
  const std::string lock = LockFilePath(pty.slavePath());
  std::string name = pty.slavePath().substr(5);  // pts/N
  name[3] = '_';
  EXPECT_EQ(lock, (root / ("LCK.." + name)).string());
  // A live process holds it: busy, and the lock stays.
  std::ofstream(lock) << std::to_string(getppid()) << "\n";
  CSerialPort port;
  EXPECT_EQ(port.OpenPath(pty.tablePath(), 5, 9600, 'N', 8, 1), 0);
  EXPECT_EQ(port.LastFailure(), OpenFailure::Busy);
  EXPECT_TRUE(fs::exists(lock));

  // A lock left by a process that has ended is stale: the port opens and
  // carries our own lock until it is closed.
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  std::ofstream(lock, std::ios::trunc) << "  " << child << "\n";
  ASSERT_EQ(port.OpenPath(pty.tablePath(), 5, 9600, 'N', 8, 1), 1);
  std::ifstream mine(lock);
  long pid = 0;
  mine >> pid;
  EXPECT_EQ(pid, long(getpid()));
  port.Close();
  EXPECT_FALSE(fs::exists(lock));
}

// ---- file names from outside texts ----

TEST(SafeFileName, NothingThatLeavesTheFolderHidesOrIsRefused) {
  const struct {
    std::string text;
    std::string name;
  } cases[] = {
      {"冷库一号", "冷库一号"},
      {"1/2号库", "1_2号库"},
      {"../../evil", "______evil"},
      {"..", ""},
      {".", ""},
      {".hidden", "_hidden"},
      {"...x", "___x"},
      {"a..b", "a__b"},
      {"v1.2", "v1.2"},
      {"name.", "name"},
      {"  padded  ", "padded"},
      {"   ", ""},
      {"", ""},
      {"a\\b", "a_b"},
      {"tab\there\nnew", "tab_here_new"},
      {std::string("nul\0x", 5), "nul_x"},
      {"del\x7f", "del_"},
      {"c1\xc2\x85x", "c1_x"},  // U+0085, a control character
      {"win:*?\"<>|", "win_______"},
      {"bad\xff\xfeutf8", "bad__utf8"},
      {"\xe6\xb8", "__"},  // a character cut short
      {"\xef\x9c\x80raw", "_raw"},  // U+F700: a byte that was not code page 936
      {"-rf", "-rf"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, SafeFileName(c.text)) << c.text;
  // Cut at a character boundary, never in the middle of one.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "库";
  const std::string cut = SafeFileName(many, 10);
  EXPECT_EQ(9u, cut.size());
  EXPECT_EQ("库库库", cut);
  EXPECT_LE(SafeFileName(many).size(), 120u);
}

// The text form is read whenever the content is text, also when it happens
// to be four bytes long like the binary form ("301\n").
TEST(LockFiles, PidOfEachForm) {
  const int32_t binary = 4321;
  const struct {
    std::string content;
    long pid;
  } cases[] = {
      {"301\n", 301},
      {"  1\n", 1},
      {"1234", 1234},
      {"       301\n", 301},
      {"\t42 \n", 42},
      {"42", 42},
      {std::string(reinterpret_cast<const char*>(&binary), 4), 4321},
      {std::string("\0\0\0\0", 4), 0},
      {"", 0},
      {"\n", 0},
      {"abcde\n", 0},
      {"99999999999999999999\n", 0},
      {"77 stray\n", 77},  // not the text form: the number it starts with
  };
  for (const auto& c : cases) EXPECT_EQ(LockFilePid(c.content), c.pid) << c.content;
}

TEST_F(LineCheckTest, AFourByteTextLockOfALiveProcessStays) {
  PtyPair pty;
  const std::string lock = LockFilePath(pty.slavePath());
  // Process 1 is always alive; "  1\n" is four bytes of text.
  std::ofstream(lock) << "  1\n";
  CSerialPort port;
  EXPECT_EQ(port.OpenPath(pty.tablePath(), 5, 9600, 'N', 8, 1), 0);
  EXPECT_EQ(port.LastFailure(), OpenFailure::Busy);
  EXPECT_TRUE(fs::exists(lock)) << "a live lock is never removed";
  fs::remove(lock);
}

TEST_F(PortTableTest, RegisterResolveUnregister) {
  std::string err;
  PtyPair pty;
  ASSERT_TRUE(PortTable::Register(12, pty.tablePath(), &err)) << err;
  EXPECT_EQ(PortTable::DevicePath(12), (root / "table" / "COM12").string());
  PortTable::Unregister(12, "/somewhere/else");  // not ours: stays
  EXPECT_FALSE(PortTable::DevicePath(12).empty());
  PortTable::Unregister(12, pty.tablePath());
  EXPECT_TRUE(PortTable::DevicePath(12).empty());
}

TEST_F(PortTableTest, SerialOpenByNumberReadWritePurge) {
  PtyPair pty;
  std::string err;
  ASSERT_TRUE(PortTable::Register(5, pty.tablePath(), &err)) << err;
  CSerialPort port;
  EXPECT_EQ(port.Open(77, 9600, 'N', 8, 1), 0) << "no such port: 0, nothing shown";
  EXPECT_FALSE(port.IsOpen());
  ASSERT_EQ(port.Open(5, 9600, 'N', 8, 1), 1);
  EXPECT_EQ(port.PortNumber(), 5);

  // A second handle is refused while the port is open.
  CSerialPort other;
  EXPECT_EQ(other.Open(5, 9600, 'N', 8, 1), 0);

  pty.Send({1, 2, 3, 4, 5, 6, 7});
  for (int i = 0; i < 100 && port.InputCount() < 7; ++i) usleep(2000);
  EXPECT_EQ(port.InputCount(), 7);
  uint8_t buf[100];
  EXPECT_EQ(port.Read(buf, 100), 7);
  EXPECT_EQ(port.Read(buf, 100), 0);

  pty.Send({9, 9, 9});
  for (int i = 0; i < 100 && port.InputCount() < 3; ++i) usleep(2000);
  port.PurgeInput();
  EXPECT_EQ(port.InputCount(), 0);

  port.Close();
  EXPECT_EQ(port.Write(buf, 3), 0);
  EXPECT_EQ(port.Read(buf, 3), 0);
  EXPECT_EQ(port.InputCount(), 0);
  EXPECT_EQ(other.Open(5, 9600, 'N', 8, 1), 1) << "free again after Close";
}

TEST(SerialPort, LineFlagsFromParityLetterAndStopBits) {
  struct Case {
    char parity;
    int stop;
    unsigned want;
  } cases[] = {
      {'N', 1, CS8},
      {'x', 0, CS8},
      {'e', 2, CS8 | PARENB | CSTOPB},
      {'E', 1, CS8 | PARENB},
      {'O', 3, CS8 | PARENB | PARODD},
      {'M', 1, CS8 | PARENB | PARODD | CMSPAR},
      {'s', 1, CS8 | PARENB | CMSPAR},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CSerialPort::LineFlags(8, c.parity, c.stop), c.want) << c.parity << c.stop;
  EXPECT_EQ(CSerialPort::LineFlags(7, 'N', 1), unsigned(CS7));
}

TEST(SerialPort, OpenResetsEverySettingAndReadsItBack) {
  PtyPair pty;
  for (int stop : {1, 2}) {
    // What an earlier user left: flow control and parity handling on input.
    termios left{};
    ASSERT_EQ(tcgetattr(pty.keptHandle(), &left), 0);
    left.c_iflag |= IXOFF | IXANY | IXON | INPCK | IGNPAR | ISTRIP | ICRNL;
    left.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(pty.keptHandle(), TCSANOW, &left), 0);

    CSerialPort port;
    ASSERT_EQ(port.OpenPath(pty.tablePath(), 3, 115200, 'N', 8, stop), 1);
    termios tio{};
    ASSERT_EQ(tcgetattr(pty.keptHandle(), &tio), 0);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, stop == 2);
    EXPECT_EQ(tio.c_iflag, 0u) << "no flow control, no input processing";
    EXPECT_EQ(tio.c_lflag, 0u) << "raw: no line editing, no echo";
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
    EXPECT_EQ(port.BaudRate(), 115200);
    EXPECT_EQ(port.BitsPerCharacter(), stop == 2 ? 11 : 10);
    EXPECT_EQ(port.CharacterMicros(), stop == 2 ? 96 : 87);
  }
}

TEST(SerialPort, RefusedSpeedIsReportedNotReplaced) {
  PtyPair pty;
  std::vector<std::string> reports;
  PortErrorHook saved = g_portErrorHook;
  g_portErrorHook = [&](const std::string& t) { reports.push_back(t); };
  CSerialPort port;
  ASSERT_EQ(port.OpenPath(pty.tablePath(), 3, 19200, 'N', 8, 1), 1);
  ASSERT_EQ(port.OpenPath(pty.tablePath(), 3, 12345, 'N', 8, 1), 1);
  g_portErrorHook = saved;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("12345"), std::string::npos) << reports[0];
  EXPECT_EQ(port.BaudRate(), 19200) << "the speed it had, not 9600";
}

TEST(SerialPort, ErrorReportIsCutAt200Characters) {
  std::string longText(400, 'x');
  std::string t = CSerialPort::FormatPortError("SetCommState()", longText.c_str(), 12);
  EXPECT_EQ(t.size(), 200u);
  EXPECT_EQ(t.rfind("WARNING:  SetCommState() Failed with the following error: \n", 0), 0u);
  std::string shortOne = CSerialPort::FormatPortError("GetCommState()", "Bad file", 3);
  EXPECT_EQ(shortOne,
            "WARNING:  GetCommState() Failed with the following error: \nBad file\nPort: 3\n");
}

// ---- settings folder ----

TEST(ConfigDir, VariablesInTheirOrder) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"PELLIX_CONFIG_DIR", "", false},
               {"XDG_CONFIG_HOME", "", false},
               {"HOME", "", false},
               {"PELLIX_PORT_DIR", "", false}};
  for (Saved& s : saved)
    if (const char* v = std::getenv(s.name)) s.value = v, s.set = true;

  struct Case {
    const char* config;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/etc/pellix-test", "/x", "/h", "/etc/pellix-test"},
      {nullptr, "/x/cfg", "/h", "/x/cfg/pellix"},
      {"", "/x/cfg", "/h", "/x/cfg/pellix"},
      {nullptr, "relative/cfg", "/h", "/h/.config/pellix"},  // not absolute: ignored
      {nullptr, nullptr, "/home/someone", "/home/someone/.config/pellix"},
  };
  auto put = [](const char* name, const char* v) {
    if (v)
      setenv(name, v, 1);
    else
      unsetenv(name);
  };
  for (const Case& c : cases) {
    put("PELLIX_CONFIG_DIR", c.config);
    put("XDG_CONFIG_HOME", c.xdg);
    put("HOME", c.home);
    EXPECT_EQ(ConfigDir(), c.expected)
        << (c.config ? c.config : "-") << " " << (c.xdg ? c.xdg : "-");
  }
  // Without HOME the user database names the home folder.
  unsetenv("PELLIX_CONFIG_DIR");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_NE(ConfigDir().find("/.config/pellix"), std::string::npos);

  // The port table lives in the settings folder unless its own variable says.
  setenv("PELLIX_CONFIG_DIR", "/srv/pellix", 1);
  unsetenv("PELLIX_PORT_DIR");
  EXPECT_EQ(PortTable::Folder(), "/srv/pellix/ports");
  setenv("PELLIX_PORT_DIR", "/tmp/own-table", 1);
  EXPECT_EQ(PortTable::Folder(), "/tmp/own-table");

  for (const Saved& s : saved) put(s.name, s.set ? s.value.c_str() : nullptr);
}
