// Real-time acquisition core: the current-values reply, the reading buffer
// and its drop rule, the day-file lines and their time stamps, the settings
// files and the chart's value range.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/current.h"
#include "link/frame.h"
#include "link/sensors.h"
#include "live/day_file.h"
#include "live/realtime_chart.h"
#include "live/realtime_session.h"
#include "live/settings.h"
#include "platform/cp936.h"
#include "pty_pair.h"

namespace {

// A current-values reply in the first form for the given reading bytes
// (low, high per channel).
std::vector<uint8_t> CurrentReply(const std::vector<uint8_t>& readings) {
  std::vector<uint8_t> r = {0xBB, 0x01, 0x05, uint8_t(readings.size() + 2), 0x00};
  r.insert(r.end(), readings.begin(), readings.end());
  r.push_back(Checksum8(r.data(), int(r.size())));
  r.push_back(0xDD);
  return r;
}

// The same reply one byte early with one trailing byte.
std::vector<uint8_t> SecondForm(std::vector<uint8_t> r) {
  const int n = int(r.size());
  r[size_t(n - 3)] = Checksum8(r.data(), n - 3);
  r[size_t(n - 2)] = 0xDD;
  r[size_t(n - 1)] = 0x00;
  return r;
}

std::time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PollChannels ThreeChannels() {
  PollChannels c;
  c.address = 1;
  c.channelCount = 3;
  const int decimals[] = {1, 2, 3}, units[] = {1, 2, 1};  // ℃, %RH, ℃
  for (int i = 0; i < 3; ++i) {
    c.decimals[i] = decimals[i];
    c.unit[i] = units[i];
  }
  return c;
}

// A private settings folder for one test.
class TempConfigDir {
 public:
  TempConfigDir() {
    char pattern[] = "/tmp/pellix-live-XXXXXX";
    m_path = mkdtemp(pattern);
    setenv("PELLIX_CONFIG_DIR", m_path.c_str(), 1);
  }
  ~TempConfigDir() {
    unsetenv("PELLIX_CONFIG_DIR");
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

TEST(CurrentReply, BothFormsPassAndBrokenRepliesFail) {
  const std::vector<uint8_t> good = CurrentReply({0x15, 0x00, 0xC7, 0x01, 0x45, 0x81});
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    int channels;
    bool valid;
  } cases[] = {
      {"first form", good, 3, true},
      {"second form", SecondForm(good), 3, true},
      {"no channels: 7 bytes", CurrentReply({}), 0, true},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), 3, false},
      {"one byte long",
       [&] {
         auto r = good;
         r.push_back(0);
         return r;
       }(),
       3, false},
      {"other command",
       [&] {
         auto r = good;
         r[2] = 0x01;
         return r;
       }(),
       3, false},
      {"wrong checksum",
       [&] {
         auto r = good;
         r[11] ^= 1;
         return r;
       }(),
       3, false},
      {"wrong end byte",
       [&] {
         auto r = good;
         r[12] = 0xCC;
         return r;
       }(),
       3, false},
      {"length and address are not checked",
       [&] {
         auto r = good;
         r[1] = 0x7F;
         r[3] = 0x99;
         r[11] = Checksum8(r.data(), 11);
         return r;
       }(),
       3, true},
      {"reply for another channel count", good, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidCurrentReply(c.reply.data(), int(c.reply.size()), c.channels), c.valid)
        << c.what;
}

TEST(CurrentReply, DecodesReadingsAndMarkers) {
  PollChannels ch;
  ch.channelCount = 4;
  const int decimals[] = {2, 1, 1, 3};
  for (int i = 0; i < 4; ++i) ch.decimals[i] = decimals[i];
  // -0.5 (0x80 0x05, one decimal), NULL, 30FF, 3.25 (325 = 0x0145).
  const auto r = CurrentReply({0x05, 0x80, 0xFE, 0xFF, 0xFD, 0xFF, 0x45, 0x01});
  const PollValues v = DecodeCurrentReply(r.data(), ch);
  EXPECT_FLOAT_EQ(v.values[0], -0.5f);
  EXPECT_FLOAT_EQ(v.values[1], VALUE_NULL);
  EXPECT_FLOAT_EQ(v.values[2], VALUE_30FF);
  EXPECT_FLOAT_EQ(v.values[3], 3.25f);
  EXPECT_EQ(v.values[4], 0.0f);
}

TEST(CurrentReply, PollRetriesUntilAValidReplyAndGivesUpAfterFive) {
  PtyPair pty;
  ASSERT_TRUE(pty.OpenClient());
  PollChannels ch = ThreeChannels();
  const auto good = CurrentReply({0x15, 0x00, 0xC7, 0x01, 0x45, 0x81});
  // Short, wrong checksum, then a good reply: the third attempt wins.
  pty.AnswerNext(std::vector<uint8_t>(good.begin(), good.end() - 1));
  pty.AnswerNext([&] {
    auto r = good;
    r[11] ^= 1;
    return r;
  }());
  pty.AnswerNext(good);
  PollValues v;
  ASSERT_TRUE(PollCurrentValues(pty.client(), ch, 60, &v));
  EXPECT_FLOAT_EQ(v.values[0], 21.0f);
  EXPECT_FLOAT_EQ(v.values[1], 45.5f);
  EXPECT_FLOAT_EQ(v.values[2], -3.25f);
  EXPECT_EQ(pty.LastRequest(),
            (std::vector<uint8_t>{0x55, 0xAA, 0x01, 0x05, 0x02, 0x00, 0xB2, 0xCC}));

  // The second form is read from the same offsets (its checksum stands
  // where the last reading's high byte would be).
  pty.AnswerNext(SecondForm(good));
  ASSERT_TRUE(PollCurrentValues(pty.client(), ch, 60, &v));
  EXPECT_FLOAT_EQ(v.values[0], 21.0f);
  EXPECT_FLOAT_EQ(v.values[1], 45.5f);

  // Five silent attempts: no values.
  PollValues untouched;
  untouched.values[0] = 7;
  EXPECT_FALSE(PollCurrentValues(pty.client(), ch, 30, &untouched));
  EXPECT_EQ(untouched.values[0], 7.0f);
}

TEST(DayFileLine, ThreeChannelsMarkersAndOtherDecimals) {
  const std::time_t t = LocalTime(2024, 5, 1, 10, 0, 0);
  const std::string deg = Utf8ToCp936("℃");
  PollValues v;
  v.values[0] = 21;
  v.values[1] = 45.5f;
  v.values[2] = -3.25f;
  EXPECT_EQ(FormatDayLine(t, v, ThreeChannels()),
            "2024-05-01 10:00:00  21 " + deg + "  45.5 %RH  -3.25 " + deg + "  \r\n");

  v.values[0] = VALUE_NULL;
  v.values[1] = VALUE_30FF;
  v.values[2] = -2000.0f;  // just above the marker range: a reading
  EXPECT_EQ(FormatDayLine(t, v, ThreeChannels()),
            "2024-05-01 10:00:00  NULL  30FF  -2000.00 " + deg + "  \r\n");

  PollChannels none;  // opened before any status block was read
  EXPECT_EQ(FormatDayLine(t, v, none), "2024-05-01 10:00:00  \r\n");

  // A decimals code outside 1..3 decodes to 0 and is written with two
  // decimals, as the value is shown elsewhere.
  PollChannels odd;
  odd.channelCount = 1;
  odd.decimals[0] = 7;
  odd.unit[0] = 2;
  const auto r = CurrentReply({0x10, 0x00});
  EXPECT_EQ(FormatDayLine(t, DecodeCurrentReply(r.data(), odd), odd),
            "2024-05-01 10:00:00  0.00 %RH  \r\n");

  std::tm day{};
  day.tm_year = 124;
  day.tm_mon = 4;
  day.tm_mday = 1;
  EXPECT_EQ(DayFileName(day), "2024-05-01.txt");
}

TEST(ReadingBuffer, TheReplyAfterAFullBufferDropsRowZero) {
  ReadingBuffer b;
  PollValues v;
  for (int k = 0; k < 1026; ++k) {
    v.values[0] = float(k);
    b.Tick(&v, 1000 + k, INT_MAX);
    ASSERT_LE(b.RowCount(), POLL_ROWS);
  }
  EXPECT_EQ(b.m_lastRow, 1024);
  EXPECT_EQ(b.Value(0, 0), 1.0f);  // reply 0 is gone
  EXPECT_EQ(b.Value(1024, 0), 1025.0f);
  EXPECT_EQ(b.m_firstRowTime, 1001);
  EXPECT_EQ(b.RowTime(1024), 2025);
}

TEST(ReadingBuffer, PastTheRightEdgeEveryTickDropsTheOldestRow) {
  ReadingBuffer b;
  PollValues v;
  const int rightEdge = 100;  // the tick position may reach 64
  for (int k = 0; k < 50; ++k) {
    v.values[0] = float(k);
    b.Tick(&v, k, rightEdge);
  }
  EXPECT_EQ(b.RowCount(), 32);
  EXPECT_EQ(b.Value(0, 0), 18.0f);
  EXPECT_EQ(b.m_firstRowTime, 18);

  // Failed ticks still advance the tick position, so old rows go...
  for (int k = 0; k < 40; ++k) b.Tick(nullptr, 100 + k, rightEdge);
  EXPECT_EQ(b.m_lastRow, -1);
  EXPECT_EQ(b.m_firstRowTime, 0);
  // ...but an empty buffer keeps the next readings again.
  for (int k = 0; k < 5; ++k) b.Tick(&v, 200 + k, rightEdge);
  EXPECT_EQ(b.RowCount(), 5);
  EXPECT_EQ(b.m_firstRowTime, 200);
}

TEST(RealtimeSession, LinesAreStampedWithTheirOwnTickAcrossFailedPolls) {
  TempConfigDir dir;
  const std::time_t t0 = LocalTime(2024, 5, 1, 23, 59, 50);
  RealtimeSession s(ThreeChannels(), 10, dir.path(), t0);
  EXPECT_EQ(s.OpenEvent(), DayFileEvent::None);
  const std::string path = dir.path() + "/2024-05-01.txt";
  EXPECT_TRUE(std::filesystem::exists(path));

  PollValues v;
  v.values[0] = 21;
  EXPECT_TRUE(s.Apply(&v, t0, INT_MAX).valid);
  EXPECT_EQ(s.SilentSince(), 0);
  // An hour without the instrument.
  for (int k = 1; k <= 360; ++k) EXPECT_FALSE(s.Apply(nullptr, t0 + 10 * k, INT_MAX).valid);
  EXPECT_EQ(s.SilentSince(), t0 + 10);
  const auto r = s.Apply(&v, t0 + 3610, INT_MAX);
  EXPECT_EQ(s.SilentSince(), 0);
  EXPECT_EQ(r.line.substr(0, 21), "2024-05-02 01:00:00  ");
  EXPECT_EQ(s_lineClock, t0 + 3610);
  EXPECT_EQ(s.Buffer().RowTime(1), t0 + 3610);

  // Past midnight the file of the opening day goes on.
  const std::string text = ReadAll(path);
  EXPECT_EQ(text.substr(0, 21), "2024-05-01 23:59:50  ");
  EXPECT_EQ(text.substr(text.size() - r.line.size()), r.line);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(RealtimeSession, ReopeningAppendsAndAnUnwritableFolderIsReportedOnce) {
  TempConfigDir dir;
  const std::time_t t0 = LocalTime(2024, 5, 1, 8, 0, 0);
  PollValues v;
  {
    RealtimeSession s(ThreeChannels(), 10, dir.path() + "/", t0);
    s.Apply(&v, t0, INT_MAX);
  }
  RealtimeSession again(ThreeChannels(), 10, dir.path(), t0 + 600);
  again.Apply(&v, t0 + 600, INT_MAX);
  const std::string text = ReadAll(dir.path() + "/2024-05-01.txt");
  EXPECT_EQ(text.substr(0, 10), "2024-05-01");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);

  // A folder that is not there: reported when it fails first, then quiet,
  // then the report clears when the folder appears.
  const std::string missing = dir.path() + "/later";
  RealtimeSession s(ThreeChannels(), 10, missing, t0);
  EXPECT_EQ(s.OpenEvent(), DayFileEvent::Failed);
  EXPECT_FALSE(s.File().Error().empty());
  EXPECT_EQ(s.Apply(&v, t0, INT_MAX).fileEvent, DayFileEvent::None);
  EXPECT_EQ(s.Apply(&v, t0 + 10, INT_MAX).fileEvent, DayFileEvent::None);
  EXPECT_TRUE(s.File().Failing());
  EXPECT_EQ(s.File().LostLines(), 2);
  EXPECT_EQ(s.Buffer().RowCount(), 2);  // the readings are still shown
  std::filesystem::create_directory(missing);
  EXPECT_EQ(s.Apply(&v, t0 + 20, INT_MAX).fileEvent, DayFileEvent::Recovered);
  EXPECT_EQ(s.Apply(&v, t0 + 30, INT_MAX).fileEvent, DayFileEvent::None);
  EXPECT_FALSE(s.File().Failing());

  // A path that is a file, not a folder.
  RealtimeSession blocked(ThreeChannels(), 10, dir.path() + "/2024-05-01.txt", t0);
  EXPECT_EQ(blocked.OpenEvent(), DayFileEvent::Failed);
}

TEST(RealtimeSettings, IntervalTexts) {
  struct Case {
    std::string text;
    int seconds;
  } cases[] = {
      {"10秒", 10},
      {"2秒", 2},
      {"90秒", 90},
      {"5分钟", 300},
      {"1小时", 3600},
      {"72小时", 259200},
      {" 7秒", 7},
      {"3分钟半", 180},
      {Utf8ToCp936("5分钟"), 300},
      {"", 0},
      {"10", 0},
      {"秒", 0},
      {"abc秒", 0},
      {"0秒", 0},
      {"-5秒", 0},
      {"99999999小时", 0},
      {"99999999999999999999999秒", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIntervalText(c.text), c.seconds) << c.text;
  for (int i = 0; i + 1 < INTERVAL_CHOICE_COUNT; ++i)
    EXPECT_GT(ParseIntervalText(kIntervalChoices[i]), 0) << kIntervalChoices[i];
  EXPECT_EQ(std::string(kIntervalChoices[INTERVAL_CHOICE_COUNT - 1]), "");
}

TEST(RealtimeSettings, FilesInTheSettingsFolder) {
  TempConfigDir dir;
  std::filesystem::remove_all(dir.path());  // not made yet
  EXPECT_EQ(ReadPollInterval(), DEFAULT_POLL_INTERVAL);
  EXPECT_EQ(ReadLogFolder(), dir.path());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));

  std::string error;
  ASSERT_TRUE(WriteSettingsFile(SAMPLE_TIME_FILE, "5分钟", &error)) << error;
  ASSERT_TRUE(WriteSettingsFile(PATH_FILE, "/data/实时 ", &error)) << error;
  EXPECT_EQ(ReadAll(dir.path() + "/sampletime.txt"), "5分钟");
  EXPECT_EQ(ReadPollInterval(), 300);
  EXPECT_EQ(ReadLogFolder(), "/data/实时 ");  // whole and untrimmed
  ASSERT_TRUE(WriteSettingsFile(SAMPLE_TIME_FILE, "10秒", &error));
  EXPECT_EQ(ReadAll(dir.path() + "/sampletime.txt"), "10秒");  // truncated, not appended
  EXPECT_EQ(ReadPollInterval(), 10);
  ASSERT_TRUE(WriteSettingsFile(SAMPLE_TIME_FILE, "", &error));
  EXPECT_EQ(ReadPollInterval(), DEFAULT_POLL_INTERVAL);

  // A settings folder that cannot hold files.
  setenv("PELLIX_CONFIG_DIR", (dir.path() + "/sampletime.txt").c_str(), 1);
  error.clear();
  EXPECT_FALSE(WriteSettingsFile(PATH_FILE, "/tmp", &error));
  EXPECT_FALSE(error.empty());
}

TEST(RealtimeChart, ValueRangeAndGrid) {
  ReadingBuffer b;
  PollValues v;
  for (float x : {20.0f, 25.0f, VALUE_NULL, 22.5f}) {
    v.values[0] = x;
    v.values[1] = x + 100;  // a second channel far above
    b.Tick(&v, 0, INT_MAX);
  }
  const float low[] = {-20, 0}, high[] = {60, 0};
  bool ticked[] = {true, false};
  RealtimeRange r = RealtimeValueRange(b, 2, ticked, low, high);
  EXPECT_EQ(r.top, 65);
  EXPECT_EQ(r.bottom, -25);
  RealtimeGrid g = RealtimeGridOf(r);
  EXPECT_EQ(g.count, 18);
  EXPECT_EQ(g.step, 5);

  // Ticking the second channel widens the range to its newest reading.
  ticked[1] = true;
  r = RealtimeValueRange(b, 2, ticked, low, high);
  EXPECT_EQ(r.top, 130);
  EXPECT_EQ(r.bottom, -25);

  // A range of 30: six lines of 5 are too few, so fifteen of 2.
  g = RealtimeGridOf(RealtimeRange{30, 0});
  EXPECT_EQ(g.count, 15);
  EXPECT_FLOAT_EQ(g.step, 2);

  // No channel ticked.
  const bool none[] = {false, false};
  r = RealtimeValueRange(b, 2, none, low, high);
  EXPECT_EQ(r.top, -45);
  EXPECT_EQ(r.bottom, 95);

  // A marker in row 0 does not pull the range: it starts at the limits.
  ReadingBuffer m;
  v.values[0] = VALUE_30FF;
  m.Tick(&v, 0, INT_MAX);
  v.values[0] = 30;
  m.Tick(&v, 0, INT_MAX);
  const bool first[] = {true};
  r = RealtimeValueRange(m, 1, first, low, high);
  EXPECT_EQ(r.top, 65);
  EXPECT_EQ(r.bottom, -25);
}

TEST(RealtimeChart, RowUnderTheCursor) {
  EXPECT_EQ(RealtimeCursorRow(500, -1), 0);
  EXPECT_EQ(RealtimeCursorRow(500, 0), 0);
  EXPECT_EQ(RealtimeCursorRow(20, 10), 0);
  EXPECT_EQ(RealtimeCursorRow(25, 10), 2);
  EXPECT_EQ(RealtimeCursorRow(2 * 1024 + 20, 1024), 1023);
  EXPECT_EQ(RealtimeCursorRow(5, 10), 0);
}

}  // namespace
