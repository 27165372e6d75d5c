// Port entries the program manages: devices and network ports added and
// removed by number, and how the table lists a network port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/line_check.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "tests/pty_pair.h"

namespace fs = std::filesystem;

namespace {

// Checks how port entries are added, listed and removed, in a scratch directory per process. An
// entry is a symbolic link named COM plus a number, whose text is a device path or an rfc2217
// address. SetUp points PELLIX_PORT_DIR at root/table before a test runs, because AddEntry,
// RemoveEntry and CSerialPort::Open take a number and no directory, while List is handed the path.
// Tests read links back with LinkOf, or plant links by hand for states AddEntry refuses, such as
// two names for one number.
class PortEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("pellix-entries-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "table");
    setenv("PELLIX_PORT_DIR", (root / "table").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PELLIX_PORT_DIR");
    fs::remove_all(root);
  }
  // Reads the link's own text without following it, so a target that does not exist or is no path
  // at all, such as an rfc2217 address, still comes back whole. A missing entry gives "" through
  // ec instead of throwing.
  std::string LinkOf(int n) {
    std::error_code ec;
    return fs::read_symlink(root / "table" / ("COM" + std::to_string(n)), ec).string();
  }
  std::vector<PortEntry> List(std::vector<SkippedPort>* skipped) {
    return PortTable::List((root / "table").string(), "", "", skipped);
  }
  fs::path root;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// The cases share one table and run in order: the second COM20 row is refused only because the
// first one registered it. The refused targets all use number 25, so one check after the loop
// shows that none of them left an entry.
TEST_F(PortEntriesTest, AddWritesOneFormAndRefusesWhatIsNoPort) {
  PtyPair line;
  std::ofstream(root / "notes.txt") << "text\n";
  fs::create_symlink(line.slavePath(), root / "bridge");
  const std::string cwd = fs::current_path();
  // The relative targets "bridge" and "notes.txt" are resolved against the working directory. That
  // directory belongs to the whole process, so it is put back before TearDown deletes root.
  fs::current_path(root);
  const struct {
    int number;
    std::string target;
    std::string link;   // what the entry holds; "" when refused
    std::string said;   // a part of the error or of the note
  } cases[] = {
      {20, "RFC2217://Box.example:4001/", "rfc2217://Box.example:4001", ""},
      {21, "rfc2217://[fe80::7]:2217", "rfc2217://[fe80::7]:2217", ""},
      {22, line.slavePath(), line.slavePath(), ""},
      {23, "bridge", (root / "bridge").string(), ""},  // made absolute, the link kept
      {24, "/dev/serial/by-id/usb-None-if00", "/dev/serial/by-id/usb-None-if00", "现在不在"},
      {25, "notes.txt", "", "是普通文件"},
      {25, "/dev/null", "", "不是串口"},
      {25, "rfc2217://box", "", "缺少端口号"},
      {25, "rfc2217://box:99999", "", "端口号"},
      {25, "", "", "缺少设备路径"},
      {25, "/dev/tty\nUSB0", "", "控制字符"},
      {20, "rfc2217://other:1", "", "COM20 已经登记（指向 rfc2217://Box.example:4001）"},
      {0, "rfc2217://box:1", "", "串口号"},
      {kMaxPortNumber + 1, "rfc2217://box:1", "", "串口号"},
  };
  for (const auto& c : cases) {
    std::string error, note;
    const bool added = PortTable::AddEntry(c.number, c.target, &error, &note);
    EXPECT_EQ(added, !c.link.empty()) << c.target << ": " << error;
    if (added) {
      EXPECT_EQ(LinkOf(c.number), c.link) << c.target;
      // An empty part is found in any text, so Contains alone could not show that no note was
      // given; rows without an expected note check for an empty one.
      EXPECT_TRUE(c.said.empty() ? note.empty() : Contains(note, c.said)) << c.target << ": " << note;
    } else {
      EXPECT_TRUE(Contains(error, c.said)) << c.target << ": " << error;
    }
  }
  fs::current_path(cwd);
  // symlink_status looks at the link itself; exists on the plain path would follow a dangling link
  // and miss it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "table" / "COM25")));
  // A number written with leading zeros is the same port.
  fs::create_symlink("/dev/null", root / "table" / "COM030");
  std::string error;
  EXPECT_FALSE(PortTable::AddEntry(30, "rfc2217://box:1", &error));
  EXPECT_TRUE(Contains(error, "COM030 已经登记")) << error;
}

// A network entry is listed with its address in the one form and never
// given to the local channel; a bad address is skipped with the reason.
TEST_F(PortEntriesTest, NetworkEntriesInTheList) {
  PtyPair line;
  fs::create_symlink("RFC2217://Box.example:4001/", root / "table" / "COM20");
  fs::create_symlink("rfc2217://bad host:4001", root / "table" / "COM21");
  // COM020 and COM20 both read as 20. The list keeps COM20 and reports the other as skipped.
  fs::create_symlink("rfc2217://box:1", root / "table" / "COM020");
  fs::create_symlink(line.slavePath(), root / "table" / "COM5");
  std::vector<SkippedPort> skipped;
  const std::vector<PortEntry> ports = List(&skipped);
  ASSERT_EQ(ports.size(), 2u);
  // Ports come in order of number, so COM5, the pseudo-terminal, stands before COM20.
  EXPECT_FALSE(ports[0].IsNetwork());
  EXPECT_EQ(ports[1].number, 20);
  EXPECT_TRUE(ports[1].IsNetwork());
  EXPECT_EQ(ports[1].kind, "rfc2217");
  EXPECT_EQ(ports[1].address, "rfc2217://Box.example:4001");
  EXPECT_EQ(ports[1].target, ports[1].address);
  EXPECT_EQ(ports[1].devicePath, (root / "table" / "COM20").string());
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0].name, "COM020");
  EXPECT_TRUE(Contains(skipped[0].reason, "与 COM20 同号")) << skipped[0].reason;
  EXPECT_EQ(skipped[1].name, "COM21");
  EXPECT_TRUE(Contains(skipped[1].reason, "不合法")) << skipped[1].reason;
  EXPECT_FALSE(skipped[1].absent);

  // This returns the link text as stored, with the capital scheme and the closing slash; List is
  // what brings it to the one form. A link to a device gives "".
  EXPECT_EQ(NetworkPortAddress((root / "table" / "COM20").string()), "RFC2217://Box.example:4001/");
  EXPECT_EQ(NetworkPortAddress((root / "table" / "COM5").string()), "");
  EXPECT_TRUE(Contains(SerialLineRefusal((root / "table" / "COM20").string()), "网络串口"));
  // The termios side never opens it; the port opens it as a network port
  // (here a name that does not resolve: refused with the reason).
  CSerialPort port;
  EXPECT_EQ(port.Open(20, 9600, 'N', 8, 1), 0);
  EXPECT_TRUE(port.IsNetwork());
  EXPECT_EQ(port.LastFailure(), OpenFailure::Network);
  EXPECT_EQ(port.DeviceName(), "rfc2217://Box.example:4001");
  EXPECT_FALSE(port.FailureText().empty());
  // The same entry given as a path is refused as NotALine, where Open by number took it for a
  // network port.
  EXPECT_EQ(port.OpenPath((root / "table" / "COM20").string(), 20, 9600, 'N', 8, 1), 0);
  EXPECT_EQ(port.LastFailure(), OpenFailure::NotALine);
}

TEST_F(PortEntriesTest, RemoveTakesOnlyLinksAndSaysWhatTheyWere) {
  fs::create_symlink("/dev/ttyUSB0", root / "table" / "COM7");
  // COM7 and COM007 are the same number, so one removal must take both. They are reported in name
  // order, "COM007" first because '0' sorts before '7'.
  fs::create_symlink("/dev/ttyUSB1", root / "table" / "COM007");
  fs::create_symlink("rfc2217://box:4001", root / "table" / "COM8");
  std::ofstream(root / "table" / "COM9") << "someone's file\n";

  std::vector<std::string> removed;
  std::string error;
  ASSERT_TRUE(PortTable::RemoveEntry(7, &removed, &error)) << error;
  EXPECT_EQ(removed, (std::vector<std::string>{"COM007 -> /dev/ttyUSB1", "COM7 -> /dev/ttyUSB0"}));
  ASSERT_TRUE(PortTable::RemoveEntry(8, &removed, &error)) << error;
  // Only COM8 is in the vector now: a call replaces what the one before it left there.
  EXPECT_EQ(removed, std::vector<std::string>{"COM8 -> rfc2217://box:4001"});

  EXPECT_FALSE(PortTable::RemoveEntry(9, &removed, &error));
  EXPECT_TRUE(Contains(error, "不是登记项")) << error;
  EXPECT_TRUE(fs::exists(root / "table" / "COM9"));
  EXPECT_FALSE(PortTable::RemoveEntry(7, &removed, &error));
  EXPECT_TRUE(Contains(error, "没有 COM7 的登记")) << error;
  EXPECT_FALSE(PortTable::RemoveEntry(0, &removed, &error));
  // The removal of COM8 had filled the vector; the refused calls since then have left it empty.
  EXPECT_TRUE(removed.empty());
}
