// The record archive on SQLite: what keeping a download of 200000 records of
// 8 channels adds to the download, and listing an archive of 10000
// recordings. The archives live in $PELLIX_BENCH_DIR (default /var/tmp).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "bench/archive_bench_common.h"
#include "records/file_io.h"  // Sha256Hex
#include "records/document.h"
#include "records/file_io.h"
#include "records/record_file.h"

namespace {

std::string BenchDir() {
  const char* d = std::getenv("PELLIX_BENCH_DIR");
  std::string base = d && *d ? d : "/var/tmp";
  std::string pattern = base + "/pellix-archive-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) return base;
  return pattern;
}

// Keeping a download of 200000 records (KeepDownloadRounds).
void BM_KeepDownload200k(benchmark::State& state) {
  const std::string dir = BenchDir();
  ArchiveResult r;
  auto archive = Archive::Open(dir + "/archive.sqlite", BenchActor(), &r);
  if (!archive) {
    state.SkipWithError(r.message.c_str());
    return;
  }
  KeepDownloadRounds(state, *archive, dir + "/download.Pellixx");
  archive.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KeepDownload200k)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// An archive of 10000 recordings (files of 50 records of 8 channels, 2000
// recorders), made once. The first 20 go through the archive; the rest are
// copies of them with their own SHA-256, serial, title and times, written
// in one transaction straight into the tables (10000 transactions that each
// wait for the disk would take minutes).
class Archive10000 : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    if (!s_path.empty()) return;
    s_dir = BenchDir();
    s_path = s_dir + "/archive10000.sqlite";
    ArchiveResult r;
    {
      auto archive = Archive::Open(s_path, BenchActor(), &r);
      if (archive) KeepTwentyRecordings(*archive);
    }
    sqlite3* db = nullptr;
    sqlite3_open(s_path.c_str(), &db);
    const char* sql =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 20 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
        "INSERT INTO files SELECT printf('%064x', i), f.size, f.bytes FROM n, files f "
        "WHERE f.sha256 = (SELECT sha256 FROM recordings WHERE id = 1 + i % 20);"
        "WITH RECURSIVE n(i) AS (SELECT 20 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
        "INSERT INTO recordings (sha256, source, layout, model, serial, address, title, "
        "user_name, start_time, interval_s, channels, records, first_time, last_time, file_name, "
        "added_utc, added_local, level, host, os_user, series) "
        "SELECT printf('%064x', i), source, layout, model, printf('SN%08d', i % 2000), address, "
        "'T' || i, user_name, start_time, interval_s, channels, records, "
        "printf('2024-%02d-%02d 00:00:00', 1 + i % 12, 1 + i % 28), "
        "printf('2024-%02d-%02d 23:59:00', 1 + i % 12, 1 + i % 28), file_name, added_utc, "
        "added_local, level, host, os_user, printf('SN%08d', i % 2000) || '|' || start_time "
        "FROM n, recordings r WHERE r.id = 1 + i % 20;"
        "WITH RECURSIVE n(i) AS (SELECT 21 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO events SELECT i, time_utc, time_local, kind, level, host, os_user, serial, "
        "details, prev_hash, hash FROM n, events e WHERE e.seq = 1 + i % 20;"
        "COMMIT;";
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      std::fprintf(stderr, "archive_bench: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
  }
  static std::string s_dir;
  static std::string s_path;
};
std::string Archive10000::s_dir;
std::string Archive10000::s_path;

// `archive list` of everything: open the archive (with its check of the
// small tables) and list the 10000 recordings, as a run of pellix-cli does.
BENCHMARK_DEFINE_F(Archive10000, BM_OpenAndList10000)(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) {
    ArchiveResult r;
    auto archive = Archive::Open(s_path, BenchActor(), &r);
    std::vector<RecordingRow> rows;
    if (archive) archive->ListRecordings({}, &rows);
    n = rows.size();
  }
  state.counters["recordings"] = double(n);
}
BENCHMARK_REGISTER_F(Archive10000, BM_OpenAndList10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list on an open archive: everything, and one recorder's.
BENCHMARK_DEFINE_F(Archive10000, BM_List10000)(benchmark::State& state) {
  ArchiveResult r;
  auto archive = Archive::Open(s_path, BenchActor(), &r);
  if (!archive) {
    state.SkipWithError(r.message.c_str());
    return;
  }
  ListRounds(state, *archive, state.range(0) != 0);
}
BENCHMARK_REGISTER_F(Archive10000, BM_List10000)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!Archive10000::s_dir.empty()) std::filesystem::remove_all(Archive10000::s_dir);
  return 0;
}
