#pragma once
// The database under the record archive: the few operations the archive
// needs, so that its SQL and its logic are written once (archive.cpp,
// schema.cpp) and each database engine is one file behind this interface
// (sqlite_engine.cpp; a server engine joins the same way).
//
// SQL handed to Exec names its parameters $1, $2, ... and uses only what
// every engine runs. The few column types that differ between engines are
// written {ID} (an integer key the database numbers), {INT} (64-bit
// integer) and {BLOB} (bytes) in the schema, and each engine puts in its
// own (TypeSql).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class DbStatus {
  Ok,
  Busy,        // another program held the archive for longer than the wait
  ReadOnly,    // the archive (or its folder) may not be written
  Full,        // the disk is full
  Damaged,     // the file is no archive, or its pages are damaged
  CannotOpen,  // the file or its folder cannot be opened or made
  Failed,      // anything else (the detail says what)
};

struct DbResult {
  DbStatus status = DbStatus::Ok;
  std::string detail;  // the engine's own words, for the message's tail
  bool ok() const { return status == DbStatus::Ok; }
  explicit operator bool() const { return ok(); }
};

// Bytes bound as a blob (not as text).
struct DbBlob {
  std::string_view bytes;
};
using DbValue = std::variant<std::nullptr_t, int64_t, std::string, DbBlob>;

// One row of a result, valid only during the row callback.
class DbRow {
 public:
  virtual ~DbRow() = default;
  virtual bool IsNull(int column) const = 0;
  virtual int64_t Int(int column) const = 0;
  virtual std::string Text(int column) const = 0;
  virtual std::string_view Bytes(int column) const = 0;
};
// Called for every row; returning false stops the statement.
using DbRowFn = std::function<bool(const DbRow&)>;

class ArchiveEngine {
 public:
  virtual ~ArchiveEngine() = default;
  // "SQLite", ...: said in messages and in `archive verify`.
  virtual std::string Name() const = 0;
  // The file or server the archive lives in, as the user named it.
  virtual std::string Location() const = 0;
  // False when the archive could be opened for reading only.
  virtual bool Writable() const = 0;

  // The schema text with {ID}, {INT} and {BLOB} replaced.
  virtual std::string TypeSql(std::string_view ddl) const = 0;
  // Statements that make the database itself refuse to change or remove an
  // event (triggers); run by the migration that adds them.
  virtual std::vector<std::string> GuardEventsSql() const = 0;

  // A transaction. A writing one is serialised with every other writer of
  // the same archive, in this program and any other, before it reads
  // anything: the append to the event chain relies on seeing the last event.
  virtual DbResult Begin(bool write) = 0;
  virtual DbResult Commit() = 0;
  virtual void Rollback() = 0;

  // Runs one statement with its parameters; `row` sees every result row.
  virtual DbResult Exec(std::string_view sql, const std::vector<DbValue>& params = {},
                        const DbRowFn& row = nullptr) = 0;

  // The schema version the archive carries (0 for a new, empty one).
  virtual DbResult SchemaVersion(int* version) = 0;
  // Inside the migration's transaction.
  virtual DbResult SetSchemaVersion(int version) = 0;

  // The database's own consistency check: `full` checks every page (for
  // `archive verify`); otherwise only the named tables and their indexes
  // (quick, on open). The first problem is the result's detail.
  virtual DbResult Check(bool full, const std::vector<std::string>& tables) = 0;
};

// Runs `body` in a writing transaction and commits; rolls back when `body`
// or the commit fails. Returns the first failure.
DbResult InWriteTransaction(ArchiveEngine& db, const std::function<DbResult()>& body);
