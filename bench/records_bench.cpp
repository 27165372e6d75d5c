// Record files, export and CSV import at full size: 200000 records of 8
// channels with their time texts. Each figure is compared with the bound of
// moving the same number of bytes as one block (docs/PERFORMANCE.md).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/csv_import.h"
#include "records/export.h"
#include "records/record_file.h"

namespace {

// A scratch folder next to where the files would normally go (not a RAM
// disk, when /var/tmp is one).
const std::string& Folder() {
  static std::string folder = [] {
    const char* base = getenv("PELLIX_BENCH_DIR");
    std::string pattern = std::string(base ? base : "/var/tmp") + "/pellix-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

void Fill(InstrumentInfo& info, HistoryBuffer& history) {
  info.m_channelCount = 8;
  info.m_softwareVersion = 0x8C;
  info.m_hasRecordTimes = 1;
  info.m_interval = 60;
  info.m_recordCount = MAX_RECORDS;
  info.m_capacity = MAX_RECORDS;
  info.m_startTime = "2024-01-02 03:04:05";
  info.m_title = Utf8ToCp936("性能测试");
  for (int c = 0; c < 8; ++c) {
    info.m_kind[c] = 1 + c;
    info.m_unit[c] = 1 + c;
    info.m_decimals[c] = 1 + c % 3;
  }
  history.values.resize(size_t(MAX_RECORDS) * 8);
  for (int k = 0; k < MAX_RECORDS; ++k)
    for (int c = 0; c < 8; ++c)
      history.values[size_t(k) * 8 + size_t(c)] = float((k * 7 + c * 13) % 2000) / 10 - 50;
  // Held texts, as a file with record times gives them.
  TimeTexts derived;
  DeriveRecordTimes(info.m_startTime, 0, 0, 0, 60, MAX_RECORDS, derived);
  history.times.reserve(MAX_RECORDS);
  derived.ForEach(0, MAX_RECORDS, [&](int, std::string_view t) { history.times.push_back(t); });
  history.count = MAX_RECORDS;
}

struct Fixture {
  InstrumentInfo info;
  HistoryBuffer history;
  CTalvoDoc doc;
  std::string file;   // the ".Pellixx" file
  std::string bytes;  // its content
  std::string csv;    // the administrator's CSV export
  Fixture() {
    Fill(info, history);
    doc.InitFrom(info, history, 1, 1);
    file = Folder() + "/full.Pellixx";
    bytes = StoreDocument(doc, RecordLayout::Pellixx);
    if (!WriteFileAtomically(file, bytes)) std::abort();
    csv = BuildCsv(DataListModel(&doc, 0, doc.m_count));
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

// The bound for saving: the same bytes written as one block, synced and
// renamed into place the way every save is.
void BM_WriteBound(benchmark::State& state) {
  const std::string path = Folder() + "/bound.bin";
  for (auto _ : state) {
    if (!WriteFileAtomically(path, F().bytes)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(F().bytes.size()));
}

void BM_SaveDocument(benchmark::State& state) {
  const std::string path = Folder() + "/save.Pellixx";
  for (auto _ : state) {
    F().doc.m_rangeStart = 0;
    F().doc.m_rangeEnd = MAX_RECORDS;
    F().doc.m_count = MAX_RECORDS;
    if (!SaveDocument(F().doc, path)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(F().bytes.size()));
}

// The bound for opening: the same file read as one block.
void BM_ReadBound(benchmark::State& state) {
  for (auto _ : state) {
    FileBytes bytes;
    if (!ReadWholeFile(F().file, bytes, MAX_RECORD_FILE_BYTES)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes.data.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(F().bytes.size()));
}

void BM_OpenDocument(benchmark::State& state) {
  for (auto _ : state) {
    CTalvoDoc doc;
    if (!OpenDocument(F().file, doc)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(doc.m_values.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(F().bytes.size()));
}

// Opening a file without stored times (its times are worked out when read),
// and then reading every one of them, as an export or a save does.
void BM_OpenDerivingTimes(benchmark::State& state) {
  CTalvoDoc doc = F().doc;
  doc.m_hasRecordTimes = 0;
  const std::string bytes = StoreDocument(doc, RecordLayout::Pellixx);
  for (auto _ : state) {
    CTalvoDoc back;
    if (!LoadDocument(bytes, RecordLayout::Pellixx, back)) state.SkipWithError("load failed");
    size_t chars = 0;
    back.m_times.ForEach(0, back.m_times.size(),
                         [&](int, std::string_view t) { chars += t.size(); });
    if (chars != size_t(MAX_RECORDS) * 19) state.SkipWithError("times missing");
    benchmark::DoNotOptimize(chars);
  }
}

void BM_ExportCsv(benchmark::State& state) {
  const std::string path = Folder() + "/export.csv";
  DataListModel rows(&F().doc, 0, MAX_RECORDS);
  for (auto _ : state) {
    if (!ExportDocument(rows, path, ExportFormat::Csv)) state.SkipWithError("export failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(F().csv.size()));
}

// The same export of a document whose times are derived from its start
// time: each time text is made as its row is written.
void BM_ExportCsvDerivedTimes(benchmark::State& state) {
  const std::string path = Folder() + "/export-derived.csv";
  CTalvoDoc doc = F().doc;
  doc.m_hasRecordTimes = 0;
  DeriveRecordTimes(doc.m_startTime, 0, 0, 0, doc.m_interval, MAX_RECORDS, doc.m_times);
  DataListModel rows(&doc, 0, MAX_RECORDS);
  for (auto _ : state) {
    if (!ExportDocument(rows, path, ExportFormat::Csv)) state.SkipWithError("export failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(F().csv.size()));
}

void BM_ExportText(benchmark::State& state) {
  const std::string path = Folder() + "/export.txt";
  DataListModel rows(&F().doc, 0, MAX_RECORDS);
  for (auto _ : state) {
    if (!ExportDocument(rows, path, ExportFormat::Text)) state.SkipWithError("export failed");
  }
}

// The Excel workbook of 200000 records x 8 channels; its memory is what the
// export adds to the process, measured in a child process that does the
// export once (its peak resident size above the size it started with).
void BM_ExportXlsx(benchmark::State& state) {
  const std::string path = Folder() + "/export.xlsx";
  DataListModel rows(&F().doc, 0, MAX_RECORDS);
  for (auto _ : state) {
    if (!ExportDocument(rows, path, ExportFormat::Xlsx)) state.SkipWithError("export failed");
  }
  int fds[2];
  if (::pipe(fds) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    struct rusage before, after;
    ::getrusage(RUSAGE_SELF, &before);
    const bool ok = ExportDocument(rows, path, ExportFormat::Xlsx).ok();
    ::getrusage(RUSAGE_SELF, &after);
    const long grown = ok ? after.ru_maxrss - before.ru_maxrss : -1;
    if (::write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
    _exit(0);
  }
  ::close(fds[1]);
  long grown = -1;
  if (::read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  state.counters["peak_growth_MB"] = double(grown) / 1024.0;
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

// The whole import: read the record file and the CSV, convert, write the
// copy.
void BM_CsvImport(benchmark::State& state) {
  const std::string csvPath = Folder() + "/full.csv";
  if (!WriteFileAtomically(csvPath, F().csv)) std::abort();
  InstrumentInfo info;
  HistoryBuffer history;
  for (auto _ : state) {
    CsvImportResult r = CsvToPellix({csvPath}, info, history);
    if (r.messages.size() != 1 || history.count != MAX_RECORDS)
      state.SkipWithError("import failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(F().csv.size()));
}

BENCHMARK(BM_WriteBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDerivingTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsvDerivedTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Steady state, as in a program that has opened files before: freed
  // memory is kept for the next document instead of going back to the
  // system. First-touch page faults are measured apart (PELLIX_BENCH_COLD=1).
  if (!getenv("PELLIX_BENCH_COLD")) {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  F();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
