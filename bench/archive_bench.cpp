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

// A full document: `records` records of 8 channels one minute apart, with
// time texts, titled `title`.
CTalvoDoc Document(int records, int serial, const std::string& title) {
  CTalvoDoc doc;
  doc.m_channelCount = 8;
  doc.m_interval = 60;
  doc.m_softwareVersion = 0x8C;
  doc.m_hasRecordTimes = 1;
  doc.m_recordCount = records;
  doc.m_capacity = 200000;
  doc.m_startTime = "2024-01-01 00:00:00";
  doc.m_title = title;
  std::snprintf(doc.m_model, sizeof doc.m_model, "PX-2000");
  std::snprintf(doc.m_serialNumber, sizeof doc.m_serialNumber, "SN%08d", serial);
  for (int c = 0; c < 8; ++c) {
    doc.m_kind[c] = 1;
    doc.m_unit[c] = 1;
    doc.m_decimals[c] = 2;
  }
  doc.m_values.resize(size_t(records) * MAX_CHANNELS);
  for (size_t i = 0; i < doc.m_values.size(); ++i) doc.m_values[i] = float(i % 997) / 10.0f;
  doc.m_times.reserve(size_t(records));
  std::tm t{};
  t.tm_year = 124;
  t.tm_mday = 1;
  for (int k = 0; k < records; ++k) {
    t.tm_min += 1;
    std::tm n = t;
    timegm(&n);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &n);
    doc.m_times.push_back(buf);
  }
  doc.m_count = records;
  doc.m_rangeEnd = records;
  return doc;
}

ArchiveActor Actor() { return CurrentActor(0, 0); }

// What `pellix-cli download` does after saving the file: read it back and
// keep it (parse, SHA-256, one transaction with the file, its recording and
// the event). Each round keeps a file that differs in one value, so every
// round stores a new copy.
void BM_KeepDownload200k(benchmark::State& state) {
  const std::string dir = BenchDir();
  ArchiveResult r;
  auto archive = Archive::Open(dir + "/archive.sqlite", Actor(), &r);
  if (!archive) {
    state.SkipWithError(r.message.c_str());
    return;
  }
  std::string bytes = StoreDocument(Document(200000, 1, "bench"), RecordLayout::Pellixx);
  const std::string file = dir + "/download.Pellixx";
  size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // One byte of the last record's values: the file stays a valid one.
    bytes[bytes.size() / 2] = char(round++);
    WriteFileAtomically(file, bytes);
    state.ResumeTiming();
    FileBytes read;
    ReadWholeFile(file, read, MAX_RECORD_FILE_BYTES);
    RecordingRow row;
    r = archive->AddRecording(read.view(), RecordLayout::Pellixx, source::kDownload, file,
                              event::kDownload, {{"file", file}}, &row);
    if (!r) state.SkipWithError(r.message.c_str());
  }
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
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
      auto archive = Archive::Open(s_path, Actor(), &r);
      CTalvoDoc doc = Document(50, 0, "");
      for (int i = 0; i < 20 && archive; ++i) {
        std::snprintf(doc.m_serialNumber, sizeof doc.m_serialNumber, "SN%08d", i);
        doc.m_title = "T" + std::to_string(i);
        RecordingRow row;
        archive->AddRecording(StoreDocument(doc, RecordLayout::Pellixx), RecordLayout::Pellixx,
                              source::kDownload, "", event::kDownload, {}, &row);
      }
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
    auto archive = Archive::Open(s_path, Actor(), &r);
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
  auto archive = Archive::Open(s_path, Actor(), &r);
  ArchiveFilter filter;
  if (state.range(0)) filter.serial = "SN00000007";
  size_t n = 0;
  for (auto _ : state) {
    std::vector<RecordingRow> rows;
    archive->ListRecordings(filter, &rows);
    n = rows.size();
  }
  state.counters["recordings"] = double(n);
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
