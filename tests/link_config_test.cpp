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
#include "link/sensors.h"
#include "link/status.h"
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
  c.userName = "一二三四五六七八九十";  // exactly the 20-byte field
  c.title = "冷库";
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
  c.userName = "张三";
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
      // Times that do not exist are not "out of 2000 to 2099".
      {"stop on 31 April", 1, 2, {}, {2030, 4, 31, 0, 0, 0}, ParameterCheck::NoSuchTime},
      {"start on 30 February", 2, 1, {2030, 2, 30, 10, 0, 0}, {}, ParameterCheck::NoSuchTime},
      {"start at 24:00:00", 2, 1, {2030, 7, 1, 24, 0, 0}, {}, ParameterCheck::NoSuchTime},
      {"stop at 10:00:60", 1, 2, {}, {2030, 7, 1, 10, 0, 60}, ParameterCheck::NoSuchTime},
      {"stop in month 13", 1, 2, {}, {2030, 13, 1, 10, 0, 0}, ParameterCheck::NoSuchTime},
      {"start at -1:00:00", 2, 1, {2030, 7, 1, -1, 0, 0}, {}, ParameterCheck::NoSuchTime},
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
      {"一二三四五六七八九十一", "", false, ParameterCheck::UserNameTooLong},
      {std::string(40, 'a'), "", true, ParameterCheck::Ok},
      {std::string(41, 'a'), "", true, ParameterCheck::UserNameTooLong},
      {"", std::string(21, 'b'), true, ParameterCheck::TitleTooLong},
      {"", "一二三四五六七八九十x", false, ParameterCheck::TitleTooLong},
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
  // Any other text is refused like a stop word that is in no list (it once
  // became a timed start at whatever time the pickers held).
  EXPECT_EQ(StartModeFromText("别的"), 0);
  EXPECT_EQ(StartModeFromText("xyz"), 0);
  EXPECT_EQ(StartModeFromText(""), 0);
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

TEST(ParameterChecks, CharactersThatCannotBeWrittenAsTheyAreAreRefusedAndNamed) {
  const std::time_t now = At(2030, 1, 1, 0, 0, 0);
  struct Case {
    std::string name, title;
    ParameterCheck want;
    const char* message;
  } cases[] = {
      // Once sent as '?' with a success message.
      {"张😀", "", ParameterCheck::UserNameBadCharacter,
       "用户名的第2个字符“😀”(U+1F600)不在仪器的字符集(GBK)中，不能写入仪器，请改用其他字符！"},
      {"", "abｶ", ParameterCheck::TitleBadCharacter,
       "标题的第3个字符“ｶ”(U+FF76)不在仪器的字符集(GBK)中，不能写入仪器，请改用其他字符！"},
      {"𠀀", "", ParameterCheck::UserNameBadCharacter,
       "用户名的第1个字符“𠀀”(U+20000)不在仪器的字符集(GBK)中，不能写入仪器，请改用其他字符！"},
      // Once stored in the instrument as they are.
      {"a\nb", "", ParameterCheck::UserNameBadCharacter,
       "用户名的第2个字符是控制字符(U+000A 换行)，不能写入仪器，请删除！"},
      {"", "冷库\t1", ParameterCheck::TitleBadCharacter,
       "标题的第3个字符是控制字符(U+0009 制表符)，不能写入仪器，请删除！"},
      // Bytes that are no UTF-8 (from a command line) were once sent raw.
      {"ab\xFF", "", ParameterCheck::UserNameBadCharacter,
       "用户名的第3个字符处的字节0xFF不是有效的UTF-8文字，不能写入仪器！"},
      {"\xC0\xAF", "", ParameterCheck::UserNameBadCharacter,  // an overlong '/'
       "用户名的第1个字符处的字节0xC0不是有效的UTF-8文字，不能写入仪器！"},
      // What can be written passes: Chinese, ASCII, full-width forms.
      {"张三 Zhang", "冷库１号", ParameterCheck::Ok, ""},
  };
  for (const Case& k : cases) {
    ParameterChoice c;
    c.userName = k.name;
    c.title = k.title;
    c.intervalText = "1分钟";
    ParameterPacket p;
    const ParameterCheck check = BuildParameterPacket(c, Instrument(1, false), now, &p);
    EXPECT_EQ(check, k.want) << k.name << k.title;
    EXPECT_EQ(ParameterCheckMessage(check, c, false), k.message);
  }
  // Bytes of a stored name that are not code page 936 show as private-use
  // characters and go back as the same bytes.
  ParameterChoice c;
  InstrumentInfo info = Instrument(1, false);
  info.m_userName =
      "A\x80\xFF"
      "B";
  info.m_interval = 60;
  info.m_startMode = 1;
  info.m_stopMode = 1;
  c = CurrentParameters(info);
  ParameterPacket p;
  ASSERT_EQ(BuildParameterPacket(c, info, now, &p), ParameterCheck::Ok);
  EXPECT_EQ(std::string(p.userName.begin(), p.userName.end()), info.m_userName);
}

TEST(ParameterChecks, ModesTheInstrumentDoesNotNameAreRefusedNotGuessed) {
  const std::time_t now = At(2030, 1, 1, 0, 0, 0);
  InstrumentInfo info = Instrument(1, false);
  info.m_interval = 60;
  info.m_startMode = 0;  // an instrument that reported no start mode
  info.m_stopMode = 1;
  ParameterChoice c = CurrentParameters(info);
  ParameterPacket p;
  ParameterCheck check = BuildParameterPacket(c, info, now, &p);
  EXPECT_EQ(check, ParameterCheck::BadStartMode);
  EXPECT_EQ(ParameterCheckMessage(check, c, false), "请从列表中选择启动方式！");
  EXPECT_EQ(RefusedField(check, c), ParameterField::StartMode);
  info.m_startMode = 1;
  info.m_stopMode = 9;
  c = CurrentParameters(info);
  check = BuildParameterPacket(c, info, now, &p);
  EXPECT_EQ(check, ParameterCheck::BadStopMode);
  EXPECT_EQ(RefusedField(check, c), ParameterField::StopMode);
  // A timed start kept from an instrument whose time was never set: the
  // time is what is wrong, and it is the start's.
  info.m_stopMode = 1;
  info.m_startMode = 2;
  info.m_timedStartTime = "2000-00-00 00:00:00";
  c = CurrentParameters(info);
  check = BuildParameterPacket(c, info, now, &p);
  EXPECT_EQ(check, ParameterCheck::NoSuchTime);
  EXPECT_EQ(RefusedField(check, c), ParameterField::StartMode);
  EXPECT_EQ(ParameterCheckMessage(check, c, false),
            "定时启动时间 2000-00-00 00:00:00 不存在（没有这一天或这一时刻），请重新填写！");
  c.stopMode = 2;
  c.timedStop = {2031, 2, 29, 0, 0, 0};
  check = BuildParameterPacket(c, info, now, &p);
  EXPECT_EQ(RefusedField(check, c), ParameterField::StopMode);
  EXPECT_EQ(ParameterCheckMessage(check, c, false),
            "定时停止时间 2031-02-29 00:00:00 不存在（没有这一天或这一时刻），请重新填写！");
}

TEST(ParameterChecks, ALocalTimeTheClockSkipsDoesNotExist) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  ParameterChoice c;
  c.intervalText = "1分钟";
  c.startMode = 2;
  c.timedStart = {2030, 3, 31, 2, 30, 0};  // the clocks go from 2:00 to 3:00
  ParameterPacket p;
  EXPECT_EQ(BuildParameterPacket(c, Instrument(1, false), At(2030, 1, 1, 0, 0, 0), &p),
            ParameterCheck::NoSuchTime);
  c.timedStart = {2030, 3, 31, 3, 30, 0};
  EXPECT_EQ(BuildParameterPacket(c, Instrument(1, false), At(2030, 1, 1, 0, 0, 0), &p),
            ParameterCheck::Ok);
  setenv("TZ", saved.c_str(), 1);
  tzset();
}

TEST(ParameterOutcomes, TextsSayWhatHappenedAndWhatTheInstrumentHolds) {
  InstrumentInfo info = Instrument(1, false);
  info.m_userName = Utf8ToCp936("张三");
  info.m_title = "T";
  info.m_interval = 600;
  info.m_startMode = 1;
  info.m_stopMode = 3;
  ParameterOutcome o;
  o.written.userName = {0xD5, 0xC5, 0xC8, 0xFD};  // 张三
  o.written.title = {'T'};
  o.written.interval = 600;
  o.written.startMode = 1;
  o.written.stopMode = 3;
  o.result = ParameterResult::Done;
  o.statusRead = true;
  EXPECT_TRUE(ParameterOutcomeOk(o, info));
  EXPECT_EQ(ParameterOutcomeText(o, info), txt::kRestartOk);
  // The instrument reports another interval than was written.
  info.m_interval = 601;
  EXPECT_FALSE(ParameterOutcomeOk(o, info));
  EXPECT_EQ(ParameterOutcomeText(o, info), std::string(txt::kRestartOk) +
                                               "\n但仪器读回的参数与写入的不同:\n"
                                               "记录间隔: 写入10分钟, 仪器为601秒");
  info.m_interval = 600;
  // Restarted, but the status could not be read: not "重启失败!".
  o.result = ParameterResult::StatusFailed;
  EXPECT_EQ(ParameterOutcomeText(o, info), "参数已写入并已重启，但读取仪器状态失败!");
  EXPECT_FALSE(ParameterOutcomeOk(o, info));
  o.result = ParameterResult::Refused;
  EXPECT_EQ(ParameterOutcomeText(o, info), "设置参数失败!");
  // A reply that was neither yes nor no: what the instrument holds now.
  o.result = ParameterResult::ReplyUnclear;
  EXPECT_EQ(ParameterOutcomeText(o, info),
            "设置参数失败!\n仪器的应答不完整：参数可能已写入，但仪器没有重启（数据未清除）。\n"
            "仪器现在的参数:\n用户名: 张三\n标题: T\n记录间隔: 10分钟\n启动方式: 立即启动\n"
            "停止方式: 先进先出");
  o.statusRead = false;
  EXPECT_EQ(ParameterOutcomeText(o, info),
            "设置参数失败!\n仪器的应答不完整：参数可能已写入，但仪器没有重启（数据未清除）。\n"
            "读取仪器状态失败，无法确认仪器现在的参数!");
  o.result = ParameterResult::Cancelled;
  EXPECT_EQ(ParameterOutcomeText(o, info), "已取消：参数未写入，仪器没有重启。");
  o.result = ParameterResult::RestartCancelled;
  EXPECT_EQ(ParameterOutcomeText(o, info), "已取消：参数已写入，但仪器没有重启（数据未清除）。");
}

// ---- alarm limits --------------------------------------------------------------

namespace {

// An instrument record as a status decode leaves it: channels with their
// decimals codes and limit encodings (lower, upper), address 1.
struct ChannelLimits {
  int decimals;
  uint16_t low, high;
  int on;
};
InstrumentInfo AlarmInstrument(const std::vector<ChannelLimits>& channels) {
  InstrumentInfo info;
  info.m_address = 1;
  info.m_channelCount = int(channels.size());
  for (size_t i = 0; i < channels.size(); ++i) {
    const ChannelLimits& c = channels[i];
    info.m_decimals[i] = c.decimals;
    info.m_alarmLowRaw[i] = c.low;
    info.m_alarmHighRaw[i] = c.high;
    info.m_alarmSwitch[i] = c.on;
    if (DecimalsDivisor(c.decimals) != 0) {
      info.m_alarmLow[i] = DecodeReading(uint8_t(c.low), uint8_t(c.low >> 8), c.decimals);
      info.m_alarmHigh[i] = DecodeReading(uint8_t(c.high), uint8_t(c.high >> 8), c.decimals);
    }
  }
  return info;
}

// A status reply of eight channels (decimals code `decimals`) whose limits
// are the given encodings, decoded as a connect decodes it.
InstrumentInfo Decoded(int decimals, const uint16_t (&low)[8], const uint16_t (&high)[8]) {
  const int n = 8;
  Bytes r(size_t(StatusReplyLength(n, false)), 0);
  r[0] = 0xBB;
  r[1] = 1;
  r[2] = CMD_READ_STATUS;
  r[3] = uint8_t((r.size() - 5) & 0xFF);
  r[4] = uint8_t((r.size() - 5) >> 8);
  r[39] = 1;
  r[60 + 68] = 0x08;
  for (int i = 0; i < n; ++i) {
    uint8_t* c = &r[size_t(60 + 69 + 12 * i)];
    c[0] = uint8_t(low[i]);
    c[1] = uint8_t(low[i] >> 8);
    c[2] = uint8_t(high[i]);
    c[3] = uint8_t(high[i] >> 8);
    c[4] = 1;
    c[11] = uint8_t(decimals);
  }
  r[r.size() - 2] = Checksum8(r.data(), int(r.size()) - 2);
  r[r.size() - 1] = 0xDD;
  EXPECT_TRUE(IsValidStatusReply(r.data(), int(r.size()), CMD_READ_STATUS));
  InstrumentInfo info;
  DecodeStatus(r.data(), int(r.size()), info);
  return info;
}

uint16_t Sent(const Bytes& frame, bool upper) {
  return uint16_t(frame[upper ? 9 : 7] | frame[upper ? 10 : 8] << 8);
}

}  // namespace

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
      // Two decimals from the digits: no single-precision product that
      // lands a step low (2.1 once went out as 209, 1.05 as 104).
      {"2.1", 3, false, LimitCheck::Ok, 0xD2, 0x00},     // 210
      {"1.05", 3, true, LimitCheck::Ok, 0x69, 0x00},     // 105
      {"-2.1", 3, false, LimitCheck::Ok, 0xD2, 0x80},    // -210
      {"0.29", 3, true, LimitCheck::Ok, 0x1D, 0x00},     // 29
      {"327.67", 3, true, LimitCheck::Ok, 0xFF, 0x7F},   // the largest magnitude
      {"1.999", 3, true, LimitCheck::Ok, 0xC7, 0x00},    // 199: the third decimal dropped
      {"-1.999", 3, false, LimitCheck::Ok, 0xC7, 0x80},  // -199: toward zero
      {".5", 2, true, LimitCheck::Ok, 0x05, 0x00},
      {"-.5", 2, false, LimitCheck::Ok, 0x05, 0x80},
      {"7.", 3, true, LimitCheck::Ok, 0xBC, 0x02},  // 700
      {"0007", 1, true, LimitCheck::Ok, 0x07, 0x00},
      {"1.2.3", 3, true, LimitCheck::Ok, 0x78, 0x00},  // the leading number: 1.2
      {"-0.5", 1, false, LimitCheck::Ok, 0x00, 0x00},  // lower: sign of the whole number
      {"-0.5", 1, true, LimitCheck::Ok, 0x00, 0x80},   // upper: sign of the typed number
      {"-0.001", 3, true, LimitCheck::Ok, 0x00, 0x80},
      {"-0.001", 3, false, LimitCheck::Ok, 0x00, 0x00},
      {"-0", 2, true, LimitCheck::Ok, 0x00, 0x00},  // zero has no sign
      {"", 2, false, LimitCheck::Ok, 0x00, 0x00},
      {"1-2", 1, true, LimitCheck::Ok, 0x01, 0x00},  // the leading number
      {"-", 2, false, LimitCheck::Ok, 0x00, 0x00},
      {"5a", 2, false, LimitCheck::BadCharacter, 0, 0},
      {" 5", 2, true, LimitCheck::BadCharacter, 0, 0},
      {"1e3", 1, true, LimitCheck::BadCharacter, 0, 0},
      {"400", 3, true, LimitCheck::OutOfRange, 0, 0},  // 40000 > 15 bits
      {"-327.67", 3, false, LimitCheck::Ok, 0xFF, 0xFF},
      {"327.68", 3, false, LimitCheck::OutOfRange, 0, 0},
      {"327.679", 3, false, LimitCheck::Ok, 0xFF, 0x7F},  // 32767 once the 9 is dropped
      {"32768", 1, true, LimitCheck::OutOfRange, 0, 0},
      {"99999999999999999999999999999999999999999", 1, true, LimitCheck::OutOfRange, 0, 0},
      // A typed number on a channel whose scale is unknown cannot be
      // converted (it was once sent unscaled, as if the code were 1).
      {"3000", 7, false, LimitCheck::UnknownDecimals, 0, 0},
      {"0", 0, true, LimitCheck::UnknownDecimals, 0, 0},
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
  EXPECT_EQ(RawLimitText(0x80D2, 3), "-2.10");
  EXPECT_EQ(RawLimitText(0x0005, 3), "0.05");
  EXPECT_EQ(RawLimitText(0x8000, 2), "0.0");   // zero has no sign
  EXPECT_EQ(RawLimitText(0x80FA, 9), "-250");  // unknown code: the number as it is
}

// Every encoding a channel can report, as the dialog shows it and writes it
// back without an edit: the same value in the same bytes, for each decimals
// code, as lower and as upper limit. With the old single-precision product
// about 2300 of the 32768 magnitudes at code 3 came back one step low.
TEST(AlarmLimits, EveryReportedLimitWritesBackUnchanged) {
  for (int decimals : {1, 2, 3}) {
    int textsThatMoved = 0;
    for (uint32_t first = 0; first < 0x10000; first += 8) {
      uint16_t low[8], high[8];
      for (int i = 0; i < 8; ++i) {
        low[i] = uint16_t(first + uint32_t(i));
        high[i] = uint16_t(0xFFFF - first - uint32_t(i));  // every encoding as upper too
      }
      const InstrumentInfo info = Decoded(decimals, low, high);
      ASSERT_EQ(info.m_channelCount, 8);
      const std::vector<AlarmRow> rows = CurrentAlarmRows(info);
      for (int i = 0; i < 8; ++i) {
        for (bool upper : {false, true}) {
          const uint16_t raw = upper ? high[i] : low[i];
          const std::string& text = upper ? rows[size_t(i)].high : rows[size_t(i)].low;
          // The text shown is the exact decimal text of the encoding.
          ASSERT_EQ(text, RawLimitText(raw, decimals)) << std::hex << raw;
          // Converting that text gives the same bytes; only the negative
          // zero (00 80), shown "0", comes back as the plain zero.
          uint8_t lo = 0, hi = 0;
          ASSERT_EQ(EncodeAlarmLimit(text, decimals, upper, &lo, &hi), LimitCheck::Ok) << text;
          const uint16_t back = uint16_t(lo | hi << 8);
          if (back != raw) {
            ++textsThatMoved;
            ASSERT_EQ(raw, 0x8000) << "code " << decimals << " '" << text << "'";
            ASSERT_EQ(back, 0x0000);
          }
        }
      }
      // And what an unedited OK sends: every byte as reported, 00 80 too.
      std::vector<AlarmWrite> writes;
      ASSERT_EQ(BuildAlarmFrames(info, rows, &writes).result, LimitCheck::Ok);
      ASSERT_EQ(writes.size(), 8u);
      for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(Sent(writes[size_t(i)].frame, false), low[i]) << "code " << decimals;
        ASSERT_EQ(Sent(writes[size_t(i)].frame, true), high[i]) << "code " << decimals;
      }
    }
    EXPECT_EQ(textsThatMoved, 2) << decimals;  // 00 80 as lower and as upper limit
  }
}

TEST(AlarmLimits, UntouchedChannelsGoBackAsReportedWhateverTheirDecimalsCode) {
  // Channel 2's decimals code 7 has no scale: its limits are never decoded
  // into numbers, yet they go back as they came (they once went out as 0).
  const InstrumentInfo info = AlarmInstrument(
      {{2, 0x8064, 0x012C, 1}, {7, 0x80FA, 0x1234, 0}, {0, 0x0001, 0x7FFF, 1}, {3, 0x8000, 0, 1}});
  std::vector<AlarmRow> rows = CurrentAlarmRows(info);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].low, "-10.0");
  EXPECT_EQ(rows[1].low, "-250");
  EXPECT_EQ(rows[1].high, "4660");
  EXPECT_FALSE(AlarmLimitsEditable(info, 1));
  EXPECT_TRUE(AlarmLimitsEditable(info, 3));
  rows[0].high = "35";  // only channel 1 is changed
  std::vector<AlarmWrite> writes;
  ASSERT_EQ(BuildAlarmFrames(info, rows, &writes).result, LimitCheck::Ok);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(Sent(writes[0].frame, true), 350);
  EXPECT_EQ(Sent(writes[0].frame, false), 0x8064);
  EXPECT_EQ(Sent(writes[1].frame, false), 0x80FA);
  EXPECT_EQ(Sent(writes[1].frame, true), 0x1234);
  EXPECT_EQ(writes[1].frame[11], 0);
  EXPECT_EQ(Sent(writes[2].frame, false), 0x0001);
  EXPECT_EQ(Sent(writes[2].frame, true), 0x7FFF);
  EXPECT_EQ(Sent(writes[3].frame, false), 0x8000);  // the negative zero as it came

  // A typed limit on the channel without a scale is refused, naming it.
  rows[1].low = "-25";
  const AlarmCheck check = BuildAlarmFrames(info, rows, &writes);
  EXPECT_EQ(check.result, LimitCheck::UnknownDecimals);
  EXPECT_EQ(check.channel, 2);
  EXPECT_EQ(AlarmCheckText(check),
            "通道2的小数位代码是7，无法换算它的报警上下限，只能保持仪器中的值!");
}

TEST(AlarmLimits, FramesOnlyWhenEveryTextOfEveryChannelPasses) {
  const InstrumentInfo info = AlarmInstrument({{2, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}});
  std::vector<AlarmWrite> writes;
  // Channel 1 of address 1, both limits 0, alarm off: bytes 1..11 sum to 0xBE.
  ASSERT_EQ(BuildAlarmFrames(info, {{"0", "0", false}}, &writes).result, LimitCheck::Ok);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].frame,
            (Bytes{0x55, 0xAA, 0x01, 0x0A, 0x08, 0x00, 0x01, 0, 0, 0, 0, 0, 0xBE, 0xCC}));

  ASSERT_EQ(BuildAlarmFrames(info, {{"-10.5", "50", true}, {"20", "80", false}}, &writes).result,
            LimitCheck::Ok);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].frame, (Bytes{0x55, 0xAA, 0x01, 0x0A, 0x08, 0x00, 0x01, 0x69, 0x80, 0xF4,
                                    0x01, 0x01, 0x9D, 0xCC}));
  EXPECT_EQ(writes[0].channel, 1);
  EXPECT_EQ(writes[0].low, 0x8069);
  EXPECT_EQ(writes[0].high, 0x01F4);
  EXPECT_TRUE(writes[0].on);
  EXPECT_EQ(writes[1].frame[6], 2);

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
      // A lower limit above the upper one is refused; equal ones pass.
      {{{"1", "1", true}, {"40.1", "40", true}, {"5", "6", true}},
       LimitCheck::LowAboveHigh,
       2,
       "通道2的报警下限大于上限，请重新填写!"},
      {{{"-1", "-2", true}}, LimitCheck::LowAboveHigh, 1, "通道1的报警下限大于上限，请重新填写!"},
  };
  for (const Case& k : cases) {
    writes.clear();
    const AlarmCheck check = BuildAlarmFrames(info, k.rows, &writes);
    EXPECT_EQ(check.result, k.result);
    EXPECT_EQ(check.channel, k.channel);
    EXPECT_EQ(AlarmCheckText(check), k.message);
    EXPECT_TRUE(writes.empty());
  }
}

TEST(AlarmLimits, OutcomeSaysWhatWasAndWasNotWrittenAndWhatDiffers) {
  // Channels 1..4 of code 2; the instrument now reports channel 1 as written,
  // channel 2 with another upper limit.
  InstrumentInfo info =
      AlarmInstrument({{2, 0x8064, 400, 1}, {2, 200, 799, 1}, {2, 0, 0, 0}, {2, 0, 0, 0}});
  auto write = [](int channel, uint16_t low, uint16_t high) {
    AlarmWrite w;
    w.channel = channel;
    w.low = low;
    w.high = high;
    w.on = true;
    return w;
  };
  auto outcome = [&](std::vector<AttemptsEnd> ends) {
    AlarmOutcome o;
    for (size_t i = 0; i < ends.size(); ++i)
      o.channels.push_back(
          {write(int(i) + 1, i == 0 ? 0x8064 : 200, i == 0 ? 400 : 800), true, ends[i]});
    o.statusRead = true;
    return o;
  };
  AlarmOutcome all = outcome({AttemptsEnd::Accepted, AttemptsEnd::Accepted});
  EXPECT_FALSE(AlarmOutcomeOk(all, info));
  EXPECT_EQ(AlarmProblemText(all, info),
            "仪器读回的值与写入的不同:\n通道2报警上限: 写入80.0, 仪器为79.9");
  info.m_alarmHighRaw[1] = 800;
  EXPECT_TRUE(AlarmOutcomeOk(all, info));
  EXPECT_EQ(AlarmProblemText(all, info), "");

  // Channel 2 refused, channel 3 silent: channel 4 was not tried.
  AlarmOutcome gone = outcome({AttemptsEnd::Accepted, AttemptsEnd::Refused, AttemptsEnd::Silent});
  gone.channels.push_back({write(4, 0, 0), false, AttemptsEnd::Silent});
  gone.instrumentGone = true;
  gone.statusRead = false;
  EXPECT_EQ(AlarmProblemText(gone, info),
            "通道2的报警设置失败!\n通道3没有应答，仪器可能已断开!\n通道1已写入。\n通道4未写入。\n"
            "没有重新读取仪器状态。");
  // Stopped by the user during channel 2.
  AlarmOutcome cancelled = outcome({AttemptsEnd::Accepted, AttemptsEnd::Cancelled});
  cancelled.channels.push_back({write(3, 0, 0), false, AttemptsEnd::Silent});
  cancelled.cancelled = true;
  cancelled.statusRead = false;
  EXPECT_EQ(AlarmProblemText(cancelled, info),
            "已取消。\n通道1已写入。\n通道2,3未写入。\n没有重新读取仪器状态。");
  EXPECT_EQ(AlarmValueLines(info)[0], "通道1 报警下限:-10.0 报警上限:40.0 报警开关:开");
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
      {2, {"", "13900139000", ""}, PhoneCheck::BadNumber},
      // Nothing to send is a wish to clear the numbers, which the instrument
      // cannot do (it keeps one to three).
      {0, {"13800138000", "", ""}, PhoneCheck::CannotClear},
      {1, {"", "13900139000", ""}, PhoneCheck::CannotClear},
      {3, {"", "", ""}, PhoneCheck::CannotClear},
      {-1, {"13800138000", "", ""}, PhoneCheck::BadCount},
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
  // The full message names the number at fault.
  const std::string three[3] = {"13800138000", "1390013900", "x"};
  EXPECT_EQ(PhoneCheckMessage(PhoneCheck::BadNumber, 3, three),
            "您填的手机号码不正确！号码2“1390013900”不是11位数字。");
  const std::string first[3] = {"", "13900139000", ""};
  EXPECT_EQ(PhoneCheckMessage(PhoneCheck::BadNumber, 2, first),
            "您填的手机号码不正确！号码1“”不是11位数字。");
  EXPECT_EQ(PhoneCheckMessage(PhoneCheck::CannotClear, 0, first),
            "仪器只能保存1到3个手机号码，不能清除已存的号码；可以写入新号码替换它们。");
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
  EXPECT_TRUE(IsWriteRefused(refused.data(), 8));
  EXPECT_FALSE(IsWriteRefused(accepted.data(), 8));
  EXPECT_FALSE(IsWriteRefused(refused.data(), 7));
  // The set-parameters reply: bytes 0, 2, 3, 7 and the length, any checksum;
  // its result byte says whether the instrument took the packet, as in
  // every other acknowledgement.
  const Bytes params{0xBB, 0x01, 0x06, 0x03, 0x00, 0x01, 0x77, 0xDD};
  EXPECT_TRUE(IsSetParametersReply(params.data(), 8));
  EXPECT_TRUE(IsSetParametersAccepted(params.data(), 8));
  EXPECT_FALSE(IsSetParametersReply(params.data(), 9));
  Bytes paramsRefused = params;
  paramsRefused[5] = 0x00;
  EXPECT_TRUE(IsSetParametersReply(paramsRefused.data(), 8));
  EXPECT_FALSE(IsSetParametersAccepted(paramsRefused.data(), 8));
  Bytes other = params;
  other[2] = 0x03;
  EXPECT_FALSE(IsSetParametersReply(other.data(), 8));
  EXPECT_FALSE(IsSetParametersAccepted(other.data(), 8));
}
