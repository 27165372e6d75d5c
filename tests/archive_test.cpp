// The record archive on both engines (SQLite and a PostgreSQL server, one
// table of cases): schema steps, keeping each file once, series, filters,
// the checks on open, several writers, and on the server what the
// program's role may do and a server stopped while a recording is added.
// The archive is changed behind the program's back with the engine's own
// shell, as someone tampering would.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/audit.h"
#include "archive/pg_engine.h"
#include "archive/program_archive.h"
#include "archive_backends.h"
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

ArchiveActor TestActor(const char* host = "bench") {
  ArchiveActor actor;
  actor.level = "operator";
  actor.host = host;
  actor.osUser = "tester";
  return actor;
}

// Adds `bytes` as a download and expects it kept.
RecordingRow AddKept(Archive& a, const std::string& bytes, const char* source = source::kDownload,
                     bool* added = nullptr) {
  RecordingRow row;
  const ArchiveResult r = a.AddRecording(bytes, RecordLayout::Pellixx, source, "", event::kDownload,
                                         {{"file", "x"}}, &row, added);
  EXPECT_TRUE(r.ok()) << r.message;
  return row;
}

class ArchiveTest : public testing::Test {
 protected:
  std::string Path() const { return m_dir / "archive.sqlite"; }
  std::unique_ptr<Archive> Open(ArchiveResult* result = nullptr) {
    ArchiveResult r;
    auto a = Archive::Open(Path(), TestActor(), &r);
    if (result) *result = r;
    return a;
  }
  RecordingRow Add(Archive& a, const std::string& bytes, const char* source = source::kDownload,
                   bool* added = nullptr) {
    return AddKept(a, bytes, source, added);
  }

  ScratchDir m_dir;
};

// The same cases on every engine.
class ArchiveEngines : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override { ASSERT_TRUE(m_db.ok()) << m_db.error(); }
  std::unique_ptr<Archive> Open(ArchiveResult* result = nullptr, const char* host = "bench") {
    ArchiveResult r;
    auto a = Archive::Open(m_db.Location(), TestActor(host), &r);
    if (result) *result = r;
    EXPECT_TRUE(a) << r.message;
    return a;
  }
  RecordingRow Add(Archive& a, const std::string& bytes, const char* source = source::kDownload,
                   bool* added = nullptr) {
    return AddKept(a, bytes, source, added);
  }
  std::string Value(const std::string& sql) const { return m_db.Value(sql); }
  bool Sqlite() const { return GetParam() == Engine::SQLite; }

  ScratchDir m_dir;
  ArchiveBackend m_db{GetParam(), m_dir.path()};
};

INSTANTIATE_TEST_SUITE_P(, ArchiveEngines, testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         EngineParamName);

// ---- schema --------------------------------------------------------------------

TEST_P(ArchiveEngines, NewArchiveGetsTheCurrentSchema) {
  {
    auto a = Open();
    ASSERT_TRUE(a);
  }
  if (Sqlite()) {
    EXPECT_EQ(std::to_string(ARCHIVE_SCHEMA_VERSION), Value("PRAGMA user_version"));
    EXPECT_EQ("wal", Value("PRAGMA journal_mode"));
    EXPECT_EQ("events\nfiles\nmeta\nrecordings",
              Value("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                    "LIKE 'sqlite_%' ORDER BY name"));
  } else {
    EXPECT_EQ(std::to_string(ARCHIVE_SCHEMA_VERSION), Value("SELECT version FROM archive_schema"));
    EXPECT_EQ("archive_schema\nevents\nfiles\nmeta\nrecordings",
              Value("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"));
  }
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

TEST_P(ArchiveEngines, SameBytesAreStoredOnce) {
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
  EXPECT_EQ("1", Value("SELECT count(*) FROM files"));
  EXPECT_EQ("1", Value("SELECT count(*) FROM recordings"));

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

TEST_P(ArchiveEngines, BytesThatAreNoRecordFileAreRefused) {
  auto a = Open();
  ASSERT_TRUE(a);
  RecordingRow row;
  const ArchiveResult r = a->AddRecording("not a record file", RecordLayout::Pellixx,
                                          source::kFile, "junk.Pellixx", event::kFileAdded, {},
                                          &row);
  EXPECT_EQ(ArchiveStatus::BadFile, r.status);
  EXPECT_EQ("0", Value("SELECT count(*) FROM files"));
  EXPECT_EQ("0", Value("SELECT count(*) FROM events"));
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

TEST_P(ArchiveEngines, ListFindsByRecorderTitleAndDate) {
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

// ---- guards and writers ---------------------------------------------------------------

// The database itself refuses to change or remove an event, even for its
// owner; a recording changed behind the program's back is found by verify.
TEST_P(ArchiveEngines, EventsCannotBeChangedAndVerifyFindsAChangedRecording) {
  auto a = Open();
  ASSERT_TRUE(a);
  Add(*a, RecordBytes(20));
  ASSERT_TRUE(a->AppendEvent(event::kStop, "SN00012345", {{"records", 20}}));
  EXPECT_NE(0, m_db.Run("UPDATE events SET kind = 'x' WHERE seq = 1").status);
  EXPECT_NE(0, m_db.Run("DELETE FROM events WHERE seq = 2").status);
  if (!Sqlite()) {
    EXPECT_NE(0, m_db.Run("TRUNCATE events").status);
  }
  EXPECT_EQ("2", Value("SELECT count(*) FROM events"));
  VerifyReport report;
  ArchiveResult v = a->Verify(&report);
  EXPECT_TRUE(v.ok()) << v.message;
  EXPECT_EQ(2, report.events);

  ASSERT_EQ(0, m_db.Run("UPDATE recordings SET title = '改过' WHERE id = 1").status);
  v = a->Verify(&report);
  EXPECT_EQ(ArchiveStatus::Broken, v.status);
  EXPECT_NE(std::string::npos, report.problem.find("记录 1 已被改动")) << report.problem;
}

// Several computers adding at once, each through its own connection: every
// recording once (the one all of them downloaded too), every event on one
// unbroken chain.
TEST_P(ArchiveEngines, WritersAtOnceKeepOneChainAndEachRecordingOnce) {
  constexpr int kWriters = 4, kEach = 8;
  const std::string shared = RecordBytes(50, "共同");
  { auto first = Open(); ASSERT_TRUE(first); }
  std::vector<std::thread> threads;
  std::vector<int> addedShared(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      const std::string host = "pc" + std::to_string(w);
      auto a = Open(nullptr, host.c_str());
      if (!a) return;
      for (int i = 0; i < kEach; ++i) {
        CTalvoDoc doc = SampleDoc(2, 10 + i);
        std::snprintf(doc.m_serialNumber, sizeof doc.m_serialNumber, "SN-%d", w);
        Add(*a, StoreDocument(doc, RecordLayout::Pellixx));
        if (i == kEach / 2) {
          bool added = false;
          Add(*a, shared, source::kDownload, &added);
          addedShared[size_t(w)] = added;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1, std::count(addedShared.begin(), addedShared.end(), 1));
  auto a = Open();
  ASSERT_TRUE(a);
  std::vector<RecordingRow> rows;
  ASSERT_TRUE(a->ListRecordings({}, &rows));
  EXPECT_EQ(size_t(kWriters * kEach + 1), rows.size());
  std::vector<AuditEvent> events;
  ASSERT_TRUE(a->ListEvents({}, &events));
  ASSERT_EQ(size_t(kWriters * (kEach + 1)), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(int64_t(i) + 1, events[i].seq);
    if (i > 0) EXPECT_EQ(events[i - 1].hash, events[i].prevHash) << i;
  }
  VerifyReport report;
  const ArchiveResult v = a->Verify(&report);
  EXPECT_TRUE(v.ok()) << v.message;
}

// ---- the server only ---------------------------------------------------------------

class ServerArchive : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_db.ok()) << m_db.error(); }
  ScratchDir m_dir;
  ArchiveBackend m_db{Engine::PostgreSQL, m_dir.path()};
};

// A password is never taken from the setting, and never said back.
TEST_F(ServerArchive, ASettingWithAPasswordIsRefusedAndNeverShown) {
  const std::string host = m_db.Server().substr(0, m_db.Server().find(' '));
  const std::string settings[] = {
      "postgresql://pellix:Geheim-77@/" + m_db.Database() + "?" + host,
      host + " dbname=" + m_db.Database() + " password=Geheim-77",
      host + " dbname=" + m_db.Database() + " password = 'Geheim 77'",
      "postgres:///" + m_db.Database() + "?" + host + "&password=Geheim-77",
  };
  for (const std::string& s : settings) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(IsServerLocation(s));
    EXPECT_TRUE(LocationHasPassword(s));
    EXPECT_EQ(std::string::npos, MaskedLocation(s).find("Geheim")) << MaskedLocation(s);
    ArchiveResult r;
    EXPECT_FALSE(Archive::Open(s, TestActor(), &r));
    EXPECT_EQ(ArchiveStatus::CannotOpen, r.status);
    EXPECT_NE(std::string::npos, r.message.find("~/.pgpass")) << r.message;
    EXPECT_EQ(std::string::npos, r.message.find("Geheim")) << r.message;
  }
  EXPECT_EQ("0", m_db.Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"));
  // Paths stay paths.
  for (const char* path : {"/tmp/a=b.sqlite", "archive.sqlite", "hostname.sqlite", "C:=x"})
    EXPECT_FALSE(IsServerLocation(path)) << path;
}

// A server that is not there, or a database that is not on it, is said as
// such.
TEST_F(ServerArchive, AServerThatCannotBeReachedIsSaidAsSuch) {
  struct Case {
    std::string location;
    const char* words;
  } cases[] = {
      {"host=" + m_dir.path() + " dbname=x user=pellix", "没有在运行"},
      {m_db.Server() + " dbname=no_such_archive", "没有这个数据库"},
      {"postgresql://pellix@/x?host=/no/such/folder&connect_timeout=2", "没有在运行"},
      {"host=" + m_dir.path() + " dbname='x", "连接设置写得不对"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    ArchiveResult r;
    EXPECT_FALSE(Archive::Open(c.location, TestActor(), &r));
    EXPECT_EQ(ArchiveStatus::CannotOpen, r.status);
    EXPECT_NE(std::string::npos, r.message.find(c.words)) << r.message;
  }
}

// The program's role adds recordings and events and reads them, but cannot
// change or remove an event: no grant for it, and the trigger refuses the
// owner too.
TEST_F(ServerArchive, TheProgramsRoleMayAddEventsButNeverChangeThem) {
  ServerRoles roles;
  roles.owner = m_db.Database() + "_owner";
  roles.program = m_db.Database() + "_app";
  const std::string script = ServerSetupSql(roles);
  EXPECT_NE(std::string::npos, script.find("GRANT SELECT, INSERT ON events TO \"" + roles.program))
      << script;
  EXPECT_NE(std::string::npos, script.find("CREATE TRIGGER events_no_update")) << script;
  const DbResult applied = ApplyServerSetup(m_db.Location(), roles);
  ASSERT_TRUE(applied.ok()) << applied.detail;
  // Applying again changes nothing and fails nothing.
  ASSERT_TRUE(ApplyServerSetup(m_db.Location(), roles).ok());
  EXPECT_EQ(roles.owner, m_db.Value("SELECT tableowner FROM pg_tables WHERE tablename = 'events'"));

  const std::string asProgram = m_db.Location() + " user=" + roles.program;
  ArchiveResult r;
  auto a = Archive::Open(asProgram, TestActor(), &r);
  ASSERT_TRUE(a) << r.message;
  EXPECT_TRUE(a->Writable());
  RecordingRow row;
  r = a->AddRecording(RecordBytes(30), RecordLayout::Pellixx, source::kDownload, "", event::kDownload,
                      {}, &row);
  ASSERT_TRUE(r.ok()) << r.message;
  ASSERT_TRUE(a->AppendEvent(event::kStop, row.serial, {{"records", 30}}));

  struct Attempt {
    const char* sql;
    const char* refusal;
  } attempts[] = {
      {"UPDATE events SET kind = 'x' WHERE seq = 1", "permission denied"},
      {"DELETE FROM events", "permission denied"},
      {"TRUNCATE events", "permission denied"},
      {"DROP TABLE events", "must be owner"},
      {"DELETE FROM recordings", "permission denied"},
      {"UPDATE files SET size = 0", "permission denied"},
  };
  for (const Attempt& t : attempts) {
    SCOPED_TRACE(t.sql);
    const ProgramResult p = Psql(asProgram, t.sql);
    EXPECT_NE(0, p.status);
    EXPECT_NE(std::string::npos, p.err.find(t.refusal)) << p.err;
  }
  // The owner is refused by the trigger.
  const ProgramResult owner =
      Psql(m_db.Location(), "SET ROLE " + roles.owner + "; UPDATE events SET kind = 'x'");
  EXPECT_NE(0, owner.status);
  EXPECT_NE(std::string::npos, owner.err.find("append-only")) << owner.err;
  EXPECT_EQ("2", m_db.Value("SELECT count(*) FROM events"));
  VerifyReport report;
  const ArchiveResult v = a->Verify(&report);
  EXPECT_TRUE(v.ok()) << v.message;
}

// Makes every insert of a recording wait on the server (a minute), its
// file already written in the same transaction.
constexpr const char* kHoldRecordingInserts =
    "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "PERFORM pg_sleep(60); RETURN NEW; END $$; CREATE TRIGGER slow BEFORE INSERT "
    "ON recordings FOR EACH ROW EXECUTE FUNCTION slow()";

// True once an insert is held there (within 10 s).
bool InsertHeld(const std::string& location) {
  for (int i = 0; i < 200; ++i) {
    if (Psql(location, "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'")
            .out.rfind("1", 0) == 0)
      return true;
    usleep(50000);
  }
  return false;
}

// A private server of this test's own, stopped at once (as by a power cut)
// while a recording is being added: nothing of it is left behind, the
// archive verifies, and the same program adds again once the server is back.
TEST_F(ServerArchive, AServerStoppedWhileAddingLeavesNothingHalfWritten) {
  char pattern[] = "/tmp/pellix-pg-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string dir = pattern;
  struct Server {
    std::string dir;
    ~Server() { RunProgram(PG_TEST_SERVER_SCRIPT, {"stop", dir}); }
  } server{dir};
  const ProgramResult started = RunProgram(PG_TEST_SERVER_SCRIPT, {"start", dir}, 120000);
  ASSERT_EQ(0, started.status) << started.err;
  const std::string conninfo = "host=" + dir + " user=pellix_admin";
  ASSERT_EQ(0, Psql(conninfo + " dbname=postgres", "CREATE DATABASE halted").status);
  const std::string location = conninfo + " dbname=halted";

  ArchiveResult r;
  auto a = Archive::Open(location, TestActor(), &r);
  ASSERT_TRUE(a) << r.message;
  RecordingRow row;
  ASSERT_TRUE(a->AddRecording(RecordBytes(20), RecordLayout::Pellixx, source::kDownload, "",
                              event::kDownload, {}, &row));
  // The next insert of a recording waits on the server, its file already
  // written in the same transaction.
  ASSERT_EQ(0, Psql(location, kHoldRecordingInserts).status);
  const std::string bytes = RecordBytes(40, "断电");
  ArchiveResult during;
  std::thread adding([&] {
    during = a->AddRecording(bytes, RecordLayout::Pellixx, source::kDownload, "", event::kDownload,
                             {}, &row);
  });
  EXPECT_TRUE(InsertHeld(location));
  EXPECT_EQ(0, RunProgram(PG_TEST_SERVER_SCRIPT, {"halt", dir}).status);
  adding.join();
  EXPECT_EQ(ArchiveStatus::CannotOpen, during.status) << during.message;
  EXPECT_NE(std::string::npos, during.message.find("记录库服务器")) << during.message;

  ASSERT_EQ(0, RunProgram(PG_TEST_SERVER_SCRIPT, {"resume", dir}, 120000).status);
  ASSERT_EQ(0, Psql(location, "DROP TRIGGER slow ON recordings").status);
  EXPECT_EQ("1", Psql(location, "SELECT count(*) FROM files").out.substr(0, 1));
  EXPECT_EQ("1\n", Psql(location, "SELECT count(*) FROM recordings").out);
  EXPECT_EQ("1\n", Psql(location, "SELECT count(*) FROM events").out);
  VerifyReport report;
  ArchiveResult v = a->Verify(&report);
  EXPECT_TRUE(v.ok()) << v.message;
  // The same archive object reconnects by itself.
  bool added = false;
  r = a->AddRecording(bytes, RecordLayout::Pellixx, source::kDownload, "", event::kDownload, {},
                      &row, &added);
  EXPECT_TRUE(r.ok()) << r.message;
  EXPECT_TRUE(added);
  v = a->Verify(&report);
  EXPECT_TRUE(v.ok()) << v.message;
  EXPECT_EQ(2, report.recordings);
}

// The same stop while the program keeps a download: the download is kept
// on the computer for the server, and sent once the server is back.
TEST_F(ServerArchive, ADownloadCutOffByTheServerStoppingIsPendingForSync) {
  char pattern[] = "/tmp/pellix-pg-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  struct Server {
    std::string dir;
    ~Server() {
      CloseProgramArchive();
      for (const char* v : {"PELLIX_ARCHIVE", "PELLIX_CONFIG_DIR"}) unsetenv(v);
      RunProgram(PG_TEST_SERVER_SCRIPT, {"stop", dir});
    }
  } server{pattern};
  ASSERT_EQ(0, RunProgram(PG_TEST_SERVER_SCRIPT, {"start", server.dir}, 120000).status);
  const std::string conninfo = "host=" + server.dir + " user=pellix_admin";
  ASSERT_EQ(0, Psql(conninfo + " dbname=postgres", "CREATE DATABASE cut").status);
  const std::string location = conninfo + " dbname=cut";
  setenv("PELLIX_ARCHIVE", location.c_str(), 1);
  setenv("PELLIX_CONFIG_DIR", m_dir.path().c_str(), 1);
  std::string told;
  g_archiveNoticeHook = [&](const std::string& text) { told += text + "\n"; };
  CloseProgramArchive();

  const KeptRecording first = KeepDownload(RecordBytes(20), "");
  EXPECT_TRUE(first.added);
  EXPECT_FALSE(first.pending);
  ASSERT_EQ(0, Psql(location, kHoldRecordingInserts).status);
  const std::string bytes = RecordBytes(40, "断电");
  KeptRecording kept;
  std::thread keeping([&] { kept = KeepDownload(bytes, ""); });
  EXPECT_TRUE(InsertHeld(location));
  EXPECT_EQ(0, RunProgram(PG_TEST_SERVER_SCRIPT, {"halt", server.dir}).status);
  keeping.join();
  EXPECT_TRUE(kept.kept);
  EXPECT_TRUE(kept.added);
  // Its number is the computer's archive's: no face may show it as the server's.
  EXPECT_TRUE(kept.pending);
  EXPECT_NE(std::string::npos, told.find(PendingArchiveLocation())) << told;
  // Later in the same run: kept on the computer too, without a word more.
  AuditExport(SampleDoc(2, 5), "/tmp/x.csv", "csv");
  EXPECT_EQ(1u, [&] {
    size_t n = 0;
    for (size_t at = told.find("先存入本机"); at != std::string::npos; at = told.find("先存入本机", at + 1)) ++n;
    return n;
  }());
  g_archiveNoticeHook = nullptr;

  ASSERT_EQ(0, RunProgram(PG_TEST_SERVER_SCRIPT, {"resume", server.dir}, 120000).status);
  ASSERT_EQ(0, Psql(location, "DROP TRIGGER slow ON recordings").status);
  EXPECT_EQ("1\n", Psql(location, "SELECT count(*) FROM recordings").out);
  CopyReport report;
  bool sent = false;
  const ArchiveResult r = ArchiveSync(&report, &sent);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_TRUE(sent);
  EXPECT_EQ(1, report.recordings);
  EXPECT_EQ(2, report.events);
  EXPECT_EQ("2\n", Psql(location, "SELECT count(*) FROM recordings").out);
  // The first download, the two kept for it, and the sync's own copy event.
  EXPECT_EQ("4\n", Psql(location, "SELECT count(*) FROM events").out);
  ASSERT_TRUE(ArchiveSync(&report, &sent).ok());
  EXPECT_FALSE(sent);
}

}  // namespace
