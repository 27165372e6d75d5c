// Names of serial devices in the port list, from udev's facts about them.
#include "platform/port_names.h"

#include <gtest/gtest.h>

#include <fstream>

#include "link/discovery.h"
#include "tests/pty_pair.h"

namespace {

struct NameCase {
  const char* what;
  const char* device;
  DeviceProperties props;
  const char* name;
};

// Property sets as udev reports them for common adapters (udev's usb_id
// writes blanks in the *_ENC values as \x20, and stands the product id in
// for a missing product string).
const NameCase kCases[] = {
    {"CP2102, its own product string",
     "/dev/ttyUSB1",
     {{"ID_BUS", "usb"},
      {"ID_MODEL", "CP2102_USB_to_UART_Bridge_Controller"},
      {"ID_MODEL_ENC", "CP2102\\x20USB\\x20to\\x20UART\\x20Bridge\\x20Controller"},
      {"ID_MODEL_ID", "ea60"},
      {"ID_MODEL_FROM_DATABASE", "CP210x UART Bridge"},
      {"ID_VENDOR_FROM_DATABASE", "Silicon Labs"}},
     "CP2102 USB to UART Bridge Controller"},
    {"product string from sysfs only (no udev database)",
     "/dev/ttyUSB0",
     {{"usb", "1"}, {"usb.product", "FT232R USB UART"}, {"usb.manufacturer", "FTDI"}},
     "FT232R USB UART"},
    {"no product string: vendor and model from the database",
     "/dev/ttyUSB0",
     {{"ID_BUS", "usb"},
      {"ID_MODEL", "2303"},
      {"ID_MODEL_ENC", "2303"},
      {"ID_MODEL_ID", "2303"},
      {"ID_MODEL_FROM_DATABASE", "PL2303 Serial Port / Mobile Phone Data Cable"},
      {"ID_VENDOR_FROM_DATABASE", "Prolific Technology, Inc."}},
     "Prolific Technology, Inc. PL2303 Serial Port / Mobile Phone Data Cable"},
    {"only a vendor",
     "/dev/ttyUSB0",
     {{"ID_BUS", "usb"},
      {"ID_MODEL_ID", "7523"},
      {"ID_MODEL_ENC", "7523"},
      {"ID_VENDOR_ENC", "QinHeng\\x20Electronics"},
      {"ID_VENDOR_ID", "1a86"}},
     "QinHeng Electronics USB 串口"},
    {"a USB node udev says nothing about", "/dev/ttyUSB3", {}, "USB 串口"},
    {"CDC ACM modem",
     "/dev/ttyACM0",
     {{"ID_BUS", "usb"}, {"ID_MODEL_ENC", "Recorder\\x20Link"}, {"ID_MODEL_ID", "0042"}},
     "Recorder Link"},
    {"built-in UART", "/dev/ttyS0", {{"DEVNAME", "/dev/ttyS0"}}, "通讯端口"},
    {"simulator's pseudo-terminal", "/dev/pts/7", {{"pty.server", "instrument-sim"}},
     "instrument-sim"},
    {"a bridge's pseudo-terminal", "/dev/pts/8", {{"pty.server", "socat"}}, "socat"},
    {"a pseudo-terminal whose server is not visible", "/dev/pts/9", {}, "伪终端"},
    {"network port", "rfc2217://10.0.0.7:4001", {}, "网络串口 10.0.0.7:4001"},
    {"control characters and runs of blanks",
     "/dev/ttyUSB0",
     {{"usb", "1"}, {"usb.product", "  Dual\tRS232\n  Adapter\x01 "}},
     "Dual RS232 Adapter"},
};

}  // namespace

TEST(PortNames, NameFromUdevFacts) {
  for (const NameCase& c : kCases)
    EXPECT_EQ(DeviceDisplayName(c.device, c.props), c.name) << c.what;
}

TEST(PortNames, LongNamesAreCutWholeAndStillEndInThePortNumber) {
  std::string product;
  for (int i = 0; i < 30; ++i) product += "串口";  // 3 bytes a character in UTF-8
  std::string name = DeviceDisplayName("/dev/ttyUSB0", {{"usb", "1"}, {"usb.product", product}});
  EXPECT_LE(name.size(), 80u);
  EXPECT_EQ(name.size() % 3, 0u) << "cut inside a character";
  // A product string that looks like a port number does not fool the
  // manual connect: the number it reads is the last one.
  name = DeviceDisplayName("/dev/ttyUSB0", {{"usb", "1"}, {"usb.product", "Adapter (COM9)"}});
  EXPECT_EQ(ParsePortNumber(name + " (COM34)"), 34);
}

TEST(PortNames, DevicesUdevCannotDescribe) {
  // Not character devices, or nothing at all: no properties, and the name
  // falls back on the device file's own name.
  EXPECT_TRUE(ReadDeviceProperties("/nonexistent/ttyUSB0").empty());
  EXPECT_TRUE(ReadDeviceProperties("/tmp").empty());
  EXPECT_EQ(SerialDeviceName("/nonexistent/ttyUSB0"), "USB " + std::string("\xB4\xAE\xBF\xDA"));
  EXPECT_EQ(DeviceDisplayName("/dev/null", ReadDeviceProperties("/dev/null")), "通讯端口");
}

// A pseudo-terminal is named after the program that holds its master side:
// here this test program itself.
TEST(PortNames, PseudoTerminalNamedByItsServer) {
  PtyPair pty;
  std::ifstream comm("/proc/self/comm");
  std::string self;
  std::getline(comm, self);
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(ReadDeviceProperties(pty.slavePath())["pty.server"], self);
  EXPECT_EQ(DeviceDisplayName(pty.slavePath(), ReadDeviceProperties(pty.slavePath())), self);
}
