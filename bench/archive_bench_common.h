#pragma once
// What the archive's benchmarks on SQLite (archive_bench) and on a server
// (archive_server_bench) share: the recordings they keep and the round of
// keeping a download, so the figures of both engines measure the same work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "archive/archive.h"
#include "records/document.h"
#include "records/file_io.h"
#include "records/record_file.h"

// A full document: `records` records of 8 channels one minute apart, with
// time texts, titled `title`.
inline CTalvoDoc BenchDocument(int records, int serial, const std::string& title) {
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

inline ArchiveActor BenchActor() { return CurrentActor(0, 0); }

// What `pellix-cli download` does after saving the file: read it back and
// keep it (parse, SHA-256, one transaction with the file, its recording and
// the event). Each round keeps a file that differs in one value, so every
// round stores a new copy. `file` is where the rounds write it.
inline void KeepDownloadRounds(benchmark::State& state, Archive& archive, const std::string& file) {
  std::string bytes =
      StoreDocument(BenchDocument(200000, 1, "bench"), RecordLayout::Pellixx);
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
    const ArchiveResult r =
        archive.AddRecording(read.view(), RecordLayout::Pellixx, source::kDownload, file,
                             event::kDownload, {{"file", file}}, &row);
    if (!r) state.SkipWithError(r.message.c_str());
  }
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

// The list on an open archive: everything, or (oneRecorder) the 5
// recordings of one recorder, found by its index.
inline void ListRounds(benchmark::State& state, Archive& archive, bool oneRecorder) {
  ArchiveFilter filter;
  if (oneRecorder) filter.serial = "SN00000007";
  size_t n = 0;
  for (auto _ : state) {
    std::vector<RecordingRow> rows;
    archive.ListRecordings(filter, &rows);
    n = rows.size();
  }
  state.counters["recordings"] = double(n);
}

// The first 20 recordings of a large archive (50 records each, serials
// SN00000000.., titles T0..), kept through the archive; the benchmarks copy
// them in the database itself to make the rest.
inline void KeepTwentyRecordings(Archive& archive) {
  CTalvoDoc doc = BenchDocument(50, 0, "");
  for (int i = 0; i < 20; ++i) {
    std::snprintf(doc.m_serialNumber, sizeof doc.m_serialNumber, "SN%08d", i);
    doc.m_title = "T" + std::to_string(i);
    RecordingRow row;
    archive.AddRecording(StoreDocument(doc, RecordLayout::Pellixx), RecordLayout::Pellixx,
                         source::kDownload, "", event::kDownload, {}, &row);
  }
}
