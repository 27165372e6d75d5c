/*
 * Keeps the one archive this process works with, opened at first use and opened again when the
 * configured location changes. If that is a server which cannot be reached, ArchiveForKeeping
 * switches the rest of the run to a local pending file, and ArchiveSync later copies that file to
 * the server. g_lock guards the shared state, and OpenLocked expects it to be held. Problems reach
 * the user through g_archiveNoticeHook, at most once per run for archive problems.
 */
#include "archive/program_archive.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/pg_engine.h"
#include "platform/config_dir.h"

// May be called from the sync thread, and at times with g_lock held, so it must not call functions
// here that take the lock.
ArchiveNoticeHook g_archiveNoticeHook;

namespace {

std::mutex g_lock;
std::unique_ptr<Archive> g_archive;
std::string g_openLocation;
std::unique_ptr<Archive> g_pending;  // this run keeps to it: the server is away
std::atomic<bool> g_toldPending{false};
std::thread g_syncThread;
int g_isAdmin = 0;
int g_isLoggedIn = 0;
// Atomic because the sync thread may report a problem without holding g_lock.
std::atomic<bool> g_told{false};

// A server that could not be reached is not asked again for a while: each
// attempt may wait for the connection's time-out, and a window must not.
constexpr auto kServerRetry = std::chrono::seconds(30);
std::string g_failedLocation;
ArchiveResult g_failedResult;
std::chrono::steady_clock::time_point g_failedAt;

// Repeats the last failure for 30 seconds: after one at second 0, a call at second 10 gets the
// stored result and one at second 30 connects again.
std::unique_ptr<Archive> OpenServer(const std::string& location, ArchiveResult* r) {
  if (location == g_failedLocation && std::chrono::steady_clock::now() - g_failedAt < kServerRetry) {
    *r = g_failedResult;
    return nullptr;
  }
  std::unique_ptr<Archive> a = Archive::Open(location, CurrentActor(g_isAdmin, g_isLoggedIn), r);
  // Other failures are not stored, since they come from a server that did answer.
  if (!a && r->status == ArchiveStatus::CannotOpen) {
    g_failedLocation = location;
    g_failedResult = *r;
    g_failedAt = std::chrono::steady_clock::now();
  }
  return a;
}

// The caller holds g_lock. The pointer stays owned by g_archive and ends when the location
// changes. With create false a missing file gives null and is not made, and failures are not told.
// A server failure goes to failure if given.
Archive* OpenLocked(bool create, ArchiveResult* failure = nullptr) {
  const std::string location = ArchiveLocation();
  if (g_archive && g_openLocation == location) return g_archive.get();
  g_archive.reset();
  if (IsServerLocation(location)) {
    ArchiveResult r;
    g_archive = OpenServer(location, &r);
    if (!g_archive) {
      if (failure)
        *failure = r;
      else if (create)
        TellArchiveProblem(r);
      return nullptr;
    }
    g_openLocation = location;
    return g_archive.get();
  }
  if (!create) {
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

// The environment variable wins, then the first line of the setting file, then a file in the
// configuration directory. Empty values are passed over.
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
  // An archive already open gets the new actor at once; a later one gets it when opened.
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
  // Must come before the lock: the sync thread takes g_lock in ProgramActor, so joining it with
  // the lock held would never end.
  WaitForArchiveSync();
  std::lock_guard<std::mutex> hold(g_lock);
  g_archive.reset();
  g_pending.reset();
  g_openLocation.clear();
  g_failedLocation.clear();
}

std::string PendingArchiveLocation() { return ConfigDir() + "/archive-pending.sqlite"; }

bool ServerUnreachable(const ArchiveResult& r) {
  return r.status == ArchiveStatus::CannotOpen && IsServerLocation(ArchiveLocation());
}

bool IsPendingArchive(const Archive* archive) {
  std::lock_guard<std::mutex> hold(g_lock);
  return archive && archive == g_pending.get();
}

// Gives the archive to write to. Without failed it tries the configured one; with failed, the
// caller's attempt has already gone wrong, and only an unreachable server leads to the pending
// file.
Archive* ArchiveForKeeping(const ArchiveResult* failed) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Once chosen, the pending file is kept until CloseProgramArchive, even if the server returns.
  if (g_pending) return g_pending.get();
  ArchiveResult why;
  if (failed) {
    if (!ServerUnreachable(*failed)) return nullptr;
    why = *failed;
  } else {
    if (Archive* a = OpenLocked(true, &why)) return a;
    if (!IsServerLocation(ArchiveLocation())) return nullptr;  // told
    if (why.status != ArchiveStatus::CannotOpen) {
      TellArchiveProblem(why);
      return nullptr;
    }
  }
  ArchiveResult r;
  g_pending = Archive::Open(PendingArchiveLocation(), CurrentActor(g_isAdmin, g_isLoggedIn), &r);
  if (!g_pending) {
    TellArchiveProblem(r);
    return nullptr;
  }
  if (!g_toldPending.exchange(true) && g_archiveNoticeHook)
    g_archiveNoticeHook(why.message + "\n本次运行的记录和事件先存入本机的记录库 " +
                        PendingArchiveLocation() +
                        "；服务器恢复后，下次启动程序或运行 pellix-cli archive sync 时补送。");
  return g_pending.get();
}

ArchiveResult ArchiveSync(CopyReport* report, bool* sent) {
  *report = {};
  *sent = false;
  const std::string location = ArchiveLocation();
  struct stat st {};
  // Checked before opening, so that no empty pending file is created.
  if (!IsServerLocation(location) || ::stat(PendingArchiveLocation().c_str(), &st) != 0) return {};
  ArchiveResult r;
  std::unique_ptr<Archive> pending =
      Archive::Open(PendingArchiveLocation(), ProgramActor(), &r);
  if (!pending) return r;
  // Nothing new since the last sync: the server is not asked.
  std::string head, synced;
  // The head is read before copying. Events added meanwhile change the head, so it differs from
  // the stored note and the next sync runs again.
  r = pending->ChainHead(&head);
  if (r) r = pending->ReadNote("synced_head", &synced);
  if (!r) return r;
  if (head == synced) return {};
  std::unique_ptr<Archive> server = Archive::Open(location, ProgramActor(), &r);
  if (!server) {
    r.message += "\n待补送的记录和事件仍在 " + PendingArchiveLocation();
    return r;
  }
  r = server->CopyFrom(*pending, report);
  if (!r) return r;
  *sent = report->events > 0 || report->recordings > 0;
  // Reached only after a complete copy; a failed one leaves the old note, and the next sync tries
  // again.
  return pending->WriteNote("synced_head", head);
}

void StartArchiveSync() {
  // Assigning to a std::thread that is still joinable would terminate the program.
  WaitForArchiveSync();
  g_syncThread = std::thread([] {
    CopyReport report;
    bool sent = false;
    const ArchiveResult r = ArchiveSync(&report, &sent);
    if (!r) {
      // An unreachable server is no news here: the pending file stays for the next sync.
      if (!ServerUnreachable(r)) TellArchiveProblem(r);
      return;
    }
    if (sent && g_archiveNoticeHook)
      g_archiveNoticeHook("本机待补送的 " + std::to_string(report.recordings) + " 条记录和 " +
                          std::to_string(report.events) + " 个事件已送到记录库服务器");
  });
}

void WaitForArchiveSync() {
  if (g_syncThread.joinable()) g_syncThread.join();
}

void TellArchiveProblem(const ArchiveResult& r) {
  // ok() is tested first, so a success does not use up the single notice.
  if (r.ok() || g_told.exchange(true)) return;
  const std::string text = r.message +
                           "\n这不影响记录本身：文件照常保存，窗口照常打开。"
                           "记录库的问题本次运行不再提示。";
  if (g_archiveNoticeHook) g_archiveNoticeHook(text);
}
