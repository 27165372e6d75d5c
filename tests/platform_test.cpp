// Code page 936 conversion, the port table and the serial channel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/config_dir.h"
#include "platform/cp936.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "tests/pty_pair.h"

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
  std::vector<PortEntry> List() {
    return PortTable::List((root / "table").string(), (root / "dev").string(),
                           (root / "sys").string());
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

TEST_F(PortTableTest, RegisterResolveUnregister) {
  std::string err;
  Device("ttyUSB3");
  ASSERT_TRUE(PortTable::Register(12, (root / "dev" / "ttyUSB3").string(), &err)) << err;
  EXPECT_EQ(PortTable::DevicePath(12), (root / "table" / "COM12").string());
  PortTable::Unregister(12, "/somewhere/else");  // not ours: stays
  EXPECT_FALSE(PortTable::DevicePath(12).empty());
  PortTable::Unregister(12, (root / "dev" / "ttyUSB3").string());
  EXPECT_TRUE(PortTable::DevicePath(12).empty());
}

TEST_F(PortTableTest, SerialOpenByNumberReadWritePurge) {
  PtyPair pty;
  std::string err;
  ASSERT_TRUE(PortTable::Register(5, pty.slavePath(), &err)) << err;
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

TEST(SerialPort, OpenAppliesRawModeAndStopBits) {
  PtyPair pty;
  for (int stop : {1, 2}) {
    CSerialPort port;
    ASSERT_EQ(port.OpenPath(pty.slavePath(), 3, 115200, 'N', 8, stop), 1);
    termios tio{};
    ASSERT_EQ(tcgetattr(pty.keptHandle(), &tio), 0);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, stop == 2);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "raw: no line editing, no echo";
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
  }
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
