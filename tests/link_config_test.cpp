// Recording parameters, alarm limits and phone numbers: texts, checks and
// the frames they become, against fixed byte vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "link/alarm_limits.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "link/phones.h"
#include "platform/cp936.h"
#include "res/texts.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Local times in these tests are UTC, so no daylight saving moves them.
class LocalTimeIsUtc : public testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};
const auto* const kUtc = testing::AddGlobalTestEnvironment(new LocalTimeIsUtc);

std::time_t At(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
  tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s, tm.tm_isdst = -1;
  return std::mktime(&tm);
}

InstrumentInfo Instrument(uint8_t address, bool longName) {
  InstrumentInfo info;
  info.m_address = address;
  info.m_longUserName = longName ? 1 : 0;
  std::memcpy(info.m_model, "PX-200", 6);
  std::memcpy(info.m_serialNumber, "2403050001", 10);
  return info;
}

Bytes Packet(const ParameterChoice& c, const InstrumentInfo& info, std::time_t now) {
  ParameterPacket p;
  EXPECT_EQ(BuildParameterPacket(c, info, now, &p), ParameterCheck::Ok);
  return MakeSetParametersRequest(p);
}

}  // namespace

// ---- recording parameters ----------------------------------------------------

TEST(ParameterPacket, NormalFormImmediateStartManualStopFullUserName) {
  ParameterChoice c;
  c.userName = Utf8ToCp936("一二三四五六七八九十");  // exactly the 20-byte field
  c.title = Utf8ToCp936("冷库");
  c.intervalText = "72小时";
  c.startMode = 1;
  c.stopMode = 4;
  const Bytes want = {0x55, 0xAA, 0x01, 0x06, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xF4,
                      0x03, 0x00, 0x01, 0x04, 0x01, 0x01, 0xD2, 0xBB, 0xB6, 0xFE, 0xC8, 0xFD,
                      0xCB, 0xC4, 0xCE, 0xE5, 0xC1, 0xF9, 0xC6, 0xDF, 0xB0, 0xCB, 0xBE, 0xC5,
                      0xCA, 0xAE, 0xC0, 0xE4, 0xBF, 0xE2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x58,
                      0x2D, 0x32, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x32, 0x34, 0x30, 0x33,
                      0x30, 0x35, 0x30, 0x30, 0x30, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3D, 0xCC};
  EXPECT_EQ(Packet(c, Instrument(1, false), At(2030, 1, 1, 0, 0, 0)), want);
}

TEST(ParameterPacket, LongFormTimedStartAndStop) {
  ParameterChoice c;
  c.userName = Utf8ToCp936("张三");
  c.intervalText = "300秒";
  c.startMode = 2;
  c.stopMode = 2;
  c.timedStart = {2030, 1, 2, 3, 4, 5};
  c.timedStop = {2030, 1, 3, 0, 0, 0};
  // Start delay 1 day 3:04:05 = 97445 s; BCD times 30 01 02 03 04 05 and
  // 30 01 03 00 00 00.
  const Bytes want = {0x55, 0xAA, 0x07, 0x06, 0x6A, 0x00, 0xA5, 0x7C, 0x01, 0x00, 0x2C, 0x01, 0x00,
                      0x00, 0x02, 0x02, 0x01, 0x07, 0xD5, 0xC5, 0xC8, 0xFD, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x50, 0x58, 0x2D, 0x32, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x32, 0x34, 0x30,
                      0x33, 0x30, 0x35, 0x30, 0x30, 0x30, 0x31, 0x30, 0x01, 0x02, 0x03, 0x04, 0x05,
                      0x30, 0x01, 0x03, 0x00, 0x00, 0x00, 0xA4, 0xCC};
  EXPECT_EQ(Packet(c, Instrument(7, true), At(2030, 1, 1, 0, 0, 0)), want);
}

TEST(ParameterPacket, IntervalBytesOfTypedTexts) {
  struct Case {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"72小时", {0x80, 0xF4, 0x03, 0x00}},
      {"15秒", {0x0F, 0x00, 0x00, 0x00}},
      {"300秒", {0x2C, 0x01, 0x00, 0x00}},
      {"10分钟", {0x58, 0x02, 0x00, 0x00}},
  };
  for (const Case& k : cases) {
    ParameterChoice c;
    c.intervalText = k.text;
    Bytes p = Packet(c, Instrument(1, false), At(2030, 1, 1, 0, 0, 0));
    EXPECT_EQ(Bytes(p.begin() + 10, p.begin() + 14), k.bytes) << k.text;
  }
}

TEST(IntervalTexts, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t seconds;
  } cases[] = {
      {"2秒", true, 2},
      {"15秒", true, 15},
      {"1分钟", true, 60},
      {"45分钟", true, 2700},
      {"90分钟", true, 5400},
      {"2小时", true, 7200},
      {"72小时", true, 259200},
      {" 10 分钟 ", true, 600},
      {"0秒", false, 0},
      {"0小时", false, 0},
      {"", false, 0},
      {"15", false, 0},
      {"秒", false, 0},
      {"-5秒", false, 0},
      {"1.5小时", false, 0},
      {"5分钟30秒", false, 0},
      {"10分", false, 0},
      {"abc", false, 0},
      {"596523小时", true, 2147482800u},  // the largest hour count that fits
      {"596523小时1", false, 0},
      {"596524小时", false, 0},
      {"99999999999999999999秒", false, 0},
  };
  for (const Case& k : cases) {
    uint32_t s = 12345;
    EXPECT_EQ(ParseIntervalText(k.text, &s), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(s, k.seconds) << k.text;
    }
  }
}

TEST(IntervalTexts, ShownFormReadsBackToTheSameSeconds) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {15, "15秒"},     {59, "59秒"},     {60, "1分钟"},      {90, "90秒"},
      {1800, "30分钟"}, {1801, "1801秒"}, {2700, "45分钟"},   {3600, "1小时"},
      {5400, "90分钟"}, {7200, "2小时"},  {259200, "72小时"}, {3660, "61分钟"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(IntervalEditText(k.seconds), k.text) << k.seconds;
    uint32_t back = 0;
    ASSERT_TRUE(ParseIntervalText(IntervalEditText(k.seconds), &back)) << k.seconds;
    EXPECT_EQ(back, uint32_t(k.seconds));
  }
  // Every item of the dialog's list reads as itself.
  for (const char* item : INTERVAL_ITEMS) {
    uint32_t s = 0;
    ASSERT_TRUE(ParseIntervalText(item, &s)) << item;
    EXPECT_EQ(IntervalEditText(s), item);
  }
}

TEST(ParameterChecks, TimedStartAndStopAgainstNowAndEachOther) {
  const std::time_t now = At(2030, 6, 1, 12, 0, 0);
  struct Case {
    const char* name;
    int start, stop;
    LocalTime startAt, stopAt;
    ParameterCheck want;
  } cases[] = {
      {"stop one second after now", 1, 2, {}, {2030, 6, 1, 12, 0, 1}, ParameterCheck::Ok},
      {"stop equal to now", 1, 2, {}, {2030, 6, 1, 12, 0, 0}, ParameterCheck::StopNotAfterNow},
      {"stop before now", 3, 2, {}, {2029, 1, 1, 0, 0, 0}, ParameterCheck::StopNotAfterNow},
      {"stop equal to start",
       2,
       2,
       {2030, 7, 1, 0, 0, 0},
       {2030, 7, 1, 0, 0, 0},
       ParameterCheck::StopNotAfterStart},
      {"stop one second after start",
       2,
       2,
       {2030, 7, 1, 0, 0, 0},
       {2030, 7, 1, 0, 0, 1},
       ParameterCheck::Ok},
      {"start equal to now", 2, 4, {2030, 6, 1, 12, 0, 0}, {}, ParameterCheck::StartNotAfterNow},
      {"start one second after now", 2, 1, {2030, 6, 1, 12, 0, 1}, {}, ParameterCheck::Ok},
      {"start in 2100", 2, 1, {2100, 1, 1, 0, 0, 0}, {}, ParameterCheck::TimeOutOfRange},
      {"stop on 31 April", 1, 2, {}, {2030, 4, 31, 0, 0, 0}, ParameterCheck::TimeOutOfRange},
      // A stop before now is reported before a stop before the start.
      {"both wrong",
       2,
       2,
       {2030, 7, 1, 0, 0, 0},
       {2030, 5, 1, 0, 0, 0},
       ParameterCheck::StopNotAfterNow},
      // Times of untimed modes are not looked at.
      {"untimed", 1, 4, {1999, 0, 0, 0, 0, 0}, {1999, 0, 0, 0, 0, 0}, ParameterCheck::Ok},
  };
  for (const Case& k : cases) {
    ParameterChoice c;
    c.intervalText = "1分钟";
    c.startMode = k.start;
    c.stopMode = k.stop;
    c.timedStart = k.startAt;
    c.timedStop = k.stopAt;
    ParameterPacket p;
    EXPECT_EQ(BuildParameterPacket(c, Instrument(1, false), now, &p), k.want) << k.name;
  }
  EXPECT_STREQ(ParameterCheckText(ParameterCheck::StopNotAfterNow, false),
               "结束时间必须大于当前时间！");
  EXPECT_STREQ(ParameterCheckText(ParameterCheck::StopNotAfterStart, false),
               "结束时间必须大于开始时间！");
  EXPECT_STREQ(ParameterCheckText(ParameterCheck::StartNotAfterNow, false),
               "定时启动时间必须大于当前时间！");
}

TEST(ParameterChecks, TextsLongerThanTheirFieldsAreRefusedNotCut) {
  const std::time_t now = At(2030, 1, 1, 0, 0, 0);
  struct Case {
    std::string name, title;
    bool longName;
    ParameterCheck want;
  } cases[] = {
      {std::string(20, 'a'), std::string(20, 'b'), false, ParameterCheck::Ok},
      {std::string(21, 'a'), "", false, ParameterCheck::UserNameTooLong},
      // Ten characters and one more: 22 bytes.
      {Utf8ToCp936("一二三四五六七八九十一"), "", false, ParameterCheck::UserNameTooLong},
      {std::string(40, 'a'), "", true, ParameterCheck::Ok},
      {std::string(41, 'a'), "", true, ParameterCheck::UserNameTooLong},
      {"", std::string(21, 'b'), true, ParameterCheck::TitleTooLong},
      {"", Utf8ToCp936("一二三四五六七八九十") + "x", false, ParameterCheck::TitleTooLong},
  };
  for (const Case& k : cases) {
    ParameterChoice c;
    c.userName = k.name;
    c.title = k.title;
    c.intervalText = "1分钟";
    ParameterPacket p;
    EXPECT_EQ(BuildParameterPacket(c, Instrument(1, k.longName), now, &p), k.want)
        << k.name.size() << " " << k.title.size();
  }
  EXPECT_STREQ(ParameterCheckText(ParameterCheck::UserNameTooLong, false),
               "用户名最多20个字节（10个汉字），请改短！");
  EXPECT_STREQ(ParameterCheckText(ParameterCheck::UserNameTooLong, true),
               "用户名最多40个字节（20个汉字），请改短！");

  // The builder itself never cuts a character in half either: 19 bytes of
  // 'a' and a two-byte character leave the 20th byte empty.
  ParameterPacket p;
  p.userName.assign(19, 'a');
  const std::string han = Utf8ToCp936("汉");
  p.userName.insert(p.userName.end(), han.begin(), han.end());
  Bytes f = MakeSetParametersRequest(p);
  EXPECT_EQ(f[18 + 18], 'a');
  EXPECT_EQ(f[18 + 19], 0);
}

TEST(ParameterChecks, IntervalAndStopModeThatGiveNothingAreRefused) {
  const std::time_t now = At(2030, 1, 1, 0, 0, 0);
  ParameterChoice c;
  ParameterPacket p;
  for (const char* text : {"0小时", "", "15", "半小时"}) {
    c.intervalText = text;
    EXPECT_EQ(BuildParameterPacket(c, Instrument(1, false), now, &p), ParameterCheck::BadInterval)
        << text;
  }
  c.intervalText = "2秒";
  c.stopMode = StopModeFromText("随便", 0);  // an instrument that reported no stop mode
  EXPECT_EQ(BuildParameterPacket(c, Instrument(1, false), now, &p), ParameterCheck::BadStopMode);
}

TEST(ParameterTexts, ModeWordsGiveTheirCodes) {
  EXPECT_EQ(StartModeFromText("立即启动"), 1);
  EXPECT_EQ(StartModeFromText("定时启动"), 2);
  EXPECT_EQ(StartModeFromText("手动启动"), 3);
  EXPECT_EQ(StartModeFromText("别的"), 2);  // any other text is the timed start
  // The stop list is not in code order; codes come from the words.
  const int listCodes[4] = {1, 3, 4, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(StopModeFromText(STOP_MODE_ITEMS[i], 9), listCodes[i]);
  EXPECT_EQ(StopModeFromText("别的", 3), 3);
  for (int code = 1; code <= 4; ++code) EXPECT_EQ(StopModeFromText(StopModeWord(code), 0), code);
  EXPECT_STREQ(StopModeWord(5), "");
  LocalTime t;
  ASSERT_TRUE(ParseLocalTime("2024-03-05 14:07:09", &t));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.second, 9);
  EXPECT_FALSE(ParseLocalTime("2024-03-05", &t));
  EXPECT_FALSE(ParseLocalTime("2024-03-05 14:07:09x", &t));
}

// ---- alarm limits --------------------------------------------------------------

TEST(AlarmLimits, ConversionTable) {
  struct Case {
    const char* text;
    int decimals;
    bool upper;
    LimitCheck result;
    uint8_t lo, hi;
  } cases[] = {
      {"-10.5", 2, false, LimitCheck::Ok, 0x69, 0x80},
      {"50", 2, true, LimitCheck::Ok, 0xF4, 0x01},
      {"2.3", 3, false, LimitCheck::Ok, 0xE6, 0x00},   // 230
      {"25.55", 2, true, LimitCheck::Ok, 0xFF, 0x00},  // 255: truncated, not rounded
      {"-0.5", 1, false, LimitCheck::Ok, 0x00, 0x00},  // lower: sign of the whole number
      {"-0.5", 1, true, LimitCheck::Ok, 0x00, 0x80},   // upper: sign of the scaled number
      {"", 2, false, LimitCheck::Ok, 0x00, 0x00},
      {"1-2", 1, true, LimitCheck::Ok, 0x01, 0x00},  // the leading number
      {"-", 2, false, LimitCheck::Ok, 0x00, 0x00},
      {"5a", 2, false, LimitCheck::BadCharacter, 0, 0},
      {" 5", 2, true, LimitCheck::BadCharacter, 0, 0},
      {"400", 3, true, LimitCheck::OutOfRange, 0, 0},  // 40000 > 15 bits
      {"-327.67", 3, false, LimitCheck::Ok, 0xFF, 0xFF},
      {"327.68", 3, false, LimitCheck::OutOfRange, 0, 0},
      {"99999999999999999999999999999999999999999", 1, true, LimitCheck::OutOfRange, 0, 0},
      {"3000", 7, false, LimitCheck::Ok, 0xB8, 0x0B},  // other codes are sent unscaled
  };
  for (const Case& k : cases) {
    uint8_t lo = 0x5A, hi = 0x5A;
    EXPECT_EQ(EncodeAlarmLimit(k.text, k.decimals, k.upper, &lo, &hi), k.result)
        << "'" << k.text << "' code " << k.decimals;
    if (k.result == LimitCheck::Ok) {
      EXPECT_EQ(lo, k.lo) << k.text;
      EXPECT_EQ(hi, k.hi) << k.text;
    }
  }
  EXPECT_EQ(AlarmLimitText(-10.0f, 2), "-10.0");
  EXPECT_EQ(AlarmLimitText(30.0f, 1), "30");
  EXPECT_EQ(AlarmLimitText(2.3f, 3), "2.30");
}

TEST(AlarmLimits, FramesOnlyWhenEveryTextOfEveryChannelPasses) {
  const int decimals[3] = {2, 2, 3};
  std::vector<std::vector<uint8_t>> frames;
  // Channel 1 of address 1, both limits 0, alarm off: bytes 1..11 sum to 0xBE.
  ASSERT_EQ(BuildAlarmFrames(1, {{"0", "0", false}}, decimals, &frames).result, LimitCheck::Ok);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0],
            (Bytes{0x55, 0xAA, 0x01, 0x0A, 0x08, 0x00, 0x01, 0, 0, 0, 0, 0, 0xBE, 0xCC}));

  ASSERT_EQ(
      BuildAlarmFrames(1, {{"-10.5", "50", true}, {"20", "80", false}}, decimals, &frames).result,
      LimitCheck::Ok);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], (Bytes{0x55, 0xAA, 0x01, 0x0A, 0x08, 0x00, 0x01, 0x69, 0x80, 0xF4, 0x01,
                              0x01, 0x9D, 0xCC}));
  EXPECT_EQ(frames[1][6], 2);

  // A bad text in the last channel stops everything: no frame at all.
  struct Case {
    std::vector<AlarmRow> rows;
    LimitCheck result;
    int channel;
    const char* message;
  } cases[] = {
      {{{"1", "2", true}, {"3", "4", true}, {"5", "5a", true}},
       LimitCheck::BadCharacter,
       3,
       "有非数字字符出现，请重新填写上下限!"},
      {{{"1", "2", true}, {"x", "4", true}, {"5", "400", true}},
       LimitCheck::BadCharacter,
       2,
       "有非数字字符出现，请重新填写上下限!"},
      {{{"1", "2", true}, {"3", "4", true}, {"5", "400", true}},
       LimitCheck::OutOfRange,
       3,
       "通道3的报警上下限超出范围，请重新填写!"},
  };
  for (const Case& k : cases) {
    frames.clear();
    const AlarmCheck check = BuildAlarmFrames(1, k.rows, decimals, &frames);
    EXPECT_EQ(check.result, k.result);
    EXPECT_EQ(check.channel, k.channel);
    EXPECT_EQ(AlarmCheckText(check), k.message);
    EXPECT_TRUE(frames.empty());
  }
  AlarmOutcome outcome;
  EXPECT_EQ(AlarmFailureText(outcome), "");
  outcome.failedChannels = {2, 5};
  EXPECT_EQ(AlarmFailureText(outcome), "通道2,5的报警设置失败!");
}

// ---- phone numbers -------------------------------------------------------------

TEST(Phones, WriteFrameForEachCount) {
  const std::string numbers[3] = {"13800138000", "13900139000", "18612345678"};
  struct Case {
    int count;
    Bytes want;
  } cases[] = {
      {1, {0x55, 0xAA, 0x01, 0x0C, 0x24, 0x00, 0x01, 0x31, 0x33, 0x38, 0x30, 0x30, 0x31, 0x33,
           0x38, 0x30, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xCC}},
      {2, {0x55, 0xAA, 0x01, 0x0C, 0x24, 0x00, 0x02, 0x31, 0x33, 0x38, 0x30, 0x30, 0x31, 0x33,
           0x38, 0x30, 0x30, 0x30, 0x31, 0x33, 0x39, 0x30, 0x30, 0x31, 0x33, 0x39, 0x30, 0x30,
           0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0xCC}},
      {3, {0x55, 0xAA, 0x01, 0x0C, 0x24, 0x00, 0x03, 0x31, 0x33, 0x38, 0x30, 0x30, 0x31, 0x33,
           0x38, 0x30, 0x30, 0x30, 0x31, 0x33, 0x39, 0x30, 0x30, 0x31, 0x33, 0x39, 0x30, 0x30,
           0x30, 0x31, 0x38, 0x36, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x73, 0xCC}},
  };
  for (const Case& k : cases) {
    Bytes frame;
    ASSERT_EQ(BuildWritePhones(1, k.count, numbers, &frame), PhoneCheck::Ok);
    EXPECT_EQ(frame, k.want) << k.count;
  }
}

TEST(Phones, NumbersThatAreSentMustBeElevenDigits) {
  struct Case {
    int count;
    std::string numbers[3];
    PhoneCheck want;
  } cases[] = {
      {2, {"13800138000", "1390013900", ""}, PhoneCheck::BadNumber},    // 10 digits
      {2, {"13800138000", "139001390001", ""}, PhoneCheck::BadNumber},  // 12 digits
      {1, {"1380013800a", "", ""}, PhoneCheck::BadNumber},
      {3, {"13800138000", "13900139000", "1861234567"}, PhoneCheck::BadNumber},
      {1, {"13800138000", "garbage", ""}, PhoneCheck::Ok},  // numbers not sent are not looked at
      {0, {"13800138000", "", ""}, PhoneCheck::BadCount},
      {4, {"13800138000", "13900139000", "18612345678"}, PhoneCheck::BadCount},
  };
  for (const Case& k : cases) {
    Bytes frame;
    EXPECT_EQ(BuildWritePhones(1, k.count, k.numbers, &frame), k.want)
        << k.count << " " << k.numbers[1];
    if (k.want != PhoneCheck::Ok) {
      EXPECT_TRUE(frame.empty());
    }
  }
  EXPECT_STREQ(PhoneCheckText(PhoneCheck::BadNumber), "您填的手机号码不正确！");
  EXPECT_EQ(PhoneCountFromText("3个"), 3);
  EXPECT_EQ(PhoneCountFromText("1个"), 1);
  EXPECT_EQ(PhoneCountFromText("个"), 0);
  EXPECT_EQ(PhoneCountFromText("99999999999999个"), 1000);
}

TEST(Phones, ReadReply) {
  Bytes reply(41, 0);
  reply[0] = 0xBB;
  reply[5] = 2;
  std::memcpy(&reply[6], "13800138000", 11);
  std::memset(&reply[17], 0xFF, 11);
  std::memcpy(&reply[28], "18612345678", 11);  // beyond the count: not taken
  PhoneBook book;
  ASSERT_TRUE(DecodePhonesReply(reply.data(), 41, &book));
  EXPECT_EQ(book.count, 2);
  EXPECT_EQ(book.numbers[0], "13800138000");
  EXPECT_EQ(book.numbers[1], "cfcfcfcfcfcfcfcfcfcfcf");  // 0xFF - 0x30 written "%x"
  EXPECT_EQ(book.numbers[2], "");
  EXPECT_FALSE(DecodePhonesReply(reply.data(), 40, &book));
  EXPECT_FALSE(DecodePhonesReply(reply.data(), 0, &book));
  reply[5] = 9;  // numbers beyond the third are ignored
  ASSERT_TRUE(DecodePhonesReply(reply.data(), 41, &book));
  EXPECT_EQ(book.count, 9);
  EXPECT_EQ(book.numbers[2], "18612345678");
}

TEST(Phones, ReadRequestAndReplyChecks) {
  EXPECT_EQ(MakeReadPhonesRequest(1), (Bytes{0x55, 0xAA, 0x01, 0x0D, 0x02, 0x00, 0xBA, 0xCC}));
  const Bytes accepted{0xBB, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};  // only byte 5 counts
  EXPECT_TRUE(IsWriteAccepted(accepted.data(), 8));
  EXPECT_FALSE(IsWriteAccepted(accepted.data(), 7));
  Bytes refused = accepted;
  refused[5] = 0;
  EXPECT_FALSE(IsWriteAccepted(refused.data(), 8));
  // The set-parameters reply: bytes 0, 2, 3, 7 and the length; any checksum
  // and result byte.
  const Bytes params{0xBB, 0x01, 0x06, 0x03, 0x00, 0x00, 0x77, 0xDD};
  EXPECT_TRUE(IsSetParametersReply(params.data(), 8));
  EXPECT_FALSE(IsSetParametersReply(params.data(), 9));
  Bytes other = params;
  other[2] = 0x03;
  EXPECT_FALSE(IsSetParametersReply(other.data(), 8));
}
