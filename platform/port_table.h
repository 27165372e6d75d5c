#pragma once
// The port table: how a COM port number maps to a Linux device.
//
// A folder of entries named COM1, COM2, ... each a symbolic link to a device
// file. The folder is $PELLIX_PORT_DIR when set, else
// $XDG_CONFIG_HOME/pellix/ports (~/.config/pellix/ports). The instrument
// simulator registers itself there.
//
// Real serial devices that have no entry get a number by a fixed rule:
//   /dev/ttyS<k>   -> COM<k + 1>
//   /dev/ttyUSB<k> -> COM<k + 33>
//   /dev/ttyACM<k> -> COM<k + 65>
// A device that an entry already points to is not listed twice; a device
// whose rule number is taken by an entry moves to the first free number from
// 200 up. ttyS nodes are listed only when the kernel found a UART behind them.
#include <string>
#include <vector>

struct PortEntry {
  int number = 0;          // n of COMn
  std::string devicePath;  // what open() is given (the entry itself for table entries)
  std::string target;      // resolved device file
  std::string kind;        // "table", "ttyS", "ttyUSB", "ttyACM"
  bool isUsb = false;
  std::string description; // e.g. "USB Serial Port", "Communications Port"
};

class PortTable {
 public:
  // Folder of the table entries (created on demand by Register).
  static std::string Folder();

  // Every port present now, ordered by number. `sysRoot` and `devRoot` let
  // tests point the device scan at a fake tree ("" scans nothing).
  static std::vector<PortEntry> List();
  static std::vector<PortEntry> List(const std::string& folder, const std::string& devRoot,
                                     const std::string& sysRoot);

  // Device path for COM<number>, or "" when there is no such port.
  static std::string DevicePath(int number);

  // Adds or replaces the entry COM<number> -> target. Returns false with a
  // reason in `error` when the folder or link cannot be made.
  static bool Register(int number, const std::string& target, std::string* error);
  static void Unregister(int number, const std::string& expectedTarget);
};
