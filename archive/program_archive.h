#pragma once
// The program's own record archive: where it lives, opened at its first use
// and kept open for the run, with the login level of whoever is working.
//
// The archive never stands between the user and the data: a command whose
// archive work fails still does its own work; the failure is told once per
// run through g_archiveNoticeHook (the desktop program shows a message box,
// pellix-cli a line on standard error).
#include <functional>
#include <string>

#include "archive/archive.h"

// The file of the archive: $PELLIX_ARCHIVE when set, else the path in the
// setting file archive.txt of the settings folder (UTF-8, one line), else
// archive.sqlite in the settings folder.
std::string ArchiveLocation();
std::string ArchiveSettingPath();

// The login level the archive notes with every event and recording; the
// faces set it after every login (both 0 at start).
void SetArchiveLogin(int isAdmin, int isLoggedIn);
ArchiveActor ProgramActor();

using ArchiveNoticeHook = std::function<void(const std::string& utf8)>;
extern ArchiveNoticeHook g_archiveNoticeHook;

// The archive, opened (and made, when there is none yet) at the first call.
// Null when it cannot be opened; then the reason has been told (once).
Archive* ProgramArchive();
// The archive only when its file exists: lookups that must not make one.
// Null without a word when there is none or it cannot be opened.
Archive* ExistingProgramArchive();
// Closes it (the next call opens it again); tests and the end of a run.
void CloseProgramArchive();

// Tells the user of an archive failure, the first time in this run only.
void TellArchiveProblem(const ArchiveResult& r);

// When the setting names a server and the server cannot be reached, what
// the program keeps (downloads, files, events) goes to the computer's own
// archive, archive-pending.sqlite in the settings folder, for the rest of
// the run; the user is told once. ArchiveSync() sends it on.
std::string PendingArchiveLocation();
// The archive to keep things in: the program's archive, or the pending
// one when that is a server that cannot be reached (also when the
// connection was lost; `failed` is then the failure that says so). Null
// when neither can be opened (told once).
Archive* ArchiveForKeeping(const ArchiveResult* failed = nullptr);
// True for the computer's own archive of what waits for the server.
bool IsPendingArchive(const Archive* archive);
// True when the last failure of a server archive means: not reachable.
bool ServerUnreachable(const ArchiveResult& r);

// Sends the recordings and events of the pending archive that the server
// lacks, in their order, and notes in the pending archive how far it got.
// `*sent` false when there was nothing pending (or the setting names no
// server).
ArchiveResult ArchiveSync(CopyReport* report, bool* sent);
// The same on a thread of its own, when anything is pending (the desktop
// program at its start): what was sent, or a failure other than an
// unreachable server, is told through g_archiveNoticeHook.
void StartArchiveSync();
// Waits for that thread (the end of a run).
void WaitForArchiveSync();
