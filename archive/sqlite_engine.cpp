/*
 * Runs the archive's SQL on one SQLite connection. OpenSqliteEngine makes the folder and opens the
 * file, then hands the connection to an engine object that owns it until destruction.
 * Transactions, schema version and checks all pass through Exec, which prepares, binds, steps and
 * finalizes one statement after another and gives result rows to a callback. SQLite's codes are
 * turned into DbStatus in one place, so callers see busy, full, read-only or damaged rather than
 * library numbers.
 */
#include "archive/sqlite_engine.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

// The low byte of an extended code is its primary code, so the variants share a case:
// SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY. ROW and DONE count as Ok because
// they are normal answers of a step.
DbStatus StatusOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return DbStatus::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DbStatus::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return DbStatus::ReadOnly;
    case SQLITE_FULL:
      return DbStatus::Full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return DbStatus::Damaged;
    case SQLITE_CANTOPEN:
      return DbStatus::CannotOpen;
    case SQLITE_IOERR:
      // A write that found no room is an I/O error with ENOSPC behind it.
      return DbStatus::Failed;
    default:
      return DbStatus::Failed;
  }
}

// A view of the statement's current row, without ownership. Text copies, but what Bytes returns
// points into SQLite's memory and ends with the next step or finalize, so a row callback must copy
// what it keeps. NULL reads as empty or 0; IsNull tells the difference.
class SqliteRow : public DbRow {
 public:
  explicit SqliteRow(sqlite3_stmt* stmt) : m_stmt(stmt) {}
  bool IsNull(int c) const override { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
  int64_t Int(int c) const override { return sqlite3_column_int64(m_stmt, c); }
  std::string Text(int c) const override {
    const unsigned char* t = sqlite3_column_text(m_stmt, c);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(m_stmt, c)))
             : std::string();
  }
  std::string_view Bytes(int c) const override {
    const void* b = sqlite3_column_blob(m_stmt, c);
    return b ? std::string_view(static_cast<const char*>(b), size_t(sqlite3_column_bytes(m_stmt, c)))
             : std::string_view();
  }

 private:
  sqlite3_stmt* m_stmt;
};

class SqliteEngine : public ArchiveEngine {
 public:
  SqliteEngine(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
  ~SqliteEngine() override { sqlite3_close_v2(m_db); }

  std::string Name() const override { return "SQLite"; }
  std::string Location() const override { return m_path; }
  bool Writable() const override { return sqlite3_db_readonly(m_db, "main") == 0; }

  // Fills in SQLite's spellings for the placeholders of the schema steps: " id {ID}," becomes " id
  // INTEGER PRIMARY KEY AUTOINCREMENT,".
  std::string TypeSql(std::string_view ddl) const override {
    std::string out(ddl);
    Replace(out, "{ID}", "INTEGER PRIMARY KEY AUTOINCREMENT");
    Replace(out, "{INT}", "INTEGER");
    Replace(out, "{BLOB}", "BLOB");
    return out;
  }

  std::vector<std::string> GuardEventsSql() const override {
    return {
        "CREATE TRIGGER events_no_update BEFORE UPDATE ON events "
        "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END",
        "CREATE TRIGGER events_no_delete BEFORE DELETE ON events "
        "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END",
    };
  }

  DbResult Begin(bool write) override {
    // The journal mode cannot be switched to WAL inside a transaction, so this has to come before
    // BEGIN. The flag is set after success only; a failed attempt is repeated at the next write.
    if (write && !m_walSet) {
      // Written ahead: readers (another program listing the archive) never
      // wait for a writer, and a write is one append to the log. Set at the
      // first write, once the archive has checked the file.
      DbResult r = Exec("PRAGMA journal_mode=WAL");
      if (!r) return r;
      m_walSet = true;
    }
    // IMMEDIATE takes the write lock before the first read, so two writers
    // never read the same last event of the chain.
    return Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  DbResult Commit() override { return Exec("COMMIT"); }
  // Autocommit is on when no transaction is open, and a ROLLBACK would then be an error. SQLite
  // ends some transactions by itself after a full disk or an I/O error, so callers may call this
  // after any failure.
  void Rollback() override {
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  // Runs every statement in the text in turn and stops at the first failure; earlier statements
  // keep their effect unless a transaction surrounds them. The same params are offered to each
  // statement. They are bound without a copy, which holds because each statement is finalized
  // before this returns. The error text is read inside Bind and Step, before finalize.
  DbResult Exec(std::string_view sql, const std::vector<DbValue>& params = {},
                const DbRowFn& row = nullptr) override {
    const char* at = sql.data();
    const char* end = sql.data() + sql.size();
    while (at < end) {
      sqlite3_stmt* stmt = nullptr;
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v2(m_db, at, int(end - at), &stmt, &tail);
      if (rc != SQLITE_OK) return Failure(rc);
      at = tail ? tail : end;
      if (!stmt) continue;  // blanks or a comment after the last statement
      DbResult r = Bind(stmt, params);
      if (r) r = Step(stmt, row);
      sqlite3_finalize(stmt);
      if (!r) return r;
    }
    return {};
  }

  DbResult SchemaVersion(int* version) override {
    *version = 0;
    // The callback returns false to stop after the first row; Step counts that as success.
    return Exec("PRAGMA user_version", {}, [&](const DbRow& r) {
      *version = int(r.Int(0));
      return false;
    });
  }
  DbResult SetSchemaVersion(int version) override {
    return Exec("PRAGMA user_version = " + std::to_string(version));
  }

  // The full check covers the whole database and ignores `tables`. The short one skips tables that
  // do not exist yet, as in a new archive. SQLite answers "ok" or a list of problems, of which the
  // first is reported.
  DbResult Check(bool full, const std::vector<std::string>& tables) override {
    std::vector<std::string> pragmas;
    if (full) {
      pragmas.push_back("PRAGMA integrity_check");
    } else {
      for (const std::string& t : tables) {
        bool exists = false;
        DbResult r = Exec("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1",
                          {t}, [&](const DbRow&) {
                            exists = true;
                            return false;
                          });
        if (!r) return r;
        // Table names come from the program, never from input; checked anyway.
        if (exists && t.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos)
          pragmas.push_back("PRAGMA quick_check(" + t + ")");
      }
    }
    for (const std::string& p : pragmas) {
      std::string problem;
      DbResult r = Exec(p, {}, [&](const DbRow& row) {
        const std::string text = row.Text(0);
        if (text != "ok" && problem.empty()) problem = text;
        return problem.empty();
      });
      if (!r) return r;
      if (!problem.empty()) return {DbStatus::Damaged, problem};
    }
    return {};
  }

 private:
  static void Replace(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  }

  DbResult Failure(int rc) const {
    DbResult r;
    r.status = StatusOf(rc);
    // A caller that got here has failed, so the result must not read as Ok whatever the code was.
    if (r.status == DbStatus::Ok) r.status = DbStatus::Failed;
    const int errnoValue = sqlite3_system_errno(m_db);
    if ((rc & 0xFF) == SQLITE_IOERR && errnoValue == ENOSPC) r.status = DbStatus::Full;
    if ((rc & 0xFF) == SQLITE_IOERR && (errnoValue == EROFS || errnoValue == EACCES))
      r.status = DbStatus::ReadOnly;
    r.detail = sqlite3_errmsg(m_db);
    return r;
  }

  // SQLite numbers named parameters by first appearance, so the index says nothing about the
  // value. In "... $2 ... $1" the parameter at index 1 is named "$2" and gets params[1]. A
  // parameter without a value is an error; surplus values are ignored.
  DbResult Bind(sqlite3_stmt* stmt, const std::vector<DbValue>& params) const {
    const int n = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= n; ++i) {
      // "$k" is the k-th value, wherever it stands in the statement.
      const char* name = sqlite3_bind_parameter_name(stmt, i);
      const long k = name && name[0] == '$' ? std::strtol(name + 1, nullptr, 10) : 0;
      if (k < 1 || size_t(k) > params.size())
        return {DbStatus::Failed, std::string("no value for parameter ") + (name ? name : "?")};
      const DbValue& v = params[size_t(k) - 1];
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(v)) {
        rc = sqlite3_bind_null(stmt, i);
      } else if (const int64_t* x = std::get_if<int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt, i, *x);
      } else if (const std::string* s = std::get_if<std::string>(&v)) {
        rc = sqlite3_bind_text64(stmt, i, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
      } else {
        const DbBlob& b = std::get<DbBlob>(v);
        // A null pointer would bind SQL NULL, which a NOT NULL column refuses; the "" keeps an
        // empty blob an empty blob.
        rc = sqlite3_bind_blob64(stmt, i, b.bytes.data() ? b.bytes.data() : "", b.bytes.size(),
                                 SQLITE_STATIC);
      }
      if (rc != SQLITE_OK) return Failure(rc);
    }
    return {};
  }

  DbResult Step(sqlite3_stmt* stmt, const DbRowFn& row) const {
    SqliteRow view(stmt);
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return {};
      if (rc != SQLITE_ROW) return Failure(rc);
      if (row && !row(view)) return {};
    }
  }

  sqlite3* m_db;
  std::string m_path;
  bool m_walSet = false;
};

}  // namespace

// The whole variable must be a number from 0 to 3600000 (one hour): "500" gives 500 and "0" gives
// no wait, while "500ms" or "-1" gives the default.
int SqliteBusyWaitMs() {
  const char* env = std::getenv("PELLIX_ARCHIVE_WAIT");
  if (!env || !*env) return SQLITE_BUSY_WAIT_MS;
  char* end = nullptr;
  const long ms = std::strtol(env, &end, 10);
  return *end == 0 && ms >= 0 && ms <= 3600000 ? int(ms) : SQLITE_BUSY_WAIT_MS;
}

std::unique_ptr<ArchiveEngine> OpenSqliteEngine(const std::string& path, DbResult* result) {
  *result = {};
  std::error_code ec;
  const std::filesystem::path file(path);
  if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), ec)) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      *result = {DbStatus::CannotOpen, ec.message()};
      return nullptr;
    }
  }
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
    *result = {DbStatus::CannotOpen, "不是一个文件"};
    return nullptr;
  }
  const int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  // Tried again for an existing file only; when the file could not be made, there is nothing to
  // read.
  if (rc != SQLITE_OK && std::filesystem::exists(file, ec)) {
    // A file this user may only read is still worth listing and verifying.
    sqlite3_close_v2(db);
    db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_READONLY, nullptr);
  }
  // SQLite usually hands back a handle even when opening fails. It carries the message and still
  // has to be closed, in that order.
  if (rc != SQLITE_OK) {
    *result = {StatusOf(rc) == DbStatus::Ok ? DbStatus::CannotOpen : StatusOf(rc),
               db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, SqliteBusyWaitMs());
  // From here the engine owns the connection, so the failure return below closes it too.
  auto engine = std::make_unique<SqliteEngine>(db, path);
  // Foreign keys are off by default in SQLite, per connection. Pages are read
  // through a memory map: a list of thousands of recordings then costs no
  // copy of each page.
  DbResult r = engine->Exec("PRAGMA foreign_keys = ON; PRAGMA mmap_size = 268435456");
  if (!r) {
    *result = r;
    return nullptr;
  }
  return engine;
}
