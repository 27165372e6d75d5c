#pragma once
// One fresh record archive on each database engine the archive runs on: a
// file for SQLite, a database of its own on the test run's PostgreSQL
// server for PostgreSQL, and the engine's own shell (sqlite3, psql) to look
// at it and change it behind the program's back.
//
// The server is started by the test run (scripts/pg_test_server.sh, a
// fixture of ctest) and named in $PELLIX_TEST_PG; without it the
// PostgreSQL cases fail and say so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "records_fixture.h"
#include "sim_process.h"

enum class Engine { SQLite, PostgreSQL };

inline std::string EngineParamName(const testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// The test run's server as libpq key/value text ("" when there is none).
inline std::string TestServer() {
  const char* env = std::getenv("PELLIX_TEST_PG");
  return env ? env : "";
}

inline ProgramResult Psql(const std::string& conninfo, const std::string& sql) {
  return RunProgram(PSQL_PATH,
                    {"-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-d", conninfo, "-c", sql});
}

class ArchiveBackend {
 public:
  ArchiveBackend(Engine engine, const std::string& dir) : m_engine(engine) {
    if (engine == Engine::SQLite) {
      m_location = dir + "/archive.sqlite";
      return;
    }
    m_server = TestServer();
    if (m_server.empty()) {
      m_error =
          "PELLIX_TEST_PG is not set: the PostgreSQL cases run under ctest, whose fixture starts "
          "a private server (scripts/pg_test_server.sh; PostgreSQL from scripts/deps.sh)";
      return;
    }
    static std::atomic<int> counter{0};
    m_database = "pellix_t" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    const ProgramResult r = Psql(m_server + " dbname=postgres",
                                 "CREATE DATABASE " + m_database + " TEMPLATE template0");
    if (r.status != 0) {
      m_error = "cannot make a test database on " + m_server + ": " + r.err;
      return;
    }
    m_location = m_server + " dbname=" + m_database;
  }
  ~ArchiveBackend() {
    if (!m_database.empty() && m_error.empty())
      Psql(m_server + " dbname=postgres",
           "DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)");
  }
  ArchiveBackend(const ArchiveBackend&) = delete;
  ArchiveBackend& operator=(const ArchiveBackend&) = delete;

  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  Engine engine() const { return m_engine; }
  // What the archive setting names.
  const std::string& Location() const { return m_location; }
  // The server's connection without a database (PostgreSQL only).
  const std::string& Server() const { return m_server; }
  const std::string& Database() const { return m_database; }

  // SQL through the engine's shell, as the database's owner.
  ProgramResult Run(const std::string& sql) const {
    if (m_engine == Engine::SQLite) return RunProgram(SQLITE3_SHELL, {"-batch", m_location, sql});
    return Psql(m_location, sql);
  }
  // The first value (rows on lines) the statement gives.
  std::string Value(const std::string& sql) const {
    std::string out = Run(sql).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

 private:
  Engine m_engine;
  std::string m_location;
  std::string m_server;
  std::string m_database;
  std::string m_error;
};
