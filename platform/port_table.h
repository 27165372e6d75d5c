#pragma once
// The port table: how a COM port number maps to a Linux device.
//
// A folder of entries named COM1, COM2, ... each a symbolic link to a device
// file, or to the text rfc2217://HOST:PORT for a port on a serial device
// server on the network (a link that leads nowhere in the file system, so
// nothing that follows links mistakes it for a device). The folder is $PELLIX_PORT_DIR when set, else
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
// Entry names may carry leading zeros (COM007 is port 7); the largest number
// is 999999.
#include <functional>
#include <string>
#include <vector>

// The largest port number an entry name can carry (six digits).
constexpr int kMaxPortNumber = 999999;

struct PortEntry {
  int number = 0;          // n of COMn
  std::string devicePath;  // what open() is given (the entry itself for table entries)
  std::string target;      // resolved device file; a network port's address
  std::string kind;        // "table", "rfc2217", "ttyS", "ttyUSB", "ttyACM"
  // rfc2217://HOST:PORT of a network port (written the one way), "" for a
  // device. Network ports are not checked as lines: nothing local is opened.
  std::string address;
  bool IsNetwork() const { return !address.empty(); }
  bool isUsb = false;
  std::string description; // e.g. "USB Serial Port", "Communications Port"
};

// An entry or device that is not listed, and why (a short Chinese text).
struct SkippedPort {
  std::string name;    // "COM7" for a table entry, the device name otherwise
  std::string path;    // the entry or device path
  std::string reason;
  bool tableEntry = true;  // false for a device found by the naming rule
  // A table entry whose device is not there right now (an adapter that is
  // unplugged, a simulator that has ended): a port that does not exist at
  // the moment, not a mistake in the table.
  bool absent = false;
};

// Why a path is not a serial line ("" when it is); SerialLineRefusal
// (platform/line_check.h) unless a test gives its own.
using LineCheck = std::function<std::string(const std::string& path)>;

class PortTable {
 public:
  // Folder of the table entries (created on demand by Register).
  static std::string Folder();

  // Every port present now, ordered by number. `sysRoot` and `devRoot` let
  // tests point the device scan at a fake tree ("" scans nothing).
  // Only serial lines are listed (platform/line_check.h); everything else,
  // and a second entry for a number already taken (COM007 beside COM7), goes
  // to `skipped` when given.
  static std::vector<PortEntry> List(std::vector<SkippedPort>* skipped = nullptr);
  static std::vector<PortEntry> List(const std::string& folder, const std::string& devRoot,
                                     const std::string& sysRoot,
                                     std::vector<SkippedPort>* skipped = nullptr,
                                     const LineCheck& check = nullptr);

  // Device path for COM<number>, or "" when there is no such port.
  static std::string DevicePath(int number);

  // Adds or replaces the entry COM<number> -> target. Returns false with a
  // reason in `error` when the folder or link cannot be made.
  static bool Register(int number, const std::string& target, std::string* error);
  static void Unregister(int number, const std::string& expectedTarget);

  // The user's way to give a port a number: adds COM<number> for `target`,
  // a device path (made absolute, links in it kept, so that a
  // /dev/serial/by-id name keeps following its adapter) or a network port
  // rfc2217://HOST:PORT (written the one way). Refused, with a Chinese
  // reason in `error`, when the number is out of range or has an entry
  // already (nothing is replaced), the address is bad, or the device is not
  // a serial line. A device that is not there right now is accepted, with a
  // note saying so in `note`.
  static bool AddEntry(int number, const std::string& target, std::string* error,
                       std::string* note = nullptr);
  // Removes the entries of COM<number> (COM7, and COM007 beside it) and
  // says in `removed` what each pointed to ("COM7 -> /dev/ttyUSB0"), so it
  // can be made again. Only links are removed; false with a reason when
  // there is none, or when one of them is not a link (then nothing is).
  static bool RemoveEntry(int number, std::vector<std::string>* removed, std::string* error);
};

// Tells the user, through g_portNoticeHook, about skipped port-table entries
// not told before in this run (one notice for all new ones). Entries whose
// device is absent right now go to the log (g_portLogHook) once instead: an
// unplugged adapter is no fault to interrupt anyone for. Devices the naming
// rule skips (a serial kernel console) are only in the `ports` listing:
// nobody asked for them. `MarkSkippedPortsTold` records entries already
// shown some other way (the `ports` listing).
void NoticeSkippedPorts(const std::vector<SkippedPort>& skipped);
void MarkSkippedPortsTold(const std::vector<SkippedPort>& skipped);
// "COM3 (/path): reason", the line that names one skipped entry.
std::string SkippedPortText(const SkippedPort& p);
