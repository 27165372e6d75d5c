// pellix-cli's download, show, export and csv-import, end to end.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/credentials.h"
#include "records/data_list.h"
#include "records/export.h"
#include "records/record_file.h"
#include "records/record_texts.h"
#include "records_fixture.h"
#include "sim_process.h"

namespace {

using Json = nlohmann::json;

const char* const kAdmin = "Admin-Secret-1";
const char* const kOperator = "Operator-Pass1";

class RecordsCli : public testing::Test {
 protected:
  void SetUp() override {
    setenv("PELLIX_CREDENTIALS", (m_dir / "credentials").c_str(), 1);
    setenv("PELLIX_ARCHIVE", (m_dir / "archive.sqlite").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PELLIX_CREDENTIALS");
    unsetenv("PELLIX_ARCHIVE");
  }
  // Hashing is slow on purpose: only the tests that log in pay for it.
  void SetCredentials() {
    std::string error;
    ASSERT_TRUE(SetCredential(CredentialRole::Admin, kAdmin, &error)) << error;
    ASSERT_TRUE(SetCredential(CredentialRole::Operator, kOperator, &error)) << error;
  }

  ProgramResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--wait", "60"});
    return RunProgram(PELLIX_CLI_PATH, args);
  }
  // A record file with 2 channels and 20 records.
  std::string SourceFile() {
    InstrumentInfo info;
    HistoryBuffer history;
    FillInstrument(info, 2);
    FillHistory(history, 20);
    const std::string path = m_dir / "a.Pellixx";
    EXPECT_TRUE(WriteRecordFile(path, RecordLayout::Pellixx, info, history).ok());
    return path;
  }

  ScratchDir m_dir;
};

TEST_F(RecordsCli, DownloadSavesAndShowReadsBack) {
  TempPortDir ports;
  SimProcess sim({"--port", "4", "--records", "300", "--channels", "3", "--title", "二号库"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = Cli({"--port", "4", "download", "-o", m_dir / "h"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("300")) << r.out;
  ASSERT_TRUE(FileExists(m_dir / "h.Pellixx"));

  r = Cli({"show", m_dir / "h.Pellixx", "--json"});
  ASSERT_EQ(0, r.status) << r.err;
  Json j = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.out;
  EXPECT_EQ(300, j["m_count"]);
  EXPECT_EQ(3, j["m_channelCount"]);
  EXPECT_EQ("二号库", j["m_title"]);
  EXPECT_EQ(3u, j["m_average"].size());
  EXPECT_EQ("2024-03-05 14:08:09", j["firstTime"]);
  EXPECT_EQ("2024-03-05 19:07:09", j["lastTime"]);

  r = Cli({"show", m_dir / "h.Pellixx"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("标题: 二号库")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("通道3 ")) << r.out;
}

// pellix-cli in `folder` (the default names are relative to it).
ProgramResult CliIn(const std::string& folder, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\"", folder, PELLIX_CLI_PATH,
                                  "--wait", "60"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", all);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Without -o a download never replaces another: two recorders of one title
// downloaded one after the other keep both files, named by title, serial
// number and second. A title that is no file name ("1/2号库",
// "../../evil") is made one and stays in the folder.
TEST_F(RecordsCli, DownloadsWithoutANameNeverReplaceEachOther) {
  const std::string here = m_dir / "a/b";
  std::filesystem::create_directories(here);
  struct Recorder {
    const char* title;
    const char* serial;
    int records;
    const char* nameStart;
  } recorders[] = {
      {"冷库", "2403050001", 100, "冷库_2403050001_"},
      {"冷库", "2403050002", 120, "冷库_2403050002_"},
      {"冷库", "2403050002", 140, "冷库_2403050002_"},  // the same recorder again
      {"1/2号库", "2403050003", 60, "1_2号库_2403050003_"},
      {"../../evil", "2403050004", 80, "______evil_2403050004_"},
  };
  std::vector<std::string> saved;
  for (const Recorder& rec : recorders) {
    TempPortDir ports;
    SimProcess sim({"--port", "4", "--records", std::to_string(rec.records), "--title", rec.title,
                    "--serial", rec.serial});
    ASSERT_TRUE(sim.ok()) << sim.error();
    const ProgramResult r = CliIn(here, {"--port", "4", "download"});
    ASSERT_EQ(0, r.status) << rec.title << ": " << r.err;
    const size_t at = r.out.find("已保存: ");
    ASSERT_NE(std::string::npos, at) << r.out;
    const std::string name = r.out.substr(at + std::strlen("已保存: "),
                                          r.out.find('\n', at) - at - std::strlen("已保存: "));
    EXPECT_EQ(0u, name.rfind(rec.nameStart, 0)) << name;
    EXPECT_EQ(std::string::npos, name.find('/')) << name;
    saved.push_back(name);
    CTalvoDoc doc;
    ASSERT_TRUE(OpenDocument(here + "/" + name, doc).ok()) << name;
    EXPECT_EQ(rec.records, doc.m_count) << name;
  }
  EXPECT_EQ(std::size(recorders), FilesIn(here).size());
  for (size_t i = 0; i < saved.size(); ++i) {
    CTalvoDoc doc;
    ASSERT_TRUE(OpenDocument(here + "/" + saved[i], doc).ok()) << saved[i];
    EXPECT_EQ(recorders[i].records, doc.m_count) << saved[i] << " was not replaced";
  }
  EXPECT_EQ(std::vector<std::string>{"b"}, FilesIn(m_dir / "a"));
  // Nothing written two folders up (the archive is the fixture's own file).
  EXPECT_EQ((std::vector<std::string>{"a", "archive.sqlite"}), FilesIn(m_dir.path()));

  // A name asked for that cannot be written: the records go home, said so.
  TempPortDir ports;
  SimProcess sim({"--port", "4", "--records", "30", "--serial", "2403050009"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  std::filesystem::create_directories(m_dir / "home");
  const ProgramResult r = RunProgram(
      "/usr/bin/env", {"HOME=" + (m_dir / "home"), PELLIX_CLI_PATH, "--wait", "60", "--port", "4",
                       "download", "-o", m_dir / "missing/x"});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(txt::kFileCreateFailed)) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("记录已另存为: " + (m_dir / "home/pellix-2403050009-")))
      << r.err;
  ASSERT_EQ(1u, FilesIn(m_dir / "home").size());
  CTalvoDoc doc;
  ASSERT_TRUE(OpenDocument(m_dir / "home/" + FilesIn(m_dir / "home")[0], doc).ok());
  EXPECT_EQ(30, doc.m_count);
}

// At the line's pace and with the usual reply wait, on both links: the
// exchanges end when the replies are complete, and the blocks of the fast
// link come at 115200 baud.
TEST_F(RecordsCli, PacedDownloadOnBothLinks) {
  for (const char* link : {"1", "2"}) {
    TempPortDir ports;
    SimProcess sim({"--pace", "--port", "4", "--link-type", link, "--records", "600",
                    "--channels", "4"});
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::string out = m_dir / (std::string("paced") + link);
    ProgramResult r = RunProgram(PELLIX_CLI_PATH, {"--port", "4", "download", "-o", out});
    ASSERT_EQ(0, r.status) << "link type " << link << ": " << r.err;
    EXPECT_NE(std::string::npos, r.out.find("600 条记录")) << r.out;
    EXPECT_TRUE(FileExists(out + ".Pellixx"));
  }
}

// Runs pellix-cli with standard output and error on a terminal; returns
// what the terminal showed.
std::string OnTerminal(const std::vector<std::string>& args) {
  std::vector<std::string> store = {PELLIX_CLI_PATH};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(PELLIX_CLI_PATH, argv.data());
    _exit(127);
  }
  std::string shown;
  if (pid < 0) return shown;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program ended and its terminal hung up
    shown.append(buf, size_t(n));
  }
  waitpid(pid, nullptr, 0);
  close(master);
  return shown;
}

// A progress bar on a terminal (blocks, records, rate, time left, ending at
// the full bar), nothing of it in a pipe.
TEST_F(RecordsCli, DownloadProgressOnlyOnATerminal) {
  TempPortDir ports;
  SimProcess sim({"--port", "4", "--records", "1000", "--channels", "2"});  // 8 blocks
  ASSERT_TRUE(sim.ok()) << sim.error();
  const std::string shown =
      OnTerminal({"--wait", "200", "--port", "4", "download", "-o", m_dir / "tty"});
  EXPECT_NE(shown.find("[" + std::string(30, '#') + "] 8/8 块  1000 条记录"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("] 0/8 块"), std::string::npos) << shown;
  EXPECT_NE(shown.find("条/秒  剩余 "), std::string::npos) << shown;
  EXPECT_TRUE(FileExists(m_dir / "tty.Pellixx"));

  ProgramResult piped = Cli({"--port", "4", "download", "-o", m_dir / "pipe"});
  ASSERT_EQ(0, piped.status) << piped.err;
  EXPECT_EQ(piped.err, "");
}

TEST_F(RecordsCli, ExportFollowsTheFlagOrTheExtensionAndTheUserLevel) {
  SetCredentials();
  const std::string source = SourceFile();
  CTalvoDoc doc;
  ASSERT_TRUE(OpenDocument(source, doc).ok());
  DataListModel rows(&doc, 0, doc.m_count);

  ASSERT_EQ(0, Cli({"export", source, "-o", m_dir / "r.txt"}).status);
  EXPECT_EQ(BuildTextReport(rows), ReadFile(m_dir / "r.txt"));

  ProgramResult r = Cli({"export", source, "--csv", "-o", m_dir / "r"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(BuildCsv(rows), ReadFile(m_dir / "r.csv"));

  // An administrator gets one time column; an operator does not.
  ASSERT_EQ(
      0,
      Cli({std::string("--login=") + kOperator, "export", source, "-o", m_dir / "o.csv"}).status);
  EXPECT_EQ(BuildCsv(rows), ReadFile(m_dir / "o.csv"));
  r = Cli({std::string("--login=") + kAdmin, "export", source, "-o", m_dir / "s.csv"});
  ASSERT_EQ(0, r.status) << r.err;
  doc.m_isAdmin = 1;
  EXPECT_EQ(BuildCsv(rows), ReadFile(m_dir / "s.csv"));

  r = Cli({"--login=Wrong-Password", "export", source, "-o", m_dir / "w.csv"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("登录失败！"));
  EXPECT_FALSE(FileExists(m_dir / "w.csv"));
}

TEST_F(RecordsCli, CsvImportNeedsTheAdministrator) {
  SetCredentials();
  const std::string source = SourceFile();
  ASSERT_EQ(0, Cli({"export", source, "-o", m_dir / "a.csv"}).status);

  ProgramResult r = Cli({"csv-import", m_dir / "a.csv"});
  EXPECT_EQ(1, r.status);
  EXPECT_FALSE(FileExists(m_dir / "a-副本.Pellixx"));

  r = Cli({std::string("--login=") + kAdmin, "csv-import", m_dir / "a.csv", m_dir / "b.csv"});
  EXPECT_EQ(1, r.status);  // b has no record file
  EXPECT_NE(std::string::npos, r.err.find(txt::kNoRecordFile)) << r.err;
  EXPECT_NE(std::string::npos, r.out.find(txt::kCsvDone)) << r.out;
  CTalvoDoc copy;
  ASSERT_TRUE(OpenDocument(m_dir / "a-副本.Pellixx", copy).ok());
  EXPECT_EQ(20, copy.m_count);

  // Nothing converted: no "done", but what happened.
  WriteFile(m_dir / "noext", "x");
  r = Cli({std::string("--login=") + kAdmin, "csv-import", m_dir / "b.csv", m_dir / "noext"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(std::string::npos, r.out.find(txt::kCsvDone)) << r.out;
  EXPECT_EQ(std::string::npos, r.err.find(txt::kCsvDone)) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(txt::kNoRecordFile)) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(txt::kCsvNoExtension + (m_dir / "noext"))) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(txt::kCsvNothingConverted)) << r.err;
}

// Statistics that are no number (a file from elsewhere, a damaged one) are
// null in JSON, never a reading of 0.
TEST_F(RecordsCli, ShowJsonPrintsNullForStatisticsThatAreNoNumber) {
  InstrumentInfo info;
  HistoryBuffer history;
  FillInstrument(info, 2);
  FillHistory(history, 5);
  history.average[0] = std::nanf("");
  history.maximum[1] = INFINITY;
  history.minimum[1] = -INFINITY;
  history.minimum[0] = -12.5f;
  const std::string path = m_dir / "odd.Pellixx";
  ASSERT_TRUE(WriteRecordFile(path, RecordLayout::Pellixx, info, history).ok());
  ProgramResult r = Cli({"show", path, "--json"});
  ASSERT_EQ(0, r.status) << r.err;
  Json j = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.out;
  EXPECT_TRUE(j["m_average"][0].is_null()) << r.out;
  EXPECT_TRUE(j["m_maximum"][1].is_null()) << r.out;
  EXPECT_TRUE(j["m_minimum"][1].is_null()) << r.out;
  EXPECT_EQ(-12.5, j["m_minimum"][0]);
}

// What is shown: a span of times and a set of channels, in every format;
// an extension that names no format is refused instead of written as CSV.
TEST_F(RecordsCli, ExportOfATimeSpanAndChosenChannels) {
  const std::string source = SourceFile();  // 03:05:05 on, one a minute, 20 records
  CTalvoDoc doc;
  ASSERT_TRUE(OpenDocument(source, doc).ok());

  ProgramResult r = Cli({"export", source, "--from", "2024-01-02 03:07:05", "--to",
                         "2024-01-02 03:10:05", "--channel", "2", "-o", m_dir / "part.csv"});
  ASSERT_EQ(0, r.status) << r.err;
  DataListModel rows(&doc, 2, 6);
  rows.SetChannels({1});
  EXPECT_EQ(BuildCsv(rows), ReadFile(m_dir / "part.csv"));

  // --channel takes several numbers, in the order given; --to alone.
  r = Cli({"export", source, "--to=2024-01-02 03:06:05", "--channel", "2", "1", "--txt", "-o",
           m_dir / "p"});
  ASSERT_EQ(0, r.status) << r.err;
  DataListModel two(&doc, 0, 2);
  two.SetChannels({1, 0});
  EXPECT_EQ(BuildTextReport(two), ReadFile(m_dir / "p.txt"));

  // A record file named by a date after the channel numbers.
  const std::string dated = m_dir / "2024-01-02.Pellixx";
  ASSERT_EQ(0, ::link(source.c_str(), dated.c_str()));
  r = Cli({"export", "--channel", "2", dated, "-o", m_dir / "dated.csv"});
  ASSERT_EQ(0, r.status) << r.err;

  // The workbook by its extension and by the flag (which appends it).
  ASSERT_EQ(0, Cli({"export", source, "-o", m_dir / "w.XLSX"}).status);
  EXPECT_EQ("PK", ReadFile(m_dir / "w.XLSX").substr(0, 2));
  ASSERT_EQ(0, Cli({"export", source, "--xlsx", "-o", m_dir / "w2"}).status);
  EXPECT_TRUE(FileExists(m_dir / "w2.xlsx"));

  struct Refused {
    std::vector<std::string> args;
    int status;
    const char* says;
  } refused[] = {
      {{"-o", m_dir / "out.xls"}, 2, "扩展名"},
      {{"-o", m_dir / "out.pdf"}, 2, "扩展名"},
      {{"--from", "2024-13-01 00:00:00", "-o", m_dir / "x.csv"}, 2, "时间"},
      {{"--from", "2024-01-02 04:00:00", "--to", "2024-01-02 03:00:00", "-o", m_dir / "x.csv"},
       2,
       "--to"},
      {{"--to"}, 2, "时间"},
      {{"--channel", "0", "-o", m_dir / "x.csv"}, 2, "通道"},
      {{"--channel", "9", "-o", m_dir / "x.csv"}, 2, "通道"},
      {{"--channel", "3", "-o", m_dir / "x.csv"}, 2, "通道3"},  // the file has two
      {{"--from", "2025-01-01 00:00:00", "-o", m_dir / "x.csv"}, 1, "没有记录"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args = {"export", source};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = Cli(args);
    EXPECT_EQ(c.status, r.status) << c.args[0] << " " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
  }
  for (const char* name : {"out.xls", "out.xls.csv", "out.pdf", "out.pdf.csv", "x.csv"})
    EXPECT_FALSE(FileExists(m_dir / name)) << name;

  // The output never takes the place of the record file itself.
  const std::string before = ReadFile(source);
  ASSERT_EQ(0, ::symlink(source.c_str(), (m_dir / "link.csv").c_str()));
  r = Cli({"export", source, "-o", m_dir / "link.csv"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(before, ReadFile(source));
}

TEST_F(RecordsCli, DamagedFilesAndBadArguments) {
  WriteFile(m_dir / "bad.Pellixx", "not a record file");
  ProgramResult r = Cli({"show", m_dir / "bad.Pellixx"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find(txt::kFileTruncated)) << r.err;

  EXPECT_EQ(2, Cli({"show"}).status);
  EXPECT_EQ(2, Cli({"export", m_dir / "bad.Pellixx"}).status);
  EXPECT_EQ(2, Cli({"csv-import"}).status);
}

}  // namespace
