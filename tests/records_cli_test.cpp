// pellix-cli's download, show, export and csv-import, end to end.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/credentials.h"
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
