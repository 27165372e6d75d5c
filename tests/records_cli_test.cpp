// pellix-cli's download, show, export and csv-import, end to end.
#include <gtest/gtest.h>
#include <stdlib.h>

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
  void SetUp() override { setenv("PELLIX_CREDENTIALS", (m_dir / "credentials").c_str(), 1); }
  void TearDown() override { unsetenv("PELLIX_CREDENTIALS"); }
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
