// pellix-cli set-params, set-alarm and phones against instrument-sim: the
// simulator's status block (and its phone numbers) must say afterwards what
// was set, and refused or unanswered writes must be reported as failures.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "link/discovery.h"
#include "link/frame.h"
#include "res/texts.h"
#include "tests/own_probe.h"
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

// The simulator's status block as a connect decodes it (the raw limit
// encodings included).
InstrumentInfo Probe() {
  InstrumentInfo info;
  uint8_t reply[STATUS_REPLY_SIZE] = {};
  g_replyWait = 200;
  EXPECT_TRUE(ProbeOwnPort(kPort, 5, info, reply));
  return info;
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
  const std::string unclear = std::string(txt::kSetParamsFailed) + "\n" + txt::kParamsReplyUnclear;
  const Case cases[] = {
      // The packet is never acknowledged: no restart, the memory is kept.
      {{"--fault", "no-reply:5:0x06"}, txt::kSetParamsFailed, 60, 1000},
      // Refused by its result byte: once followed by the restart (the
      // memory cleared) and a success message.
      {{"--fault", "refuse:all:6"}, txt::kSetParamsFailed, 60, 1000},
      // Set, but the restart is refused.
      {{"--fault", "refuse:all:0x03"}, txt::kRestartFailed, 600, 1000},
      // Restarted; only the status read after it fails: not "重启失败!",
      // which would invite a second restart.
      {{"--fault", "no-reply:all:0x01:1"}, txt::kParamsStatusFailed, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fault));
    TempPortDir ports;
    SimProcess sim(SimArgs(c.fault));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ProgramResult r = Cli({"set-params", "--yes", "--interval", "10分钟"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
    EXPECT_FALSE(Contains(r.out, txt::kRestartOk)) << r.out;
    if (c.interval < 0) continue;  // the simulator answers no status any more
    Json j = Status();
    EXPECT_EQ(j["m_interval"], c.interval);
    EXPECT_EQ(j["m_recordCount"], c.recordCount);
  }

  // Acknowledged at the fifth attempt: goes on.
  {
    TempPortDir ports;
    SimProcess sim(SimArgs({"--fault", "no-reply:4:0x06"}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ProgramResult r = Cli({"set-params", "--yes", "--interval", "10分钟"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Status()["m_recordCount"], 0);
  }
  // Set, but every acknowledgement arrives cut: the instrument may hold the
  // new settings, so no restart, and the status says what it holds.
  {
    TempPortDir ports;
    SimProcess sim(SimArgs({"--fault", "short:all:0x06"}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ProgramResult r = Cli({"set-params", "--yes", "--interval", "10分钟"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.rfind(unclear, 0) == 0) << r.err;
    EXPECT_TRUE(
        Contains(r.err, "仪器现在的参数:\n用户名: 测试用户\n标题: 冷库一号\n记录间隔: 10分钟"))
        << r.err;
    EXPECT_EQ(Status()["m_recordCount"], 1000);
  }
  // Acknowledged, but the instrument keeps another interval: said, exit 1.
  {
    TempPortDir ports;
    SimProcess sim(SimArgs({"--fault", "alter:all:6"}));
    ASSERT_TRUE(sim.ok()) << sim.error();
    ProgramResult r = Cli({"set-params", "--yes", "--interval", "10分钟"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "记录间隔: 写入10分钟, 仪器为601秒")) << r.err;
  }
}

TEST(CliSetParams, ARefusedPacketLeavesTheRecorderAsItWas) {
  TempPortDir ports;
  SimProcess sim(SimArgs({"--fault", "refuse:all:6"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = Cli({"set-params", "--yes", "--title", "T"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(txt::kSetParamsFailed) + "\n");
  EXPECT_TRUE(r.out.empty()) << r.out;
  Json j = Status();
  EXPECT_EQ(j["m_recordCount"], 1000);  // not restarted: the memory is kept
  EXPECT_EQ(j["m_title"], "冷库一号");
  EXPECT_EQ(j["m_workState"], 1);
}

TEST(CliSetParams, RefusalsSayWhatIsWrongAndNothingIsSent) {
  struct Case {
    std::vector<std::string> sim;
    std::vector<std::string> args;
    const char* message;
    const char* notSaid;
  };
  const Case cases[] = {
      // Times that do not exist are not "outside 2000 to 2099".
      {{},
       {"--start", "2027-02-30 10:00:00"},
       "定时启动时间 2027-02-30 10:00:00 不存在",
       txt::kTimeOutOfRange},
      {{},
       {"--stop", "2027-03-01 24:00:00"},
       "定时停止时间 2027-03-01 24:00:00 不存在",
       txt::kTimeOutOfRange},
      {{}, {"--start", "2027-03-01 10:00:60"}, "不存在", txt::kTimeOutOfRange},
      // The instrument's own timed start without a time: the user gave no
      // time, so say that the mode cannot be kept and which option to give.
      {{"--start-mode", "2"},
       {"--title", "X"},
       "仪器现在的启动方式（定时启动 2000-00-00 00:00:00）不能沿用",
       txt::kTimeOutOfRange},
      {{"--start-mode", "2"}, {"--title", "X"}, "请用 --start 给出启动方式", nullptr},
      {{"--stop-mode", "2", "--timed-stop", "2020-01-01 00:00:00"},
       {"--title", "X"},
       "仪器现在的停止方式（定时停止 2020-01-01 00:00:00）不能沿用：结束时间必须大于当前时间！",
       nullptr},
      // No list on the command line: the words are named instead.
      {{"--stop-mode", "7"},
       {"--title", "X"},
       "请用 --stop 给出停止方式: full、fifo、manual 或",
       txt::kStopModeInvalid},
      {{"--start-mode", "0"}, {"--title", "X"}, "--start", txt::kStartModeInvalid},
      // Characters that cannot be written as they are, named with their place.
      {{}, {"--title", "冷库😀"}, "标题的第3个字符“😀”(U+1F600)", nullptr},
      {{}, {"--user-name", "ab\xFF"}, "用户名的第3个字符处的字节0xFF", nullptr},
      {{}, {"--user-name", "a\nb"}, "用户名的第2个字符是控制字符(U+000A 换行)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + testing::PrintToString(c.sim));
    TempPortDir ports;
    std::vector<std::string> simArgs = c.sim;
    simArgs.insert(simArgs.end(), {"--records", "700"});
    SimProcess sim(SimArgs(simArgs));
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::vector<std::string> args = {"set-params", "--yes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult r = Cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    if (c.notSaid) {
      EXPECT_FALSE(Contains(r.err, c.notSaid)) << r.err;
    }
    Json j = Status();
    EXPECT_EQ(j["m_recordCount"], 700);  // nothing was sent
    EXPECT_EQ(j["m_title"], "冷库一号");
  }
}

TEST(CliSetParams, TheReplyWaitHasTheDialogsRange) {
  TempPortDir ports;
  SimProcess sim(SimArgs({}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  for (const char* wait : {"0", "11001", "-5"}) {
    ProgramResult r = RunProgram(PELLIX_CLI_PATH, {"--wait", wait, "--port", "7", "status"});
    EXPECT_EQ(r.status, 2) << wait;
    EXPECT_TRUE(Contains(r.err, "--wait 需要 1 到 11000 之间的毫秒数")) << r.err;
  }
  for (const char* wait : {"300", "11000"}) {
    ProgramResult r = RunProgram(PELLIX_CLI_PATH, {"--wait", wait, "--port", "7", "status"});
    EXPECT_EQ(r.status, 0) << wait << r.err;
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

// Two decimals: 2.1 once went out as 2.09 and every save of the untouched
// channels moved them a step lower.
TEST(CliSetAlarm, LimitsAreExactAndUntouchedChannelsNeverMove) {
  TempPortDir ports;
  SimProcess sim(SimArgs({"--channels", "4", "--decimals", "3,3,3,7", "--limits",
                          "1.05:2.1,0.29:0.57,-2.1:327.67,25:75"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  const InstrumentInfo before = Probe();
  ASSERT_EQ(before.m_alarmLowRaw[0], 105);
  ASSERT_EQ(before.m_alarmHighRaw[3], 75);  // code 7: no scale, sent as it is
  for (const char* high : {"2.1", "4.35", "2.1"}) {
    ProgramResult r = Cli({"set-alarm", std::string("1:1.05:") + high + ":on"});
    EXPECT_EQ(r.status, 0) << r.err;
    const InstrumentInfo now = Probe();
    EXPECT_EQ(now.m_alarmLowRaw[0], 105);
    EXPECT_EQ(now.m_alarmHighRaw[0], std::string(high) == "2.1" ? 210 : 435);
    for (int c = 1; c < 4; ++c) {
      EXPECT_EQ(now.m_alarmLowRaw[c], before.m_alarmLowRaw[c]) << c;
      EXPECT_EQ(now.m_alarmHighRaw[c], before.m_alarmHighRaw[c]) << c;
    }
  }
  // The channel without a known scale keeps its limits; typed ones are
  // refused for it.
  ProgramResult r = Cli({"set-alarm", "4:30:80:on"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "通道4的小数位代码是7")) << r.err;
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
      {{"set-alarm", "2:50:40:on"}, "通道2的报警下限大于上限"},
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
  EXPECT_EQ(r.err, "通道1的报警设置失败!\n通道2已写入。\n");
  Json j = Status();
  EXPECT_EQ(j["m_alarmLow"], Json::parse("[-10, 30]"));  // channel 2 was still written
  EXPECT_EQ(j["m_alarmSwitch"], Json::parse("[1, 0]"));
}

// A channel that gets not a byte back: the instrument is gone, the others
// are not tried (eight silent channels once took 45 s), and the message
// names what was and was not written.
TEST(CliSetAlarm, ASilentChannelEndsTheWrite) {
  TempPortDir ports;
  SimProcess sim(SimArgs({"--channels", "3", "--fault", "no-reply:5:0x0A:1"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = Cli({"set-alarm", "1:-5:5:on", "2:30:70:off", "3:1:2:on"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "通道2没有应答，仪器可能已断开!\n通道1已写入。\n通道3未写入。\n没有重新读取仪器状态。\n");
  Json j = Status();
  EXPECT_EQ(j["m_alarmLow"], Json::parse("[-5, 20, -10]"));  // channel 3 was not tried
}

TEST(CliSetAlarm, ValuesTheInstrumentKeepsOtherwiseAreNamed) {
  TempPortDir ports;
  SimProcess sim(SimArgs({"--decimals", "3", "--fault", "alter:all:0x0A"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  ProgramResult r = Cli({"set-alarm", "1:-5:50:on"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "通道1 报警下限:-5.00 报警上限:49.99 报警开关:开")) << r.out;
  EXPECT_TRUE(Contains(r.err,
                       "仪器读回的值与写入的不同:\n通道1报警上限: 写入50.00, 仪器为49.99\n"
                       "通道2报警上限: 写入80.00, 仪器为79.99"))
      << r.err;
}

// Ctrl-C while the channels are written stops at the next attempt boundary
// and says what was written; what it says is what the instrument holds.
TEST(CliSetAlarm, CtrlCStopsAtTheNextAttemptAndSaysWhatWasWritten) {
  TempPortDir ports;
  SimProcess sim(SimArgs({"--channels", "8", "--fault", "late:all:0x0A", "--late", "900"}));
  ASSERT_TRUE(sim.ok()) << sim.error();
  std::vector<std::string> args = {"--wait", "2000", "--port", std::to_string(kPort), "set-alarm"};
  for (int c = 1; c <= 8; ++c) args.push_back(std::to_string(c) + ":1:2:on");
  ProgramResult r = RunProgram(PELLIX_CLI_PATH, args, 60000, 3500);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "已取消。\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "未写入。")) << r.err;
  // Each channel the message calls written holds the new limits, each one
  // it calls not written the old ones.
  const InstrumentInfo now = Probe();
  int lastWritten = 0;
  for (int c = 0; c < 8; ++c)
    if (now.m_alarmLowRaw[c] == 10) lastWritten = c + 1;  // 1.0 at decimals code 2
  ASSERT_GT(lastWritten, 0);
  ASSERT_LT(lastWritten, 8);
  for (int c = 0; c < lastWritten; ++c) EXPECT_EQ(now.m_alarmLowRaw[c], 10) << c;
  std::string list;
  for (int c = 1; c <= lastWritten; ++c) list += (c > 1 ? "," : "") + std::to_string(c);
  EXPECT_TRUE(Contains(r.err, "通道" + list + "已写入。")) << r.err;
  list.clear();
  for (int c = lastWritten + 1; c <= 8; ++c)
    list += (c > lastWritten + 1 ? "," : "") + std::to_string(c);
  EXPECT_TRUE(Contains(r.err, "通道" + list + "未写入。")) << r.err;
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
      {{},
       {"phones", "13800138000", "1390013900"},
       2,
       "您填的手机号码不正确！号码2“1390013900”不是11位数字。"},
      // The instrument keeps one to three numbers: it cannot be emptied.
      {{}, {"phones", "--clear"}, 1, txt::kPhoneCannotClear},
      {{}, {"phones", ""}, 1, txt::kPhoneCannotClear},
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
