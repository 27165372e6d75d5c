#pragma once
// Which device files are serial lines the program may open and write to.
//
// A serial line is a terminal character device with a line behind it:
//   - a hardware port: its /sys/dev/char/<major>:<minor> entry has a `device`
//     link (UARTs, USB serial adapters); a UART node without a chip (type 0)
//     is not one;
//   - a live pseudo-terminal that is no session's controlling terminal: the
//     simulator's, or a bridge's (socat, a serial server's client side). One
//     that some process has as its controlling terminal (a terminal window,
//     an ssh login, a tmux pane) is a user's terminal, whichever way its
//     entry reaches it (/dev/pts/N, /proc/<pid>/fd/<n>, a chain of links):
//     writing frames into it, or leaving it raw, would wreck that session.
//     The master side (/dev/ptmx, /dev/pts/ptmx) is never a line: opening it
//     makes a new pseudo-terminal.
// A network port entry (a link whose text is rfc2217://HOST:PORT) is no
// device at all: the network channel opens it, never the local one.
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
  std::string proc = "/proc";
};

// Why `path` (a device path, a port-table entry or a /proc/<pid>/fd/<n>
// link) is not a serial line, as a short Chinese text; "" when it is one.
std::string SerialLineRefusal(const std::string& path, const LineCheckRoots& roots = {});

// Why `path` (a port-table entry, a device path) leads to no file at all,
// "" when it leads to one: the device is not there right now (`absent` set:
// an unplugged adapter, an ended simulator), the links form a loop, or the
// way is barred.
std::string EntryTargetProblem(const std::string& path, bool* absent = nullptr);

// The address a network port entry names (the text of its link,
// rfc2217://HOST:PORT, checked or not), "" for every other path.
std::string NetworkPortAddress(const std::string& entryPath);

// The device numbers of the kernel console: /dev/console, /dev/tty and the
// devices the `active` file names.
std::set<dev_t> ConsoleDevices(const LineCheckRoots& roots = {});

// The session whose controlling terminal the character device `rdev` is,
// as "bash，进程 1234" (the session leader's name and process id; another
// process of the session when the leader is not visible), "" when no process
// has it as its controlling terminal (field tty_nr of /proc/<pid>/stat).
// `unreadable` is set when the process table cannot be read at all.
std::string TerminalSessionOf(dev_t rdev, const std::string& procRoot = "/proc",
                              bool* unreadable = nullptr);

// The same refusal for a device that is already open, checked right after
// open() and before any setting or byte reaches it (a terminal may have
// become a session's between the check of its path and the open). "" when
// `fd` may be used as a line.
std::string OpenedLineRefusal(int fd, const LineCheckRoots& roots = {});
