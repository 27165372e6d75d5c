/*
 * Runs the archive on a PostgreSQL server through libpq and writes the SQL that sets such a server
 * up. OpenPgEngine refuses a location with a password, connects, and returns a PgEngine once Setup
 * has fixed the session's settings and learned whether it may write. Statements then go through
 * Exec, which binds parameters, shows rows to a callback through PgRow and lets Outcome turn an
 * SQLSTATE into a DbStatus. Begin(true) also takes the lock that puts writers in turn. The schema
 * steps run against either PgEngine or ScriptEngine, which only collects their text, so applied
 * setup and printed script share one source.
 */
#include "archive/pg_engine.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "archive/schema.h"
#include "archive/sqlite_engine.h"  // SqliteBusyWaitMs: the one wait for a writer

namespace {

// The advisory lock every writing transaction takes: one fixed key, so
// that every writer of the database waits for the one before.
constexpr const char* kWriteLockKey = "7310593858020292608";

// PostgreSQL's built-in types have fixed OIDs; libpq-fe.h does not define them, so the two needed
// here are written out.
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;

// The words that make IsServerLocation read a setting as key=value. "password" is among them so
// that a setting starting with it counts as a server and meets the refusal in OpenPgEngine,
// instead of being taken for a file name.
const char* const kKeywords[] = {"host",
                                 "hostaddr",
                                 "port",
                                 "dbname",
                                 "user",
                                 "service",
                                 "sslmode",
                                 "options",
                                 "passfile",
                                 "connect_timeout",
                                 "application_name",
                                 "target_session_attrs",
                                 "password"};

// libpq's message on one line.
std::string FirstLine(const char* text) {
  // All lines are kept, joined by single spaces: "refused\n\tIs it up?\n" becomes "refused Is it
  // up?". Null gives an empty string.
  std::string s;
  for (const char* p = text ? text : ""; *p; ++p) {
    const char c = (*p == '\n' || *p == '\t') ? ' ' : *p;
    // Drops blanks at the start and after another blank, so "\n\t" leaves one space.
    if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
    s += c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Works byte by byte and keeps the length, so a position found in the lowered copy is also valid
// in the original; MaskedLocation relies on that. The cast is needed because tolower is undefined
// for negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The words for a connection that could not be made or was lost.
DbResult ConnectionFailure(PGconn* conn) {
  // A null conn means libpq could not allocate one, so there is no message to read.
  const std::string message = conn ? FirstLine(PQerrorMessage(conn)) : "libpq 无法分配连接";
  const std::string low = Lower(message);
  std::string words = "连不上记录库服务器";
  // The first match wins, so the more specific texts stand before the wider ones. A message that
  // matches none keeps the general words, and libpq's own text is appended in every case.
  if (low.find("no password supplied") != std::string::npos)
    words =
        "服务器要求密码：请把密码写进 ~/.pgpass "
        "或服务文件（pg_service.conf），不要写在记录库设置里";
  else if (low.find("password authentication failed") != std::string::npos ||
           low.find("authentication failed") != std::string::npos)
    words = "服务器不接受这个用户名或密码（~/.pgpass）";
  else if (low.find("does not exist") != std::string::npos)
    words = "服务器上没有这个数据库或用户";
  else if (low.find("timeout") != std::string::npos)
    words = "连接记录库服务器超时";
  else if (low.find("refused") != std::string::npos ||
           low.find("no such file or directory") != std::string::npos)
    words = "记录库服务器没有在运行（连接被拒绝）";
  else if (low.find("could not translate host name") != std::string::npos)
    words = "找不到记录库服务器的主机名";
  else if (low.find("terminat") != std::string::npos || low.find("closed") != std::string::npos)
    words = "与记录库服务器的连接断开了";
  return {DbStatus::CannotOpen, words + ": " + message};
}

// Sorts a five-character SQLSTATE into the statuses callers act on. An empty state, as Outcome
// passes when the server gave none, is Failed.
DbStatus StatusOfState(const std::string& state) {
  if (state.size() != 5) return DbStatus::Failed;
  const std::string cls = state.substr(0, 2);
  if (cls == "08" || state == "57P01" || state == "57P02" || state == "57P03")
    return DbStatus::CannotOpen;
  // 55P03 is what lock_timeout raises, so a writer that waited too long in Begin ends up as Busy,
  // together with serialization failures, deadlocks and cancelled statements.
  if (state == "40001" || state == "40P01" || state == "55P03" || state == "57014")
    return DbStatus::Busy;
  // A read-only transaction and a missing privilege both mean that this login cannot write here;
  // Outcome adds a hint for the second.
  if (state == "25006" || state == "42501") return DbStatus::ReadOnly;
  if (state == "53100") return DbStatus::Full;
  if (state == "XX001" || state == "XX002") return DbStatus::Damaged;
  return DbStatus::Failed;
}

// A view of one row in a result that Exec owns. It must not be used after the callback returns,
// because Exec makes a new one for each row and clears the result at the end.
class PgRow : public DbRow {
 public:
  PgRow(const PGresult* res, int row) : m_res(res), m_row(row) {}
  bool IsNull(int c) const override { return PQgetisnull(m_res, m_row, c) != 0; }
  int64_t Int(int c) const override {
    const char* v = PQgetvalue(m_res, m_row, c);
    // Results come in text form, where a boolean is "t" or "f". "f" needs no case of its own:
    // strtoll finds no digits and returns 0, as it does for the empty text of a NULL.
    if (v[0] == 't' && v[1] == 0) return 1;  // a boolean
    return std::strtoll(v, nullptr, 10);
  }
  std::string Text(int c) const override {
    // Built from the reported length, so the text is not measured again by looking for its
    // terminator.
    return std::string(PQgetvalue(m_res, m_row, c), size_t(PQgetlength(m_res, m_row, c)));
  }
  std::string_view Bytes(int c) const override {
    const char* v = PQgetvalue(m_res, m_row, c);
    const size_t n = size_t(PQgetlength(m_res, m_row, c));
    // Other types are returned as a view straight into the result, without a copy.
    if (PQftype(m_res, c) != kByteaOid) return std::string_view(v, n);
    // bytea comes as "\x" and two hex digits a byte (the server's default
    // output); kept until the next row.
    if (m_decoded.size() <= size_t(c)) m_decoded.resize(size_t(c) + 1);
    std::string& out = m_decoded[size_t(c)];
    out.clear();
    if (n >= 2 && v[0] == '\\' && v[1] == 'x') {
      out.reserve((n - 2) / 2);
      // Setting bit 0x20 makes a letter lower case, so both cases work. For "\x4a" the loop starts
      // after the prefix: '4' gives 4, 'a' gives 10, and 4 << 4 | 10 is 74, the byte 0x4a.
      auto nib = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
      for (size_t i = 2; i + 1 < n; i += 2) out.push_back(char(nib(v[i]) << 4 | nib(v[i + 1])));
    } else {
      // Anything without the "\x" prefix is taken as the older escape format, which libpq decodes
      // into memory that has to be released with PQfreemem.
      size_t len = 0;
      unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &len);
      if (raw) out.assign(reinterpret_cast<const char*>(raw), len);
      PQfreemem(raw);
    }
    return out;
  }

 private:
  const PGresult* m_res;
  int m_row;
  mutable std::vector<std::string> m_decoded;
};

// Keeps server notices, such as the one for a table that CREATE TABLE IF NOT EXISTS finds already
// there, from being printed to stderr by libpq's default processor.
void IgnoreNotice(void*, const char*) {}

// Owns the connection from construction on and closes it in the destructor. A lost connection is
// remade only while m_inTransaction is false.
class PgEngine : public ArchiveEngine {
 public:
  PgEngine(PGconn* conn, std::string location) : m_conn(conn), m_location(std::move(location)) {}
  ~PgEngine() override { PQfinish(m_conn); }

  std::string Name() const override { return "PostgreSQL"; }
  std::string Location() const override { return MaskedLocation(m_location); }
  bool Writable() const override { return m_writable; }

  // Turns the schema's neutral DDL into PostgreSQL's. Placeholders are replaced first, then each
  // separate word TEXT gets its collation: "name TEXT NOT NULL" becomes "name TEXT COLLATE "C" NOT
  // NULL", while CONTEXT stays as it is because a letter stands before the match.
  std::string TypeSql(std::string_view ddl) const override {
    std::string out(ddl);
    Replace(out, "{ID}", "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    Replace(out, "{INT}", "BIGINT");
    Replace(out, "{BLOB}", "BYTEA");
    // Texts compare as bytes, as SQLite compares them.
    std::string typed;
    for (size_t i = 0; i < out.size();) {
      const bool word =
          out.compare(i, 4, "TEXT") == 0 &&
          (i == 0 || !std::isalnum(static_cast<unsigned char>(out[i - 1]))) &&
          (i + 4 == out.size() || !std::isalnum(static_cast<unsigned char>(out[i + 4])));
      if (word) {
        typed += "TEXT COLLATE \"C\"";
        i += 4;
      } else {
        typed += out[i++];
      }
    }
    return typed;
  }

  // The function has to be created before the triggers that name it. TRUNCATE needs a trigger of
  // its own, at statement level, because row triggers do not fire for it.
  std::vector<std::string> GuardEventsSql() const override {
    return {
        "CREATE FUNCTION events_append_only() RETURNS trigger LANGUAGE plpgsql AS $$ "
        "BEGIN RAISE EXCEPTION 'the audit trail is append-only'; END $$",
        "CREATE TRIGGER events_no_update BEFORE UPDATE ON events "
        "FOR EACH ROW EXECUTE FUNCTION events_append_only()",
        "CREATE TRIGGER events_no_delete BEFORE DELETE ON events "
        "FOR EACH ROW EXECUTE FUNCTION events_append_only()",
        "CREATE TRIGGER events_no_truncate BEFORE TRUNCATE ON events "
        "FOR EACH STATEMENT EXECUTE FUNCTION events_append_only()",
    };
  }

  // Reconnects if needed, since no transaction is open yet that could be lost. A read transaction
  // is declared READ ONLY, so the server itself rejects a write inside it, and it takes no lock.
  DbResult Begin(bool write) override {
    DbResult r = EnsureConnected();
    if (!r) return r;
    r = Exec(write ? "BEGIN" : "BEGIN READ ONLY");
    if (!r) return r;
    m_inTransaction = true;
    if (!write) return r;
    // Before anything is read: the next writer waits here until this one
    // has committed, and then sees the chain's new head.
    r = Exec(std::string("SELECT pg_advisory_xact_lock(") + kWriteLockKey + ")", {},
             [](const DbRow&) { return false; });
    // Without the lock the transaction must not go on. The lock belongs to the transaction, so
    // COMMIT or ROLLBACK releases it and no unlock call is needed.
    if (!r) Rollback();
    return r;
  }
  DbResult Commit() override {
    DbResult r = Exec("COMMIT");
    // Cleared only after COMMIT was sent. If it were cleared before, Exec could reconnect after a
    // loss and send COMMIT to a new session, which accepts it with a mere warning although the
    // work is gone.
    m_inTransaction = false;
    return r;
  }
  void Rollback() override {
    m_inTransaction = false;
    // Asks libpq for the real state instead of the flag, so it also ends a transaction opened by a
    // script's own BEGIN, as in ApplyServerSetup. On a lost connection there is nothing to send.
    if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
      PQclear(PQexec(m_conn, "ROLLBACK"));
  }

  DbResult Exec(std::string_view sql, const std::vector<DbValue>& params = {},
                const DbRowFn& row = nullptr) override {
    // Inside a transaction no reconnect is tried: the new session would have no transaction, and
    // the remaining statements would each commit on their own.
    if (!m_inTransaction) {
      DbResult r = EnsureConnected();
      if (!r) return r;
    }
    const std::string text(sql);
    PGresult* res = nullptr;
    if (params.empty() && !row) {
      // A script of several statements (the server's setup) runs as one.
      res = PQexec(m_conn, text.c_str());
    } else {
      // Holds the decimal texts of the integers, because values only points at them and they must
      // live until PQexecParams returns. This path takes one statement only; a callback selects it
      // even when there are no parameters.
      std::vector<std::string> held(params.size());
      std::vector<const char*> values(params.size());
      std::vector<int> lengths(params.size()), formats(params.size());
      std::vector<Oid> types(params.size());
      for (size_t i = 0; i < params.size(); ++i) {
        const DbValue& v = params[i];
        if (std::holds_alternative<std::nullptr_t>(v)) {
          // A null pointer is how libpq is told SQL NULL.
          values[i] = nullptr;
        } else if (const int64_t* x = std::get_if<int64_t>(&v)) {
          held[i] = std::to_string(*x);
          values[i] = held[i].c_str();
          types[i] = kInt8Oid;
        } else if (const std::string* s = std::get_if<std::string>(&v)) {
          // The type stays 0, so the server infers it from where the parameter stands. For text
          // format libpq goes by the terminator and ignores the length.
          values[i] = s->c_str();
          lengths[i] = int(s->size());
        } else {
          const DbBlob& b = std::get<DbBlob>(v);
          // An empty blob may have a null data pointer, which would be sent as NULL; pointing at
          // "" with length 0 keeps it an empty value.
          values[i] = b.bytes.data() ? b.bytes.data() : "";
          lengths[i] = int(b.bytes.size());
          // Format 1 sends the bytes as they are, with no hex or escaping. Results are still asked
          // for as text, by the last argument of PQexecParams.
          formats[i] = 1;
          types[i] = kByteaOid;
        }
      }
      res = PQexecParams(m_conn, text.c_str(), int(params.size()), types.data(), values.data(),
                         lengths.data(), formats.data(), 0);
    }
    DbResult r = Outcome(res);
    if (r && row) {
      // The whole result is already in memory, so a callback that returns false ends the loop
      // without leaving anything unread on the connection.
      const int n = PQntuples(res);
      for (int i = 0; i < n; ++i) {
        PgRow view(res, i);
        if (!row(view)) break;
      }
    }
    // Outcome has copied the error texts by now; they belong to the result and go away with it.
    PQclear(res);
    return r;
  }

  // Leaves 0 when there is no archive_schema table, which is how a new database looks. Asking the
  // catalog first avoids an error that would abort a transaction already open.
  DbResult SchemaVersion(int* version) override {
    *version = 0;
    bool exists = false;
    // Read from the catalog table itself, in this statement's snapshot: a
    // name lookup may answer from a cache made before another program's
    // first step committed.
    DbResult r = Exec(
        "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE tablename = "
        "'archive_schema' AND schemaname = ANY (current_schemas(false)))",
        {}, [&](const DbRow& row) {
          exists = row.Int(0) != 0;
          return false;
        });
    if (!r || !exists) return r;
    return Exec("SELECT version FROM archive_schema", {}, [&](const DbRow& row) {
      *version = int(row.Int(0));
      return false;
    });
  }
  DbResult SetSchemaVersion(int version) override { return Exec(SchemaVersionSql(version)); }
  // Static, so that ScriptEngine can write the same text without a connection. DELETE followed by
  // INSERT leaves exactly one row whatever was there; the three statements need Exec's path
  // without parameters.
  static std::string SchemaVersionSql(int version) {
    const std::string v = std::to_string(version);
    // The table exists from the first step on: made by that step's
    // transaction, never by a reader.
    return "CREATE TABLE IF NOT EXISTS archive_schema (version BIGINT NOT NULL); "
           "DELETE FROM archive_schema; INSERT INTO archive_schema (version) VALUES (" +
           v + ")";
  }

  DbResult Check(bool, const std::vector<std::string>&) override {
    // The server checks its own pages (data checksums, where the cluster
    // has them): a damaged one fails the statement that reads it, which
    // `archive verify` reads all of.
    return Exec("SELECT 1", {}, [](const DbRow&) { return false; });
  }

  // Prepares a session, and runs again after each reconnect because SET lasts only as long as the
  // session.
  DbResult Setup() {
    PQsetNoticeProcessor(m_conn, IgnoreNotice, nullptr);
    // A number without a unit is milliseconds here. The limit also covers the advisory lock in
    // Begin.
    DbResult r = Exec("SET lock_timeout = " + std::to_string(SqliteBusyWaitMs()));
    if (!r) return r;
    bool readOnly = false;
    // A standby server answers true to pg_is_in_recovery and takes no writes, even if the login
    // would be allowed to.
    r = Exec("SELECT current_setting('transaction_read_only') = 'on' OR pg_is_in_recovery()", {},
             [&](const DbRow& row) {
               readOnly = row.Int(0) != 0;
               return false;
             });
    if (!r) return r;
    // The program's role may lack the right to add events (a role for
    // reading only): then the archive is opened for reading.
    bool mayInsert = true;
    // to_regclass gives NULL for a missing table, where has_table_privilege would fail. A database
    // without events therefore counts as writable, so that the schema can still be created.
    r = Exec(
        "SELECT CASE WHEN to_regclass('events') IS NULL THEN true "
        "ELSE has_table_privilege('events', 'INSERT') END",
        {}, [&](const DbRow& row) {
          mayInsert = row.Int(0) != 0;
          return false;
        });
    m_writable = !readOnly && mayInsert;
    return r;
  }

 private:
  // The search goes on behind the inserted text, so a replacement is never searched again and the
  // loop ends even if it contained the placeholder.
  static void Replace(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  }

  // A connection lost between transactions (the server restarted) is made
  // again once; inside a transaction the loss is the transaction's failure.
  DbResult EnsureConnected() {
    if (PQstatus(m_conn) == CONNECTION_OK) return {};
    // Reconnects with the parameters of the first connection.
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK) return ConnectionFailure(m_conn);
    // Setup's statements come back to EnsureConnected through Exec, find the connection up and go
    // on.
    return Setup();
  }

  // Judges a result without freeing it; that stays with Exec. A null result counts as a fatal
  // error. A lost connection is checked before the SQLSTATE, since it explains the failure better
  // than the statement does.
  DbResult Outcome(PGresult* res) const {
    const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return {};
    if (PQstatus(m_conn) != CONNECTION_OK) return ConnectionFailure(m_conn);
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    DbResult r;
    r.status = StatusOfState(state ? state : "");
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    r.detail = primary ? primary : FirstLine(PQerrorMessage(m_conn));
    if (r.status == DbStatus::ReadOnly && state && std::string(state) == "42501")
      r.detail = "记录库服务器不允许这个用户这样做（" + r.detail +
                 "）；新的表或新格式请管理员用 archive init-server --apply 建立";
    // States such as 57P01, a shutdown by the administrator, can arrive while libpq still holds
    // the connection for good. They get the same words as a lost one.
    if (r.status == DbStatus::CannotOpen) r = ConnectionFailure(m_conn);
    return r;
  }

  PGconn* m_conn;
  std::string m_location;
  bool m_writable = true;
  // Set once BEGIN has succeeded, cleared by Commit and Rollback.
  bool m_inTransaction = false;
};

// The engine that runs nothing: it writes down the statements the schema's
// steps hand it, so the setup script shows exactly what the program does
// on a new archive.
class ScriptEngine : public ArchiveEngine {
 public:
  // Borrows the engine for its type names and guard statements, so it must outlive this object.
  explicit ScriptEngine(PgEngine* types) : m_types(types) {}
  std::string Name() const override { return "PostgreSQL"; }
  std::string Location() const override { return "-"; }
  bool Writable() const override { return true; }
  std::string TypeSql(std::string_view ddl) const override { return m_types->TypeSql(ddl); }
  std::vector<std::string> GuardEventsSql() const override { return m_types->GuardEventsSql(); }
  DbResult Begin(bool) override { return {}; }
  DbResult Commit() override { return {}; }
  void Rollback() override {}
  // Records the text alone: parameters are not written into it and the row callback is not called.
  DbResult Exec(std::string_view sql, const std::vector<DbValue>&, const DbRowFn&) override {
    m_script += std::string(sql) + ";\n";
    return {};
  }
  DbResult SchemaVersion(int* version) override {
    *version = m_version;
    return {};
  }
  // Remembers the version as well as writing it, so a later SchemaVersion call answers as a real
  // database would.
  DbResult SetSchemaVersion(int version) override {
    m_version = version;
    m_script += PgEngine::SchemaVersionSql(version) + ";\n";
    return {};
  }
  DbResult Check(bool, const std::vector<std::string>&) override { return {}; }
  const std::string& Script() const { return m_script; }

 private:
  PgEngine* m_types;
  std::string m_script;
  int m_version = 0;
};

// Escapes nothing, so the name must not hold a quote; names that pass ValidRoleName do not.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Can be run again: CREATE ROLE has no IF NOT EXISTS, so the block looks in pg_roles first. The
// current user is made a member of the owner role because the SET ROLE that follows requires it.
// The names also stand inside quoted literals, which is another reason they must be plain.
std::string RolesSql(const ServerRoles& roles) {
  const std::string o = roles.owner, p = roles.program;
  return "DO $$ BEGIN\n"
         "  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '" +
         o +
         "') THEN\n"
         "    CREATE ROLE " +
         Quoted(o) +
         " NOLOGIN;\n"
         "  END IF;\n"
         "  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '" +
         p +
         "') THEN\n"
         "    CREATE ROLE " +
         Quoted(p) +
         " LOGIN;\n"
         "  END IF;\n"
         "  IF NOT pg_has_role(current_user, '" +
         o +
         "', 'MEMBER') THEN\n"
         "    GRANT " +
         Quoted(o) +
         " TO CURRENT_USER;\n"
         "  END IF;\n"
         "END $$;\n"
         "GRANT CREATE, USAGE ON SCHEMA public TO " +
         Quoted(o) +
         ";\n"
         "GRANT USAGE ON SCHEMA public TO " +
         Quoted(p) + ";\n";
}

// Needs the tables, so it comes after the schema steps. Revoking first makes a second run end with
// exactly these rights, whatever was granted before. Only meta may be updated, and nothing may be
// deleted.
std::string GrantsSql(const ServerRoles& roles) {
  const std::string p = Quoted(roles.program);
  return "REVOKE ALL ON archive_schema, meta, files, recordings, events FROM PUBLIC;\n"
         "REVOKE ALL ON archive_schema, meta, files, recordings, events FROM " +
         p +
         ";\n"
         "GRANT SELECT ON archive_schema TO " +
         p +
         ";\n"
         "GRANT SELECT, INSERT, UPDATE ON meta TO " +
         p +
         ";\n"
         "GRANT SELECT, INSERT ON files, recordings TO " +
         p +
         ";\n"
         "GRANT SELECT, INSERT ON events TO " +
         p + ";\n";
}

}  // namespace

// Tells a server from a file path by text alone, without connecting. "host=db dbname=a" gives the
// key "host" and is a server; "/data/a.sqlite" gives an empty key followed by '/' and is a file.
bool IsServerLocation(const std::string& location) {
  if (location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0) return true;
  // key=value: the text starts with one of libpq's keywords and '='.
  size_t i = 0;
  while (i < location.size() && location[i] == ' ') ++i;
  size_t j = i;
  while (j < location.size() &&
         (std::islower(static_cast<unsigned char>(location[j])) || location[j] == '_'))
    ++j;
  size_t k = j;
  while (k < location.size() && location[k] == ' ') ++k;
  // Spaces before '=' are allowed, as in "host = db".
  if (k >= location.size() || location[k] != '=') return false;
  const std::string key = location.substr(i, j - i);
  for (const char* kw : kKeywords)
    if (key == kw) return true;
  return false;
}

// Lets libpq parse the text, so both forms are covered. Only what the text itself says counts: a
// password from the environment does not show up here, and an empty one is no password.
bool LocationHasPassword(const std::string& location) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
  PQfreemem(error);
  // Text that libpq cannot parse counts as having a password as soon as it mentions the word.
  if (!options) return Lower(location).find("password") != std::string::npos;
  bool has = false;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) has = true;
  PQconninfoFree(options);
  return has;
}

std::string MaskedLocation(const std::string& location) {
  std::string out = location;
  if (out.rfind("postgresql://", 0) == 0 || out.rfind("postgres://", 0) == 0) {
    const size_t start = out.find("://") + 3;
    const size_t end = out.find_first_of("/?", start);
    const size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
    if (at != std::string::npos && at > start) {
      const size_t colon = out.find(':', start);
      // A colon behind '@' belongs to the port, so "u@h:5432" stays unchanged.
      if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // password=VALUE (key/value form, or a URI's query)
  for (size_t at = Lower(out).find("password"); at != std::string::npos;
       at = Lower(out).find("password", at + 8)) {
    // 8 is the length of "password". The text is lowered again in each round because the
    // replacement moves what follows.
    size_t v = at + 8;
    while (v < out.size() && out[v] == ' ') ++v;
    if (v >= out.size() || out[v] != '=') continue;
    ++v;
    while (v < out.size() && out[v] == ' ') ++v;
    size_t e = v;
    // A quoted value may hold spaces and backslash escapes, so it runs to its closing quote:
    // "password='a b' host=h" becomes "password=*** host=h".
    if (e < out.size() && out[e] == '\'') {
      for (++e; e < out.size() && out[e] != '\''; ++e)
        if (out[e] == '\\') ++e;
      if (e < out.size()) ++e;
    } else {
      while (e < out.size() && out[e] != ' ' && out[e] != '&') ++e;
    }
    out.replace(v, e - v, "***");
  }
  return out;
}

std::unique_ptr<ArchiveEngine> OpenPgEngine(const std::string& location, DbResult* result) {
  *result = {};
  if (LocationHasPassword(location)) {
    *result = {DbStatus::CannotOpen,
               "记录库设置里不能写密码；请把密码写进 ~/.pgpass 或服务文件（pg_service.conf），"
               "设置里只留服务器、数据库和用户名"};
    return nullptr;
  }
  char* error = nullptr;
  // Parsed only to report a malformed setting in its own words before any network wait; the
  // connection call parses the text again.
  PQconninfoOption* parsed = PQconninfoParse(location.c_str(), &error);
  if (!parsed) {
    *result = {DbStatus::CannotOpen,
               std::string("记录库服务器的连接设置写得不对: ") + FirstLine(error)};
    PQfreemem(error);
    return nullptr;
  }
  PQconninfoFree(parsed);
  // The user's own setting overrides the wait; the encoding is the program's.
  const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding",
                        nullptr};
  // With expand_dbname set to 1, libpq spreads the location out at the place of dbname, and later
  // entries win. The time-out stands before it and can be overridden; the encoding stands after it
  // and cannot.
  const char* values[] = {"10", "pellix", location.c_str(), "UTF8", nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  // A failed connection is still an object that holds the message, so the message is read before
  // PQfinish frees it.
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    *result = ConnectionFailure(conn);
    PQfinish(conn);
    return nullptr;
  }
  // The engine owns conn from here, so a failing Setup closes it when engine goes out of scope.
  auto engine = std::make_unique<PgEngine>(conn, location);
  DbResult r = engine->Setup();
  if (!r) {
    *result = r;
    return nullptr;
  }
  return engine;
}

bool ValidRoleName(const std::string& name, std::string* why) {
  // 63 bytes is where PostgreSQL cuts off a name. The narrow character set lets RolesSql and
  // Quoted use the name without escaping.
  const bool ok =
      !name.empty() && name.size() <= 63 && std::islower(static_cast<unsigned char>(name[0])) &&
      name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
  if (!ok && why)
    *why = "角色名 '" + name + "' 不行：只用小写字母、数字和下划线，以字母开头，最多63个字符";
  return ok;
}

std::string ServerSetupSql(const ServerRoles& roles) {
  // No connection is needed: only TypeSql and GuardEventsSql are called on it, and PQfinish
  // accepts null.
  PgEngine types(nullptr, "");
  ScriptEngine script(&types);
  int from = 0, to = 0;
  MigrateArchive(script, &from, &to);
  // Tables are created under SET ROLE so that they belong to the owner role and not to whoever
  // runs the script. One transaction holds it all, so an error leaves nothing half made.
  return "BEGIN;\n" + RolesSql(roles) + "SET ROLE " + Quoted(roles.owner) + ";\n" +
         script.Script() + "RESET ROLE;\n" + GrantsSql(roles) + "COMMIT;\n";
}

// Takes the steps of ServerSetupSql in the same order, but each is sent by itself, and the first
// failure skips the rest.
DbResult ApplyServerSetup(const std::string& ownerLocation, const ServerRoles& roles) {
  DbResult r;
  std::unique_ptr<ArchiveEngine> db = OpenPgEngine(ownerLocation, &r);
  if (!db) return r;
  r = db->Exec(RolesSql(roles));
  if (r) r = db->Exec("SET ROLE " + Quoted(roles.owner));
  int from = 0, to = 0;
  if (r) r = MigrateArchive(*db, &from, &to);
  if (r) r = db->Exec("RESET ROLE");
  if (r) r = db->Exec("BEGIN;\n" + GrantsSql(roles) + "COMMIT;");
  // If a grant fails, the BEGIN sent with it leaves an aborted transaction open; this ends it.
  if (!r) db->Rollback();
  return r;
}
