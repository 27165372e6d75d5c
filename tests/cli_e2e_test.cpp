// pellix-cli against instrument-sim on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "res/texts.h"
#include "tests/sim_process.h"

namespace {

using Json = nlohmann::json;

// Short reply wait: the simulator answers within a millisecond or two.
const char* const kWait = "40";

// Puts the reply wait in front of the subcommand, where the program takes its global options. The
// vector is passed by value, so the insertion changes a copy and the caller's list can be used
// again. Tests that need an exact command line call RunProgram directly instead.
ProgramResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), {"--wait", kWait});
  return RunProgram(PELLIX_CLI_PATH, args);
}

// Builds on Cli, which adds its own options in front of these: {"--tries", "1", "status"} on port
// 4 runs as --wait 40 --port 4 --tries 1 status. Further global options can therefore lead args,
// as long as the subcommand follows them.
ProgramResult CliOnPort(int port, std::vector<std::string> args) {
  args.insert(args.begin(), {"--port", std::to_string(port)});
  return Cli(args);
}

// Reads the status through the program itself, so what a test sees has gone through the whole
// decode and JSON output. A port of 0 or less leaves --port out and makes the program search.
// Failures here are EXPECTs: the caller goes on with whatever was parsed and must check it if it
// cannot bear a bad value.
Json StatusJson(int port) {
  ProgramResult r = port > 0 ? CliOnPort(port, {"status", "--json"}) : Cli({"status", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The false turns parse exceptions off; bad text gives a discarded value, which the next check
  // reports together with the text.
  Json j = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Starts one simulator per layout and compares the JSON with the values the layout was started
// with, from no channels up to eight.
TEST(CliStatus, ChannelLayoutsComeThroughFieldByField) {
  // What one simulator is started with and what the status must then say. The vectors hold one
  // entry per channel in channel order, so they are empty for the layout without channels.
  struct Case {
    std::vector<std::string> simArgs;
    int channels;
    int longName;
    int stamps;
    const char* userName;
    std::vector<int> kinds, units, decimals, alarms;
    std::vector<double> rangeLow, rangeHigh, alarmLow, alarmHigh;
  };
  // A list shorter than the channel count is carried on to the remaining channels: --alarms 1 with
  // eight channels is expected back as eight ones, and the single range -50:150 as eight equal
  // pairs. The last layout gives no user name, ranges or limits, so its expectations there are the
  // simulator's defaults; a change of those defaults has to be made here too.
  const std::vector<Case> cases = {
      {{"--channels", "0", "--user-name", "空"}, 0, 0, 0, "空", {}, {}, {}, {}, {}, {}, {}, {}},
      {{"--channels", "2", "--user-name", "张三", "--decimals", "2,1", "--ranges", "-40:85,0:100",
        "--limits", "-10.5:30.2,20:80", "--alarms", "1,0"},
       2,
       0,
       0,
       "张三",
       {1, 2},
       {1, 2},
       {2, 1},
       {1, 0},
       {-40, 0},
       {85, 100},
       {-10.5, 20},
       {30.2, 80}},
      {{"--channels", "8", "--long-name", "--time-stamps", "--user-name",
        "一二三四五六七八九十一二三四五六七八九十", "--kinds", "1,2,3,4,5,6,44,45", "--units",
        "1,2,3,4,5,6,40,41", "--decimals", "1,2,3,1,2,3,1,2", "--ranges", "-50:150", "--limits",
        "-20:60", "--alarms", "1"},
       8,
       1,
       1,
       "一二三四五六七八九十一二三四五六七八九十",
       {1, 2, 3, 4, 5, 6, 44, 45},
       {1, 2, 3, 4, 5, 6, 40, 41},
       {1, 2, 3, 1, 2, 3, 1, 2},
       std::vector<int>(8, 1),
       std::vector<double>(8, -50),
       std::vector<double>(8, 150),
       std::vector<double>(8, -20),
       std::vector<double>(8, 60)},
      {{"--channels", "1", "--time-stamps", "--address", "9", "--records", "4321", "--interval",
        "3601", "--start-time", "2025-07-08 09:10:11", "--title", "二号库", "--battery-low",
        "--work-state", "0", "--stop-reason", "2"},
       1,
       0,
       1,
       "测试用户",
       {1},
       {1},
       {2},
       {1},
       {-40},
       {85},
       {-10},
       {40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.simArgs));
    // Declared before the simulator and so destroyed after it; each layout gets a fresh directory
    // and finds no entry of the one before.
    TempPortDir ports;
    std::vector<std::string> args = c.simArgs;
    args.insert(args.end(), {"--port", "6"});
    SimProcess sim(args);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Json j = StatusJson(6);
    // Stops here on a failed status, because looking up a key in a discarded value throws instead
    // of failing an expectation.
    ASSERT_TRUE(j.is_object());
    // Every field of the instrument record, by its name in the code.
    for (const char* key : {"m_recordCount",
                            "m_overflowCount",
                            "m_workState",
                            "m_stopReason",
                            "m_startTime",
                            "m_longUserName",
                            "m_hasRecordTimes",
                            "m_startDelay",
                            "m_interval",
                            "m_startMode",
                            "m_stopMode",
                            "m_optionByte",
                            "m_address",
                            "m_userName",
                            "m_title",
                            "m_model",
                            "m_serialNumber",
                            "m_timedStartTime",
                            "m_timedStopTime",
                            "m_capacity",
                            "m_remainingTime",
                            "m_hardwareVersion",
                            "m_softwareVersion",
                            "m_batteryLow",
                            "m_linkType",
                            "m_timeBaseMode",
                            "m_channelCount",
                            "m_alarmLow",
                            "m_alarmHigh",
                            "m_alarmSwitch",
                            "m_rangeLow",
                            "m_rangeHigh",
                            "m_kind",
                            "m_unit",
                            "m_decimals"})
      EXPECT_TRUE(j.contains(key)) << key;
    // The loop finds a missing or renamed field, this count finds an added one. A new field in the
    // JSON needs its name in the list and a higher number here.
    EXPECT_EQ(j.size(), 35u);
    EXPECT_EQ(j["m_channelCount"], c.channels);
    EXPECT_EQ(j["m_longUserName"], c.longName);
    EXPECT_EQ(j["m_hasRecordTimes"], c.stamps);
    EXPECT_EQ(j["m_userName"], c.userName);
    // No layout sets the model or the serial number, so these are the simulator's defaults.
    EXPECT_EQ(j["m_model"], "PX-200");
    EXPECT_EQ(j["m_serialNumber"], "2403050001");
    EXPECT_EQ(j["m_kind"].get<std::vector<int>>(), c.kinds);
    EXPECT_EQ(j["m_unit"].get<std::vector<int>>(), c.units);
    EXPECT_EQ(j["m_decimals"].get<std::vector<int>>(), c.decimals);
    EXPECT_EQ(j["m_alarmSwitch"].get<std::vector<int>>(), c.alarms);
    // The doubles are compared exactly, with no tolerance. A limit such as 30.2 has no exact
    // binary form, so it passes only if the program prints a number that parses to the same double
    // as the literal above.
    EXPECT_EQ(j["m_rangeLow"].get<std::vector<double>>(), c.rangeLow);
    EXPECT_EQ(j["m_rangeHigh"].get<std::vector<double>>(), c.rangeHigh);
    EXPECT_EQ(j["m_alarmLow"].get<std::vector<double>>(), c.alarmLow);
    EXPECT_EQ(j["m_alarmHigh"].get<std::vector<double>>(), c.alarmHigh);
    // The channel count serves as the mark of the last layout, the one that sets these fields.
    // Another layout with one channel would be held to the same values.
    if (c.channels == 1) {
      EXPECT_EQ(j["m_address"], 9);
      EXPECT_EQ(j["m_recordCount"], 4321);
      EXPECT_EQ(j["m_interval"], 3601);
      EXPECT_EQ(j["m_startTime"], "2025-07-08 09:10:11");
      EXPECT_EQ(j["m_title"], "二号库");
      EXPECT_EQ(j["m_batteryLow"], 1);
      EXPECT_EQ(j["m_workState"], 0);
      EXPECT_EQ(j["m_stopReason"], 2);
    }
  }
}

// Checks the text form of the status. The interval of 3601 s is shown as 1小时, the odd second
// dropped, while the JSON form keeps 3601. The line end in each expected text makes sure that
// nothing follows the value.
TEST(CliStatus, TreeTextShowsTheInformationBar) {
  TempPortDir ports;
  SimProcess sim({"--port", "2", "--channels", "1", "--battery-low", "--interval", "3601"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = CliOnPort(2, {"status"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"基本属性\n", "  需要更换电池\n", "  开启通道数:1\n", "    通道1\n",
                           "      类型:温度\n", "      量程:-40.0~85.0\n", "  标    题:冷库一号\n",
                           "  记录间隔:1小时\n", "      报警开关:开\n"})
    EXPECT_TRUE(Contains(r.out, line)) << line << " in\n" << r.out;
}

TEST(CliStatus, SearchTriesTheLastPortFirst) {
  TempPortDir ports;
  SimProcess first({"--port", "2", "--serial", "FIRST"});
  SimProcess last({"--port", "5", "--serial", "LAST"});
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(last.ok()) << last.error();
  // Port 0 means no --port, so the program has to choose between ports 2 and 5 by itself; the
  // serial numbers tell which simulator answered.
  EXPECT_EQ(StatusJson(0)["m_serialNumber"], "LAST");
  // With the last one gone the search goes on down to the next.
  last.Stop();
  EXPECT_EQ(StatusJson(0)["m_serialNumber"], "FIRST");
}

TEST(CliStatus, PortsListsTheSimulator) {
  TempPortDir ports;
  SimProcess sim({"--port", "12"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = Cli({"ports"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three fields parted by tabs: the port name, its description, and the entry with the terminal
  // it leads to. The text is matched through to the line end, so a changed separator fails as
  // well.
  EXPECT_TRUE(Contains(r.out, "COM12\tinstrument-sim (COM12)\t" + ports.path() + "/COM12 -> " +
                                  sim.device() + "\n"))
      << r.out;
}

// The steps build on each other: the second stop needs the recorder stopped by the first, and the
// last restart needs the 500 records still there to show that it clears them.
TEST(CliCommands, StopThenRestart) {
  TempPortDir ports;
  SimProcess sim({"--port", "3", "--records", "500"});
  ASSERT_TRUE(sim.ok()) << sim.error();

  ProgramResult r = CliOnPort(3, {"stop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(txt::kStopOk) + "\n");
  Json j = StatusJson(3);
  EXPECT_EQ(j["m_workState"], 0);
  EXPECT_EQ(j["m_stopReason"], 4);

  // Stopped already: refused without a stop request.
  r = CliOnPort(3, {"stop"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, txt::kAlreadyStopped)) << r.err;

  // Restart needs the answer to its question up front and sends nothing without it.
  r = CliOnPort(3, {"restart"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, txt::kRestartQuestion)) << r.err;
  // A restart sets the count to 0, so 500 shows that none reached the simulator.
  EXPECT_EQ(StatusJson(3)["m_recordCount"], 500);

  // Taken before the program runs, so the difference checked below includes the run time of the
  // restart and the status read; the 5 seconds leave room for that.
  std::time_t before = std::time(nullptr);
  r = CliOnPort(3, {"restart", "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(txt::kRestartOk) + "\n");
  j = StatusJson(3);
  EXPECT_EQ(j["m_workState"], 1);
  EXPECT_EQ(j["m_stopReason"], 0);
  EXPECT_EQ(j["m_recordCount"], 0);
  // The start time is the PC's clock at the restart.
  std::tm tm{};
  // strptime returns null if the text does not fit the format, which would leave no usable time to
  // compare.
  ASSERT_TRUE(strptime(j["m_startTime"].get<std::string>().c_str(), "%Y-%m-%d %H:%M:%S", &tm));
  // Lets mktime work out whether summer time applies. With the 0 left by the initialisation, a
  // local time in summer would come out an hour off, far beyond the 5 seconds allowed.
  tm.tm_isdst = -1;
  EXPECT_LE(std::abs(std::difftime(std::mktime(&tm), before)), 5.0);
}

// Runs one command against one injected fault and checks whether the retries get over it. The exit
// status and the message together tell success from a failure that is reported properly.
TEST(CliCommands, RetriesAndFailuresAfterInjectedFaults) {
  // A fault reads as kind, number of requests it hits (or all), and the command code it applies
  // to; here 0x01 is the status request, 0x02 stop and 0x03 restart.
  struct Case {
    std::vector<std::string> fault;
    bool withPort;
    std::vector<std::string> command;
    int status;
    const char* message;  // on stdout for success, stderr otherwise
  };
  // The counts sit on both sides of the five attempts: with no-reply:4:0x03 the fifth restart
  // request is answered and the command succeeds, with no-reply:5:0x02 none of the stop requests
  // is, and it fails. A late reply comes after 300 ms against a wait of 40 ms, so a single attempt
  // misses it while five get through.
  const Case cases[] = {
      {{"--fault", "no-reply:2:0x02"}, true, {"stop"}, 0, txt::kStopOk},
      {{"--fault", "bad-checksum:1:0x02"}, true, {"stop"}, 0, txt::kStopOk},
      {{"--fault", "second-form:all:0x01"}, true, {"stop"}, 0, txt::kStopOk},
      {{"--fault", "no-reply:4:0x03"}, true, {"restart", "--yes"}, 0, txt::kRestartOk},
      {{"--fault", "no-reply:5:0x02"}, true, {"stop"}, 1, txt::kStopFailed},
      {{"--fault", "refuse:5:0x02"}, true, {"stop"}, 1, txt::kStopFailed},
      // An acknowledgement is read into an 8-byte buffer: a trailing byte stays
      // in the line and the reply passes; a status reply one byte long fails.
      {{"--fault", "long:5:0x02"}, true, {"stop"}, 0, txt::kStopOk},
      {{"--fault", "long:1:0x01"}, true, {"--tries", "1", "status"}, 1, txt::kWrongPort},
      {{"--fault", "long:1:0x01"}, true, {"status"}, 0, "基本属性"},
      {{"--fault", "short:all:0x03"}, true, {"restart", "--yes"}, 1, txt::kRestartFailed},
      // --tries 1 makes one attempt, as the manual connect does; --port alone
      // five, as the search does on each port.
      {{"--fault", "bad-checksum:1:0x01"}, true, {"--tries", "1", "status"}, 1, txt::kWrongPort},
      {{"--fault", "bad-checksum:1:0x01"}, true, {"status"}, 0, "基本属性"},
      {{"--fault", "bad-checksum:1:0x01"}, false, {"status"}, 0, "基本属性"},
      {{"--fault", "late:1:0x01", "--late", "300"}, true, {"--tries", "1", "status"}, 1,
       txt::kWrongPort},
      {{"--fault", "late:1:0x01", "--late", "300"}, true, {"status"}, 0, "基本属性"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fault) + " " + testing::PrintToString(c.command));
    TempPortDir ports;
    std::vector<std::string> args = {"--port", "4"};
    args.insert(args.end(), c.fault.begin(), c.fault.end());
    SimProcess sim(args);
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Without the port the program searches, and the simulator's port 4 is the one entry it can
    // find.
    ProgramResult r = c.withPort ? CliOnPort(4, c.command) : Cli(c.command);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(c.status == 0 ? r.out : r.err, c.message)) << r.out << r.err;
  }
}

// Exit status 2 means a command line that is refused, 1 a command that was tried and failed. No
// simulator runs here, so the refusal must come from reading the arguments alone.
TEST(CliUsage, BadCommandLinesAreUsageErrors) {
  // " 5" and "+5" are here because strtol and its like accept both; a port has to be digits and
  // nothing else.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--port"},
      {"--port", "abc", "status"},
      {"--port", " 5", "status"},
      {"--port", "+5", "status"},
      {"--port", "1000000", "status"},
      {"--wait", "-5", "status"},
      {"--bogus", "status"},
      {"status", "--xml"},
      {"stop", "now"},
      {"ports", "extra"},
  };
  for (const auto& args : cases) {
    // Calls RunProgram directly, since Cli would add --wait and the empty command line would no
    // longer be empty.
    ProgramResult r = RunProgram(PELLIX_CLI_PATH, args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty());
  }
  // Help that was asked for is a success and goes to stdout, unlike the usage errors above, which
  // leave stdout empty.
  ProgramResult help = RunProgram(PELLIX_CLI_PATH, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"ports", "status", "stop", "restart"})
    EXPECT_TRUE(Contains(help.out, command)) << command;
}

// The number is well formed but the directory has no such entry, so this is a failure at run time
// with status 1, not a usage error.
TEST(CliUsage, MissingPortFailsCleanly) {
  TempPortDir ports;
  ProgramResult r = CliOnPort(42, {"status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, txt::kPortOpenError)) << r.err;
}

// --port makes as many attempts as the search does on each port, or --tries.
TEST(CliCommands, PortMakesFiveAttemptsOrTries) {
  // An empty list means no --tries at all. The last case also covers the joined form with an
  // equals sign.
  struct Case {
    std::vector<std::string> tries;
    int status;
  } cases[] = {{{}, 0}, {{"--tries", "5"}, 0}, {{"--tries", "4"}, 1}, {{"--tries=1"}, 1}};
  for (const Case& c : cases) {
    TempPortDir ports;
    SimProcess sim({"--port", "3", "--fault", "no-reply:4:1"});  // four status requests unheard
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::vector<std::string> args = c.tries;
    args.push_back("status");
    ProgramResult r = CliOnPort(3, args);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.tries) << r.err;
  }
  // No simulator is running in this loop. A port that cannot be opened would give 1, so the 2
  // shows that the value itself is refused, the empty one included, instead of falling back to the
  // default.
  for (const char* bad : {"0", "101", "x", ""})
    EXPECT_EQ(RunProgram(PELLIX_CLI_PATH, {"--port", "3", "--tries", bad, "status"}).status, 2)
        << bad;
}

// ---- nothing but a live serial line is ever written to ----

std::string FileText(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a deleted file fails the comparison
  // just as a changed one does.
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Sets up three kinds of entry that must not be used: a link to a plain file, a link to a device
// that is no terminal, and a second name for a port already listed.
TEST(CliLines, EntriesThatAreNoLinesAreSkippedAndSaidOnce) {
  TempPortDir ports;
  // Lies beside the port directory, not in it, so it is reached through the COM9 link alone. For
  // the same reason the test removes it itself at the end.
  const std::string file = ports.path() + "-notes.txt";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // program runs.
  std::ofstream(file) << "keep me\n";
  std::filesystem::create_symlink(file, ports.path() + "/COM9");
  std::filesystem::create_symlink("/dev/null", ports.path() + "/COM8");
  SimProcess sim({"--port", "7"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  // COM007 gives the same port number as COM7 and leads to the same terminal; listing both would
  // offer one line twice.
  std::filesystem::create_symlink(ports.path() + "/COM7", ports.path() + "/COM007");

  ProgramResult list = Cli({"ports"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_TRUE(Contains(list.out, "COM7\t")) << list.out;
  EXPECT_TRUE(Contains(list.out, "已跳过 COM9 (" + ports.path() + "/COM9): 是普通文件")) << list.out;
  EXPECT_TRUE(Contains(list.out, "已跳过 COM8 (")) << list.out;
  EXPECT_TRUE(Contains(list.out, "已跳过 COM007 (")) << list.out;
  EXPECT_FALSE(Contains(list.err, "COM9")) << "said in the listing, not again: " << list.err;

  // The search finds the simulator and says once which entries it skipped;
  // the user's file is left as it was.
  ProgramResult status = Cli({"status", "--json"});
  EXPECT_EQ(status.status, 0) << status.err;
  for (const char* entry : {"COM9 (", "COM8 (", "COM007 ("}) {
    // The second search starts one character after the first hit, so it finds a repeated notice
    // for the same entry.
    const size_t at = status.err.find(entry);
    EXPECT_NE(at, std::string::npos) << entry << status.err;
    EXPECT_EQ(status.err.find(entry, at + 1), std::string::npos) << "once: " << status.err;
  }
  // Naming the port outright must not get round the check that the search makes. This comes before
  // the file is read back, so the comparison below covers the direct attempt too.
  EXPECT_EQ(CliOnPort(9, {"status"}).status, 1);
  EXPECT_EQ(CliOnPort(7, {"status"}).status, 0) << "--port 007 is the same port";
  EXPECT_EQ(RunProgram(PELLIX_CLI_PATH, {"--wait", kWait, "--port", "007", "status"}).status, 0);
  EXPECT_EQ(FileText(file), "keep me\n");
  std::filesystem::remove(file);
}

TEST(CliLines, AKilledSimulatorLeavesNothingToFollow) {
  TempPortDir ports;
  SimProcess sim({"--port", "4"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  // SIGKILL cannot be caught, so the simulator has no chance to remove its entry, as after a
  // crash.
  kill(sim.pid(), SIGKILL);
  sim.Stop();
  // The entry is still there but leads nowhere, whoever gets the terminal
  // number next.
  ASSERT_TRUE(std::filesystem::is_symlink(ports.path() + "/COM4"));
  ProgramResult list = Cli({"ports"});
  EXPECT_TRUE(Contains(list.out, "已跳过 COM4 (" + ports.path() + "/COM4): 指向的设备现在不在"))
      << list.out;
  // Naming the dead port fails as an open error, the same message as for a port with no entry.
  ProgramResult status = CliOnPort(4, {"status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_TRUE(Contains(status.err, txt::kPortOpenError)) << status.err;
}

TEST(CliLines, APortLockedByAnotherProgramIsBusy) {
  TempPortDir ports;
  char lockDir[] = "/tmp/pellix-locks-XXXXXX";
  // mkdtemp writes the final name over the X characters, which is why lockDir is an array and not
  // a pointer to a literal.
  ASSERT_TRUE(mkdtemp(lockDir));
  // Set in the test's own environment for the programs it starts, which keeps the test out of the
  // system's lock directory.
  setenv("PELLIX_LOCK_DIR", lockDir, 1);
  SimProcess sim({"--port", "6"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  // Drops "/dev/" and replaces the slash, which a file name cannot hold: /dev/pts/12 becomes
  // pts/12, then pts_12, and the lock file is LCK..pts_12. The fixed index 3 relies on the
  // terminal being under /dev/pts.
  std::string name = sim.device().substr(5);  // pts/N
  name[3] = '_';
  const std::string lock = std::string(lockDir) + "/LCK.." + name;
  std::ofstream(lock) << "      " << sim.pid() << "\n";  // a live process holds it
  ProgramResult r = CliOnPort(6, {"status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "正被其他程序使用")) << r.err;
  std::filesystem::remove(lock);
  // The same command now succeeds, so the lock file was what made the port busy.
  EXPECT_EQ(CliOnPort(6, {"status"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(lock)) << "our own lock goes with the port";
  // Later tests run in the same process and would otherwise hand on the name of a directory that
  // is deleted next.
  unsetenv("PELLIX_LOCK_DIR");
  std::filesystem::remove_all(lockDir);
}

}  // namespace
