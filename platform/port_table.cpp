/*
 * Builds the list of COM ports from two sources, the folder of COMn links and the serial devices
 * under /dev, and edits the links. List reads the entries first and then the devices, because
 * entries claim their numbers and their resolved targets before the naming rule hands out what is
 * left. What fails a check goes to the skipped list with a reason, and NoticeSkippedPorts turns
 * that list into one notice or log lines, remembering under a lock what was already told. Nothing
 * is cached: DevicePath and the failure text of RemoveEntry scan again through List.
 */
#include "platform/port_table.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "platform/config_dir.h"
#include "platform/error_text.h"
#include "platform/line_check.h"
#include "platform/rfc2217.h"
#include "platform/serial_port.h"

namespace {

// Follows the whole chain of links to the final file and gives "" when any part of it is missing.
// LinkText below reads one link only.
std::string ReadLink(const std::string& path) {
  char buf[PATH_MAX];
  char* r = realpath(path.c_str(), buf);
  return r ? std::string(r) : std::string();
}

bool MakeDirs(const std::string& path) {
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 passes over a leading slash, so "/a/b" makes "/a" and then "/a/b".
    // The last round has pos at npos and takes the whole path.
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (cur.empty()) continue;
    if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Parses "<prefix><digits>" and returns the number, or -1.
int Suffix(const std::string& name, const char* prefix) {
  size_t n = std::strlen(prefix);
  // A bare prefix is no match, and at most six digits are taken, so the value stays within 999999
  // and cannot overflow an int. "COM007" gives 7, "COM1234567" gives -1.
  if (name.compare(0, n, prefix) != 0 || name.size() == n || name.size() > n + 6) return -1;
  int v = 0;
  for (size_t i = n; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}

std::string LinkText(const std::string& path) {
  char buf[PATH_MAX];
  // readlink() writes no terminating zero, so the string is built from the returned length. The
  // text comes back even when it leads nowhere, as a network address does.
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The entry names in `folder` that stand for port `number` (COM7, COM007).
std::vector<std::string> EntryNames(const std::string& folder, int number) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (Suffix(e->d_name, "COM") == number) out.push_back(e->d_name);
    closedir(d);
  }
  // Plain text order puts COM007 before COM7, so the first name is not necessarily the plain one.
  std::sort(out.begin(), out.end());
  return out;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  // A file that cannot be opened gives "", which List treats like a missing UART.
  std::getline(f, s);
  return s;
}

}  // namespace

std::string PortTable::Folder() {
  // A variable that is set but empty counts as not set.
  if (const char* d = std::getenv("PELLIX_PORT_DIR"); d && *d) return d;
  return ConfigDir() + "/ports";
}

std::vector<PortEntry> PortTable::List(std::vector<SkippedPort>* skipped) {
  return List(Folder(), "/dev", "/sys/class/tty", skipped);
}

std::vector<PortEntry> PortTable::List(const std::string& folder, const std::string& devRoot,
                                       const std::string& sysRoot,
                                       std::vector<SkippedPort>* skipped,
                                       const LineCheck& check) {
  std::vector<PortEntry> out;
  // Numbers in use and resolved device files in use. Table entries fill both before the device
  // scan, which is what gives them precedence.
  std::set<int> taken;
  std::set<std::string> targets;
  auto refusal = [&](const std::string& path) {
    return check ? check(path) : SerialLineRefusal(path);
  };
  auto skip = [&](const std::string& name, const std::string& path, const std::string& why,
                  bool entry = true) {
    if (skipped) skipped->push_back({name, path, why, entry});
  };

  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (Suffix(e->d_name, "COM") > 0) names.push_back(e->d_name);
    closedir(d);
  }
  // The plain name of a number first (COM7 before COM07 and COM007), so the
  // one kept for a number never depends on the folder's order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  // The name that won each number. It is filled only after an entry has passed its checks, so an
  // unusable COM7 leaves the number to a good COM007.
  std::map<int, std::string> keptName;
  for (const std::string& name : names) {
    const int n = Suffix(name, "COM");
    const std::string path = folder + "/" + name;
    // Network entries must be recognised before the device checks: their link leads to no file, so
    // resolving it would give nothing.
    if (const std::string text = NetworkPortAddress(path); !text.empty()) {
      // A port on a serial device server: its address is all there is to
      // check here.
      rfc2217::Address a;
      std::string why;
      if (!rfc2217::ParseAddress(text, &a, &why)) {
        skip(name, path, why);
        continue;
      }
      if (keptName.count(n)) {
        skip(name, path, "与 " + keptName[n] + " 同号，用 " + keptName[n]);
        continue;
      }
      keptName[n] = name;
      PortEntry p;
      p.number = n;
      p.devicePath = path;
      // The address is written again from its parsed parts, so differently typed forms, such as an
      // upper-case scheme, are listed alike.
      p.address = rfc2217::AddressText(a.host, a.port);
      p.target = p.address;
      p.kind = "rfc2217";
      p.description = "Network Serial Port";
      out.push_back(p);
      taken.insert(n);
      continue;
    }
    bool absent = false;
    std::string why = EntryTargetProblem(path, &absent);
    // The line check runs only when the link itself has no problem, so the first reason found is
    // the one reported.
    if (why.empty()) why = refusal(path);
    if (!why.empty()) {
      skip(name, path, why);
      // back() is the record that skip() has just added; both depend on the same test of
      // `skipped`.
      if (skipped) skipped->back().absent = absent;
      continue;
    }
    if (keptName.count(n)) {
      skip(name, path, "与 " + keptName[n] + " 同号，用 " + keptName[n]);
      continue;
    }
    keptName[n] = name;
    PortEntry p;
    p.number = n;
    p.devicePath = path;
    p.target = ReadLink(path);
    p.kind = "table";
    // When there is no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // kept.
    std::string base = p.target.substr(p.target.rfind('/') + 1);
    p.isUsb = base.rfind("ttyUSB", 0) == 0 || base.rfind("ttyACM", 0) == 0;
    p.description = p.isUsb ? "USB Serial Port" : "Communications Port";
    out.push_back(p);
    taken.insert(n);
    targets.insert(p.target);
  }

  struct Rule {
    const char* prefix;
    int offset;
    bool usb;
  };
  // By these offsets ttyS0 is COM1, ttyUSB0 is COM33 and ttyACM0 is COM65. The ranges can meet:
  // ttyS32 also comes to 33, which the spare numbers below settle.
  const Rule rules[] = {{"ttyS", 1, false}, {"ttyUSB", 33, true}, {"ttyACM", 65, true}};
  std::vector<PortEntry> devices;
  if (!devRoot.empty()) {
    if (DIR* d = opendir(devRoot.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        for (const Rule& r : rules) {
          int k = Suffix(name, r.prefix);
          if (k < 0) continue;
          // Linux keeps ttyS nodes for UARTs the machine does not have; the
          // kernel reports those with type 0.
          if (!r.usb) {
            std::string type = ReadSmallFile(sysRoot + "/" + name + "/type");
            // The break leaves the rule loop only; the scan goes on with the next directory entry.
            if (type.empty() || type == "0") break;
          }
          std::string path = devRoot + "/" + name;
          std::string target = ReadLink(path);
          // Comparing resolved paths catches a device that an entry reaches through another link,
          // such as a by-id name.
          if (target.empty() || targets.count(target)) break;
          if (std::string why = refusal(path); !why.empty()) {
            skip(name, path, why, false);
            break;
          }
          PortEntry p;
          p.number = k + r.offset;
          p.devicePath = path;
          p.target = target;
          p.kind = r.prefix;
          p.isUsb = r.usb;
          p.description = r.usb ? "USB Serial Port" : "Communications Port";
          devices.push_back(p);
          break;
        }
      }
      closedir(d);
    }
  }
  // Numbers are handed out in ascending order, so which device gets which spare number does not
  // follow the order of the directory.
  std::sort(devices.begin(), devices.end(),
            [](const PortEntry& a, const PortEntry& b) { return a.number < b.number; });
  int spare = 200;
  for (PortEntry& p : devices) {
    if (taken.count(p.number)) {
      while (taken.count(spare)) ++spare;
      // With an entry COM33 present, ttyUSB0 becomes COM200. The spare number is then marked as
      // taken too, so a later device whose own rule gives 200 moves on to 201.
      p.number = spare;
    }
    taken.insert(p.number);
    out.push_back(p);
  }
  // Spare numbers were appended out of order, so the list is sorted once more.
  std::sort(out.begin(), out.end(),
            [](const PortEntry& a, const PortEntry& b) { return a.number < b.number; });
  if (skipped)
    std::sort(skipped->begin(), skipped->end(),
              [](const SkippedPort& a, const SkippedPort& b) { return a.path < b.path; });
  return out;
}

std::string PortTable::DevicePath(int number) {
  // The full scan applies all checks again, so a skipped entry gives "" here. For a network port
  // the result is the path of the entry, not its address.
  for (const PortEntry& p : List())
    if (p.number == number) return p.devicePath;
  return {};
}

bool PortTable::Register(int number, const std::string& target, std::string* error) {
  std::string folder = Folder();
  if (!MakeDirs(folder)) {
    if (error) *error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  std::string link = folder + "/COM" + std::to_string(number);
  // symlink() fails on an existing name, so an earlier entry has to go first. The result is
  // ignored, since having none is the usual case.
  unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) != 0) {
    if (error) *error = "cannot create " + link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void PortTable::Unregister(int number, const std::string& expectedTarget) {
  std::string link = Folder() + "/COM" + std::to_string(number);
  char buf[PATH_MAX];
  // The link text is compared unresolved, so `expectedTarget` must be the same string that
  // Register was given. An empty one matches whatever the link holds.
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n < 0) return;
  buf[n] = 0;
  // Only remove our own entry: another simulator may have taken the number.
  if (expectedTarget.empty() || expectedTarget == buf) unlink(link.c_str());
}

bool PortTable::AddEntry(int number, const std::string& target, std::string* error,
                         std::string* note) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (note) note->clear();
  if (number < 1 || number > kMaxPortNumber)
    return fail("串口号应为 1 到 " + std::to_string(kMaxPortNumber) + " 之间的整数");
  const std::string folder = Folder();
  const std::string name = "COM" + std::to_string(number);
  // Looks for the number under every spelling, so COM007 also blocks adding COM7.
  if (const std::vector<std::string> taken = EntryNames(folder, number); !taken.empty()) {
    const std::string text = LinkText(folder + "/" + taken[0]);
    return fail(taken[0] + " 已经登记（" + (text.empty() ? "不是符号链接" : "指向 " + text) +
                "），请先删除它（ports remove " + std::to_string(number) + "）");
  }

  std::string linkText;
  if (rfc2217::IsAddressText(target)) {
    rfc2217::Address a;
    std::string why;
    if (!rfc2217::ParseAddress(target, &a, &why)) return fail(why);
    linkText = rfc2217::AddressText(a.host, a.port);
  } else {
    if (target.empty()) return fail("缺少设备路径或网络串口地址（rfc2217://主机:端口）");
    for (char c : target)
      if (uint8_t(c) < 0x20 || c == 0x7F) return fail("设备路径里有控制字符");
    linkText = target;
    if (linkText[0] != '/') {  // as typed, from where it was typed
      char cwd[PATH_MAX];
      if (!getcwd(cwd, sizeof cwd)) return fail("无法确定当前文件夹（" + ErrorText(errno) + "）");
      // The path is tidied as text only, without looking at the disk, so links in it stay: "./tty"
      // typed in /tmp/x becomes /tmp/x/tty.
      linkText = std::filesystem::path(std::string(cwd) + "/" + linkText).lexically_normal();
    }
    bool absent = false;
    std::string why = EntryTargetProblem(linkText, &absent);
    // Absence is tested before the reason, because a device that is merely unplugged is accepted
    // and cannot be checked as a line yet.
    if (absent) {
      if (note) *note = linkText + " 现在不在；接上后 " + name + " 即可使用";
    } else {
      if (why.empty()) why = SerialLineRefusal(linkText);
      if (!why.empty()) return fail(linkText + " " + why);
    }
  }
  if (!MakeDirs(folder)) return fail("无法建立文件夹 " + folder + "（" + ErrorText(errno) + "）");
  // symlink() never replaces: an entry made meanwhile by someone else stays.
  if (symlink(linkText.c_str(), (folder + "/" + name).c_str()) != 0) {
    // The number was free when looked up above, so this means that the name appeared in between.
    if (errno == EEXIST) return fail(name + " 已经登记，请先删除它");
    return fail("无法建立 " + folder + "/" + name + "（" + ErrorText(errno) + "）");
  }
  return true;
}

bool PortTable::RemoveEntry(int number, std::vector<std::string>* removed, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (removed) removed->clear();
  const std::string folder = Folder();
  const std::string name = "COM" + std::to_string(number);
  // A number out of range gets no names and so ends in the "no entry" answer without reading the
  // folder.
  const std::vector<std::string> names =
      number >= 1 && number <= kMaxPortNumber ? EntryNames(folder, number)
                                              : std::vector<std::string>();
  if (names.empty()) {
    // Tells a number that comes from the naming rule apart from one that does not exist, since
    // only the former has a device to name.
    for (const PortEntry& p : List())
      if (p.number == number)
        return fail(name + " 是按设备名编号的 " + p.devicePath + "，不是登记项，不能删除");
    return fail("没有 " + name + " 的登记");
  }
  // All names are checked before the first one is removed, so a plain file among them leaves the
  // whole set untouched.
  for (const std::string& n : names) {
    struct stat st {};
    if (lstat((folder + "/" + n).c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
      return fail(folder + "/" + n + " 不是登记项（不是符号链接），没有删除");
  }
  for (const std::string& n : names) {
    const std::string path = folder + "/" + n;
    // The text has to be read before unlink(), as it is gone afterwards.
    const std::string text = LinkText(path);
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      return fail("无法删除 " + path + "（" + ErrorText(errno) + "）");
    if (removed) removed->push_back(n + " -> " + text);
  }
  return true;
}

namespace {

std::mutex s_toldLock;
// Built on first use. Callers must hold s_toldLock while they use the set.
std::set<std::string>& Told() {
  static std::set<std::string> told;
  return told;
}

}  // namespace

// This line is also the key of the told set, so the same entry with a new reason is told again.
std::string SkippedPortText(const SkippedPort& p) {
  return p.name + " (" + p.path + "): " + p.reason;
}

void MarkSkippedPortsTold(const std::vector<SkippedPort>& skipped) {
  std::lock_guard<std::mutex> g(s_toldLock);
  for (const SkippedPort& p : skipped) Told().insert(SkippedPortText(p));
}

void NoticeSkippedPorts(const std::vector<SkippedPort>& skipped) {
  std::string text;
  std::vector<std::string> logged;
  {
    std::lock_guard<std::mutex> g(s_toldLock);
    for (const SkippedPort& p : skipped) {
      // The tableEntry test comes first, so devices found by rule are never recorded as told.
      // insert() gives false in `second` for a line already known.
      if (!p.tableEntry || !Told().insert(SkippedPortText(p)).second) continue;
      if (p.absent)
        logged.push_back("串口 " + SkippedPortText(p));
      else
        text += "\n" + SkippedPortText(p);
    }
  }
  // The hooks run after the lock is released, so a hook may itself call these functions without
  // blocking on s_toldLock.
  if (g_portLogHook)
    for (const std::string& line : logged) g_portLogHook(line);
  if (!text.empty() && g_portNoticeHook)
    g_portNoticeHook("以下串口登记不是可用的串口，已跳过（不会打开，也不会写入）:" + text);
}
