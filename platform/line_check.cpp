#include "platform/line_check.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/error_text.h"
#include "platform/rfc2217.h"

namespace {

constexpr const char* kAbsent = "指向的设备现在不在（未接上或已拔出）";

// statfs magic of the pseudo-terminal file system (linux/magic.h).
constexpr long kDevptsMagic = 0x1cd1;

std::string Resolved(const std::string& path) {
  char buf[PATH_MAX];
  char* r = realpath(path.c_str(), buf);
  return r ? std::string(r) : std::string();
}

// The pseudo-terminal master clone device (/dev/ptmx, /dev/pts/ptmx):
// every open of it makes a new pseudo-terminal.
constexpr unsigned kPtmxMajor = 5, kPtmxMinor = 2;

bool IsPtmx(dev_t rdev) { return major(rdev) == kPtmxMajor && minor(rdev) == kPtmxMinor; }

// tty_nr in /proc/<pid>/stat is the kernel's 32-bit device encoding: minor
// bits 0-7 and 20-31, major bits 8-19.
bool SameDevice(unsigned long long ttyNr, dev_t rdev) {
  const unsigned maj = unsigned((ttyNr >> 8) & 0xfff);
  const unsigned min = unsigned((ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00));
  return maj == major(rdev) && min == minor(rdev);
}

// A process name as it may be shown: printable ASCII, anything else '?'
// (a name is whatever its program chose, at most 15 bytes).
std::string ShownName(const std::string& comm) {
  std::string out;
  for (char c : comm) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

struct StatFields {
  long pid = 0;
  std::string comm;
  long session = 0;
  unsigned long long ttyNr = 0;
};

// "pid (comm) state ppid pgrp session tty_nr ...": the name may hold blanks
// and parentheses, so the fields after it are counted from the last ')'.
bool ParseStat(const std::string& text, StatFields* out) {
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  out->pid = std::strtol(text.c_str(), nullptr, 10);
  out->comm = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long ppid = 0, pgrp = 0;
  long long tty = 0;
  if (!(rest >> state >> ppid >> pgrp >> out->session >> tty)) return false;
  out->ttyNr = (unsigned long long)uint32_t(tty);  // printed as a signed int
  return true;
}

bool OnDevpts(const std::string& path) {
  struct statfs fs {};
  return statfs(path.c_str(), &fs) == 0 && long(fs.f_type) == kDevptsMagic;
}

// Why a pseudo-terminal (on devpts) is not a line, "" when it is one.
std::string PseudoTerminalRefusal(dev_t rdev, const LineCheckRoots& roots) {
  if (IsPtmx(rdev)) return "是伪终端的主设备，不是串口";
  bool unreadable = false;
  const std::string session = TerminalSessionOf(rdev, roots.proc, &unreadable);
  if (unreadable) return "无法确认是不是终端会话（读不到 " + roots.proc + "），不当作串口";
  if (!session.empty()) return "是终端会话（" + session + "），不是串口";
  return {};
}

std::string SysEntry(const LineCheckRoots& roots, dev_t rdev, const char* leaf) {
  return roots.sysDevChar + "/" + std::to_string(major(rdev)) + ":" +
         std::to_string(minor(rdev)) + "/" + leaf;
}

}  // namespace

std::string EntryTargetProblem(const std::string& path, bool* absent) {
  if (absent) *absent = false;
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) return {};
  const int error = errno;
  if (error == ELOOP) return "符号链接成环，不指向任何设备";
  if (error == ENOENT || error == ENOTDIR) {
    if (absent) *absent = true;
    return kAbsent;
  }
  return "无法找到指向的设备（" + ErrorText(error) + "）";
}

std::set<dev_t> ConsoleDevices(const LineCheckRoots& roots) {
  std::set<dev_t> out = {makedev(5, 0), makedev(5, 1)};  // /dev/tty, /dev/console
  std::ifstream f(roots.consoleActive);
  std::string name;
  while (f >> name) {
    struct stat st {};
    if (stat((roots.dev + "/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode))
      out.insert(st.st_rdev);
  }
  return out;
}

std::string NetworkPortAddress(const std::string& entryPath) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(entryPath.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  const std::string text(buf, size_t(n));
  return rfc2217::IsAddressText(text) ? text : std::string();
}

std::string SerialLineRefusal(const std::string& path, const LineCheckRoots& roots) {
  if (!NetworkPortAddress(path).empty()) return "是网络串口，不是本机的串口设备";
  if (std::string problem = EntryTargetProblem(path); !problem.empty()) return problem;
  const std::string target = Resolved(path);
  struct stat st {};
  if (target.empty() || stat(target.c_str(), &st) != 0) return kAbsent;
  if (S_ISREG(st.st_mode)) return "是普通文件，不是串口";
  if (S_ISDIR(st.st_mode)) return "是文件夹，不是串口";
  if (S_ISFIFO(st.st_mode)) return "是管道，不是串口";
  if (S_ISSOCK(st.st_mode)) return "是套接字，不是串口";
  if (!S_ISCHR(st.st_mode)) return "不是字符设备，不是串口";
  if (ConsoleDevices(roots).count(st.st_rdev)) return "是内核控制台";

  // A pseudo-terminal is judged by what it is used for, not by the way its
  // entry names it: the device number is the same through every link.
  if (OnDevpts(target)) return PseudoTerminalRefusal(st.st_rdev, roots);
  if (access(SysEntry(roots, st.st_rdev, "device").c_str(), F_OK) != 0)
    return "不是串口（没有串口硬件的字符设备或终端）";
  std::ifstream type(SysEntry(roots, st.st_rdev, "type"));
  std::string t;
  if (type >> t && t == "0") return "没有串口芯片";
  return {};
}

std::string TerminalSessionOf(dev_t rdev, const std::string& procRoot, bool* unreadable) {
  if (unreadable) *unreadable = false;
  DIR* d = opendir(procRoot.c_str());
  if (!d) {
    if (unreadable) *unreadable = true;
    return {};
  }
  bool found = false;
  StatFields chosen;
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (*name < '1' || *name > '9') continue;
    std::ifstream f(procRoot + "/" + name + "/stat");
    std::string text;
    if (!std::getline(f, text)) continue;  // ended meanwhile
    StatFields s;
    if (!ParseStat(text, &s) || s.ttyNr == 0 || !SameDevice(s.ttyNr, rdev)) continue;
    const bool leader = s.pid == s.session;
    const bool chosenLeader = found && chosen.pid == chosen.session;
    if (!found || (leader && !chosenLeader) || (leader == chosenLeader && s.pid < chosen.pid)) {
      chosen = s;
      found = true;
    }
  }
  closedir(d);
  if (!found) return {};
  return ShownName(chosen.comm) + "，进程 " + std::to_string(chosen.pid);
}

std::string OpenedLineRefusal(int fd, const LineCheckRoots& roots) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return "不是字符设备，不是串口";
  struct statfs fs {};
  if (fstatfs(fd, &fs) == 0 && long(fs.f_type) == kDevptsMagic)
    return PseudoTerminalRefusal(st.st_rdev, roots);
  if (IsPtmx(st.st_rdev)) return "是伪终端的主设备，不是串口";
  return {};
}
