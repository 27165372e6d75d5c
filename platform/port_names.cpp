/*
 * Finds a readable name for a serial device. ReadDeviceProperties collects key and value strings,
 * from /proc for pseudo-terminals and from udev for other character devices. DeviceDisplayName
 * then chooses a name from the path and those strings alone, without touching the system, and
 * SerialDeviceName chains the two and converts the result to code page 936.
 */
#include "platform/port_names.h"

#include <dirent.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/cp936.h"
#include "platform/rfc2217.h"

namespace {

// Counted in UTF-8 bytes, before the conversion to code page 936: 26 Chinese characters of three
// bytes each fit.
constexpr size_t MAX_NAME_BYTES = 80;

const char* const kBuiltInPort = "通讯端口";
const char* const kUsbPort = "USB 串口";
const char* const kPseudoTerminal = "伪终端";
const char* const kNetworkPort = "网络串口";

std::string Get(const DeviceProperties& props, const char* key) {
  auto it = props.find(key);
  return it == props.end() ? std::string() : it->second;
}

// udev's *_ENC values keep the device's own string with blanks and unusual
// bytes written as \xNN.
std::string DecodeEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The length test needs all four characters of an escape: "A\x20B" becomes "A B", while a
    // cut-off "\x2" at the end stays as it is.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(uint8_t(s[i + 2])) &&
        std::isxdigit(uint8_t(s[i + 3]))) {
      out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One line, single blanks, no control characters, cut at a character
// boundary.
std::string Tidy(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The cast keeps UTF-8 bytes from 0x80 up out of the blank test; as a signed char they would
    // be negative and count as below 0x20.
    const bool blank = uint8_t(c) < 0x20 || c == 0x7F || c == ' ';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > MAX_NAME_BYTES) {
    // out[cut] is the first byte to go. If a character fills bytes 78 to 80, the loop steps back
    // from 80 to its lead byte at 78 and drops it whole.
    size_t cut = MAX_NAME_BYTES;
    while (cut > 0 && (uint8_t(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
    out.resize(cut);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

// A string the device reports itself, unless udev had to stand the numeric
// id in for a missing one (it does: ID_MODEL "ea60" for a nameless product).
std::string OwnString(const DeviceProperties& props, const char* encKey, const char* sysKey,
                      const char* idKey) {
  std::string v = Tidy(DecodeEscapes(Get(props, encKey)));
  if (v.empty()) v = Tidy(Get(props, sysKey));
  if (!v.empty() && v == Get(props, idKey)) v.clear();
  return v;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The name of the program that holds the master side of pseudo-terminal
// `index` (/dev/pts/<index>): the simulator, socat, a serial server's
// client. The kernel tells a master's index in its descriptor's fdinfo
// ("tty-index:"). "" when no visible process holds it.
std::string PseudoTerminalServer(const std::string& index) {
  // Walks the descriptors of each process that can be read, so the cost grows with the whole
  // process table. The first holder with a non-empty name ends the search.
  DIR* proc = opendir("/proc");
  if (!proc) return {};
  std::string found;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + e->d_name;
    DIR* fds = opendir((base + "/fd").c_str());
    if (!fds) continue;  // another user's process
    while (dirent* f = readdir(fds)) {
      if (f->d_name[0] < '0' || f->d_name[0] > '9') continue;
      char link[PATH_MAX];
      const ssize_t n = readlink((base + "/fd/" + f->d_name).c_str(), link, sizeof link - 1);
      if (n <= 0) continue;
      link[n] = 0;
      if (std::strcmp(link, "/dev/ptmx") != 0 && std::strcmp(link, "/dev/pts/ptmx") != 0) continue;
      std::ifstream info(base + "/fdinfo/" + f->d_name);
      std::string key, value;
      // Reads fdinfo as pairs of words, which works as long as each line up to the index holds one
      // key and one value.
      while (info >> key >> value)
        if (key == "tty-index:" && value == index) {
          std::ifstream comm(base + "/comm");
          std::getline(comm, found);
          break;
        }
      if (!found.empty()) break;
    }
    closedir(fds);
    if (!found.empty()) break;
  }
  closedir(proc);
  return found;
}

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};

}  // namespace

DeviceProperties ReadDeviceProperties(const std::string& deviceFile) {
  DeviceProperties props;
  struct stat st {};
  // Anything but an existing character device gives an empty map, which DeviceDisplayName accepts:
  // it then goes by the path alone.
  if (stat(deviceFile.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return props;
  if (StartsWith(deviceFile, "/dev/pts/")) {  // udev knows nothing of these
    const std::string server = PseudoTerminalServer(deviceFile.substr(9));
    if (!server.empty()) props["pty.server"] = server;
    return props;
  }
  std::unique_ptr<udev, UdevDeleter> u(udev_new());
  if (!u) return props;
  // Looked up by device number rather than by path, so a link to the device finds the same entry.
  std::unique_ptr<udev_device, UdevDeleter> dev(
      udev_device_new_from_devnum(u.get(), 'c', st.st_rdev));
  if (!dev) return props;
  for (udev_list_entry* e = udev_device_get_properties_list_entry(dev.get()); e;
       e = udev_list_entry_get_next(e)) {
    const char* name = udev_list_entry_get_name(e);
    const char* value = udev_list_entry_get_value(e);
    if (name && value) props[name] = value;
  }
  // Not a new reference: it lives as long as `dev`.
  if (udev_device* usb =
          udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device")) {
    // Marks the device as USB even when udev set no ID_BUS; DeviceDisplayName tests only that the
    // key is there.
    props["usb"] = "1";
    if (const char* v = udev_device_get_sysattr_value(usb, "product")) props["usb.product"] = v;
    if (const char* v = udev_device_get_sysattr_value(usb, "manufacturer"))
      props["usb.manufacturer"] = v;
  }
  return props;
}

std::string DeviceDisplayName(const std::string& deviceFile, const DeviceProperties& props) {
  if (rfc2217::IsAddressText(deviceFile))
    return Tidy(std::string(kNetworkPort) + " " + deviceFile.substr(std::strlen(rfc2217::SCHEME)));
  if (StartsWith(deviceFile, "/dev/pts/")) {
    const std::string server = Tidy(Get(props, "pty.server"));
    return server.empty() ? kPseudoTerminal : server;
  }

  // Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole text is the base name.
  const std::string base = deviceFile.substr(deviceFile.rfind('/') + 1);
  const bool usb = Get(props, "ID_BUS") == "usb" || props.count("usb") ||
                   StartsWith(base, "ttyUSB") || StartsWith(base, "ttyACM");
  if (!usb) return kBuiltInPort;

  // The device's own model text comes first, then the database model with its vendor, then the
  // vendor with a general USB wording, and last that wording alone.
  const std::string model = OwnString(props, "ID_MODEL_ENC", "usb.product", "ID_MODEL_ID");
  if (!model.empty()) return model;
  const std::string dbModel = Tidy(Get(props, "ID_MODEL_FROM_DATABASE"));
  std::string vendor = Tidy(Get(props, "ID_VENDOR_FROM_DATABASE"));
  if (vendor.empty())
    vendor = OwnString(props, "ID_VENDOR_ENC", "usb.manufacturer", "ID_VENDOR_ID");
  // Tidied again after joining, since two parts of up to 80 bytes each and a blank can reach 161.
  if (!dbModel.empty()) return Tidy(vendor.empty() ? dbModel : vendor + " " + dbModel);
  if (!vendor.empty()) return Tidy(vendor + " " + kUsbPort);
  return kUsbPort;
}

std::string SerialDeviceName(const std::string& deviceFile) {
  // Characters without a code page 936 form become '?' here.
  return Utf8ToCp936(DeviceDisplayName(deviceFile, ReadDeviceProperties(deviceFile)));
}
