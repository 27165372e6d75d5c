#include "platform/config_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

std::string ConfigDir() {
  if (const char* d = NonEmptyEnv("PELLIX_CONFIG_DIR")) return d;
  // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base
  // directory rules say.
  if (const char* x = NonEmptyEnv("XDG_CONFIG_HOME"); x && x[0] == '/')
    return std::string(x) + "/pellix";
  std::string home;
  if (const char* h = NonEmptyEnv("HOME")) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = ".";
  }
  return home + "/.config/pellix";
}
