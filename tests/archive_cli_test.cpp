// pellix-cli with the record archive, end to end against instrument-sim:
// downloads kept once and exported byte for byte, a growing recording as
// one series, every kind of event with its old and new values, archive
// verify against an archive changed with the sqlite3 shell, two programs
// adding at once, and archives that cannot be used never costing a
// download.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/credentials.h"
#include "records/file_io.h"  // Sha256Hex
#include "records/record_file.h"
#include "archive_backends.h"
#include "records_fixture.h"
#include "sim_process.h"

namespace {

using Json = nlohmann::json;

// The two passwords SetCredentials stores. A test logs in by passing one of them to pellix-cli in
// a --login= argument.
const char* const kAdmin = "Admin-Secret-1";
const char* const kOperator = "Operator-Pass1";

// Changes the SQLite file directly, without pellix-cli, so the change itself leaves no event in
// the trail. It takes a file path and so cannot be used on a PostgreSQL archive.
ProgramResult Shell(const std::string& db, const std::string& sql) {
  return RunProgram(SQLITE3_SHELL, {"-batch", db, sql});
}

// The search restarts one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". The messages counted here do not overlap themselves.
size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// The sqlite3 shell holding the archive's write lock until it is dropped.
class LockHolder {
 public:
  // Starts the shell on two pipes, sends it a write transaction and then a SELECT, and waits for
  // the answer. The shell runs statements in order, so its answer shows that BEGIN IMMEDIATE has
  // been dealt with before the constructor returns. On an early return m_locked stays false, so
  // callers must check locked().
  explicit LockHolder(const std::string& db) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      // The child must give up its copy of the write end of its own input. With that copy open the
      // shell would never see end of file when the destructor closes m_in, and waitpid would hang.
      close(in[1]);
      close(out[0]);
      execl(SQLITE3_SHELL, SQLITE3_SHELL, "-batch", db.c_str(), (char*)nullptr);
      // Reached only when execl fails. _exit ends the forked copy of the test program without
      // running its exit handlers or flushing its copied output buffers a second time.
      _exit(127);
    }
    close(in[0]);
    // With the parent's copy closed, the child holds the last write end of this pipe. If the shell
    // dies before answering, the read below then returns 0 instead of blocking for good.
    close(out[1]);
    m_in = in[1];
    const std::string sql = "BEGIN IMMEDIATE;\nSELECT 'locked';\n";
    if (write(m_in, sql.data(), sql.size()) != ssize_t(sql.size())) return;
    char buf[16] = {};
    // At most 15 of the 16 zeroed bytes are filled, so the text is terminated whatever arrives.
    // The answer must begin with the word; an error message that merely contains it does not
    // count.
    m_locked = read(out[0], buf, sizeof buf - 1) > 0 && std::string(buf).find("locked") == 0;
    close(out[0]);
  }
  // Closing comes before waiting: the shell ends on end of input, so waitpid first would wait for
  // a program that is itself waiting for more SQL.
  ~LockHolder() {
    if (m_in >= 0) close(m_in);  // the shell ends, its transaction rolled back
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  bool locked() const { return m_locked; }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  bool m_locked = false;
};

// Gives each test a scratch directory with its own credentials file and archive. Both are named
// through environment variables, which the pellix-cli processes started by the test inherit, so
// tests need not pass the archive on the command line.
class ArchiveCli : public testing::Test {
 protected:
  void SetUp() override {
    setenv("PELLIX_CREDENTIALS", (m_dir / "credentials").c_str(), 1);
    setenv("PELLIX_ARCHIVE", Archive().c_str(), 1);
  }
  // The environment belongs to the whole test process, so a variable left set would reach the next
  // test. PELLIX_ARCHIVE_WAIT is cleared here although SetUp does not set it, because one test
  // sets it for itself.
  void TearDown() override {
    unsetenv("PELLIX_CREDENTIALS");
    unsetenv("PELLIX_ARCHIVE");
    unsetenv("PELLIX_ARCHIVE_WAIT");
  }
  std::string Archive() const { return m_dir / "archive.sqlite"; }
  // Stores both passwords through the library, in the test's own process. A failed ASSERT leaves
  // only this helper: the failure is recorded, but the calling test goes on.
  void SetCredentials() {
    std::string error;
    ASSERT_TRUE(SetCredential(CredentialRole::Admin, kAdmin, &error)) << error;
    ASSERT_TRUE(SetCredential(CredentialRole::Operator, kOperator, &error)) << error;
  }
  ProgramResult Cli(std::vector<std::string> args) {
    // Goes ahead of the caller's arguments, so {"--port", "4", "stop"} runs as --wait 60 --port 4
    // stop, with the options still before the command.
    args.insert(args.begin(), {"--wait", "60"});
    return RunProgram(PELLIX_CLI_PATH, args);
  }
  // For commands that must succeed and print JSON. Parsing is told not to throw, so bad output
  // comes back as a discarded value and fails the check here with the raw text shown.
  Json CliJson(const std::vector<std::string>& args) {
    const ProgramResult r = Cli(args);
    EXPECT_EQ(0, r.status) << r.err;
    Json j = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.out;
    return j;
  }
  // A record file of `records` records titled `title`.
  std::string RecordFile(const std::string& name, int records, const char* title = "冷库一号") {
    // Two files made with the same record count and title count as the same file to the archive,
    // so tests that need distinct recordings vary one of the two.
    InstrumentInfo info;
    HistoryBuffer history;
    FillInstrument(info, 2);
    // The tests write titles in UTF-8, while the instrument's title field takes code page 936
    // bytes.
    info.m_title = Utf8ToCp936(title);
    FillHistory(history, records);
    const std::string path = m_dir / name;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns a string.
    EXPECT_TRUE(WriteRecordFile(path, RecordLayout::Pellixx, info, history).ok());
    return path;
  }

  // Removed from use only after the members of derived fixtures are gone, since base class members
  // are destroyed last.
  ScratchDir m_dir;
};

// ---- keeping downloads -----------------------------------------------------------

TEST_F(ArchiveCli, ADownloadIsKeptOnceAndExportsByteForByte) {
  // Declared before the simulator and therefore destroyed after it, so the port directory outlives
  // the process that uses it.
  TempPortDir ports;
  SimProcess sim({"--port", "4", "--records", "200", "--channels", "3", "--serial", "SN-77",
                  "--title", "药房"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = Cli({"--port", "4", "download", "-o", m_dir / "a"});
  ASSERT_EQ(0, r.status) << r.err;
  const std::string downloaded = ReadFile(m_dir / "a.Pellixx");
  // The hash is computed here from the saved file's own bytes, so the message, the list and the
  // file are all held to the same value.
  EXPECT_NE(std::string::npos, r.out.find("已存入记录库: 1  SHA-256 " + Sha256Hex(downloaded)))
      << r.out;

  Json list = CliJson({"archive", "list", "--json"});
  ASSERT_EQ(1u, list.size());
  const Json& kept = list[0];
  EXPECT_EQ(1, kept["id"]);
  EXPECT_EQ("SN-77", kept["serial"]);
  EXPECT_EQ("药房", kept["title"]);
  EXPECT_EQ(200, kept["records"]);
  EXPECT_EQ("2024-03-05 14:08:09", kept["first"]);
  // 200 records one minute apart span 199 minutes, or 3 h 19 min: 14:08:09 becomes 17:27:09.
  EXPECT_EQ("2024-03-05 17:27:09", kept["last"]);
  EXPECT_EQ(Sha256Hex(downloaded), kept["sha256"]);
  EXPECT_EQ("download", kept["source"]);
  EXPECT_EQ("none", kept["level"]);

  // The same recording again: no second copy, one more event.
  r = Cli({"--port", "4", "download", "-o", m_dir / "b"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("记录库里已有同样的文件: 1")) << r.out;
  EXPECT_EQ(1u, CliJson({"archive", "list", "--json"}).size());
  // Opting out leaves no trace in the archive at all: three downloads have run by now, yet the
  // audit below must hold two download events.
  r = Cli({"--port", "4", "download", "--no-archive", "-o", m_dir / "c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("记录库")) << r.out;
  Json events = CliJson({"audit", "--kind", "download", "--json"});
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(true, events[0]["details"]["added"]);
  EXPECT_EQ(false, events[1]["details"]["added"]);
  // The event names the file this download saved, b, even though the archive kept no second copy
  // of it.
  EXPECT_EQ(m_dir / "b.Pellixx", events[1]["details"]["file"]);

  r = Cli({"archive", "export", "1", "-o", m_dir / "copy"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(downloaded, ReadFile(m_dir / "copy.Pellixx"));
  // The two failures have different exit codes: 2 for an output name whose ending does not fit the
  // stored file, 1 for an id the archive does not hold.
  EXPECT_EQ(2, Cli({"archive", "export", "1", "-o", m_dir / "copy.Pellix"}).status);
  EXPECT_EQ(1, Cli({"archive", "export", "7", "-o", m_dir / "none"}).status);

  // show is given the path of the saved file, not an archive id, and must still report the
  // archive's id and source for it.
  Json shown = CliJson({"show", m_dir / "a.Pellixx", "--json"});
  EXPECT_EQ("download", shown["source"]);
  EXPECT_EQ(1, shown["archive"]);
  EXPECT_EQ(Sha256Hex(downloaded), shown["sha256"]);
  r = Cli({"archive", "show", "1"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("SHA-256: " + Sha256Hex(downloaded))) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("通道3")) << r.out;
}

// A recording downloaded three times while it ran: three recordings of one
// series, which exports as one file holding every record once.
TEST_F(ArchiveCli, AGrowingRecordingExportsAsOneSeries) {
  // Each round starts a new simulator with the same serial number and more records, which stands
  // for one recorder read again later. The simulator and its ports end with the round, so port 4
  // is free for the next.
  for (const char* records : {"100", "250", "400"}) {
    TempPortDir ports;
    SimProcess sim({"--port", "4", "--records", records, "--serial", "SN-GROW"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    ProgramResult r = Cli({"--port", "4", "download", "-o", m_dir / (std::string("d") + records)});
    ASSERT_EQ(0, r.status) << r.err;
  }
  Json list = CliJson({"archive", "list", "--serial", "SN-GROW", "--json"});
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ(list[0]["series"], list[2]["series"]);

  // Names the middle download, and --series must still bring the whole run: 400 records, not the
  // 750 that 100 + 250 + 400 would give if overlapping records were repeated.
  ProgramResult r = Cli({"archive", "export", "2", "--series", "-o", m_dir / "whole"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("400 条记录")) << r.out;
  CTalvoDoc whole, last;
  ASSERT_TRUE(OpenDocument(m_dir / "whole.Pellixx", whole).ok());
  ASSERT_TRUE(OpenDocument(m_dir / "d400.Pellixx", last).ok());
  ASSERT_EQ(400, whole.m_count);
  for (int k = 0; k < 400; ++k) {
    ASSERT_EQ(last.m_times[k], whole.m_times[k]) << k;
    if (k > 0) {
      // Strictly less, so a record doubled where two downloads were joined fails here as well as
      // one out of order.
      ASSERT_LT(whole.m_times[k - 1], whole.m_times[k]) << k;
    }
    ASSERT_EQ(last.Value(k, 0), whole.Value(k, 0)) << k;
    ASSERT_EQ(last.Value(k, 1), whole.Value(k, 1)) << k;
  }
}

// ---- the audit trail ---------------------------------------------------------------

// Every command that changes a recorder or brings in records leaves its
// event, with what was there before and what is there now.
TEST_F(ArchiveCli, EveryKindOfEventWithOldAndNewValues) {
  SetCredentials();
  const std::string login = std::string("--login=") + kAdmin;
  {
    // The block ends the simulator before the commands that work on files alone, so those run
    // without a recorder.
    TempPortDir ports;
    SimProcess sim({"--port", "4", "--records", "50", "--serial", "SN-9", "--title", "旧标题",
                    "--user-name", "甲", "--limits", "-10:40,20:80", "--phones",
                    "13800000001,13800000002"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Builds the command line from the back: the port goes before the command, the login before
    // the port, and Cli then puts --wait before both. The arguments are taken by value because
    // they are changed here.
    auto run = [&](std::vector<std::string> args, bool admin = false) {
      args.insert(args.begin(), {"--port", "4"});
      if (admin) args.insert(args.begin(), login);
      const ProgramResult r = Cli(args);
      EXPECT_EQ(0, r.status) << args.back() << ": " << r.err;
    };
    // The order of these commands fixes the values checked below. The stop must still find 50
    // records and a running recorder, the restart then clears those 50, and set-params must be the
    // first to replace the title.
    run({"download", "-o", m_dir / "dl"});
    run({"stop"});
    run({"restart", "--yes"});
    run({"set-params", "--yes", "--title", "新标题", "--user-name", "乙"}, true);
    run({"set-alarm", "1:-5.5:30:off"}, true);
    run({"phones", "13900000009"});
  }
  // The wrong password is tried with a command that needs no recorder, so the failure comes from
  // the login alone and leaves the login_failed event.
  EXPECT_EQ(1, Cli({"--login=Wrong-Secret-1", "ports"}).status);
  const std::string file = RecordFile("f.Pellixx", 20);
  ASSERT_EQ(0, Cli({"archive", "add", file}).status);
  ASSERT_EQ(0, Cli({"export", file, "-o", m_dir / "f.csv"}).status);
  // A CSV exported from f, converted back.
  ASSERT_EQ(0, Cli({login, "csv-import", m_dir / "f.csv"}).status);

  Json events = CliJson({"audit", "--json"});
  std::map<std::string, Json> first;  // kind -> first event of that kind
  for (const Json& e : events) {
    // emplace leaves an existing key alone, so a kind that occurs more than once keeps its
    // earliest event. time_set occurs twice, and the check that it came via restart relies on
    // getting the first.
    first.emplace(e["kind"].get<std::string>(), e);
    EXPECT_FALSE(e["time"].get<std::string>().empty());
    EXPECT_FALSE(e["host"].get<std::string>().empty());
    EXPECT_FALSE(e["os_user"].get<std::string>().empty());
    EXPECT_EQ(64u, e["hash"].get<std::string>().size());
  }
  for (const char* kind : {"download", "stop", "restart", "time_set", "parameters_written",
                           "alarm_limits_written", "phones_written", "login", "login_failed",
                           "file_added", "file_exported", "csv_converted"})
    EXPECT_TRUE(first.count(kind)) << kind;

  const Json& stop = first["stop"];
  EXPECT_EQ("SN-9", stop["serial"]);
  EXPECT_EQ("none", stop["level"]);
  EXPECT_EQ("done", stop["details"]["result"]);
  // Stopping keeps the records: the same 50 are there for the restart event to report as
  // records_before.
  EXPECT_EQ(50, stop["details"]["records"]);
  EXPECT_EQ(1, stop["details"]["work_state"]["old"]);
  EXPECT_EQ(0, stop["details"]["work_state"]["new"]);

  const Json& restart = first["restart"];
  EXPECT_EQ("done", restart["details"]["result"]);
  EXPECT_EQ(50, restart["details"]["records_before"]);
  EXPECT_EQ(0, restart["details"]["records_after"]);
  const Json& clock = first["time_set"]["details"];
  EXPECT_EQ("restart", clock["via"]);
  // One 60 second interval before 14:08:09, the time of the first record a simulator gives in the
  // download test above.
  EXPECT_EQ("2024-03-05 14:07:09", clock["start_time"]["old"]);
  // The clock value depends on when the test runs, so only its length is checked: a date and time
  // written like the start time above has 19 characters.
  EXPECT_EQ(19u, clock["clock"].get<std::string>().size());

  const Json& params = first["parameters_written"];
  EXPECT_EQ("admin", params["level"]);
  EXPECT_EQ("done", params["details"]["result"]);
  const Json& fields = params["details"]["fields"];
  EXPECT_EQ("旧标题", fields["title"]["old"]);
  EXPECT_EQ("新标题", fields["title"]["new"]);
  EXPECT_EQ("新标题", fields["title"]["read_back"]);
  EXPECT_EQ("甲", fields["user_name"]["old"]);
  EXPECT_EQ("乙", fields["user_name"]["new"]);
  // set-params was not given an interval, yet the event lists it with equal old and new values:
  // the event covers the whole parameter set, not just the fields that changed.
  EXPECT_EQ(60, fields["interval"]["old"]);
  EXPECT_EQ(60, fields["interval"]["new"]);
  for (const char* f : {"start_mode", "timed_start", "stop_mode", "timed_stop"})
    EXPECT_TRUE(fields.contains(f)) << f;

  const Json& alarm = first["alarm_limits_written"]["details"];
  EXPECT_EQ("done", alarm["result"]);
  // The command named channel 1 only, but the event lists both channels. The last check of this
  // group reads channel 2's old lower limit, 20.0, from it.
  ASSERT_EQ(2u, alarm["channels"].size());
  const Json& ch1 = alarm["channels"][0];
  // Limits are kept as text with one decimal, so -10 from the simulator's options appears as
  // "-10.0" and 30 from the command as "30.0".
  EXPECT_EQ("-10.0", ch1["old"]["low"]);
  EXPECT_EQ(true, ch1["old"]["on"]);
  EXPECT_EQ("-5.5", ch1["new"]["low"]);
  EXPECT_EQ(false, ch1["new"]["on"]);
  EXPECT_EQ("-5.5", ch1["read_back"]["low"]);
  EXPECT_EQ("30.0", ch1["read_back"]["high"]);
  EXPECT_EQ(true, ch1["accepted"]);
  EXPECT_EQ("20.0", alarm["channels"][1]["old"]["low"]);

  const Json& phones = first["phones_written"]["details"];
  EXPECT_EQ("done", phones["result"]);
  // The phone list is replaced as a whole: two old numbers, then the one new number alone and not
  // added to them.
  EXPECT_EQ(Json::array({"13800000001", "13800000002"}), phones["old"]);
  EXPECT_EQ(Json::array({"13900000009"}), phones["new"]);

  EXPECT_EQ("admin", first["login"]["details"]["level"]);
  EXPECT_EQ("admin", first["login"]["level"]);
  EXPECT_EQ("none", first["login_failed"]["level"]);
  // Searches the entire event as text, so the rejected password must not turn up in any field,
  // whichever one it might be put in.
  EXPECT_EQ(std::string::npos, first["login_failed"].dump().find("Wrong-Secret"));

  EXPECT_EQ("file", first["file_added"]["details"]["source"]);
  EXPECT_EQ(m_dir / "f.csv", first["file_exported"]["details"]["file"]);
  EXPECT_EQ(Sha256Hex(ReadFile(m_dir / "f.csv")), first["file_exported"]["details"]["sha256"]);
  // f.Pellixx already stands in that folder, and the conversion goes to a separate name beside it.
  EXPECT_EQ(m_dir / "f-副本.Pellixx", first["csv_converted"]["details"]["file"]);
  EXPECT_EQ("csv", first["csv_converted"]["details"]["source"]);

  // The CSV conversion is marked wherever it is shown.
  Json shown = CliJson({"show", m_dir / "f-副本.Pellixx", "--json"});
  EXPECT_EQ("csv", shown["source"]);
  const ProgramResult text = Cli({"show", m_dir / "f-副本.Pellixx"});
  // Position 0 means the mark is the first line of the text, ahead of everything else shown.
  EXPECT_EQ(0u, text.out.find("由CSV转换\n")) << text.out;
  Json list = CliJson({"archive", "list", "--json"});
  // The download, the added file and the converted CSV. The CSV export brought in no recording.
  ASSERT_EQ(3u, list.size());
  std::map<std::string, std::string> sources;  // file -> source
  for (const Json& kept : list) sources[kept["file"]] = kept["source"];
  EXPECT_EQ("csv", sources[m_dir / "f-副本.Pellixx"]);
  EXPECT_EQ("file", sources[m_dir / "f.Pellixx"]);

  // Filters.
  EXPECT_EQ(2u, CliJson({"audit", "--serial", "SN-9", "--kind", "time_set", "--json"}).size());
  // Counts the serial number's events in the unfiltered list, so that the filter is held to the
  // data itself and not to a fixed number that changes with each new event kind.
  const size_t ofSn9 = size_t(std::count_if(events.begin(), events.end(), [](const Json& e) {
    return e["serial"] == "SN-9";
  }));
  EXPECT_EQ(ofSn9, CliJson({"audit", "--serial", "SN-9", "--json"}).size());
  // Eight at least: download, stop, restart, two of time_set, and one each for parameters, alarm
  // limits and phones.
  EXPECT_LE(8u, ofSn9);
  EXPECT_EQ(0u, CliJson({"audit", "--to", "2000-01-01", "--json"}).size());
  EXPECT_EQ(events.size(), CliJson({"audit", "--from", "2000-01-01", "--json"}).size());
  // A date that cannot be read is a usage error with status 2, not a filter that matches nothing.
  EXPECT_EQ(2, Cli({"audit", "--from", "gestern"}).status);

  // A program of another version opening the archive is noted.
  ASSERT_EQ(0, Shell(Archive(), "UPDATE meta SET value = '0.9' WHERE key = 'program_version'").status);
  Json opened = CliJson({"audit", "--kind", "archive_opened", "--json"});
  // The audit command is itself the program that opens the archive after the edit, so it must
  // write this event before it lists the trail.
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ("0.9", opened[0]["details"]["previous"]);
  // The relation describes the program now opening the archive, compared with the previous one,
  // which the edit set to 0.9.
  EXPECT_EQ("newer", opened[0]["details"]["relation"]);
  // The direct edit of meta is not reported as a change, unlike edits to files, events and
  // recordings in the test below.
  EXPECT_EQ(0, Cli({"archive", "verify"}).status);
}

// ---- verify --------------------------------------------------------------------------

TEST_F(ArchiveCli, VerifyNamesTheFirstChangedOrMissingItem) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i)
    files.push_back(RecordFile("r" + std::to_string(i) + ".Pellixx", 20 + i));
  ASSERT_EQ(0, Cli({"archive", "add", files[0], files[1], files[2]}).status);
  ProgramResult r = Cli({"archive", "verify"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("3 个记录文件, 3 条记录, 3 个事件")) << r.out;
  // The whole archive as bytes, taken once it has verified. Every case starts from this copy, so
  // one case's damage cannot hide or cause another's.
  const std::string base = ReadFile(Archive());
  const std::string sha2 = Sha256Hex(ReadFile(files[1]));

  // Each case makes one change and gives the words verify must use. Sequence 2 is the adding of
  // the second file, which has 20 + 1 = 21 records, so the replacement of 21 does hit that event.
  // The triggers that guard events are dropped first, as they would refuse the change. Deleting
  // the last event is a case of its own because no later event follows it to show the gap.
  struct Case {
    const char* what;
    std::string sql;
    std::string named;
  } cases[] = {
      {"changed file",
       "UPDATE files SET bytes = randomblob(length(bytes)) WHERE sha256 = '" + sha2 + "'",
       "记录文件 " + sha2 + " 已被改动"},
      {"changed event",
       "DROP TRIGGER events_no_update; UPDATE events SET details = replace(details, "
       "'\"records\":21', '\"records\":22') WHERE seq = 2",
       "事件 2 已被改动"},
      {"event rehashed",
       "DROP TRIGGER events_no_update; UPDATE events SET hash = prev_hash WHERE seq = 2",
       "事件 2 已被改动"},
      {"deleted event", "DROP TRIGGER events_no_delete; DELETE FROM events WHERE seq = 2",
       "事件 2 已被删除"},
      {"deleted last event", "DROP TRIGGER events_no_delete; DELETE FROM events WHERE seq = 3",
       "最后的事件 3 已被删除"},
      {"changed recording", "UPDATE recordings SET title = '别的' WHERE id = 1",
       "记录 1 已被改动"},
      {"deleted recording", "DELETE FROM recordings WHERE id = 3", "记录 3 已被删除"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Archive(), base);
    const ProgramResult shell = Shell(Archive(), c.sql);
    // If the SQL failed, the archive would be unchanged and the case would test nothing, so this
    // stops with the shell's own message.
    ASSERT_EQ(0, shell.status) << shell.err;
    r = Cli({"archive", "verify"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("记录库已被改动: " + c.named)) << r.err;
  }
  // Without its guard the trail could be changed in place; with it, not.
  WriteFile(Archive(), base);
  // The restored copy has its triggers again, so the same kinds of statement that worked above
  // after DROP TRIGGER must now be refused.
  EXPECT_NE(0, Shell(Archive(), "DELETE FROM events WHERE seq = 1").status);
  EXPECT_NE(0, Shell(Archive(), "UPDATE events SET serial = 'x'").status);
}

// ---- two programs ------------------------------------------------------------------

TEST_F(ArchiveCli, TwoProgramsAddingAtOnceLoseNothing) {
  constexpr int kEach = 20;
  std::vector<std::string> a = {"archive", "add"}, b = {"archive", "add"};
  for (int i = 0; i < kEach; ++i) {
    a.push_back(RecordFile("a" + std::to_string(i) + ".Pellixx", 10 + i, "甲库"));
    // a3 and b3 both hold 13 records, and the title is what makes them differ. With equal titles
    // the second would count as already kept, and the list would fall short of 40.
    b.push_back(RecordFile("b" + std::to_string(i) + ".Pellixx", 10 + i, "乙库"));
  }
  ProgramResult ra, rb;
  // Each thread writes only its own result, and both are read after the joins, so no lock is
  // needed. The checks also wait until then.
  std::thread ta([&] { ra = RunProgram(PELLIX_CLI_PATH, a); });
  std::thread tb([&] { rb = RunProgram(PELLIX_CLI_PATH, b); });
  ta.join();
  tb.join();
  EXPECT_EQ(0, ra.status) << ra.err;
  EXPECT_EQ(0, rb.status) << rb.err;
  EXPECT_EQ(size_t(2 * kEach), CliJson({"archive", "list", "--json"}).size());
  Json events = CliJson({"audit", "--json"});
  ASSERT_EQ(size_t(2 * kEach), events.size());
  // Numbers 1 to 40 in order, with none missing or doubled, show that the two programs took turns
  // at the end of one chain.
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(int(i) + 1, events[i]["seq"]);
  const ProgramResult v = Cli({"archive", "verify"});
  EXPECT_EQ(0, v.status) << v.err;
}

// ---- failures ------------------------------------------------------------------------

// An archive that cannot be written never costs the download: the file is
// saved, the user is told once, and a damaged or newer archive is left as
// it was.
TEST_F(ArchiveCli, ArchiveProblemsNeverStopADownload) {
  TempPortDir ports;
  SimProcess sim({"--port", "4", "--records", "30"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  setenv("PELLIX_ARCHIVE_WAIT", "300", 1);
  // A healthy archive made before the cases run. The "newer" case copies it and the "locked" case
  // locks it, so the cases between must leave it alone.
  const std::string kept = m_dir / "kept.sqlite";
  setenv("PELLIX_ARCHIVE", kept.c_str(), 1);
  ASSERT_EQ(0, Cli({"archive", "add", RecordFile("k.Pellixx", 5)}).status);

  struct Case {
    const char* what;
    // Called when the case's turn comes, not when the table is built, so that each case prepares
    // its files just before its download.
    std::function<std::string()> make;  // the archive's path
    const char* words;
    // Set for the damaged and the newer archive, whose bytes must be the same afterwards. The
    // first two cases have no archive file to compare, and the locked one is not compared.
    bool unchanged;
  } cases[] = {
      {"below a plain file",
       [&] {
         WriteFile(m_dir / "plain", "x");
         return m_dir / "plain/archive.sqlite";
       },
       "打不开", false},
      {"a folder",
       [&] {
         std::filesystem::create_directory(m_dir / "folder");
         return m_dir / "folder";
       },
       "打不开", false},
      {"no database",
       [&] {
         WriteFile(m_dir / "junk.sqlite", std::string(8192, 'x'));
         return m_dir / "junk.sqlite";
       },
       "已损坏", true},
      {"newer",
       [&] {
         const std::string path = m_dir / "newer.sqlite";
         WriteFile(path, ReadFile(kept));
         // A higher user_version is all that makes this copy newer; the rest is the healthy
         // archive.
         Shell(path, "PRAGMA user_version = 9");
         return path;
       },
       "较新版本", true},
      {"locked", [&] { return kept; }, "正被其他程序占用", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.make();
    setenv("PELLIX_ARCHIVE", path.c_str(), 1);
    // Read after make has run, so the raised user_version is part of what must stay unchanged. A
    // folder or a path that does not exist has no bytes to read and gives an empty text.
    const std::string before =
        std::filesystem::is_regular_file(path) ? ReadFile(path) : std::string();
    std::unique_ptr<LockHolder> lock;
    // c.what is a plain character pointer, so it is turned into a string to compare the words and
    // not the addresses.
    if (std::string(c.what) == "locked") {
      lock = std::make_unique<LockHolder>(path);
      ASSERT_TRUE(lock->locked());
    }
    // A new name for each case, dl1 to dl5, so a file saved by an earlier case cannot pass for
    // this one's.
    const std::string out = m_dir / ("dl" + std::to_string(++n));
    const ProgramResult r = Cli({"--port", "4", "download", "-o", out});
    // Lets the shell go as soon as the download is over, before any check. If the ASSERT above
    // returns early, the pointer's destructor does the same.
    lock.reset();
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("已保存")) << r.out;
    CTalvoDoc doc;
    EXPECT_TRUE(OpenDocument(out + ".Pellixx", doc).ok());
    EXPECT_EQ(30, doc.m_count);
    // Exactly one line about the archive: none would hide the problem, and two would report the
    // same failure twice.
    EXPECT_EQ(1u, Count(r.err, "pellix-cli: 记录库")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.words)) << r.err;
    if (c.unchanged) {
      EXPECT_EQ(before, ReadFile(path));
    }
  }
}

// ---- both engines --------------------------------------------------------------------

// pellix-cli on an archive of each engine, named by $PELLIX_ARCHIVE.
class ArchiveCliEngines : public ArchiveCli, public testing::WithParamInterface<Engine> {
 protected:
  // The base SetUp has to run first, because it points PELLIX_ARCHIVE at the scratch SQLite file
  // and the line at the end replaces that with the engine's own location. The base TearDown clears
  // it for both.
  void SetUp() override {
    ArchiveCli::SetUp();
    ASSERT_TRUE(m_db.ok()) << m_db.error();
    setenv("PELLIX_ARCHIVE", m_db.Location().c_str(), 1);
  }
  // Built after the base class's m_dir, which it needs, and destroyed before it, so the PostgreSQL
  // database is dropped while the scratch directory still exists.
  ArchiveBackend m_db{GetParam(), m_dir.path()};
};

INSTANTIATE_TEST_SUITE_P(, ArchiveCliEngines, testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         EngineParamName);

// Six programs (six computers of a site) adding at once, every one also the
// recording all of them downloaded: each recording once, one unbroken chain.
TEST_P(ArchiveCliEngines, SixProgramsAddingAtOnceKeepOneChain) {
  constexpr int kPrograms = 6, kEach = 5;
  // The programs' own files hold 10 to 39 records (10 + 5 * 5 + 4 at most), so none of them can be
  // the same as this one with 77.
  const std::string shared = RecordFile("shared.Pellixx", 77, "共同");
  std::vector<std::vector<std::string>> args(kPrograms);
  for (int p = 0; p < kPrograms; ++p) {
    args[size_t(p)] = {"archive", "add"};
    for (int i = 0; i < kEach; ++i) {
      args[size_t(p)].push_back(RecordFile("p" + std::to_string(p) + "_" + std::to_string(i) +
                                               ".Pellixx",
                                           10 + p * kEach + i, "多台"));
      // The shared file comes after the third of the program's own five, so the programs meet over
      // it while all of them are in the middle of adding.
      if (i == 2) args[size_t(p)].push_back(shared);
    }
  }
  // Sized before the threads start, so each writes to its own element and the vector never moves
  // while they run.
  std::vector<ProgramResult> results(kPrograms);
  std::vector<std::thread> threads;
  for (int p = 0; p < kPrograms; ++p)
    threads.emplace_back([&, p] { results[size_t(p)] = RunProgram(PELLIX_CLI_PATH, args[size_t(p)]); });
  for (std::thread& t : threads) t.join();
  size_t sharedAdded = 0;
  for (const ProgramResult& r : results) {
    // Five of the six find the shared recording already there, and that must not make their
    // command fail.
    EXPECT_EQ(0, r.status) << r.err;
    sharedAdded += Count(r.out, "已存入记录库: " + shared);
  }
  EXPECT_EQ(1u, sharedAdded);
  // 6 * 5 files of their own and the shared one once: 31 recordings.
  EXPECT_EQ(size_t(kPrograms * kEach + 1), CliJson({"archive", "list", "--json"}).size());
  Json events = CliJson({"audit", "--json"});
  // Every add leaves an event, whether or not it brought a new recording: 6 * (5 + 1) = 36 events
  // for 31 recordings.
  ASSERT_EQ(size_t(kPrograms * (kEach + 1)), events.size());
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(int(i) + 1, events[i]["seq"]);
  const ProgramResult v = Cli({"archive", "verify"});
  EXPECT_EQ(0, v.status) << v.err;
  EXPECT_NE(std::string::npos, v.out.find("完好")) << v.out;
}

// The same files added in the same order list the same on both engines
// (but for when they were added).
TEST(ArchiveCliBothEngines, TheListIsTheSameOnBothEngines) {
  ScratchDir dir;
  // Both may share the directory: only SQLite puts its archive there. Only the server is checked
  // below, because setting up the SQLite side cannot fail.
  ArchiveBackend lite(Engine::SQLite, dir.path()), server(Engine::PostgreSQL, dir.path());
  ASSERT_TRUE(server.ok()) << server.error();
  std::vector<std::string> files;
  // Chinese and Latin titles, in upper and lower case and not in sorted order, so a difference in
  // how the engines store or sort text would show in the lists.
  const char* titles[] = {"冷库一号", "药房", "Zeta", "alpha", "冷库二号"};
  for (int i = 0; i < 5; ++i) {
    InstrumentInfo info;
    HistoryBuffer history;
    FillInstrument(info, 2 + i % 2);
    info.m_title = Utf8ToCp936(titles[i]);
    FillHistory(history, 20 + 7 * i);
    files.push_back(dir / ("f" + std::to_string(i) + ".Pellixx"));
    ASSERT_TRUE(WriteRecordFile(files.back(), RecordLayout::Pellixx, info, history).ok());
  }
  files.push_back(files[1]);  // twice: an event, no second recording
  std::string lists[2];
  int n = 0;
  for (const ArchiveBackend* db : {&lite, &server}) {
    setenv("PELLIX_ARCHIVE", db->Location().c_str(), 1);
    std::vector<std::string> add = {"archive", "add"};
    add.insert(add.end(), files.begin(), files.end());
    const ProgramResult r = RunProgram(PELLIX_CLI_PATH, add);
    EXPECT_EQ(0, r.status) << r.err;
    const ProgramResult l = RunProgram(PELLIX_CLI_PATH, {"archive", "list", "--json"});
    EXPECT_EQ(0, l.status) << l.err;
    Json list = Json::parse(l.out, nullptr, false);
    ASSERT_TRUE(list.is_array()) << l.out;
    // Six paths were given and one of them twice, which leaves five recordings.
    EXPECT_EQ(5u, list.size());
    for (Json& row : list) {
      // The time of adding differs between the two runs, so it is taken out before the comparison.
      row.erase("added");
      row.erase("added_utc");
    }
    // Compared as text, so the order of the rows counts and not just their contents.
    lists[n++] = list.dump(2);
  }
  unsetenv("PELLIX_ARCHIVE");
  EXPECT_EQ(lists[0], lists[1]);
}

// The site administrator's setup: printed, run with psql, or applied by the
// program itself; the program's role then adds and verifies.
TEST(ArchiveCliServer, InitServerPrintsAndAppliesTheSetup) {
  ScratchDir dir;
  // Two empty databases: one gets the printed script through psql, the other is set up by the
  // program itself, and both must end up the same for the checks below.
  ArchiveBackend printed(Engine::PostgreSQL, dir.path()), applied(Engine::PostgreSQL, dir.path());
  ASSERT_TRUE(printed.ok()) << printed.error();
  // PostgreSQL roles belong to the whole server and not to one database, so their names are built
  // from the unique database name to keep runs apart. Both databases use the same two roles.
  const std::string owner = printed.Database() + "_owner", program = printed.Database() + "_app";
  const ProgramResult sql = RunProgram(
      PELLIX_CLI_PATH, {"archive", "init-server", "--owner", owner, "--program-role=" + program});
  ASSERT_EQ(0, sql.status) << sql.err;
  EXPECT_NE(std::string::npos, sql.out.find("CREATE TABLE events")) << sql.out;
  // The program's role may read and add events but is given no right to change or delete them,
  // which this exact text of the grant holds fast.
  EXPECT_NE(std::string::npos, sql.out.find("GRANT SELECT, INSERT ON events TO \"" + program + "\""));
  // The complete output is run as SQL with psql stopping at the first error, so the command must
  // print nothing but the script.
  const ProgramResult ran = printed.Run(sql.out);
  ASSERT_EQ(0, ran.status) << ran.err;
  const ProgramResult apply = RunProgram(PELLIX_CLI_PATH, {"archive", "init-server", "--owner", owner,
                                                           "--program-role", program, "--apply",
                                                           applied.Location()});
  ASSERT_EQ(0, apply.status) << apply.err;
  EXPECT_NE(std::string::npos, apply.out.find("已准备好")) << apply.out;

  const std::string file = dir / "a.Pellixx";
  InstrumentInfo info;
  HistoryBuffer history;
  FillInstrument(info, 2);
  FillHistory(history, 25);
  ASSERT_TRUE(WriteRecordFile(file, RecordLayout::Pellixx, info, history).ok());
  for (const ArchiveBackend* db : {&printed, &applied}) {
    // The tables must belong to the named owner and not to the login that ran the setup.
    EXPECT_EQ(owner, db->Value("SELECT tableowner FROM pg_tables WHERE tablename = 'recordings'"));
    // The role is added at the end of the connection text because libpq takes the last value when
    // a keyword is given twice. From here on the program works with its limited rights only.
    setenv("PELLIX_ARCHIVE", (db->Location() + " user=" + program).c_str(), 1);
    ProgramResult r = RunProgram(PELLIX_CLI_PATH, {"archive", "add", file});
    EXPECT_EQ(0, r.status) << r.err;
    r = RunProgram(PELLIX_CLI_PATH, {"archive", "verify"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("1 条记录")) << r.out;
  }
  unsetenv("PELLIX_ARCHIVE");

  // Arguments init-server must refuse, with words its message has to contain: a role name with a
  // quote in it, one role for both parts, a file in place of a server, a password in the
  // connection text, and an unknown option.
  struct Bad {
    std::vector<std::string> args;
    const char* words;
  } bad[] = {
      {{"--owner", "Robert'); DROP"}, "角色名"},
      {{"--owner", "x", "--program-role", "x"}, "不能是同一个"},
      {{"--apply", dir / "archive.sqlite"}, "--apply 需要"},
      {{"--apply", applied.Location() + " password=Geheim"}, "~/.pgpass"},
      {{"--what"}, "不认识"},
  };
  for (const Bad& b : bad) {
    std::vector<std::string> args = {"archive", "init-server"};
    args.insert(args.end(), b.args.begin(), b.args.end());
    const ProgramResult r = RunProgram(PELLIX_CLI_PATH, args);
    EXPECT_NE(0, r.status) << b.words;
    EXPECT_NE(std::string::npos, r.err.find(b.words)) << r.err;
    // Checked for every case, though one alone passes a password: the message must not repeat it.
    EXPECT_EQ(std::string::npos, r.err.find("Geheim")) << r.err;
  }
}

// A computer's archive moved to the server and back: the same list, every
// event with its own time and computer, one chain in each, the copy an
// event of its own, and a second copy copying nothing.
TEST(ArchiveCliServer, CopyToTheServerAndBackKeepsEverything) {
  ScratchDir dir;
  ArchiveBackend server(Engine::PostgreSQL, dir.path());
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string first = dir / "first.sqlite", back = dir / "back.sqlite";
  // Runs one command on the given archive and clears the variable again, so no call depends on the
  // one before. It expects success, so the command meant to fail at the end is started without it.
  auto cli = [&](const std::string& archive, std::vector<std::string> args) {
    setenv("PELLIX_ARCHIVE", archive.c_str(), 1);
    const ProgramResult r = RunProgram(PELLIX_CLI_PATH, args);
    unsetenv("PELLIX_ARCHIVE");
    EXPECT_EQ(0, r.status) << r.err << r.out;
    return r;
  };
  auto json = [&](const std::string& archive, std::vector<std::string> args) {
    args.push_back("--json");
    Json j = Json::parse(cli(archive, args).out, nullptr, false);
    EXPECT_TRUE(j.is_array());
    return j;
  };
  std::vector<std::string> add = {"archive", "add"};
  for (int i = 0; i < 4; ++i) {
    InstrumentInfo info;
    HistoryBuffer history;
    FillInstrument(info, 2);
    // Gives SN-0, SN-1, SN-0, SN-1: two recorders with two recordings each, told apart by their
    // record counts of 15, 20, 25 and 30.
    std::snprintf(info.m_serialNumber, sizeof info.m_serialNumber, "SN-%d", i % 2);
    FillHistory(history, 15 + 5 * i);
    add.push_back(dir / ("c" + std::to_string(i) + ".Pellixx"));
    ASSERT_TRUE(WriteRecordFile(add.back(), RecordLayout::Pellixx, info, history).ok());
  }
  // The list begins with the two command words, so add[2] is the first file, c0. This makes five
  // events for four recordings.
  add.push_back(add[2]);  // an event without a new recording
  cli(first, add);
  sleep(1);  // the copies happen later than the events they copy

  ProgramResult r = cli("", {"archive", "copy", "--from", first, "--to", server.Location()});
  EXPECT_NE(std::string::npos, r.out.find("4 条记录, 5 个事件")) << r.out;
  // The server holds six events by now, with its own archive_copied among them, but this copy must
  // report the five that came from the first archive.
  r = cli("", {"archive", "copy", "--from=" + server.Location(), "--to=" + back});
  EXPECT_NE(std::string::npos, r.out.find("4 条记录, 5 个事件")) << r.out;

  // The same list on all three, to the byte.
  const Json listFirst = json(first, {"archive", "list"});
  EXPECT_EQ(4u, listFirst.size());
  // Unlike the comparison of the engines above, the time of adding is left in: a copied recording
  // keeps the time it was first added.
  EXPECT_EQ(listFirst.dump(2), json(server.Location(), {"archive", "list"}).dump(2));
  EXPECT_EQ(listFirst.dump(2), json(back, {"archive", "list"}).dump(2));

  // Every event of the first archive is on the server with its own time,
  // computer and details, and joined to the server's chain.
  const Json eventsFirst = json(first, {"audit"});
  const Json eventsServer = json(server.Location(), {"audit"});
  ASSERT_EQ(5u, eventsFirst.size());
  ASSERT_EQ(5u + 1u, eventsServer.size());
  for (size_t i = 0; i < eventsFirst.size(); ++i) {
    // The server's archive was empty before the copy, so its first five events stand at the same
    // places as their originals.
    const Json& a = eventsFirst[i];
    const Json& b = eventsServer[i];
    EXPECT_EQ(a["time_utc"], b["time_utc"]);
    EXPECT_EQ(a["host"], b["host"]);
    EXPECT_EQ(a["kind"], b["kind"]);
    EXPECT_EQ(a["details"]["sha256"], b["details"]["sha256"]);
    EXPECT_EQ(a["hash"], b["details"]["copied"]["hash"]);
    EXPECT_EQ(a["seq"], b["details"]["copied"]["seq"]);
    // A copied event gets a new hash because it joins another chain. The original hash and number
    // are kept in its details, so it can still be traced to its source.
    EXPECT_NE(a["hash"], b["hash"]);
  }
  const Json& copy = eventsServer.back();
  EXPECT_EQ("archive_copied", copy["kind"]);
  EXPECT_EQ(first, copy["details"]["from"]);
  // The source's last event as number and hash, here 5 and the hash of the fifth event, which
  // records how far the source's chain reached when it was copied.
  EXPECT_EQ("5 " + eventsFirst.back()["hash"].get<std::string>(), copy["details"]["source_head"]);
  EXPECT_NE(eventsFirst.back()["time_utc"], copy["time_utc"]);

  for (const std::string& a : {first, server.Location(), back}) {
    r = cli(a, {"archive", "verify"});
    EXPECT_NE(std::string::npos, r.out.find("完好")) << r.out;
  }
  // Again, either way: nothing twice.
  const size_t before = json(back, {"audit"}).size();
  // The third pair had no direct copy before: the events in back came from the server, and must be
  // known there as its own when they return.
  for (const auto& [from, to] : {std::pair{first, server.Location()}, std::pair{server.Location(), back},
                                 std::pair{back, server.Location()}}) {
    r = cli("", {"archive", "copy", "--from", from, "--to", to});
    EXPECT_NE(std::string::npos, r.out.find("没有需要复制的")) << from << " -> " << to << ": " << r.out;
  }
  // The sizes are unchanged, so a copy that finds nothing to do does not leave an archive_copied
  // event either.
  EXPECT_EQ(before, json(back, {"audit"}).size());
  EXPECT_EQ(5u + 1u, json(server.Location(), {"audit"}).size());

  // Another computer that downloaded two of the same recordings itself:
  // its events join the server's, its recordings are there already.
  const std::string office = dir / "office.sqlite";
  // add[3] and add[4] are c1 and c2, which the server already has from the first computer. Hence
  // no recordings and two events below, and still four in the list.
  cli(office, {"archive", "add", add[3], add[4]});
  r = cli("", {"archive", "copy", "--from", office, "--to", server.Location()});
  EXPECT_NE(std::string::npos, r.out.find("0 条记录, 2 个事件")) << r.out;
  EXPECT_EQ(4u, json(server.Location(), {"archive", "list"}).size());
  r = cli(server.Location(), {"archive", "verify"});
  EXPECT_NE(std::string::npos, r.out.find("完好")) << r.out;

  // A source that is not there is not made.
  const ProgramResult missing = RunProgram(
      PELLIX_CLI_PATH, {"archive", "copy", "--from", dir / "none.sqlite", "--to", back});
  EXPECT_NE(0, missing.status);
  EXPECT_NE(std::string::npos, missing.err.find("没有这个记录库")) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "none.sqlite"));
}

// The site's server stopped while computers go on downloading: each
// download is saved to its file and kept on the computer, the user is told
// once, and `archive sync` sends what is pending once the server is back,
// in order and without doubles.
TEST(ArchiveCliServer, DownloadsWhileTheServerIsAwayAreSentByArchiveSync) {
  ScratchDir dir;
  TempPortDir ports;
  SimProcess first({"--port", "4", "--records", "40", "--serial", "SN-88"});
  SimProcess second({"--port", "5", "--records", "60", "--serial", "SN-99"});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  // mkdtemp fills in the X characters in place. The directory also serves as host= in the
  // connection text, which libpq takes as the socket directory when it begins with a slash, and
  // socket paths are limited to roughly a hundred bytes, so it is short.
  char pattern[] = "/tmp/pellix-pg-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  // Stops the server however the test ends, including an early return from a failed ASSERT. It
  // exists before the start is tried, so a start that fails halfway is cleaned up too.
  struct Server {
    std::string dir;
    ~Server() { RunProgram(PG_TEST_SERVER_SCRIPT, {"stop", dir}); }
  } server{pattern};
  const ProgramResult started = RunProgram(PG_TEST_SERVER_SCRIPT, {"start", server.dir}, 120000);
  ASSERT_EQ(0, started.status) << started.err;
  const std::string conninfo = "host=" + server.dir + " user=pellix_admin";
  ASSERT_EQ(0, Psql(conninfo + " dbname=postgres", "CREATE DATABASE site").status);
  const std::string location = conninfo + " dbname=site";
  // The program picks this file itself from PELLIX_CONFIG_DIR, and the test only predicts the
  // name, so it must match what the messages below say.
  const std::string pending = dir / "archive-pending.sqlite";
  setenv("PELLIX_CONFIG_DIR", dir.path().c_str(), 1);
  setenv("PELLIX_CREDENTIALS", (dir / "credentials").c_str(), 1);
  setenv("PELLIX_ARCHIVE", location.c_str(), 1);
  // This test has no fixture with a TearDown, so a destructor clears the variables on every way
  // out.
  struct Unset {
    ~Unset() {
      for (const char* v : {"PELLIX_CONFIG_DIR", "PELLIX_CREDENTIALS", "PELLIX_ARCHIVE"}) unsetenv(v);
    }
  } unset;
  auto cli = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"--wait", "60"});
    return RunProgram(PELLIX_CLI_PATH, args);
  };
  // Points PELLIX_ARCHIVE at another archive for one call and then back at the server, which the
  // other commands rely on. Output that is not a list gives 999, which none of the expected counts
  // equals.
  auto list = [&](const std::string& archive) {
    setenv("PELLIX_ARCHIVE", archive.c_str(), 1);
    const ProgramResult r = cli({"archive", "list", "--json"});
    setenv("PELLIX_ARCHIVE", location.c_str(), 1);
    Json j = Json::parse(r.out, nullptr, false);
    return j.is_array() ? j.size() : size_t(999);
  };

  ProgramResult r = cli({"--port", "4", "download", "-o", dir / "a"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(1u, list(location));
  r = cli({"archive", "sync"});
  EXPECT_NE(std::string::npos, r.out.find("没有待补送的")) << r.out << r.err;

  // halt keeps the server's data for the later resume: the recording downloaded before it is
  // counted again afterwards.
  ASSERT_EQ(0, RunProgram(PG_TEST_SERVER_SCRIPT, {"halt", server.dir}).status);
  // A new recording, and the one the server has already.
  for (const auto& [port, name] : {std::pair{"5", "b"}, std::pair{"4", "c"}}) {
    r = cli({"--port", port, "download", "-o", dir / name});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / (std::string(name) + ".Pellixx")));
    // One notice for each download, as in the local failure cases, and the exit status stays 0
    // because the file and the record are both kept.
    EXPECT_EQ(1u, Count(r.err, "先存入本机的记录库")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(pending)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("没有在运行")) << r.err;
    // The number said is the computer's own archive's, and said as such.
    EXPECT_NE(std::string::npos, r.out.find("已存入本机的待补送记录库: ")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("已存入记录库: ")) << r.out;
  }
  // Both are kept here, although the server already has SN-88: with the server away, the computer
  // cannot know that.
  EXPECT_EQ(2u, list(pending));
  // Reading the archive is not sent elsewhere: the server is said to be away.
  r = cli({"archive", "list"});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("没有在运行")) << r.err;
  // A sync that cannot reach the server fails, but must say that the pending records and events
  // are still in the local file.
  r = cli({"archive", "sync"});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("待补送的记录和事件仍在 " + pending)) << r.err;

  ASSERT_EQ(0, RunProgram(PG_TEST_SERVER_SCRIPT, {"resume", server.dir}, 120000).status);
  r = cli({"archive", "sync"});
  EXPECT_EQ(0, r.status) << r.err;
  // Two events but one recording: SN-99 is new to the server, while SN-88 was sent before the
  // server stopped and only its event is added.
  EXPECT_NE(std::string::npos, r.out.find("已补送到记录库服务器: 1 条记录, 2 个事件")) << r.out;
  EXPECT_EQ(2u, list(location));
  r = cli({"archive", "sync"});
  EXPECT_NE(std::string::npos, r.out.find("没有待补送的")) << r.out;
  r = cli({"archive", "verify"});
  EXPECT_EQ(0, r.status) << r.err;

  // On the server, in the order they happened, each with its own time.
  setenv("PELLIX_ARCHIVE", pending.c_str(), 1);
  // The local archive is read directly and still holds both events after the sync. Sending does
  // not empty it, so the second sync above had to recognise them as already sent.
  const Json kept = Json::parse(cli({"audit", "--json"}).out, nullptr, false);
  setenv("PELLIX_ARCHIVE", location.c_str(), 1);
  const Json sent = Json::parse(cli({"audit", "--kind", "download", "--json"}).out, nullptr, false);
  ASSERT_EQ(2u, kept.size());
  ASSERT_EQ(3u, sent.size());
  // The server's first download event is the one made before the halt, so pending event i is found
  // at i + 1.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(kept[i]["time_utc"], sent[i + 1]["time_utc"]);
    EXPECT_EQ(kept[i]["serial"], sent[i + 1]["serial"]);
    EXPECT_EQ(kept[i]["hash"], sent[i + 1]["details"]["copied"]["hash"]);
  }
  // The order in which the downloads were made while the server was away: port 5 first, then port
  // 4.
  EXPECT_EQ("SN-99", sent[1]["serial"]);
  EXPECT_EQ("SN-88", sent[2]["serial"]);
}

}  // namespace
