#include "archive/program_archive.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "archive/pg_engine.h"
#include "platform/config_dir.h"

ArchiveNoticeHook g_archiveNoticeHook;

namespace {

std::mutex g_lock;
std::unique_ptr<Archive> g_archive;
std::string g_openLocation;
int g_isAdmin = 0;
int g_isLoggedIn = 0;
std::atomic<bool> g_told{false};

Archive* OpenLocked(bool create) {
  const std::string location = ArchiveLocation();
  if (g_archive && g_openLocation == location) return g_archive.get();
  g_archive.reset();
  if (!create && !IsServerLocation(location)) {
    struct stat st {};
    if (::stat(location.c_str(), &st) != 0) return nullptr;
  }
  ArchiveResult r;
  g_archive = Archive::Open(location, CurrentActor(g_isAdmin, g_isLoggedIn), &r);
  if (!g_archive) {
    if (create) TellArchiveProblem(r);
    return nullptr;
  }
  g_openLocation = location;
  return g_archive.get();
}

}  // namespace

std::string ArchiveSettingPath() { return ConfigDir() + "/archive.txt"; }

std::string ArchiveLocation() {
  if (const char* env = std::getenv("PELLIX_ARCHIVE"); env && *env) return env;
  std::ifstream in(ArchiveSettingPath());
  std::string line;
  if (in && std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) return line;
  }
  return ConfigDir() + "/archive.sqlite";
}

void SetArchiveLogin(int isAdmin, int isLoggedIn) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_isAdmin = isAdmin;
  g_isLoggedIn = isLoggedIn;
  if (g_archive) g_archive->SetActor(CurrentActor(isAdmin, isLoggedIn));
}

ArchiveActor ProgramActor() {
  std::lock_guard<std::mutex> hold(g_lock);
  return CurrentActor(g_isAdmin, g_isLoggedIn);
}

Archive* ProgramArchive() {
  std::lock_guard<std::mutex> hold(g_lock);
  return OpenLocked(true);
}

Archive* ExistingProgramArchive() {
  std::lock_guard<std::mutex> hold(g_lock);
  return OpenLocked(false);
}

void CloseProgramArchive() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_archive.reset();
  g_openLocation.clear();
}

void TellArchiveProblem(const ArchiveResult& r) {
  if (r.ok() || g_told.exchange(true)) return;
  const std::string text = r.message +
                           "\n这不影响记录本身：文件照常保存，窗口照常打开。"
                           "记录库的问题本次运行不再提示。";
  if (g_archiveNoticeHook) g_archiveNoticeHook(text);
}
