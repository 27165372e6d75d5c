#pragma once
// Which device files are serial lines the program may open and write to.
//
// A serial line is a terminal character device with a line behind it:
//   - a hardware port: its /sys/dev/char/<major>:<minor> entry has a `device`
//     link (UARTs, USB serial adapters); a UART node without a chip (type 0)
//     is not one;
//   - a pseudo-terminal only when it is reached through the descriptor of the
//     live process that serves it, /proc/<pid>/fd/<n> (how instrument-sim
//     registers itself). A pseudo-terminal named directly is usually another
//     program's terminal, or the leftover of a simulator that was killed and
//     whose number the system has given to someone else.
// Never a line: regular files, folders, FIFOs, sockets, block devices, other
// character devices (/dev/null), virtual consoles and the kernel console
// (/dev/console, /dev/tty and every device named in
// /sys/class/tty/console/active).
#include <sys/types.h>

#include <set>
#include <string>

// Where the checks look; tests point them at small fake trees.
struct LineCheckRoots {
  std::string dev = "/dev";
  std::string sysDevChar = "/sys/dev/char";
  std::string consoleActive = "/sys/class/tty/console/active";
};

// Why `path` (a device path, a port-table entry or a /proc/<pid>/fd/<n>
// link) is not a serial line, as a short Chinese text; "" when it is one.
std::string SerialLineRefusal(const std::string& path, const LineCheckRoots& roots = {});

// Why `path` (a port-table entry, a device path) leads to no file at all,
// "" when it leads to one: the device is not there right now (`absent` set:
// an unplugged adapter, an ended simulator), the links form a loop, or the
// way is barred.
std::string EntryTargetProblem(const std::string& path, bool* absent = nullptr);

// The device numbers of the kernel console: /dev/console, /dev/tty and the
// devices the `active` file names.
std::set<dev_t> ConsoleDevices(const LineCheckRoots& roots = {});

// True when `link` is of the form /proc/<pid>/fd/<n>.
bool IsProcessDescriptorPath(const std::string& link);
