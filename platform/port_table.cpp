#include "platform/port_table.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "platform/config_dir.h"

namespace {

std::string ReadLink(const std::string& path) {
  char buf[PATH_MAX];
  char* r = realpath(path.c_str(), buf);
  return r ? std::string(r) : std::string();
}

bool MakeDirs(const std::string& path) {
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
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
  if (name.compare(0, n, prefix) != 0 || name.size() == n || name.size() > n + 6) return -1;
  int v = 0;
  for (size_t i = n; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  std::getline(f, s);
  return s;
}

}  // namespace

std::string PortTable::Folder() {
  if (const char* d = std::getenv("PELLIX_PORT_DIR"); d && *d) return d;
  return ConfigDir() + "/ports";
}

std::vector<PortEntry> PortTable::List() { return List(Folder(), "/dev", "/sys/class/tty"); }

std::vector<PortEntry> PortTable::List(const std::string& folder, const std::string& devRoot,
                                       const std::string& sysRoot) {
  std::vector<PortEntry> out;
  std::set<int> taken;
  std::set<std::string> targets;

  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      int n = Suffix(name, "COM");
      if (n <= 0) continue;
      std::string path = folder + "/" + name;
      std::string target = ReadLink(path);
      if (target.empty()) continue;  // dangling entry: the device is gone
      PortEntry p;
      p.number = n;
      p.devicePath = path;
      p.target = target;
      p.kind = "table";
      std::string base = target.substr(target.rfind('/') + 1);
      p.isUsb = base.rfind("ttyUSB", 0) == 0 || base.rfind("ttyACM", 0) == 0;
      p.description = p.isUsb ? "USB Serial Port" : "Communications Port";
      out.push_back(p);
      taken.insert(n);
      targets.insert(target);
    }
    closedir(d);
  }

  struct Rule {
    const char* prefix;
    int offset;
    bool usb;
  };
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
            if (type.empty() || type == "0") break;
          }
          std::string path = devRoot + "/" + name;
          std::string target = ReadLink(path);
          if (target.empty() || targets.count(target)) break;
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
  std::sort(devices.begin(), devices.end(),
            [](const PortEntry& a, const PortEntry& b) { return a.number < b.number; });
  int spare = 200;
  for (PortEntry& p : devices) {
    if (taken.count(p.number)) {
      while (taken.count(spare)) ++spare;
      p.number = spare;
    }
    taken.insert(p.number);
    out.push_back(p);
  }
  std::sort(out.begin(), out.end(),
            [](const PortEntry& a, const PortEntry& b) { return a.number < b.number; });
  return out;
}

std::string PortTable::DevicePath(int number) {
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
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n < 0) return;
  buf[n] = 0;
  // Only remove our own entry: another simulator may have taken the number.
  if (expectedTarget.empty() || expectedTarget == buf) unlink(link.c_str());
}
