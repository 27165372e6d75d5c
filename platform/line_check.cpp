#include "platform/line_check.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/error_text.h"

namespace {

constexpr const char* kAbsent = "指向的设备现在不在（未接上或已拔出）";

// statfs magic of the pseudo-terminal file system (linux/magic.h).
constexpr long kDevptsMagic = 0x1cd1;

std::string Resolved(const std::string& path) {
  char buf[PATH_MAX];
  char* r = realpath(path.c_str(), buf);
  return r ? std::string(r) : std::string();
}

std::string OneLevel(const std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return {};
  buf[n] = 0;
  return buf;
}

// Whether following the links from `path` passes through a
// /proc/<pid>/fd/<n> link (the path itself counts).
bool ThroughProcessDescriptor(std::string path) {
  for (int hop = 0; hop < 16; ++hop) {
    if (IsProcessDescriptorPath(path)) return true;
    std::string next = OneLevel(path);
    if (next.empty()) return false;
    if (next[0] != '/') next = path.substr(0, path.rfind('/') + 1) + next;
    path = next;
  }
  return false;
}

std::string SysEntry(const LineCheckRoots& roots, dev_t rdev, const char* leaf) {
  return roots.sysDevChar + "/" + std::to_string(major(rdev)) + ":" +
         std::to_string(minor(rdev)) + "/" + leaf;
}

}  // namespace

bool IsProcessDescriptorPath(const std::string& link) {
  const std::string head = "/proc/";
  if (link.compare(0, head.size(), head) != 0) return false;
  size_t at = head.size();
  size_t digits = 0;
  while (at < link.size() && link[at] >= '0' && link[at] <= '9') ++at, ++digits;
  if (digits == 0 || link.compare(at, 4, "/fd/") != 0) return false;
  at += 4;
  digits = 0;
  while (at < link.size() && link[at] >= '0' && link[at] <= '9') ++at, ++digits;
  return digits > 0 && at == link.size();
}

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

std::string SerialLineRefusal(const std::string& path, const LineCheckRoots& roots) {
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

  struct statfs fs {};
  if (statfs(target.c_str(), &fs) == 0 && long(fs.f_type) == kDevptsMagic) {
    // The simulator's form: an entry that names the serving process's own
    // descriptor dangles the moment that process ends.
    if (ThroughProcessDescriptor(path)) return {};
    return "是伪终端（别的程序的终端，或已退出的模拟器留下的登记）";
  }
  if (access(SysEntry(roots, st.st_rdev, "device").c_str(), F_OK) != 0)
    return "不是串口（没有串口硬件的字符设备或终端）";
  std::ifstream type(SysEntry(roots, st.st_rdev, "type"));
  std::string t;
  if (type >> t && t == "0") return "没有串口芯片";
  return {};
}
