// The record archive on a PostgreSQL server: keeping a download of 200000
// records of 8 channels, listing an archive of 10000 recordings, and 8
// programs appending 1000 events each at once (beside the same on SQLite).
//
// The server is $PELLIX_BENCH_PG (libpq key/value text without a database
// name, of a role that may make databases); without it the program starts
// a private one with scripts/pg_test_server.sh (writes synced to disk, as a
// real server), and stops it at the end. Each benchmark makes a database
// of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "bench/archive_bench_common.h"
#include "archive/pg_engine.h"
#include "records/document.h"
#include "records/file_io.h"
#include "records/record_file.h"

namespace {

std::string g_server;     // key/value text without dbname
std::string g_serverDir;  // a private server of this run, or ""
std::string g_scratch;    // SQLite archives

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool StartServer() {
  if (const char* env = std::getenv("PELLIX_BENCH_PG"); env && *env) {
    g_server = env;
    return true;
  }
  char pattern[] = "/tmp/pellix-pg-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  g_serverDir = pattern;
  g_server = Run("PELLIX_PG_FSYNC=on " PG_TEST_SERVER_SCRIPT " start " + g_serverDir);
  return !g_server.empty();
}

void StopServer() {
  if (!g_serverDir.empty()) Run(PG_TEST_SERVER_SCRIPT " stop " + g_serverDir);
}

// A new, empty database on the server; its location for the archive.
std::string NewDatabase() {
  static int n = 0;
  const std::string name = "bench_" + std::to_string(getpid()) + "_" + std::to_string(++n);
  DbResult r;
  auto admin = OpenPgEngine(g_server + " dbname=postgres", &r);
  if (admin) r = admin->Exec("CREATE DATABASE " + name + " TEMPLATE template0");
  if (!r) std::fprintf(stderr, "archive_server_bench: %s\n", r.detail.c_str());
  return g_server + " dbname=" + name;
}

std::string NewSqlite() {
  static int n = 0;
  return g_scratch + "/archive" + std::to_string(++n) + ".sqlite";
}

// What `pellix-cli download` does after saving the file, with the archive
// on the server: read it back, parse, SHA-256, one transaction with the
// file, its recording and the event. Each round keeps a new file.
void BM_ServerKeepDownload200k(benchmark::State& state) {
  ArchiveResult r;
  auto archive = Archive::Open(NewDatabase(), BenchActor(), &r);
  if (!archive) {
    state.SkipWithError(r.message.c_str());
    return;
  }
  KeepDownloadRounds(state, *archive, g_scratch + "/download.Pellixx");
}
BENCHMARK(BM_ServerKeepDownload200k)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// An archive of 10000 recordings on the server (files of 50 records, 2000
// recorders): 20 through the archive, the rest copies of them with their
// own SHA-256, serial, title and times, made by one statement each.
class Server10000 : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    if (!s_location.empty()) return;
    s_location = NewDatabase();
    ArchiveResult r;
    auto archive = Archive::Open(s_location, BenchActor(), &r);
    if (archive) KeepTwentyRecordings(*archive);
    DbResult d;
    auto db = OpenPgEngine(s_location, &d);
    if (db)
      d = db->Exec(
          "INSERT INTO files SELECT lpad(to_hex(i), 64, '0'), f.size, f.bytes "
          "FROM generate_series(20, 9999) i, files f "
          "WHERE f.sha256 = (SELECT sha256 FROM recordings WHERE id = 1 + i % 20);"
          "INSERT INTO recordings (sha256, source, layout, model, serial, address, title, "
          "user_name, start_time, interval_s, channels, records, first_time, last_time, file_name, "
          "added_utc, added_local, level, host, os_user, series) "
          "SELECT lpad(to_hex(i), 64, '0'), source, layout, model, 'SN' || lpad((i % 2000)::text, "
          "8, '0'), "
          "address, 'T' || i, user_name, start_time, interval_s, channels, records, "
          "'2024-' || lpad((1 + i % 12)::text, 2, '0') || '-' || lpad((1 + i % 28)::text, 2, '0') "
          "|| ' 00:00:00', "
          "'2024-' || lpad((1 + i % 12)::text, 2, '0') || '-' || lpad((1 + i % 28)::text, 2, '0') "
          "|| ' 23:59:00', "
          "file_name, added_utc, added_local, level, host, os_user, "
          "'SN' || lpad((i % 2000)::text, 8, '0') || '|' || start_time "
          "FROM generate_series(20, 9999) i, recordings r WHERE r.id = 1 + i % 20;"
          "ANALYZE");
    if (!d) std::fprintf(stderr, "archive_server_bench: %s\n", d.detail.c_str());
  }
  static std::string s_location;
};
std::string Server10000::s_location;

// `archive list` as a run of pellix-cli does it: connect, check, list all.
BENCHMARK_DEFINE_F(Server10000, BM_ServerOpenAndList10000)(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    ArchiveResult r;
    auto archive = Archive::Open(s_location, BenchActor(), &r);
    std::vector<RecordingRow> rows;
    if (archive) archive->ListRecordings({}, &rows);
    n = rows.size();
  }
  state.counters["recordings"] = double(n);
}
BENCHMARK_REGISTER_F(Server10000, BM_ServerOpenAndList10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The list on an open connection: everything, and one recorder's.
BENCHMARK_DEFINE_F(Server10000, BM_ServerList10000)(benchmark::State& state) {
  ArchiveResult r;
  auto archive = Archive::Open(s_location, BenchActor(), &r);
  if (!archive) {
    state.SkipWithError(r.message.c_str());
    return;
  }
  ListRounds(state, *archive, state.range(0) != 0);
}
BENCHMARK_REGISTER_F(Server10000, BM_ServerList10000)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 8 programs (processes, each with its own connection) appending 1000
// events each at once to one archive; then every event is there and the
// chain verifies. Argument: 0 SQLite, 1 the server.
void BM_EightWritersThousandEvents(benchmark::State& state) {
  constexpr int kWriters = 8, kEach = 1000;
  int64_t events = 0;
  bool verified = false;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string location = state.range(0) ? NewDatabase() : NewSqlite();
    {
      ArchiveResult r;
      auto made = Archive::Open(location, BenchActor(), &r);
      if (!made) {
        state.SkipWithError(r.message.c_str());
        return;
      }
    }
    state.ResumeTiming();
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
      children[w] = fork();
      if (children[w] == 0) {
        ArchiveResult r;
        auto a = Archive::Open(location, BenchActor(), &r);
        int failed = a ? 0 : 1;
        for (int i = 0; a && i < kEach; ++i)
          if (!a->AppendEvent(event::kStop, "SN" + std::to_string(w), {{"records", i}})) ++failed;
        _exit(failed ? 1 : 0);
      }
    }
    bool ok = true;
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    state.PauseTiming();
    ArchiveResult r;
    auto a = Archive::Open(location, BenchActor(), &r);
    VerifyReport report;
    verified = ok && a && a->Verify(&report).ok();
    events = report.events;
    if (!verified) state.SkipWithError("an append failed or the chain does not verify");
    state.ResumeTiming();
  }
  state.counters["events"] = double(events);
  state.counters["verified"] = verified ? 1 : 0;
  state.counters["events_per_s"] =
      benchmark::Counter(double(kWriters * kEach), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EightWritersThousandEvents)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* d = std::getenv("PELLIX_BENCH_DIR");
  std::string pattern = std::string(d && *d ? d : "/var/tmp") + "/pellix-server-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) return 1;
  g_scratch = pattern;
  if (!StartServer()) {
    std::fprintf(stderr,
                 "archive_server_bench: no server (set PELLIX_BENCH_PG, or install PostgreSQL)\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopServer();
  std::filesystem::remove_all(g_scratch);
  return 0;
}
