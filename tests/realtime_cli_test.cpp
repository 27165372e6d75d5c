// pellix-cli realtime against instrument-sim: the day file byte for byte,
// the settings files, an unwritable folder, a port that goes and comes back,
// alarms and the site's alarm command.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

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

// The settings folder of the tool for one test, and a data folder of its
// own (where the day files go without path.txt).
class ConfigEnv {
 public:
  explicit ConfigEnv(const std::string& dir) {
    setenv("PELLIX_CONFIG_DIR", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_data.path()).c_str(), 1);
  }
  ~ConfigEnv() {
    unsetenv("PELLIX_CONFIG_DIR");
    unsetenv("XDG_DATA_HOME");
  }
  std::string DayFolder() const { return m_data.path() + "/pellix/realtime"; }

 private:
  TempFolder m_data;
};

// pellix-cli running in the background, its output collected as it comes.
class RunningCli {
 public:
  explicit RunningCli(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      std::vector<std::string> store = {PELLIX_CLI_PATH};
      store.insert(store.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : store) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(PELLIX_CLI_PATH, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
  }
  ~RunningCli() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
  }
  // Collects output until `done` holds or `ms` pass; true when it held.
  bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) continue;
      char buf[4096];
      for (int k = 0; k < 2; ++k) {
        if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(p[k].fd, buf, sizeof buf);
        if (n > 0) (k == 0 ? out : err).append(buf, size_t(n));
      }
    }
    return true;
  }
  // Waits for the end; the exit status, -1 when it did not exit.
  int Wait(int ms) {
    int status = -1;
    WaitFor(
        [&] {
          if (m_pid <= 0) return true;
          if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
          m_pid = -1;
          return true;
        },
        ms);
    WaitFor([] { return false; }, 100);  // what is left in the pipes
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out, err;

 private:
  pid_t m_pid = -1;
  int m_out = -1, m_err = -1;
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
    if (i > 0) {
      EXPECT_LT(fileLines[i - 1].substr(0, 19), fileLines[i].substr(0, 19));
    }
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

  // Without path.txt, and with an empty one (that used to mean the current
  // folder), the day file lies in the data folder.
  for (const char* content : {"", "\n"}) {
    std::filesystem::remove_all(env.DayFolder());
    if (*content)
      std::ofstream(config.path() + "/path.txt", std::ios::binary) << content;
    else
      std::filesystem::remove(config.path() + "/path.txt");
    r = RunProgram(PELLIX_CLI_PATH, {"--port", "6", "--wait", "40", "realtime", "--count", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    int dayFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(env.DayFolder()))
      if (e.path().filename().string().rfind("20", 0) == 0) ++dayFiles;
    EXPECT_EQ(dayFiles, 1) << "path.txt: '" << content << "'";
  }
  // A path.txt ending in a line end names its folder.
  std::ofstream(config.path() + "/path.txt", std::ios::binary) << logs.path() << "\n";
  r = RunProgram(PELLIX_CLI_PATH, {"--port", "6", "--wait", "40", "realtime", "--count", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& e : std::filesystem::directory_iterator(logs.path()))
    EXPECT_EQ(Lines(ReadAll(e.path()), "\r\n").size(), 3u);
}

// In the one-byte-early reply form the last channel has no reading: the
// line says "NULL", never the checksum read as a number.
TEST(CliRealtime, TheOneByteEarlyFormWritesNoValueForTheLastChannel) {
  TempPortDir ports;
  TempFolder config, logs;
  ConfigEnv env(config.path());
  const std::vector<std::string> simArgs = {"--port",   "5",    "--channels", "3",
                                            "--fault",  "second-form:all:0x05"};
  SimProcess sim(simArgs);
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r =
      RunProgram(PELLIX_CLI_PATH, {"--port", "5", "--wait", "40", "realtime", "--count", "2",
                                   "--interval", "1", "--folder", logs.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out, "\n");
  ASSERT_EQ(lines.size(), 2u) << r.out;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.substr(line.size() - 6), "NULL  ") << line;
    EXPECT_NE(line.find(" %RH  "), std::string::npos) << line;  // channel 2 is still read
    EXPECT_TRUE(LineMatchesSimulator(Utf8ToCp936(line), simArgs)) << line;
  }
}

// A decimals code the program does not know: no value, not "0.00".
TEST(CliRealtime, AnUnknownDecimalsCodeWritesNoValue) {
  TempPortDir ports;
  TempFolder config, logs;
  ConfigEnv env(config.path());
  SimProcess sim({"--port", "5", "--channels", "2", "--decimals", "2,0"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r =
      RunProgram(PELLIX_CLI_PATH, {"--port", "5", "--wait", "40", "realtime", "--count", "1",
                                   "--interval", "1", "--folder", logs.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - 7), "NULL  \n") << r.out;
}

// The simulator killed and started again on the same number (an adapter
// pulled out and plugged back in): the tool says the port is gone, then
// goes on by itself.
TEST(CliRealtime, APortThatComesBackIsUsedAgain) {
  TempPortDir ports;
  TempFolder config, logs;
  ConfigEnv env(config.path());
  auto sim = std::make_unique<SimProcess>(std::vector<std::string>{"--port", "9"});
  ASSERT_TRUE(sim->ok()) << sim->error();
  RunningCli cli({"--port", "9", "--wait", "200", "realtime", "--count", "3", "--interval", "1",
                  "--folder", logs.path()});
  ASSERT_TRUE(cli.WaitFor([&] { return Lines(cli.out, "\n").size() >= 1; }, 10000)) << cli.err;
  sim.reset();
  ASSERT_TRUE(cli.WaitFor([&] { return cli.err.find("COM9") != std::string::npos; }, 10000))
      << cli.err;
  EXPECT_NE(cli.err.find("串口 COM9 已断开或不存在"), std::string::npos) << cli.err;
  sim = std::make_unique<SimProcess>(std::vector<std::string>{"--port", "9"});
  ASSERT_TRUE(sim->ok()) << sim->error();
  EXPECT_EQ(cli.Wait(20000), 0) << cli.err;
  EXPECT_EQ(Lines(cli.out, "\n").size(), 3u) << cli.out;
  EXPECT_NE(cli.err.find(txt::kReadingsResumed), std::string::npos) << cli.err;
  // Said once, not at every tick while it was gone.
  EXPECT_EQ(cli.err.find("COM9"), cli.err.rfind("COM9")) << cli.err;
}

// Readings at or beyond a limit are marked on standard error, and the
// site's command runs at the start and at the end of the excursion with
// what happened in its environment.
TEST(CliRealtime, AlarmsAreMarkedAndTheAlarmCommandRunsAtStartAndEnd) {
  TempPortDir ports;
  TempFolder config, logs, hook;
  ConfigEnv env(config.path());
  // Channel 1 (limits -10..40) goes to 41 and 45, then back to 30.
  SimProcess sim({"--port", "5", "--channels", "2", "--readings", "20,50/41,50/45,50/30,50"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  const std::string record = hook.path() + "/alarms.txt";
  const std::string command = "{ printf '%s|%s|%s|%s|%s|%s\\n' \"$PELLIX_ALARM_EVENT\" "
                              "\"$PELLIX_ALARM_CHANNEL\" \"$PELLIX_ALARM_SIDE\" "
                              "\"$PELLIX_ALARM_VALUE\" \"$PELLIX_ALARM_LIMIT\" "
                              "\"$PELLIX_INSTRUMENT\"; echo to-stdout; } >> " + record +
                              "; echo hook-says-hello";
  ProgramResult r = RunProgram(
      PELLIX_CLI_PATH, {"--port", "5", "--wait", "40", "realtime", "--count", "4", "--interval",
                        "1", "--folder", logs.path(), "--on-alarm", command});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = Lines(r.out, "\n");
  ASSERT_EQ(out.size(), 4u) << r.out;  // the command's own output stays off the readings
  size_t marks = 0;
  for (const std::string& line : Lines(r.err, "\n"))
    if (line.rfind("ALARM ", 0) == 0) {
      ++marks;
      EXPECT_NE(line.find("通道1 超上限"), std::string::npos) << line;
    }
  EXPECT_EQ(marks, 2u) << r.err;
  EXPECT_NE(r.err.find("通道1 报警解除：30.0 ℃"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("hook-says-hello"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(record),
            "start|1|high|41.0|40.0|2403050001\nto-stdout\nend|1|high|30.0|40.0|2403050001\n"
            "to-stdout\n");

  // A command that fails is reported; the run still succeeds.
  r = RunProgram(PELLIX_CLI_PATH, {"--port", "5", "--wait", "40", "realtime", "--count", "2",
                                   "--interval", "1", "--folder", logs.path(), "--on-alarm",
                                   "exit 3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(std::string(txt::kAlarmCommandFailed) + txt::kExitStatus + "3"),
            std::string::npos)
      << r.err;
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
  // Each line printed says that it is not in the day file.
  for (const std::string& line : Lines(r.out, "\n"))
    EXPECT_EQ(line.substr(line.size() - std::strlen(txt::kLineNotWritten)), txt::kLineNotWritten);
  // The reason in the program's words.
  EXPECT_NE(r.err.find("文件或文件夹不存在"), std::string::npos) << r.err;
  size_t reports = 0;
  for (size_t at = r.err.find(txt::kDayFileFailed); at != std::string::npos;
       at = r.err.find(txt::kDayFileFailed, at + 1))
    ++reports;
  EXPECT_EQ(reports, 1u) << r.err;
}

// Ctrl-C ends the run after the line in hand: every line printed is in the
// day file whole, and the exit status is 0.
TEST(CliRealtime, InterruptEndsAfterTheLineInHand) {
  TempPortDir ports;
  TempFolder config;
  ConfigEnv env(config.path());
  SimProcess sim({"--port", "8"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(PELLIX_CLI_PATH, PELLIX_CLI_PATH, "--port", "8", "--wait", "300", "realtime",
          "--interval", "1", "--folder", config.path().c_str(), (char*)nullptr);
    _exit(127);
  }
  close(out[1]);
  // Interrupt while the second poll waits for its reply.
  std::string printed;
  char c;
  while (printed.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) printed += c;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  kill(pid, SIGINT);
  ssize_t n;
  char buf[256];
  while ((n = read(out[0], buf, sizeof buf)) > 0) printed.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> outLines = Lines(printed, "\n");
  // Two lines, or three on a slow machine; none after the interrupt's tick.
  EXPECT_GE(outLines.size(), 2u) << printed;
  EXPECT_LE(outLines.size(), 3u) << printed;
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(config.path())) text = ReadAll(e.path());
  const std::vector<std::string> fileLines = Lines(text, "\r\n");
  ASSERT_EQ(fileLines.size(), outLines.size());
  for (size_t i = 0; i < outLines.size(); ++i) EXPECT_EQ(Utf8ToCp936(outLines[i]), fileLines[i]);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// The help says what realtime does in the program's language.
TEST(CliRealtime, TheHelpLineIsChinese) {
  const ProgramResult r = RunProgram(PELLIX_CLI_PATH, {"--help"});
  ASSERT_EQ(r.status, 0);
  const size_t at = r.out.find("  realtime ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string block = r.out.substr(at, r.out.find("\n  restart", at) - at);
  EXPECT_NE(block.find("读取实时数据写入日文件"), std::string::npos) << block;
  EXPECT_NE(block.find("--on-alarm 命令"), std::string::npos) << block;
  EXPECT_EQ(block.find("poll the current values"), std::string::npos) << block;
}

TEST(CliRealtime, BadArgumentsAreUsageErrors) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"realtime", "--count", "0"},
           {"realtime", "--count"},
           {"realtime", "--interval", "abc"},
           {"realtime", "--interval", "0"},
           {"realtime", "--interval=5年"},
           // Read as set-params reads its interval: these used to poll every
           // 5 s, 3 s and 1 h.
           {"realtime", "--interval", "5分钟30秒"},
           {"realtime", "--interval", "3小时秒"},
           {"realtime", "--interval", "1.5小时"},
           {"realtime", "--on-alarm", ""},
           {"realtime", "--folder="},
           {"realtime", "extra"},
       }) {
    ProgramResult r = RunProgram(PELLIX_CLI_PATH, args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
  }
}

}  // namespace
