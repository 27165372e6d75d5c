#pragma once
// The record archive on SQLite: one database file, written ahead (WAL) so
// readers never wait for the writer, foreign keys on, and a wait for
// another program's write to end instead of a failure: SQLITE_BUSY_WAIT_MS,
// or the milliseconds in $PELLIX_ARCHIVE_WAIT (an archive on a slow shared
// folder may want more; the tests want less).
#include <memory>
#include <string>

#include "archive/engine.h"

constexpr int SQLITE_BUSY_WAIT_MS = 15000;
int SqliteBusyWaitMs();

// Opens (or makes, with its folder) the archive file at `path`. An existing
// file that may only be read is opened for reading; nothing is changed in a
// file until the archive has checked it. Null on failure, `result` says why.
std::unique_ptr<ArchiveEngine> OpenSqliteEngine(const std::string& path, DbResult* result);
