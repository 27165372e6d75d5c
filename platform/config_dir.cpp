#include "platform/config_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

std::string HomeDir() {
  if (const char* h = NonEmptyEnv("HOME")) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return ".";
}

// $<xdgVariable>/pellix when that variable holds an absolute path (a relative
// one is invalid and is ignored, as the base directory rules say), else
// <home>/<fallback>/pellix.
std::string XdgFolder(const char* xdgVariable, const char* fallback) {
  if (const char* x = NonEmptyEnv(xdgVariable); x && x[0] == '/') return std::string(x) + "/pellix";
  return HomeDir() + "/" + fallback + "/pellix";
}

}  // namespace

std::string ConfigDir() {
  if (const char* d = NonEmptyEnv("PELLIX_CONFIG_DIR")) return d;
  return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string DataDir() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
