// pellix-cli set-params, set-alarm and phones against instrument-sim: the
// simulator's status block (and its phone numbers) must say afterwards what
// was set, and refused or unanswered writes must be reported as failures.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "res/texts.h"
#include "tests/sim_process.h"

namespace {

using Json = nlohmann::json;

const int kPort = 7;

ProgramResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), {"--wait", "40", "--port", std::to_string(kPort)});
  return RunProgram(PELLIX_CLI_PATH, args);
}

Json Status() {
  ProgramResult r = Cli({"status", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  Json j = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> SimArgs(std::vector<std::string> extra) {
  extra.insert(extra.begin(), {"--port", std::to_string(kPort)});
  return extra;
}

// A local time text some days ahead, as the instrument will show it back.
std::string DaysAhead(int days, int hour) {
  std::time_t t = std::time(nullptr) + days * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%.2d-%.2d %.2d:00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, hour);
  return buf;
}

// ---- set-params -----------------------------------------------------------------

TEST(CliSetParams, TheSimulatorReportsTheNewSettings) {
  const std::string start = DaysAhead(3, 8);
  const std::string stop = DaysAhead(5, 18);
  struct Case {
    std::vector<std::string> sim;
    std::vector<std::string> args;
    Json want;  // fields of the status afterwards
  };
  const Case cases[] = {
      {{},
       {"--interval", "45分钟", "--user-name", "张三", "--title", "冷库二号", "--start", "manual",
        "--stop", "fifo"},
       {{"m_interval", 2700},
        {"m_userName", "张三"},
        {"m_title", "冷库二号"},
        {"m_startMode", 3},
        {"m_stopMode", 3},
        {"m_workState", 1},
        {"m_recordCount", 0}}},
      // A plain number of seconds; timed start and stop with their times.
      {{},
       {"--interval", "15", "--start", start, "--stop", stop},
       {{"m_interval", 15},
        {"m_startMode", 2},
        {"m_stopMode", 2},
        {"m_timedStartTime", start},
        {"m_timedStopTime", stop},
        {"m_stopReason", 5}}},
      // Everything not given keeps the instrument's value; 2700 s stays 2700 s
      // (not 0 hours) and 5400 s stays 5400 s.
      {{"--interval", "2700", "--stop-mode", "4", "--user-name", "李四"},
       {"--title", "新标题"},
       {{"m_interval", 2700}, {"m_userName", "李四"}, {"m_title", "新标题"}, {"m_stopMode", 4}}},
      {{"--interval", "5400"}, {}, {{"m_interval", 5400}, {"m_title", "冷库一号"}}},
      // The 40-byte user name field takes twenty characters.
      {{"--long-name"},
       {"--user-name", "一二三四五六七八九十一二三四五六七八九十", "--interval", "2小时"},
       {{"m_userName", "一二三四五六七八九十一二三四五六七八九十"}, {"m_interval", 7200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempPortDir ports;
    SimProcess sim(SimArgs(c.sim));
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::vector<std::string> args = {"set-params", "--yes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(txt::kRestartOk) + "\n");
    Json j = Status();
    for (const auto& [key, value] : c.want.items()) EXPECT_EQ(j[key], value) << key;
  }
}

TEST(CliSetParams, RefusedChoicesSendNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"set-params", "--interval", "10秒"}, txt::kSetParamsQuestion},  // no --yes
      {{"set-params", "--yes", "--interval", "0小时"}, txt::kIntervalInvalid},
      {{"set-params", "--yes", "--interval", "1.5小时"}, txt::kIntervalInvalid},
      {{"set-params", "--yes", "--user-name", "一二三四五六七八九十一"}, txt::kUserNameTooLong20},
      {{"set-params", "--yes", "--title", "123456789012345678901"}, txt::kTitleTooLong},
      {{"set-params", "--yes", "--start", "2020-01-01 00:00:00"}, txt::kStartNotAfterNow},
      {{"set-params", "--yes", "--stop", "2020-01-01 00:00:00"}, txt::kStopNotAfterNow},
      {{"set-params", "--yes", "--start", "2098-01-02 00:00:00", "--stop", "2098-01-01 00:00:00"},
       txt::kStopNotAfterStart},
      {{"set-params", "--yes", "--start", "2100-01-01 00:00:00"}, txt::kTimeOutOfRange},
      {{"set-params", "--yes", "--start", "tomorrow"}, "--start"},
      {{"set-params", "--yes", "--bogus"}, "--bogus"},
  };
  TempPortDir ports;
  SimProcess sim(SimArgs({"--records", "700"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = Cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  Json j = Status();  // not restarted, nothing changed
  EXPECT_EQ(j["m_recordCount"], 700);
  EXPECT_EQ(j["m_interval"], 60);
}

TEST(CliSetParams, FailuresAreReportedAndNeverFollowedBySuccess) {
  struct Case {
    std::vector<std::string> fault;
    const char* message;
    int interval;     // in the status afterwards
    int recordCount;  // 1000 unless restarted
  };
  const Case cases[] = {
      // The packet is never acknowledged: no restart, the memory is kept.
      {{"--fault", "no-reply:5:0x06"}, txt::kSetParamsFailed, 60, 1000},
      // Set, but every acknowledgement arrives cut: still no restart.
      {{"--fault", "short:all:0x06"}, txt::kSetParamsFailed, 600, 1000},
      // Acknowledged at the fifth attempt: goes on.
      {{"--fault", "no-reply:4:0x06"}, nullptr, 600, 0},
      // Set, but the restart is refused.
      {{"--fault", "refuse:all:0x03"}, txt::kRestartFailed, 600, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fault));
    TempPortDir ports;
    SimProcess sim(SimArgs(c.fault));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ProgramResult r = Cli({"set-params", "--yes", "--interval", "10分钟"});
    if (c.message) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string(c.message) + "\n");
      EXPECT_FALSE(Contains(r.out, txt::kRestartOk)) << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
    }
    Json j = Status();
    EXPECT_EQ(j["m_interval"], c.interval);
    EXPECT_EQ(j["m_recordCount"], c.recordCount);
  }
}

// ---- set-alarm --------------------------------------------------------------------

TEST(CliSetAlarm, NamedChannelsChangeTheOthersKeepTheirValues) {
  TempPortDir ports;
  SimProcess sim(SimArgs({"--channels", "3", "--decimals", "2,1,3", "--limits",
                          "-10:40,20:80,1.25:2.5", "--alarms", "1,1,0"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = Cli({"set-alarm", "1:-10.5:50:off", "3:2.3:25.55:on"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "通道1 报警下限:-10.5 报警上限:50.0 报警开关:关\n")) << r.out;
  Json j = Status();
  EXPECT_EQ(j["m_alarmLow"], Json::parse("[-10.5, 20, 2.3]"));
  EXPECT_EQ(j["m_alarmHigh"], Json::parse("[50, 80, 25.55]"));
  EXPECT_EQ(j["m_alarmSwitch"], Json::parse("[0, 1, 1]"));

  // Truncation at one decimal; -0.5 at no decimals is 0 as either limit.
  r = Cli({"set-alarm", "1:25.55:30:on", "2:-0.5:-0.5:on"});
  EXPECT_EQ(r.status, 0) << r.err;
  j = Status();
  EXPECT_EQ(j["m_alarmLow"], Json::parse("[25.5, 0, 2.3]"));
  EXPECT_EQ(j["m_alarmHigh"], Json::parse("[30, 0, 25.55]"));
}

TEST(CliSetAlarm, BadTextsAnywhereSendNothing) {
  TempPortDir ports;
  SimProcess sim(SimArgs({"--channels", "3", "--decimals", "2,2,3"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  const Json before = Status();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"set-alarm", "1:1:2:on", "2:5a:4:on"}, txt::kAlarmBadCharacter},
      {{"set-alarm", "1:1:2:on", "3:0:400:on"}, "通道3的报警上下限超出范围"},
      {{"set-alarm", "3:-327.68:0:on"}, "通道3的报警上下限超出范围"},
      {{"set-alarm", "4:1:2:on"}, "没有通道4"},
      {{"set-alarm", "9:1:2:on"}, "9:1:2:on"},
      {{"set-alarm", "1:1:2"}, "1:1:2"},
      {{"set-alarm", "1:1:2:on", "1:3:4:off"}, "通道1"},
      {{"set-alarm"}, "set-alarm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ProgramResult r = Cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
  const Json after = Status();
  EXPECT_EQ(after["m_alarmLow"], before["m_alarmLow"]);
  EXPECT_EQ(after["m_alarmHigh"], before["m_alarmHigh"]);
}

TEST(CliSetAlarm, AChannelThatIsNeverAcceptedIsNamed) {
  TempPortDir ports;
  // The first five set-alarm frames (all attempts of channel 1) are refused.
  SimProcess sim(SimArgs({"--fault", "refuse:5:0x0A"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = Cli({"set-alarm", "1:-5:5:on", "2:30:70:off"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "通道1的报警设置失败!")) << r.err;
  Json j = Status();
  EXPECT_EQ(j["m_alarmLow"], Json::parse("[-10, 30]"));  // channel 2 was still written
  EXPECT_EQ(j["m_alarmSwitch"], Json::parse("[1, 0]"));
}

// ---- phones -----------------------------------------------------------------------

TEST(CliPhones, WriteThenReadEachCount) {
  TempPortDir ports;
  SimProcess sim(SimArgs({"--phones", "13800138000,13900139000,18612345678"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = Cli({"phones"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "手机个数：3个\n号码1：13800138000\n号码2：13900139000\n号码3：18612345678\n");
  for (const std::vector<std::string>& numbers : {std::vector<std::string>{"15000000001"},
                                                  {"15000000001", "15000000002"},
                                                  {"15000000003", "15000000002", "15000000001"}}) {
    std::vector<std::string> args = {"phones"};
    args.insert(args.end(), numbers.begin(), numbers.end());
    r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(txt::kPhoneSetOk) + "\n");
    r = Cli({"phones"});
    std::string want = "手机个数：" + std::to_string(numbers.size()) + "个\n";
    for (size_t p = 0; p < numbers.size(); ++p)
      want += "号码" + std::to_string(p + 1) + "：" + numbers[p] + "\n";
    EXPECT_EQ(r.out, want);
  }
}

TEST(CliPhones, WrongNumbersAndFailuresAreReported) {
  struct Case {
    std::vector<std::string> fault;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{}, {"phones", "13800138000", "1390013900"}, 2, txt::kPhoneWrong},
      {{}, {"phones", "13800138000", "139001390001"}, 2, txt::kPhoneWrong},
      {{}, {"phones", "1380013800x"}, 2, txt::kPhoneWrong},
      {{}, {"phones", "1", "2", "3", "4"}, 2, "phones"},
      {{"--fault", "refuse:all:0x0C"}, {"phones", "13800138000"}, 1, txt::kPhoneWriteFailed},
      {{"--fault", "no-reply:all:0x0C"}, {"phones", "13800138000"}, 1, txt::kPhoneWriteFailed},
      {{"--fault", "short:all:0x0D"}, {"phones"}, 1, txt::kPhoneReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + testing::PrintToString(c.fault));
    TempPortDir ports;
    std::vector<std::string> simArgs = c.fault;
    simArgs.insert(simArgs.end(), {"--phones", "18612345678"});
    SimProcess sim(SimArgs(simArgs));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ProgramResult r = Cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(Contains(r.out, txt::kPhoneSetOk)) << r.out;
    if (c.fault.empty() || c.fault[1] != "short:all:0x0D") {
      // The stored number is still there.
      ProgramResult read = Cli({"phones"});
      EXPECT_TRUE(Contains(read.out, "号码1：18612345678")) << read.out;
    }
  }
}

}  // namespace
