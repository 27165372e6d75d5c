#pragma once
// The archive's tables and the steps that bring an older archive up to
// them. Each step runs in one transaction and raises the schema version by
// one; an archive is never taken backwards, and one of a newer version than
// ARCHIVE_SCHEMA_VERSION is not touched at all.
//
//   meta        key/value: the program version that last wrote the archive,
//               the head of the event chain (its last sequence number and hash)
//   files       one row per distinct record file: SHA-256, size, the bytes
//   recordings  one row per recording that reached the program: what it is
//               (recorder, title, times, channels), where it came from, who
//               added it when; its bytes are the file of the same SHA-256
//   events      the audit trail, append-only, each row chained to the one
//               before by its hash
#include <string>

#include "archive/engine.h"

constexpr int ARCHIVE_SCHEMA_VERSION = 2;

// Tables checked page by page on every open: the small one that every
// write reads and changes (the chain's head). The others are checked where
// they are read (a damaged page fails the read and is reported as a damaged
// archive, which is then left alone) and all of them, page by page, by
// `archive verify`: checking the recordings and events of a large archive
// at every open would cost more than the list the user asked for.
extern const char* const ARCHIVE_CHECKED_TABLES[1];

// Brings the archive to ARCHIVE_SCHEMA_VERSION. `*from` is the version this
// call took its first step at (the version found when it took none) and
// `*to` the version reached: steps another program took meanwhile are not
// reported as this one's. A failure leaves the archive at the last step
// completed.
DbResult MigrateArchive(ArchiveEngine& db, int* from, int* to);
