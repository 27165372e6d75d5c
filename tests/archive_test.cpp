// The record archive on SQLite: schema steps, keeping each file once,
// series, filters, the checks on open. The archive is changed behind the
// program's back with the sqlite3 shell, as someone tampering would.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/schema.h"
#include "archive/series.h"
#include "records/file_io.h"  // Sha256Hex
#include "records/record_file.h"
#include "records_fixture.h"
#include "sim_process.h"

namespace {

ProgramResult Shell(const std::string& db, const std::string& sql) {
  return RunProgram(SQLITE3_SHELL, {"-batch", db, sql});
}

std::string ShellValue(const std::string& db, const std::string& sql) {
  std::string out = Shell(db, sql).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A record file of `records` records (2 channels) whose title is `title`.
std::string RecordBytes(int records, const char* title = "冷库一号") {
  CTalvoDoc doc = SampleDoc(2, records);
  doc.m_title = Utf8ToCp936(title);
  return StoreDocument(doc, RecordLayout::Pellixx);
}

// Records [first, end) of `doc` as a document of their own.
CTalvoDoc Slice(const CTalvoDoc& doc, int first, int end) {
  CTalvoDoc out = doc;
  out.m_values.assign(doc.m_values.begin() + std::ptrdiff_t(first) * MAX_CHANNELS,
                      doc.m_values.begin() + std::ptrdiff_t(end) * MAX_CHANNELS);
  out.m_times = doc.m_times.Slice(first, end);
  out.m_count = end - first;
  out.m_rangeStart = 0;
  out.m_rangeEnd = out.m_count;
  return out;
}

class ArchiveTest : public testing::Test {
 protected:
  std::string Path() const { return m_dir / "archive.sqlite"; }
  std::unique_ptr<Archive> Open(ArchiveResult* result = nullptr) {
    ArchiveResult r;
    ArchiveActor actor;
    actor.level = "operator";
    actor.host = "bench";
    actor.osUser = "tester";
    auto a = Archive::Open(Path(), actor, &r);
    if (result) *result = r;
    return a;
  }
  RecordingRow Add(Archive& a, const std::string& bytes, const char* source = source::kDownload,
                   bool* added = nullptr) {
    RecordingRow row;
    const ArchiveResult r = a.AddRecording(bytes, RecordLayout::Pellixx, source, "", event::kDownload,
                                           {{"file", "x"}}, &row, added);
    EXPECT_TRUE(r.ok()) << r.message;
    return row;
  }

  ScratchDir m_dir;
};

// ---- schema --------------------------------------------------------------------

TEST_F(ArchiveTest, NewArchiveGetsTheCurrentSchema) {
  {
    auto a = Open();
    ASSERT_TRUE(a);
  }
  EXPECT_EQ(std::to_string(ARCHIVE_SCHEMA_VERSION), ShellValue(Path(), "PRAGMA user_version"));
  EXPECT_EQ("wal", ShellValue(Path(), "PRAGMA journal_mode"));
  EXPECT_EQ("events\nfiles\nmeta\nrecordings",
            ShellValue(Path(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                               "LIKE 'sqlite_%' ORDER BY name"));
  // Opened again by the same program: nothing to note.
  {
    auto a = Open();
    ASSERT_TRUE(a);
    std::vector<AuditEvent> events;
    ASSERT_TRUE(a->ListEvents({}, &events));
    EXPECT_TRUE(events.empty());
  }
}

// The first archive's schema, as a program of that version wrote it.
const char* const kVersion1 =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE files (sha256 TEXT PRIMARY KEY, size INTEGER NOT NULL, bytes BLOB NOT NULL);"
    "CREATE TABLE recordings (id INTEGER PRIMARY KEY AUTOINCREMENT, sha256 TEXT NOT NULL UNIQUE "
    "REFERENCES files(sha256), source TEXT NOT NULL, layout TEXT NOT NULL, model TEXT NOT NULL, "
    "serial TEXT NOT NULL, address INTEGER NOT NULL, title TEXT NOT NULL, user_name TEXT NOT "
    "NULL, start_time TEXT NOT NULL, interval_s INTEGER NOT NULL, channels TEXT NOT NULL, "
    "records INTEGER NOT NULL, first_time TEXT NOT NULL, last_time TEXT NOT NULL, file_name TEXT "
    "NOT NULL, added_utc TEXT NOT NULL, added_local TEXT NOT NULL, level TEXT NOT NULL, host TEXT "
    "NOT NULL, os_user TEXT NOT NULL);"
    "CREATE TABLE events (seq INTEGER PRIMARY KEY, time_utc TEXT NOT NULL, time_local TEXT NOT "
    "NULL, kind TEXT NOT NULL, level TEXT NOT NULL, host TEXT NOT NULL, os_user TEXT NOT NULL, "
    "serial TEXT NOT NULL, details TEXT NOT NULL, prev_hash TEXT NOT NULL, hash TEXT NOT NULL);"
    "PRAGMA user_version = 1;";

TEST_F(ArchiveTest, MigratesAVersion1Archive) {
  // A version-1 archive holding one download and its event.
  const std::string bytes = RecordBytes(30);
  const std::string sha = Sha256Hex(bytes);
  AuditEvent e;
  e.seq = 1;
  e.timeUtc = "2024-05-01T02:00:00Z";
  e.timeLocal = "2024-05-01 10:00:00 +0800";
  e.kind = event::kDownload;
  e.level = "none";
  e.host = "office";
  e.osUser = "wang";
  e.serial = "SN00012345";
  e.details = R"({"recording":1,"sha256":")" + sha +
              R"(","added":true,"source":"download","title":"冷库一号","records":30,)"
              R"("first":"2024-01-02 03:05:05","last":"2024-01-02 03:34:05"})";
  e.prevHash = CHAIN_START;
  e.hash = EventHash(e);
  const std::string sql =
      std::string(kVersion1) + "INSERT INTO meta VALUES ('program_version', '1.9.6.0');" +
      "INSERT INTO meta VALUES ('chain_head', '1 " + e.hash + "');" +
      "INSERT INTO files VALUES ('" + sha + "', " + std::to_string(bytes.size()) + ", X'" +
      Hex(bytes) + "');" +
      "INSERT INTO recordings (sha256, source, layout, model, serial, address, title, user_name, "
      "start_time, interval_s, channels, records, first_time, last_time, file_name, added_utc, "
      "added_local, level, host, os_user) VALUES ('" +
      sha +
      "', 'download', 'Pellixx', 'PX-2000', 'SN00012345', 7, '冷库一号', '张三', "
      "'2024-01-02 03:04:05', 60, '[]', 30, '2024-01-02 03:05:05', '2024-01-02 03:34:05', '', "
      "'2024-05-01T02:00:00Z', '2024-05-01 10:00:00 +0800', 'none', 'office', 'wang');" +
      "INSERT INTO events VALUES (1, '" + e.timeUtc + "', '" + e.timeLocal + "', '" + e.kind +
      "', 'none', 'office', 'wang', 'SN00012345', '" + e.details + "', '" + e.prevHash + "', '" +
      e.hash + "');";
  ASSERT_EQ(0, Shell(Path(), sql).status);

  ArchiveResult r;
  auto a = Open(&r);
  ASSERT_TRUE(a) << r.message;
  EXPECT_EQ(std::to_string(ARCHIVE_SCHEMA_VERSION), ShellValue(Path(), "PRAGMA user_version"));
  std::vector<RecordingRow> rows;
  ASSERT_TRUE(a->ListRecordings({}, &rows));
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("SN00012345|2024-01-02 03:04:05", rows[0].series);
  EXPECT_EQ(sha, rows[0].sha256);
  std::string stored;
  ASSERT_TRUE(a->GetRecording(rows[0].id, &rows[0], &stored));
  EXPECT_EQ(bytes, stored);

  // The old event stays as it was; the step and the new program are noted
  // on the same chain, which still verifies.
  std::vector<AuditEvent> events;
  ASSERT_TRUE(a->ListEvents({}, &events));
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ(e.hash, events[0].hash);
  EXPECT_EQ(event::kArchiveMigrated, events[1].kind);
  EXPECT_NE(std::string::npos, events[1].details.find(R"("from":1,"to":2)")) << events[1].details;
  EXPECT_EQ(event::kArchiveOpened, events[2].kind);
  EXPECT_NE(std::string::npos, events[2].details.find(R"("previous":"1.9.6.0")"));
  EXPECT_NE(std::string::npos, events[2].details.find(R"("relation":"newer")"));
  VerifyReport report;
  const ArchiveResult v = a->Verify(&report);
  EXPECT_TRUE(v.ok()) << v.message;
  EXPECT_EQ(1, report.files);
  EXPECT_EQ(3, report.events);

  // The event table now refuses changes.
  EXPECT_NE(0, Shell(Path(), "UPDATE events SET kind = 'x' WHERE seq = 1").status);
  EXPECT_NE(0, Shell(Path(), "DELETE FROM events WHERE seq = 1").status);
}

// An archive this program cannot use is refused and left byte for byte as
// it was: one of a newer schema, one that is no database, one with damaged
// pages.
TEST_F(ArchiveTest, NewerOrDamagedArchivesAreLeftUntouched) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    ArchiveStatus status;
    const char* words;
  } cases[] = {
      {"newer",
       [this](const std::string& path) {
         { auto a = Open(); Add(*a, RecordBytes(10)); }
         Shell(path, "PRAGMA user_version = 9");
       },
       ArchiveStatus::Newer, "较新版本"},
      {"no database",
       [](const std::string& path) { WriteFile(path, std::string(8192, 'x')); },
       ArchiveStatus::Damaged, "已损坏"},
      {"damaged pages",
       [this](const std::string& path) {
         { auto a = Open(); for (int i = 0; i < 5; ++i) Add(*a, RecordBytes(10 + i)); }
         std::string bytes = ReadFile(path);
         // Every page but the first (the schema) loses its header.
         for (size_t page = 4096; page + 100 < bytes.size(); page += 4096)
           std::memset(bytes.data() + page, 0x5A, 100);
         WriteFile(path, bytes);
       },
       ArchiveStatus::Damaged, "已损坏"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path());
    c.make(Path());
    const std::string before = ReadFile(Path());
    ArchiveResult r;
    EXPECT_FALSE(Open(&r));
    EXPECT_EQ(c.status, r.status) << r.message;
    EXPECT_NE(std::string::npos, r.message.find(c.words)) << r.message;
    EXPECT_NE(std::string::npos, r.message.find(Path())) << r.message;
    EXPECT_EQ(before, ReadFile(Path()));
  }
}

// ---- keeping -------------------------------------------------------------------

TEST_F(ArchiveTest, SameBytesAreStoredOnce) {
  auto a = Open();
  ASSERT_TRUE(a);
  const std::string bytes = RecordBytes(40);
  bool added = false;
  const RecordingRow first = Add(*a, bytes, source::kDownload, &added);
  EXPECT_TRUE(added);
  const RecordingRow second = Add(*a, bytes, source::kFile, &added);
  EXPECT_FALSE(added);
  EXPECT_EQ(first.id, second.id);
  EXPECT_EQ(source::kDownload, second.source);  // kept as it first came
  EXPECT_EQ("1", ShellValue(Path(), "SELECT count(*) FROM files"));
  EXPECT_EQ("1", ShellValue(Path(), "SELECT count(*) FROM recordings"));

  // Both arrivals are in the trail.
  std::vector<AuditEvent> events;
  ASSERT_TRUE(a->ListEvents({}, &events));
  ASSERT_EQ(2u, events.size());
  EXPECT_NE(std::string::npos, events[0].details.find(R"("added":true)"));
  EXPECT_NE(std::string::npos, events[1].details.find(R"("added":false)"));
  EXPECT_EQ(events[0].hash, events[1].prevHash);

  // What is kept describes the file.
  EXPECT_EQ(Sha256Hex(bytes), first.sha256);
  EXPECT_EQ("SN00012345", first.serial);
  EXPECT_EQ("PX-2000", first.model);
  EXPECT_EQ("冷库一号", first.title);
  EXPECT_EQ("张三", first.userName);
  EXPECT_EQ(40, first.records);
  EXPECT_EQ("2024-01-02 03:05:05", first.firstTime);
  EXPECT_EQ("2024-01-02 03:44:05", first.lastTime);
  EXPECT_EQ(60, first.interval);
  EXPECT_EQ("operator", first.level);
  EXPECT_EQ("tester", first.osUser);
  const auto channels = nlohmann::json::parse(first.channels);
  ASSERT_EQ(2u, channels.size());
  EXPECT_EQ(-20.0, channels[0]["alarm"][0].get<double>());
  EXPECT_EQ(61.0, channels[1]["alarm"][1].get<double>());
  EXPECT_TRUE(channels[1]["alarm_on"].get<bool>());
}

TEST_F(ArchiveTest, BytesThatAreNoRecordFileAreRefused) {
  auto a = Open();
  ASSERT_TRUE(a);
  RecordingRow row;
  const ArchiveResult r = a->AddRecording("not a record file", RecordLayout::Pellixx,
                                          source::kFile, "junk.Pellixx", event::kFileAdded, {},
                                          &row);
  EXPECT_EQ(ArchiveStatus::BadFile, r.status);
  EXPECT_EQ("0", ShellValue(Path(), "SELECT count(*) FROM files"));
  EXPECT_EQ("0", ShellValue(Path(), "SELECT count(*) FROM events"));
}

// ---- series --------------------------------------------------------------------

// Three downloads of one running recording (the third after the memory
// wrapped) and a download with a time twice (the clock put back): each
// record once, in time order, the fullest download's values.
TEST(ArchiveSeries, MergeKeepsEachRecordOnce) {
  const CTalvoDoc full = SampleDoc(3, 300);
  CTalvoDoc third = Slice(full, 150, 300);
  third.m_values[3 * MAX_CHANNELS] = 888.0f;    // record 153: the fuller download's value wins
  third.m_values[103 * MAX_CHANNELS] = 999.0f;  // record 253: only this download holds it
  const CTalvoDoc merged = MergeSeries({Slice(full, 0, 100), Slice(full, 0, 200), third});
  ASSERT_EQ(300, merged.m_count);
  EXPECT_EQ(1, merged.m_hasRecordTimes);
  for (int k = 0; k < 300; ++k) {
    ASSERT_EQ(full.m_times[k], merged.m_times[k]) << k;
    ASSERT_EQ(full.Value(k, 2), merged.Value(k, 2)) << k;
  }
  EXPECT_EQ(153.0f, merged.Value(153, 0));
  EXPECT_EQ(999.0f, merged.Value(253, 0));
  EXPECT_EQ(3, merged.m_channelCount);
  EXPECT_EQ(299.2f, merged.m_maximum[2]);

  CTalvoDoc twice = Slice(full, 0, 3);
  twice.m_times.clear();
  for (const char* t : {"2024-01-02 03:05:05", "2024-01-02 03:05:05", "2024-01-02 03:06:05"})
    twice.m_times.push_back(t);
  const CTalvoDoc kept = MergeSeries({twice, Slice(twice, 0, 2)});
  EXPECT_EQ(3, kept.m_count);
}

// ---- finding -------------------------------------------------------------------

TEST_F(ArchiveTest, ListFindsByRecorderTitleAndDate) {
  auto a = Open();
  ASSERT_TRUE(a);
  // Serial and title differ per recording; records from 03:05 (count 10, 20,
  // 30 minutes).
  struct Made {
    const char* serial;
    const char* title;
    int records;
  } made[] = {{"SN-A", "冷库一号", 10}, {"SN-B", "药房", 20}, {"SN-A", "冷库二号", 30}};
  for (const Made& m : made) {
    CTalvoDoc doc = SampleDoc(2, m.records);
    std::snprintf(doc.m_serialNumber, sizeof doc.m_serialNumber, "%s", m.serial);
    doc.m_title = Utf8ToCp936(m.title);
    Add(*a, StoreDocument(doc, RecordLayout::Pellixx));
  }
  struct Query {
    ArchiveFilter filter;
    std::vector<int64_t> ids;
  } queries[] = {
      {{}, {1, 2, 3}},
      {{"SN-A", "", "", ""}, {1, 3}},
      {{"", "冷库", "", ""}, {1, 3}},
      {{"SN-A", "二号", "", ""}, {3}},
      {{"", "", "2024-01-02 03:20:00", ""}, {2, 3}},  // last record after 03:20
      {{"", "", "", "2024-01-02 03:04:59"}, {}},       // before every first record
      {{"", "", "2024-01-01 00:00:00", "2024-01-02 23:59:59"}, {1, 2, 3}},
      {{"SN-C", "", "", ""}, {}},
  };
  for (const Query& q : queries) {
    std::vector<RecordingRow> rows;
    ASSERT_TRUE(a->ListRecordings(q.filter, &rows));
    std::vector<int64_t> ids;
    for (const RecordingRow& r : rows) ids.push_back(r.id);
    EXPECT_EQ(q.ids, ids) << q.filter.serial << "|" << q.filter.text << "|" << q.filter.from
                          << "|" << q.filter.to;
  }
}

TEST(ArchiveFilterTime, WholeDaysAndMinutes) {
  struct Case {
    const char* text;
    bool end;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"2024-03-05", false, "2024-03-05 00:00:00"},
      {"2024-03-05", true, "2024-03-05 23:59:59"},
      {"2024-3-5 8:30", false, "2024-03-05 08:30:00"},
      {"2024-03-05 08:30", true, "2024-03-05 08:30:59"},
      {"2024-03-05 08:30:15", true, "2024-03-05 08:30:15"},
      {"2024-13-05", false, nullptr},
      {"2024-03-05 24:00", false, nullptr},
      {"yesterday", false, nullptr},
      {"2024-03-05x", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.out != nullptr, NormalizeFilterTime(c.text, c.end, &out)) << c.text;
    if (c.out) {
      EXPECT_EQ(c.out, out) << c.text;
    }
  }
}

}  // namespace
