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
