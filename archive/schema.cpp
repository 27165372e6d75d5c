#include "archive/schema.h"

#include <vector>

namespace {

struct Step {
  std::vector<const char*> sql;  // with {ID}, {INT}, {BLOB}
  bool guardEvents = false;      // and the engine's guard of the event table
};

// Never change a step once released: archives out there went through it.
// A change is a new step.
const Step kSteps[] = {
    // 1: the first archive.
    {{
        "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE files (sha256 TEXT PRIMARY KEY, size {INT} NOT NULL, bytes {BLOB} NOT NULL)",
        "CREATE TABLE recordings ("
        " id {ID},"
        " sha256 TEXT NOT NULL UNIQUE REFERENCES files(sha256),"
        " source TEXT NOT NULL,"
        " layout TEXT NOT NULL,"
        " model TEXT NOT NULL,"
        " serial TEXT NOT NULL,"
        " address {INT} NOT NULL,"
        " title TEXT NOT NULL,"
        " user_name TEXT NOT NULL,"
        " start_time TEXT NOT NULL,"
        " interval_s {INT} NOT NULL,"
        " channels TEXT NOT NULL,"
        " records {INT} NOT NULL,"
        " first_time TEXT NOT NULL,"
        " last_time TEXT NOT NULL,"
        " file_name TEXT NOT NULL,"
        " added_utc TEXT NOT NULL,"
        " added_local TEXT NOT NULL,"
        " level TEXT NOT NULL,"
        " host TEXT NOT NULL,"
        " os_user TEXT NOT NULL)",
        "CREATE TABLE events ("
        " seq {INT} PRIMARY KEY,"
        " time_utc TEXT NOT NULL,"
        " time_local TEXT NOT NULL,"
        " kind TEXT NOT NULL,"
        " level TEXT NOT NULL,"
        " host TEXT NOT NULL,"
        " os_user TEXT NOT NULL,"
        " serial TEXT NOT NULL,"
        " details TEXT NOT NULL,"
        " prev_hash TEXT NOT NULL,"
        " hash TEXT NOT NULL)",
    }},
    // 2: recordings of one recorder and one recording start form a series
    // (downloads of a recording that was still running); indexes for the
    // searches by recorder and date; the database refuses to change events.
    {{
         "ALTER TABLE recordings ADD COLUMN series TEXT NOT NULL DEFAULT ''",
         "UPDATE recordings SET series = serial || '|' || start_time",
         "CREATE INDEX recordings_by_serial ON recordings (serial, first_time)",
         "CREATE INDEX recordings_by_series ON recordings (series)",
         "CREATE INDEX recordings_by_time ON recordings (first_time)",
         "CREATE INDEX events_by_serial ON events (serial, seq)",
     },
     true},
};
static_assert(sizeof kSteps / sizeof kSteps[0] == ARCHIVE_SCHEMA_VERSION);

}  // namespace

const char* const ARCHIVE_CHECKED_TABLES[1] = {"meta"};

DbResult MigrateArchive(ArchiveEngine& db, int* from, int* to) {
  DbResult r = db.SchemaVersion(from);
  if (!r) return r;
  *to = *from;
  // Steps another program takes meanwhile are not this call's: `*from` ends
  // as the version this call started its first step at.
  int firstTaken = -1;
  while (*to < ARCHIVE_SCHEMA_VERSION) {
    r = db.Begin(true);
    if (!r) return r;
    // Another program may have taken the same step while this one waited
    // for the write lock.
    int now = 0;
    r = db.SchemaVersion(&now);
    if (r && now >= ARCHIVE_SCHEMA_VERSION) {
      db.Rollback();
      *to = now;
      *from = firstTaken < 0 ? now : firstTaken;
      return {};
    }
    if (r && firstTaken < 0) firstTaken = now;
    // A new archive is made whole in one transaction: another program
    // never meets it half made (and would take the later steps for an
    // upgrade).
    const int last = now == 0 ? ARCHIVE_SCHEMA_VERSION : now + 1;
    for (int v = now; r && v < last; ++v) {
      const Step& step = kSteps[v];
      for (const char* sql : step.sql) {
        r = db.Exec(db.TypeSql(sql));
        if (!r) break;
      }
      if (r && step.guardEvents) {
        for (const std::string& sql : db.GuardEventsSql()) {
          r = db.Exec(sql);
          if (!r) break;
        }
      }
    }
    if (r) r = db.SetSchemaVersion(last);
    if (r) r = db.Commit();
    if (!r) {
      db.Rollback();
      return r;
    }
    *to = last;
  }
  if (firstTaken >= 0) *from = firstTaken;
  return {};
}
