// pellix-cli analyze against a small record file, end to end: the whole
// JSON object, the options that narrow and change the analysis, the table
// for people and the exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/record_file.h"
#include "records_fixture.h"
#include "sim_process.h"

namespace {

using Json = nlohmann::json;

// Writes a fresh record file for each test and runs the real program on it as a separate process,
// so the tests see just what a user sees: exit status, standard output and standard error.
class AnalyzeCli : public testing::Test {
 protected:
  // A failed ASSERT in here keeps the test body from running, so the tests can rely on m_file
  // being there.
  void SetUp() override {
    // Three channels, hourly from 22:00 to 05:00 the next day:
    // 1 ℃ with alarm limits 2..8 switched on, 2 %RH with its alarm off,
    // 3 ℃ without a single reading (limits -18..62 on).
    InstrumentInfo info;
    HistoryBuffer history;
    // Has to come first, as the lines below overwrite single fields of what it fills in. The
    // limits -18..62 of channel 3 are not set here but come from this call.
    FillInstrument(info, 3);
    // Has to agree with the hourly times below: the analysis counts each reading as one interval,
    // so two readings in a row above the limit last 7200 s.
    info.m_interval = 3600;
    info.m_alarmSwitch[0] = 1;
    info.m_alarmLow[0] = 2;
    info.m_alarmHigh[0] = 8;
    info.m_alarmSwitch[1] = 0;
    info.m_alarmSwitch[2] = 1;
    // With limits 2..8 this gives a high run (9, 9.5), a low one (1.5) and a high one at the very
    // end (8, 8), since a reading exactly at the limit counts as outside.
    const float temperature[8] = {5, 9, 9.5f, 5, 1.5f, 5, 8, 8};
    // Two records fall on the 5th and six on the 6th, so the daily summary has to split the
    // recording at midnight.
    const char* const times[8] = {
        "2024-03-05 22:00:00", "2024-03-05 23:00:00", "2024-03-06 00:00:00", "2024-03-06 01:00:00",
        "2024-03-06 02:00:00", "2024-03-06 03:00:00", "2024-03-06 04:00:00", "2024-03-06 05:00:00"};
    history.values.assign(8 * MAX_CHANNELS, 0.0f);
    for (int k = 0; k < 8; ++k) {
      // One row per record, the channel as offset within it. The 8 is the width of a row and has
      // to match MAX_CHANNELS, by which the vector was sized.
      history.values[size_t(k) * 8 + 0] = temperature[k];
      history.values[size_t(k) * 8 + 1] = 50.0f + 5.0f * float(k);
      // Marks the reading as missing; the 0 from assign() would count as a real reading of channel
      // 3.
      history.values[size_t(k) * 8 + 2] = VALUE_NULL;
      history.times.push_back(times[k]);
    }
    history.count = 8;
    // The space in the name checks that the path reaches the program as one argument.
    m_file = m_dir / "cold room.Pellixx";
    ASSERT_TRUE(WriteRecordFile(m_file, RecordLayout::Pellixx, info, history).ok());
  }

  // Leaves the status unchecked, so it serves for runs that are meant to fail too.
  ProgramResult Cli(std::vector<std::string> args) { return RunProgram(PELLIX_CLI_PATH, args); }

  // For runs that must succeed. It uses EXPECT because the ASSERT macros need a function returning
  // void, so after a failure the test goes on with whatever was parsed.
  Json AnalyzeJson(std::vector<std::string> args) {
    args.insert(args.begin(), {"analyze", m_file, "--json"});
    const ProgramResult r = Cli(args);
    EXPECT_EQ(0, r.status) << r.err;
    // With exceptions switched off, output that is not JSON gives a discarded value, which the
    // is_object() check reports together with the text.
    Json j = Json::parse(r.out, nullptr, false);
    EXPECT_TRUE(j.is_object()) << r.out;
    return j;
  }

  ScratchDir m_dir;
  std::string m_file;
};

// Compares the complete object, so an added, missing or renamed key fails as well as a wrong
// value.
TEST_F(AnalyzeCli, JsonOfTheWholeFile) {
  Json j = AnalyzeJson({});
  // MKT apart: a double worked out through exponentials.
  ASSERT_TRUE(j["channels"][0]["mkt"].is_number());
  EXPECT_NEAR(6.741008, j["channels"][0]["mkt"].get<double>(), 1e-6);
  // Set to null to match the expected text, so that the rest can be compared exactly.
  j["channels"][0]["mkt"] = nullptr;
  // Channel 1 sums to 51 over 8 readings, mean 6.375; four readings above make 14400 s. The last
  // run ends at 06:00, one interval after the last record. An excursion counts on the day it
  // starts, giving 1 and 2, while time above is split by day, 3600 and 10800. Channel 2 has its
  // alarm off and so shows null, whereas channel 3 has limits but no readings and shows 0.
  const Json want = Json::parse(R"({
    "records": 8, "interval": 3600,
    "from": "2024-03-05 22:00:00", "to": "2024-03-06 05:00:00",
    "channels": [
      {"channel": 1, "kind": "温度", "unit": "℃", "count": 8, "missing": 0,
       "min": 1.5, "min_time": "2024-03-06 02:00:00",
       "max": 9.5, "max_time": "2024-03-06 00:00:00",
       "mean": 6.375, "mkt": null, "low": 2, "high": 8,
       "time_above_s": 14400, "time_below_s": 3600,
       "excursions": [
         {"side": "high", "start": "2024-03-05 23:00:00", "end": "2024-03-06 01:00:00",
          "duration_s": 7200, "peak": 9.5, "peak_time": "2024-03-06 00:00:00"},
         {"side": "low", "start": "2024-03-06 02:00:00", "end": "2024-03-06 03:00:00",
          "duration_s": 3600, "peak": 1.5, "peak_time": "2024-03-06 02:00:00"},
         {"side": "high", "start": "2024-03-06 04:00:00", "end": "2024-03-06 06:00:00",
          "duration_s": 7200, "peak": 8, "peak_time": "2024-03-06 04:00:00"}]},
      {"channel": 2, "kind": "湿度", "unit": "%RH", "count": 8, "missing": 0,
       "min": 50, "min_time": "2024-03-05 22:00:00",
       "max": 85, "max_time": "2024-03-06 05:00:00",
       "mean": 67.5, "mkt": null, "low": null, "high": null,
       "time_above_s": null, "time_below_s": null, "excursions": []},
      {"channel": 3, "kind": "温度", "unit": "℃", "count": 0, "missing": 8,
       "min": null, "min_time": null, "max": null, "max_time": null,
       "mean": null, "mkt": null, "low": -18, "high": 62,
       "time_above_s": 0, "time_below_s": 0, "excursions": []}],
    "days": [
      {"date": "2024-03-05", "channel": 1, "count": 2, "min": 5, "min_time": "2024-03-05 22:00:00",
       "max": 9, "max_time": "2024-03-05 23:00:00", "mean": 7.0,
       "time_above_s": 3600, "time_below_s": 0, "excursions": 1},
      {"date": "2024-03-05", "channel": 2, "count": 2, "min": 50, "min_time": "2024-03-05 22:00:00",
       "max": 55, "max_time": "2024-03-05 23:00:00", "mean": 52.5,
       "time_above_s": null, "time_below_s": null, "excursions": 0},
      {"date": "2024-03-05", "channel": 3, "count": 0, "min": null, "min_time": null,
       "max": null, "max_time": null, "mean": null,
       "time_above_s": 0, "time_below_s": 0, "excursions": 0},
      {"date": "2024-03-06", "channel": 1, "count": 6, "min": 1.5, "min_time": "2024-03-06 02:00:00",
       "max": 9.5, "max_time": "2024-03-06 00:00:00", "mean": 6.166666666666667,
       "time_above_s": 10800, "time_below_s": 3600, "excursions": 2},
      {"date": "2024-03-06", "channel": 2, "count": 6, "min": 60, "min_time": "2024-03-06 00:00:00",
       "max": 85, "max_time": "2024-03-06 05:00:00", "mean": 72.5,
       "time_above_s": null, "time_below_s": null, "excursions": 0},
      {"date": "2024-03-06", "channel": 3, "count": 0, "min": null, "min_time": null,
       "max": null, "max_time": null, "mean": null,
       "time_above_s": 0, "time_below_s": 0, "excursions": 0}]
  })");
  EXPECT_EQ(want, j) << j.dump(2);
  // Keys in the documented order.
  const ProgramResult raw = Cli({"analyze", m_file, "--json"});
  // Json sorts its keys and so cannot show their order; the raw text is searched instead. The
  // quotes keep "channels" from matching "channel".
  EXPECT_LT(raw.out.find("\"records\""), raw.out.find("\"interval\""));
  EXPECT_LT(raw.out.find("\"to\""), raw.out.find("\"channels\""));
  EXPECT_LT(raw.out.find("\"channels\""), raw.out.find("\"days\""));
}

TEST_F(AnalyzeCli, OptionsNarrowAndReplace) {
  // A span, one channel, limits given for the analysis and a delay: the
  // run of one hour is dropped, its hour still counts as time below.
  Json j = AnalyzeJson({"--from", "2024-03-05 23:00:00", "--to=2024-03-06 05:00:00", "--channel",
                        "1", "--limit", "1:2:9", "--delay", "7200"});
  // Both ends of the span are included: 23:00 to 05:00 are seven of the eight records.
  EXPECT_EQ(7, j["records"]);
  EXPECT_EQ("2024-03-05 23:00:00", j["from"]);
  ASSERT_EQ(1u, j["channels"].size());
  // Refers into j, so it must not be used after j is assigned again below.
  const Json& c = j["channels"][0];
  EXPECT_EQ(1, c["channel"]);
  EXPECT_EQ(9, c["high"]);
  // With 9 as the upper limit, the readings 9 and 9.5 are above and the two 8s no longer are.
  EXPECT_EQ(7200, c["time_above_s"]);
  EXPECT_EQ(3600, c["time_below_s"]);
  // The high run lasts exactly the delay of 7200 s and stays; the low one of 3600 s is dropped.
  ASSERT_EQ(1u, c["excursions"].size());
  EXPECT_EQ("2024-03-05 23:00:00", c["excursions"][0]["start"]);
  EXPECT_NEAR(6.962295, c["mkt"].get<double>(), 1e-6);
  // One row per day and channel: two days with one channel selected.
  EXPECT_EQ(2u, j["days"].size());
  for (const Json& d : j["days"]) EXPECT_EQ(1, d["channel"]);

  // ΔH changes MKT only; a date alone selects the whole day.
  j = AnalyzeJson({"--activation-energy", "166.288", "--to", "2024-03-05"});
  // The records of 22:00 and 23:00 both count; a date read as midnight at its start would select
  // none.
  EXPECT_EQ(2, j["records"]);
  EXPECT_EQ("2024-03-05 23:00:00", j["to"]);
  // The readings are 5 and 9 with a mean of 7. MKT gives the warmer one more weight and so lies
  // above it.
  EXPECT_GT(j["channels"][0]["mkt"].get<double>(), 7.0);

  // A span without records.
  j = AnalyzeJson({"--from", "2024-03-07 00:00:00"});
  // Still a success with status 0: the channels are listed with a count of 0 and null figures,
  // while the days are left out.
  EXPECT_EQ(0, j["records"]);
  EXPECT_TRUE(j["from"].is_null());
  EXPECT_EQ(0, j["channels"][0]["count"]);
  EXPECT_TRUE(j["channels"][0]["min"].is_null());
  EXPECT_TRUE(j["days"].empty());
}

// Looks for pieces of text and not whole lines, so column widths may change. 6.74 is the rounded
// MKT, and 06:00:00 on the 6th belongs to no record: it can only be the end of the last excursion.
TEST_F(AnalyzeCli, TableForPeople) {
  const ProgramResult r = Cli({"analyze", m_file});
  ASSERT_EQ(0, r.status) << r.err;
  for (const char* text :
       {"记录: 8 条  2024-03-05 22:00:00 ~ 2024-03-06 05:00:00", "各通道:", "超限: 3 次",
        "每日汇总:", "超上限", "超下限", "6.74", "04:00:00", "2024-03-06 06:00:00"}) {
    EXPECT_NE(std::string::npos, r.out.find(text)) << text << "\n" << r.out;
  }
  // Channel 2 has its alarm off in the file, so the limits named in the output can only be the
  // ones given here.
  const ProgramResult given = Cli({"analyze", m_file, "--limit", "2:40:90"});
  EXPECT_NE(std::string::npos, given.out.find("通道2的上下限为分析时设定: 40~90")) << given.out;
}

// Status 2 stands for a wrong command line, 1 for a file that cannot be read.
TEST_F(AnalyzeCli, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Channels 4 and 9 fail differently: 4 is a possible number but the file has three channels, 9
  // lies outside 1 to 8. "2024-03-05 8:00" is refused for its form, 2024-02-30 because there is no
  // such day.
  const Case cases[] = {
      {{"analyze"}, 2, "需要一个记录文件"},
      {{"analyze", m_file, "--bogus"}, 2, "不认识参数"},
      {{"analyze", m_file, "--limit", "1:9:2"}, 2, "下限大于上限"},
      {{"analyze", m_file, "--limit", "1:x:2"}, 2, "通道:下限:上限"},
      {{"analyze", m_file, "--limit", "1:2:9", "--limit", "1:3:9"}, 2, "给了两次"},
      {{"analyze", m_file, "--limit", "4:0:1"}, 2, "没有通道4"},
      {{"analyze", m_file, "--channel", "4"}, 2, "没有通道4"},
      {{"analyze", m_file, "--channel", "9"}, 2, "1 到 8"},
      {{"analyze", m_file, "--channel", "0"}, 2, "1 到 8"},
      {{"analyze", m_file, "--from", "2024-02-30 00:00:00"}, 2, "无效"},
      {{"analyze", m_file, "--to", "2024-03-05 8:00"}, 2, "无效"},
      {{"analyze", m_file, "--from", "2024-03-06", "--to", "2024-03-05"}, 2, "晚于"},
      {{"analyze", m_file, "--delay", "-5"}, 2, "--delay"},
      {{"analyze", m_file, "--activation-energy", "0"}, 2, "--activation-energy"},
      {{"analyze", m_file, "--from"}, 2, "需要一个值"},
      {{"analyze", m_dir / "missing.Pellixx"}, 1, "无法打开文件"},
  };
  for (const Case& t : cases) {
    // Names the arguments of the failing row, which the line number inside the loop would not
    // tell.
    SCOPED_TRACE(testing::PrintToString(t.args));
    const ProgramResult r = Cli(t.args);
    EXPECT_EQ(t.status, r.status);
    EXPECT_NE(std::string::npos, r.err.find(t.message)) << r.err;
    // Errors go to standard error alone, so a program reading the output gets nothing instead of a
    // partial result.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // A file that is no record file.
  WriteFile(m_dir / "bad.Pellixx", "not a record file");
  // The file exists but its content is no recording, which ends with the same status as a missing
  // file.
  EXPECT_EQ(1, Cli({"analyze", m_dir / "bad.Pellixx"}).status);
}

}  // namespace
