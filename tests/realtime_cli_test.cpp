// pellix-cli realtime against instrument-sim: the day file byte for byte,
// the settings files, an unwritable folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "link/current.h"
#include "live/day_file.h"
#include "platform/cp936.h"
#include "res/texts.h"
#include "tests/realtime_expect.h"
#include "tests/sim_process.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find(end, at);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(at, e - at));
    at = e + end.size();
  }
  return lines;
}

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/pellix-rt-XXXXXX";
    m_path = mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// The settings folder of the tool for one test.
class ConfigEnv {
 public:
  explicit ConfigEnv(const std::string& dir) { setenv("PELLIX_CONFIG_DIR", dir.c_str(), 1); }
  ~ConfigEnv() { unsetenv("PELLIX_CONFIG_DIR"); }
};

TEST(CliRealtime, ThreePollsIntoTheDayFile) {
  TempPortDir ports;
  TempFolder config, logs;
  ConfigEnv env(config.path());
  // Faults on the current-values request: the tool retries them.
  const std::vector<std::string> simArgs = {
      "--port", "5",       "--channels",   "3",       "--decimals",
      "1,2,3",  "--fault", "short:2:0x05", "--fault", "bad-checksum:1:0x05"};
  SimProcess sim(simArgs);
  ASSERT_TRUE(sim.ok()) << sim.error();
  const std::time_t before = std::time(nullptr);
  ProgramResult r =
      RunProgram(PELLIX_CLI_PATH, {"--port", "5", "--wait", "40", "realtime", "--count", "3",
                                   "--interval", "1", "--folder", logs.path()});
  ASSERT_EQ(r.status, 0) << r.err;

  std::tm day{};
  localtime_r(&before, &day);
  const std::string file = logs.path() + "/" + DayFileName(day);
  const std::string text = ReadAll(file);
  const std::vector<std::string> fileLines = Lines(text, "\r\n");
  const std::vector<std::string> outLines = Lines(r.out, "\n");
  ASSERT_EQ(fileLines.size(), 3u) << text;
  ASSERT_EQ(outLines.size(), 3u) << r.out;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Utf8ToCp936(outLines[i]), fileLines[i]);
    EXPECT_TRUE(LineMatchesSimulator(fileLines[i], simArgs)) << Cp936ToUtf8(fileLines[i]);
    if (i > 0) EXPECT_LT(fileLines[i - 1].substr(0, 19), fileLines[i].substr(0, 19));
  }
  // Nothing went to the settings folder.
  EXPECT_TRUE(std::filesystem::is_empty(config.path()));
}

TEST(CliRealtime, SettingsFilesChooseFolderAndInterval) {
  TempPortDir ports;
  TempFolder config, logs;
  ConfigEnv env(config.path());
  std::ofstream(config.path() + "/path.txt", std::ios::binary) << logs.path();
  std::ofstream(config.path() + "/sampletime.txt", std::ios::binary) << "1秒";
  SimProcess sim({"--port", "6", "--channels", "1"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  const auto start = std::chrono::steady_clock::now();
  ProgramResult r =
      RunProgram(PELLIX_CLI_PATH, {"--port", "6", "--wait", "40", "realtime", "--count", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Two polls one second apart (not the ten seconds without the file).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(logs.path())) {
    ++files;
    EXPECT_EQ(Lines(ReadAll(e.path()), "\r\n").size(), 2u);
  }
  EXPECT_EQ(files, 1);

  // Without path.txt the day file lies in the settings folder.
  std::filesystem::remove(config.path() + "/path.txt");
  r = RunProgram(PELLIX_CLI_PATH, {"--port", "6", "--wait", "40", "realtime", "--count", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  int dayFiles = 0;
  for (const auto& e : std::filesystem::directory_iterator(config.path()))
    if (e.path().filename().string().rfind("20", 0) == 0) ++dayFiles;
  EXPECT_EQ(dayFiles, 1);
}

TEST(CliRealtime, UnwritableFolderIsReportedOnceAndPollingGoesOn) {
  TempPortDir ports;
  TempFolder config;
  ConfigEnv env(config.path());
  SimProcess sim({"--port", "7"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r =
      RunProgram(PELLIX_CLI_PATH, {"--port", "7", "--wait", "40", "realtime", "--count", "2",
                                   "--interval", "1", "--folder", config.path() + "/missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.out, "\n").size(), 2u) << r.out;
  size_t reports = 0;
  for (size_t at = r.err.find(txt::kDayFileFailed); at != std::string::npos;
       at = r.err.find(txt::kDayFileFailed, at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << r.err;
}

TEST(CliRealtime, BadArgumentsAreUsageErrors) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"realtime", "--count", "0"},
           {"realtime", "--count"},
           {"realtime", "--interval", "abc"},
           {"realtime", "--interval", "0"},
           {"realtime", "--interval=5年"},
           {"realtime", "--folder="},
           {"realtime", "extra"},
       }) {
    ProgramResult r = RunProgram(PELLIX_CLI_PATH, args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
  }
}

}  // namespace
