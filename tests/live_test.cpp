// Real-time acquisition core: the current-values reply, the reading buffer
// and its drop rule, the day-file lines and their time stamps, the settings
// files and the chart's value range.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "link/current.h"
#include "link/frame.h"
#include "link/sensors.h"
#include "live/alarm.h"
#include "live/day_file.h"
#include "live/realtime_chart.h"
#include "live/reading_log.h"
#include "live/realtime_session.h"
#include "live/session_record.h"
#include "records/record_file.h"
#include "link/parameters.h"
#include "live/settings.h"
#include "res/texts.h"
#include "platform/cp936.h"
#include "pty_pair.h"

namespace {

// A current-values reply in the first form for the given reading bytes
// (low, high per channel).
std::vector<uint8_t> CurrentReply(const std::vector<uint8_t>& readings) {
  std::vector<uint8_t> r = {0xBB, 0x01, 0x05, uint8_t(readings.size() + 2), 0x00};
  for (uint8_t b : readings) r.push_back(b);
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

// The one-byte-early form holds 2n - 1 reading bytes: its checksum stands
// where the last channel's high byte would be. Reading it as one gave
// humidity of 2719.9 %RH and temperatures below absolute zero.
TEST(CurrentReply, TheOneByteEarlyFormHasNoValueForTheLastChannel) {
  PollChannels ch;
  ch.channelCount = 3;
  ch.decimals[0] = 2;
  ch.decimals[1] = 2;
  ch.decimals[2] = 2;
  const auto full = CurrentReply({0xD2, 0x00, 0x5F, 0x02, 0xEA, 0x00});  // 21.0, 60.7, 23.4
  const auto early = SecondForm(full);
  ASSERT_EQ(CurrentReplyFormOf(full.data(), int(full.size()), 3), CurrentReplyForm::Full);
  ASSERT_EQ(CurrentReplyFormOf(early.data(), int(early.size()), 3), CurrentReplyForm::OneEarly);
  const PollValues v = DecodeCurrentReply(early.data(), ch, CurrentReplyForm::OneEarly);
  EXPECT_FLOAT_EQ(v.values[0], 21.0f);
  EXPECT_FLOAT_EQ(v.values[1], 60.7f);
  EXPECT_FLOAT_EQ(v.values[2], VALUE_NULL);
  EXPECT_FLOAT_EQ(DecodeCurrentReply(full.data(), ch).values[2], 23.4f);
  // The same through the poll, and into the day file as "NULL  ".
  PtyPair pty;
  ASSERT_TRUE(pty.OpenClient());
  pty.AnswerNext(early);
  PollValues polled;
  ASSERT_TRUE(PollCurrentValues(pty.client(), ch, 60, &polled));
  EXPECT_FLOAT_EQ(polled.values[1], 60.7f);
  EXPECT_FLOAT_EQ(polled.values[2], VALUE_NULL);
  ch.unit[0] = ch.unit[2] = 1;
  ch.unit[1] = 2;
  const std::string line = FormatDayLine(0, polled, ch);
  EXPECT_EQ(line.substr(line.size() - 20), "  60.7 %RH  NULL  \r\n");
}

// A decimals code the program does not know gives no scale: no value, not
// a reading of 0.
TEST(CurrentReply, ADecimalsCodeOutsideOneToThreeIsNoValue) {
  const auto r = CurrentReply({0x10, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x00});
  const struct {
    int decimals;
    float value;
  } cases[] = {{0, VALUE_NULL}, {1, 16.0f}, {2, 1.6f}, {3, 0.16f}, {4, VALUE_NULL}};
  PollChannels ch;
  ch.channelCount = 5;
  for (int i = 0; i < 5; ++i) ch.decimals[i] = cases[i].decimals;
  const PollValues v = DecodeCurrentReply(r.data(), ch);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(v.values[i], cases[i].value) << cases[i].decimals;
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

  // The second form is read from the same offsets, without its last
  // reading (its checksum stands where that reading's high byte would be).
  pty.AnswerNext(SecondForm(good));
  ASSERT_TRUE(PollCurrentValues(pty.client(), ch, 60, &v));
  EXPECT_FLOAT_EQ(v.values[0], 21.0f);
  EXPECT_FLOAT_EQ(v.values[1], 45.5f);
  EXPECT_FLOAT_EQ(v.values[2], VALUE_NULL);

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

  // A decimals code outside 1..3 gives no value, not "0.00 %RH".
  PollChannels odd;
  odd.channelCount = 1;
  odd.decimals[0] = 7;
  odd.unit[0] = 2;
  const auto r = CurrentReply({0x10, 0x00});
  EXPECT_EQ(FormatDayLine(t, DecodeCurrentReply(r.data(), odd), odd),
            "2024-05-01 10:00:00  NULL  \r\n");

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

// A window made narrower shows its newest readings at once: the rows that
// no longer fit go in one step (they used to go one per tick, so the chart
// lagged minutes behind).
TEST(ReadingBuffer, ANarrowerWindowDropsWhatNoLongerFitsAtOnce) {
  ReadingBuffer b;
  PollValues v;
  for (int k = 0; k < 400; ++k) {
    v.values[0] = float(k);
    b.Tick(&v, 1000 + k, 1200);  // room for (1200 - 36) / 2 = 582 rows
  }
  ASSERT_EQ(b.RowCount(), 400);
  b.FitTo(300);  // room for 132
  EXPECT_EQ(b.RowCount(), 132);
  EXPECT_EQ(b.Value(b.m_lastRow, 0), 399.0f);  // the newest stays
  EXPECT_EQ(b.m_firstRowTime, 1000 + 400 - 132);
  EXPECT_LE(b.m_tickPos, 300 - 36);
  // The next tick at that width keeps the count, newest at the right.
  v.values[0] = 400;
  b.Tick(&v, 1400, 300);
  EXPECT_EQ(b.RowCount(), 132);
  EXPECT_EQ(b.Value(b.m_lastRow, 0), 400.0f);
  // Wider again: rows are kept, none dropped.
  b.FitTo(2000);
  EXPECT_EQ(b.RowCount(), 132);
  // Narrower than the margin: the buffer empties and starts again.
  b.FitTo(10);
  EXPECT_EQ(b.RowCount(), 0);
  EXPECT_EQ(b.m_tickPos, 0);
  EXPECT_EQ(b.m_firstRowTime, 0);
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
  EXPECT_EQ(s.File().Error(), "文件或文件夹不存在");  // the program's words, not the system's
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

// The poll interval is read exactly as the recording interval is: what the
// parameters dialog and set-params refuse, the real-time texts refuse too
// (they used to read "5分钟30秒" as 5 minutes' worth of seconds, 5).
TEST(RealtimeSettings, IntervalTextsAreReadAsTheRecordingIntervalIs) {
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
      {" 10 分钟 ", 600},
      {Utf8ToCp936("5分钟"), 300},
      {"596小时", 2145600},
      {"597小时", 0},  // longer than a timer in milliseconds holds
      {"5分钟30秒", 0},
      {"3小时秒", 0},
      {"1.5小时", 0},
      {"3分钟半", 0},
      {"abc", 0},
      {"", 0},
      {"10", 0},
      {"秒", 0},
      {"abc秒", 0},
      {"0秒", 0},
      {"-5秒", 0},
      {"99999999小时", 0},
      {"99999999999999999999999秒", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PollIntervalOf(c.text), c.seconds) << c.text;
    // The recording interval's reader agrees wherever it reads a text.
    uint32_t recording = 0;
    if (ParseIntervalText(c.text, &recording) && recording <= uint32_t(MAX_POLL_INTERVAL)) {
      EXPECT_EQ(uint32_t(c.seconds), recording) << c.text;
    }
  }
  for (int i = 0; i + 1 < INTERVAL_CHOICE_COUNT; ++i)
    EXPECT_GT(PollIntervalOf(kIntervalChoices[i]), 0) << kIntervalChoices[i];
  EXPECT_EQ(std::string(kIntervalChoices[INTERVAL_CHOICE_COUNT - 1]), "");
}

// A private data folder (XDG_DATA_HOME) for one test.
class TempDataHome {
 public:
  TempDataHome() {
    char pattern[] = "/tmp/pellix-data-XXXXXX";
    m_path = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", m_path.c_str(), 1);
  }
  ~TempDataHome() {
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

TEST(RealtimeSettings, FilesInTheSettingsFolder) {
  TempConfigDir dir;
  TempDataHome data;
  std::filesystem::remove_all(dir.path());  // not made yet
  EXPECT_EQ(ReadPollInterval(), DEFAULT_POLL_INTERVAL);
  // Without path.txt the day files go into the data folder, made on demand.
  EXPECT_EQ(ReadLogFolder(), data.path() + "/pellix/realtime");
  EXPECT_TRUE(std::filesystem::is_directory(data.path() + "/pellix/realtime"));
  EXPECT_FALSE(std::filesystem::exists(dir.path()));

  std::string error;
  ASSERT_TRUE(WriteSettingsFile(SAMPLE_TIME_FILE, "5分钟", &error)) << error;
  ASSERT_TRUE(WriteSettingsFile(PATH_FILE, "/data/实时", &error)) << error;
  EXPECT_EQ(ReadAll(dir.path() + "/sampletime.txt"), "5分钟");
  EXPECT_EQ(ReadPollInterval(), 300);
  EXPECT_EQ(ReadLogFolder(), "/data/实时");
  ASSERT_TRUE(WriteSettingsFile(SAMPLE_TIME_FILE, "10秒", &error));
  EXPECT_EQ(ReadAll(dir.path() + "/sampletime.txt"), "10秒");  // replaced, not appended
  EXPECT_EQ(ReadPollInterval(), 10);
  ASSERT_TRUE(WriteSettingsFile(SAMPLE_TIME_FILE, "", &error));
  EXPECT_EQ(ReadPollInterval(), DEFAULT_POLL_INTERVAL);
  ASSERT_TRUE(WriteSettingsFile(SAMPLE_TIME_FILE, "2分钟\r\n", &error));
  EXPECT_EQ(ReadPollInterval(), 120);  // an editor's line end is no part of it

  // path.txt as editors and the dialog leave it: blanks and line ends
  // around the folder are not part of it, and an empty one is no folder
  // (it used to put the day files into the current folder).
  const struct {
    const char* content;
    std::string folder;
  } folders[] = {
      {"/data/实时\n", "/data/实时"},
      {"/data/实时 \r\n", "/data/实时"},
      {"  /data/a b  ", "/data/a b"},
      {"", data.path() + "/pellix/realtime"},
      {"\n", data.path() + "/pellix/realtime"},
      {" \t ", data.path() + "/pellix/realtime"},
  };
  for (const auto& f : folders) {
    ASSERT_TRUE(WriteSettingsFile(PATH_FILE, f.content, &error));
    EXPECT_EQ(ReadLogFolder(), f.folder) << f.content;
  }

  // XDG_DATA_HOME unset or relative: the data folder under the home folder.
  unsetenv("XDG_DATA_HOME");
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(DefaultLogFolder(), "/home/someone/.local/share/pellix/realtime");
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(DefaultLogFolder(), "/home/someone/.local/share/pellix/realtime");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);

  // A settings folder that cannot hold files: the reason in the program's
  // words.
  setenv("PELLIX_CONFIG_DIR", (dir.path() + "/sampletime.txt").c_str(), 1);
  error.clear();
  EXPECT_FALSE(WriteSettingsFile(PATH_FILE, "/tmp", &error));
  EXPECT_EQ(error, "路径中有一项不是文件夹");
}

// The dialog's OK writes both files or neither: a failed OK must not leave
// a new folder with the old interval.
TEST(RealtimeSettings, SavingWritesBothFilesOrNeither) {
  TempConfigDir dir;
  EXPECT_EQ(CheckRealtimeSettings("", "10秒"), RealtimeSettingsCheck::EmptyFolder);
  EXPECT_EQ(CheckRealtimeSettings(" \n", "10秒"), RealtimeSettingsCheck::EmptyFolder);
  EXPECT_EQ(CheckRealtimeSettings("/data", "abc"), RealtimeSettingsCheck::BadInterval);
  EXPECT_EQ(CheckRealtimeSettings("/data", ""), RealtimeSettingsCheck::BadInterval);
  EXPECT_EQ(CheckRealtimeSettings("/data", "5分钟30秒"), RealtimeSettingsCheck::BadInterval);
  EXPECT_EQ(CheckRealtimeSettings("/data", "5分钟"), RealtimeSettingsCheck::Ok);
  EXPECT_STREQ(RealtimeSettingsCheckText(RealtimeSettingsCheck::BadInterval),
               txt::kRealtimeIntervalInvalid);

  std::string error;
  ASSERT_TRUE(SaveRealtimeSettings("/data/one ", "5分钟", &error)) << error;
  EXPECT_EQ(ReadAll(dir.path() + "/path.txt"), "/data/one");
  EXPECT_EQ(ReadAll(dir.path() + "/sampletime.txt"), "5分钟");

  // sampletime.txt cannot be replaced (a folder stands in its place):
  // path.txt keeps its old text, and nothing is left beside them.
  std::filesystem::remove(dir.path() + "/sampletime.txt");
  std::filesystem::create_directories(dir.path() + "/sampletime.txt/x");
  EXPECT_FALSE(SaveRealtimeSettings("/data/two", "10秒", &error));
  EXPECT_EQ(error.rfind(txt::kSettingsNotSaved, 0), 0u) << error;
  EXPECT_NE(error.find("sampletime.txt"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(dir.path() + "/path.txt"), "/data/one");
  // Without an old path.txt the failed save leaves none.
  std::filesystem::remove(dir.path() + "/path.txt");
  EXPECT_FALSE(SaveRealtimeSettings("/data/two", "10秒", &error));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/path.txt"));
  std::filesystem::remove_all(dir.path() + "/sampletime.txt");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 0);

  // A settings folder that takes no files: neither is written.
  setenv("PELLIX_CONFIG_DIR", (dir.path() + "/missing/deeper").c_str(), 1);
  std::ofstream(dir.path() + "/missing") << "a file";
  EXPECT_FALSE(SaveRealtimeSettings("/data/two", "10秒", &error));
  EXPECT_NE(error.find("path.txt"), std::string::npos) << error;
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
  EXPECT_EQ(g.step, 10);
  EXPECT_EQ(g.low, -30);
  EXPECT_EQ(g.high, 70);
  EXPECT_EQ(g.lines, 11);

  // Ticking the second channel widens the range to its newest reading.
  ticked[1] = true;
  r = RealtimeValueRange(b, 2, ticked, low, high);
  EXPECT_EQ(r.top, 130);
  EXPECT_EQ(r.bottom, -25);

  // A range of 30: lines 5 apart.
  g = RealtimeGridOf(RealtimeRange{30, 0});
  EXPECT_EQ(g.lines, 7);
  EXPECT_EQ(g.step, 5);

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

// Every channel range gets a readable grid: a step of the 1-2-5 series and
// 5 to 12 lines, each a whole multiple of the step (a CO2 channel of 0-5000
// used to draw about 400 lines of 5, and +-30000 twelve thousand).
TEST(RealtimeChart, GridStepsOfTheOneTwoFiveSeriesGiveFiveToTwelveLines) {
  const struct {
    float bottom, top;
    double step, low, high;
  } cases[] = {
      {-25, 65, 10, -30, 70},
      {-55, 105, 20, -60, 120},
      {-5, 5005, 500, 0, 5000},  // CO2 0-5000 with the margin of 5
      {-30005, 30005, 10000, -30000, 30000},
      {-30, 5030, 1000, -1000, 6000},
      {0, 10, 1, 0, 10},
      {20.5f, 31.2f, 2, 20, 32},
      {-3.25f, 7.5f, 2, -4, 8},
      {95, -45, 20, -60, 100},  // no channel ticked: the range upside down
      {0, 1e9f, 1e8, 0, 1e9},
      {-0.004f, 0.004f, 0.001, -0.004, 0.004},
  };
  for (const auto& c : cases) {
    const RealtimeGrid g = RealtimeGridOf(RealtimeRange{c.top, c.bottom});
    EXPECT_NEAR(g.step, c.step, c.step * 1e-9) << c.bottom << ".." << c.top;
    EXPECT_NEAR(g.low, c.low, c.step * 1e-6) << c.bottom << ".." << c.top;
    EXPECT_NEAR(g.high, c.high, c.step * 1e-6) << c.bottom << ".." << c.top;
  }
  // A sweep of every kind of range: always 5 to 12 lines covering it.
  for (double lo = -40000; lo < 40000; lo += 977.3) {
    for (double span = 10; span < 1e5; span *= 1.37) {
      const RealtimeGrid g = RealtimeGridOf(RealtimeRange{float(lo + span), float(lo)});
      ASSERT_GE(g.lines, 5) << lo << " +" << span;
      ASSERT_LE(g.lines, 12) << lo << " +" << span;
      ASSERT_LE(g.low, float(lo) + 0.021 * g.step);
      ASSERT_GE(g.high, float(lo + span) - 0.021 * g.step);
      const double m = g.step / std::pow(10.0, std::floor(std::log10(g.step) + 1e-9));
      ASSERT_TRUE(std::fabs(m - 1) < 1e-6 || std::fabs(m - 2) < 1e-6 || std::fabs(m - 5) < 1e-6)
          << g.step;
      ASSERT_NEAR(g.low / g.step, std::round(g.low / g.step), 1e-6);
    }
  }
  // A low plot asks for fewer lines.
  for (int most : {5, 6, 8}) {
    const RealtimeGrid g = RealtimeGridOf(RealtimeRange{5005, -5}, most);
    EXPECT_LE(g.lines, most);
    EXPECT_GE(g.lines, 3);
  }
}

// Grid lines, their labels, curves and alarm lines put the same value at
// the same pixel (the 40 alarm line stood 11 px above its "40.0" label, and
// curves 2 px below the alarm line of the same value).
TEST(RealtimeChart, OneValueOnePixel) {
  const RealtimeGrid g = RealtimeGridOf(RealtimeRange{65, -25});
  const int height = 450;
  EXPECT_EQ(ValueY(g.high, g.low, g.high, height), 0);
  EXPECT_EQ(ValueY(g.low, g.low, g.high, height), height - 1);
  for (int k = 0; k < g.lines; ++k) {
    const int y = ValueY(g.Line(k), g.low, g.high, height);
    EXPECT_NEAR(y, (height - 1) * (1 - double(k) / (g.lines - 1)), 0.5) << k;
  }
  // Labels sit on their lines; the lowest and highest stay whole inside the
  // plot (the lowest one was cut in half).
  EXPECT_EQ(LabelTop(200, 12, height), 194);
  EXPECT_EQ(LabelTop(height - 1, 12, height), height - 12);
  EXPECT_EQ(LabelTop(0, 12, height), 0);
  ReadingBuffer b;
  PollValues v;
  v.values[0] = 40;
  b.Tick(&v, 0, INT_MAX);
  const std::vector<CurveColumn> cols = CurveColumns(BufferRows(b), 0, 2, 800, g, height);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].yFirst, ValueY(40, g.low, g.high, height));
}

// Time labels never overlap and the last one ends at the plot's right edge.
TEST(RealtimeChart, TimeLabelsFitTheWidth) {
  for (int width : {60, 150, 220, 300, 500, 860, 1200, 1880, 4000}) {
    const std::vector<TimeLabel> labels = TimeLabels(width, 70);
    ASSERT_FALSE(labels.empty());
    EXPECT_LE(labels.size(), 11u);
    EXPECT_EQ(labels.front().tick, 0);
    EXPECT_EQ(labels.front().left, 0);
    for (size_t i = 1; i < labels.size(); ++i)
      EXPECT_GE(labels[i].left, labels[i - 1].left + 70 + 12) << width << " label " << i;
    if (labels.size() > 1) {
      EXPECT_EQ(labels.back().tick, width - 1);
      EXPECT_EQ(labels.back().left + 70, width);
    }
  }
  EXPECT_EQ(TimeLabels(1880, 70).size(), 11u);
  EXPECT_EQ(TimeLabels(150, 70).size(), 1u);
}

// Zoomed far out, many rows share a pixel column: the column keeps their
// lowest and highest value, so a one-reading spike still shows.
TEST(RealtimeChart, CurveColumnsKeepSpikesWhenZoomedOut) {
  std::vector<LoggedReading> rows(1000);
  for (int k = 0; k < 1000; ++k) rows[size_t(k)].values.values[0] = 20;
  rows[333].values.values[0] = 90;
  rows[334].values.values[0] = VALUE_NULL;
  const RealtimeGrid g = RealtimeGridOf(RealtimeRange{95, 15});
  const std::vector<CurveColumn> cols = CurveColumns(LoggedRows(rows), 0, 1.0 / 8, 1000, g, 200);
  ASSERT_EQ(cols.size(), 125u);
  const CurveColumn& spike = cols[333 / 8];
  EXPECT_EQ(spike.yMin, ValueY(90, g.low, g.high, 200));
  EXPECT_EQ(spike.yMax, ValueY(20, g.low, g.high, 200));
  EXPECT_EQ(cols[0].yMin, cols[0].yMax);
  // Two pixels a row: one column per row, markers left out.
  const std::vector<CurveColumn> wide = CurveColumns(LoggedRows(rows), 0, 2, 4000, g, 200);
  EXPECT_EQ(wide.size(), 999u);
  EXPECT_EQ(wide[334].x, 2 * 335);
  // Rows past the right edge are not drawn.
  EXPECT_EQ(CurveColumns(LoggedRows(rows), 0, 2, 100, g, 200).size(), 50u);
}

// Pausing freezes what the live chart shows; zooming keeps the row under
// the mouse in place; scrolling stays inside the readings; new readings do
// not move a paused chart.
TEST(RealtimeChart, PauseZoomAndScroll) {
  ChartWindow w = PausedAt(5000, 400);
  EXPECT_FALSE(w.live);
  EXPECT_EQ(w.first, 4600);
  EXPECT_EQ(w.PixelsPerRow(), 2);
  EXPECT_EQ(w.VisibleRows(800), 400);

  // Zoom in around x = 200 (row 4700): it stays under x = 200.
  ZoomChart(w, 1, 200, 800, 5000);
  EXPECT_EQ(w.PixelsPerRow(), 4);
  EXPECT_EQ(w.first + 200 / 4, 4700);
  // Zoom out far: the whole run fits and starts at row 0.
  ZoomChart(w, -20, 400, 800, 5000);
  EXPECT_EQ(w.zoom, ChartWindow::MIN_ZOOM);
  EXPECT_EQ(w.first, 0);
  // Back in, scroll left past the start and right past the end.
  w.zoom = 0;
  ScrollChart(w, -100000, 800, 5000);
  EXPECT_EQ(w.first, 0);
  ScrollChart(w, 100000, 800, 5000);
  EXPECT_EQ(w.first, 5000 - 400);
  ScrollChart(w, -1, 800, 5000);  // a pixel still moves a row
  EXPECT_EQ(w.first, 5000 - 401);
  // More readings arrive: the window stays where it was.
  ClampChart(w, 800, 6000);
  EXPECT_EQ(w.first, 5000 - 401);
  // Fewer readings than fit: it starts at 0.
  ChartWindow few = PausedAt(10, 400);
  EXPECT_EQ(few.first, 0);
  ZoomChart(few, 3, 700, 800, 10);
  EXPECT_EQ(few.first, 0);
  EXPECT_EQ(RowAtX(17, 16, 10), 1);
  EXPECT_EQ(RowAtX(170, 16, 10), -1);
  EXPECT_EQ(RowAtX(3, 0.25, 100), 12);
}

TEST(RealtimeChart, RowUnderTheCursor) {
  EXPECT_EQ(RealtimeCursorRow(500, -1), 0);
  EXPECT_EQ(RealtimeCursorRow(500, 0), 0);
  EXPECT_EQ(RealtimeCursorRow(20, 10), 0);
  EXPECT_EQ(RealtimeCursorRow(25, 10), 2);
  EXPECT_EQ(RealtimeCursorRow(2 * 1024 + 20, 1024), 1023);
  EXPECT_EQ(RealtimeCursorRow(5, 10), 0);
}


// ---- alarms ----

ChannelAlarms TwoAlarms() {
  ChannelAlarms a;
  a.channelCount = 3;
  a.on[0] = a.on[1] = true;
  a.on[2] = false;
  a.low[0] = -10;
  a.high[0] = 40;
  a.low[1] = 20;
  a.high[1] = 80;
  a.low[2] = 0;
  a.high[2] = 1;
  a.decimals[0] = a.decimals[1] = a.decimals[2] = 2;
  a.unit[0] = 1;
  a.unit[1] = 2;
  a.unit[2] = 1;
  return a;
}

TEST(Alarms, AtOrBeyondALimitStartsAnExcursionAndBackInsideEndsIt) {
  const ChannelAlarms a = TwoAlarms();
  EXPECT_EQ(AlarmSideOf(a, 0, 40), AlarmSide::High);  // at the limit counts
  EXPECT_EQ(AlarmSideOf(a, 0, 39.9f), AlarmSide::None);
  EXPECT_EQ(AlarmSideOf(a, 0, -10), AlarmSide::Low);
  EXPECT_EQ(AlarmSideOf(a, 0, VALUE_30FF), AlarmSide::None);
  EXPECT_EQ(AlarmSideOf(a, 2, 50), AlarmSide::None);  // its alarm is off
  EXPECT_EQ(AlarmSideOf(a, 5, 50), AlarmSide::None);  // no such channel

  AlarmWatch w(a);
  struct Step {
    float ch0, ch1;
    std::vector<std::string> events;  // "+0H" start high on channel 0, "-0H" its end
  } steps[] = {
      {20, 50, {}},
      {41, 50, {"+0H"}},
      {45, 50, {}},               // still the same excursion: nothing new
      {VALUE_NULL, 85, {"+1H"}},  // no value says nothing about channel 0
      {30, 85, {"-0H"}},
      {30, 10, {"-1H", "+1L"}},  // from one side to the other
      {30, 20.5f, {"-1L"}},
  };
  for (const Step& step : steps) {
    PollValues v;
    v.values[0] = step.ch0;
    v.values[1] = step.ch1;
    v.values[2] = 99;
    std::vector<std::string> seen;
    for (const AlarmEvent& e : w.Update(v, 100)) {
      seen.push_back(std::string(e.start ? "+" : "-") + std::to_string(e.channel) +
                     (e.side == AlarmSide::High ? "H" : "L"));
      EXPECT_EQ(e.time, 100);
    }
    EXPECT_EQ(seen, step.events) << step.ch0 << " " << step.ch1;
  }
  EXPECT_FALSE(w.Any());
}

TEST(Alarms, TextsAndTheAlarmCommandsEnvironment) {
  const ChannelAlarms a = TwoAlarms();
  const std::time_t t = LocalTime(2024, 5, 1, 10, 0, 0);
  const AlarmEvent start{true, 0, AlarmSide::High, 41.26f, 40, t};
  const AlarmEvent end{false, 1, AlarmSide::Low, 21, 20, t};
  EXPECT_EQ(AlarmEventText(start, a), "通道1 超上限：41.3 ℃（上限 40.0 ℃）");
  EXPECT_EQ(AlarmEventText(end, a), "通道2 报警解除：21.0 %RH");
  EXPECT_EQ(AlarmStateText(1, AlarmSide::Low), "通道2 超下限");
  const auto env = AlarmEnvironment(start, a, "2403050001");
  const std::vector<std::pair<std::string, std::string>> want = {
      {"PELLIX_ALARM_EVENT", "start"},
      {"PELLIX_ALARM_CHANNEL", "1"},
      {"PELLIX_ALARM_SIDE", "high"},
      {"PELLIX_ALARM_VALUE", "41.3"},
      {"PELLIX_ALARM_LIMIT", "40.0"},
      {"PELLIX_ALARM_UNIT", "℃"},
      {"PELLIX_ALARM_TIME", "2024-05-01 10:00:00"},
      {"PELLIX_ALARM_TEXT", "通道1 超上限：41.3 ℃（上限 40.0 ℃）"},
      {"PELLIX_INSTRUMENT", "2403050001"},
  };
  EXPECT_EQ(env, want);
  EXPECT_EQ(AlarmEnvironment(end, a, "")[0].second, "end");
  EXPECT_EQ(AlarmEnvironment(end, a, "")[2].second, "low");
}

// ---- the reading log and the watched session as a record file ----

TEST(ReadingLog, KeepsEveryReadingInAFile) {
  ReadingLog log;
  ASSERT_EQ(log.Error(), "");
  PollValues v;
  for (int k = 0; k < 10000; ++k) {
    v.values[0] = float(k);
    v.values[7] = -float(k);
    ASSERT_TRUE(log.Append(1000 + k, v));
  }
  EXPECT_EQ(log.Count(), 10000);
  std::vector<LoggedReading> rows;
  ASSERT_TRUE(log.Read(4095, 4099, &rows));  // across two slices
  ASSERT_EQ(rows.size(), 4099u);
  EXPECT_EQ(rows[0].time, 1000 + 4095);
  EXPECT_EQ(rows[0].values.values[0], 4095.0f);
  EXPECT_EQ(rows[4098].values.values[7], -8193.0f);
  ASSERT_TRUE(log.Read(9990, 50, &rows));  // clamped to the end
  EXPECT_EQ(rows.size(), 10u);
  ASSERT_TRUE(log.Read(-5, 3, &rows));
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].time, 1000);

  // No temporary folder: readings are lost and counted, nothing breaks.
  setenv("TMPDIR", "/nonexistent-pellix", 1);
  ReadingLog none;
  unsetenv("TMPDIR");
  EXPECT_EQ(none.Error(), "文件或文件夹不存在");
  EXPECT_FALSE(none.Append(1, v));
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(none.Lost(), 1);
}

TEST(SessionRecord, SavedSessionOpensLikeADownload) {
  TempConfigDir dir;
  InstrumentInfo info;
  info.m_channelCount = 2;
  info.m_decimals[0] = info.m_decimals[1] = 2;
  info.m_unit[0] = 1;
  info.m_unit[1] = 2;
  info.m_kind[0] = 1;
  info.m_kind[1] = 2;
  info.m_softwareVersion = 0x21;  // keeps no record times in its own files
  info.m_title = Utf8ToCp936("冷库一号");
  std::strcpy(info.m_serialNumber, "2403050001");
  info.m_alarmHigh[0] = 40;
  info.m_alarmSwitch[0] = 1;
  ReadingLog log;
  const std::time_t t0 = LocalTime(2024, 5, 1, 23, 59, 50);
  PollValues v;
  const float first[] = {21.5f, VALUE_NULL, 22.0f, 19.5f};
  for (int k = 0; k < 4; ++k) {
    v.values[0] = first[k];
    v.values[1] = 50.0f + k;
    // The third poll came 50 s late (two polls failed): its own time stays.
    log.Append(t0 + 10 * k + (k >= 2 ? 30 : 0), v);
  }
  const std::string path = dir.path() + "/session.Pellixx";
  int64_t skipped = -1;
  FileResult r = SaveSessionRecord(path, info, log, 10, &skipped);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(skipped, 0);

  CTalvoDoc doc;
  r = OpenDocument(path, doc);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(doc.m_count, 4);
  EXPECT_EQ(doc.m_channelCount, 2);
  EXPECT_EQ(doc.m_title, info.m_title);
  EXPECT_STREQ(doc.m_serialNumber, "2403050001");
  EXPECT_EQ(doc.m_interval, 10);
  EXPECT_EQ(doc.m_alarmHigh[0], 40);
  EXPECT_EQ(doc.m_hasRecordTimes, 1);
  EXPECT_EQ(doc.m_startTime, "2024-05-01 23:59:50");
  ASSERT_EQ(doc.m_times.size(), 4);
  EXPECT_EQ(doc.m_times[0], "2024-05-01 23:59:50");
  EXPECT_EQ(doc.m_times[2], "2024-05-02 00:00:40");
  EXPECT_EQ(doc.Value(1, 0), VALUE_NULL);
  EXPECT_EQ(doc.Value(3, 1), 53.0f);
  EXPECT_FLOAT_EQ(doc.m_average[0], 21.0f);  // the no-value left out
  EXPECT_FLOAT_EQ(doc.m_minimum[0], 19.5f);
  EXPECT_FLOAT_EQ(doc.m_maximum[0], 22.0f);

  // Nothing to save.
  ReadingLog empty;
  EXPECT_EQ(SaveSessionRecord(dir.path() + "/none.Pellixx", info, empty, 10).status,
            FileStatus::NothingToSave);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/none.Pellixx"));
}

TEST(SessionRecord, ALongRunKeepsItsNewestReadings) {
  InstrumentInfo info;
  info.m_channelCount = 1;
  info.m_decimals[0] = 2;
  ReadingLog log;
  PollValues v;
  for (int k = 0; k < MAX_RECORDS + 25; ++k) {
    v.values[0] = float(k % 1000);
    log.Append(1714500000 + k, v);
  }
  InstrumentInfo header;
  HistoryBuffer records;
  int64_t skipped = 0;
  ASSERT_TRUE(SessionRecord(info, log, 1, &header, &records, &skipped));
  EXPECT_EQ(skipped, 25);
  EXPECT_EQ(records.count, MAX_RECORDS);
  EXPECT_EQ(header.m_recordCount, MAX_RECORDS);
  EXPECT_EQ(records.Value(0, 0), 25.0f);
  EXPECT_EQ(records.times[0], FormatLocalTime(1714500000 + 25));
}

// ---- the poll's outcome: a silent instrument, a lost or busy port ----

class PollPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellix-pollport-XXXXXX";
    m_root = mkdtemp(pattern);
    std::filesystem::create_directories(m_root + "/table");
    setenv("PELLIX_PORT_DIR", (m_root + "/table").c_str(), 1);
    setenv("PELLIX_LOCK_DIR", m_root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PELLIX_PORT_DIR");
    unsetenv("PELLIX_LOCK_DIR");
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  void Register(int n, const std::string& target) {
    std::error_code ec;
    std::filesystem::remove(m_root + "/table/COM" + std::to_string(n), ec);
    std::filesystem::create_symlink(target, m_root + "/table/COM" + std::to_string(n));
  }
  std::string m_root;
};

TEST_F(PollPortTest, SilentLostAndBusyAreToldApartAndALostPortComesBack) {
  PollChannels ch = ThreeChannels();
  const auto good = CurrentReply({0x15, 0x00, 0xC7, 0x01, 0x45, 0x81});
  CSerialPort port;
  PortSession session({port, 4});  // as a real-time window holds it
  PollValues v;

  // No entry for the number: lost, and nothing is opened.
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(PollKeptPort(session, ch, 30, &v), PollOutcome::PortLost);
  EXPECT_FALSE(port.IsOpen());

  // There, but held by another program: busy.
  auto pty = std::make_unique<PtyPair>();
  Register(4, pty->tablePath());
  std::string name = pty->slavePath().substr(5);
  name[3] = '_';
  const std::string lock = m_root + "/LCK.." + name;
  std::ofstream(lock) << getppid() << "\n";
  EXPECT_EQ(PollKeptPort(session, ch, 30, &v), PollOutcome::PortBusy);
  std::filesystem::remove(lock);

  // Free: it opens and the instrument answers; then keeps quiet.
  pty->AnswerNext(good);
  EXPECT_EQ(PollKeptPort(session, ch, 60, &v), PollOutcome::Valid);
  EXPECT_FLOAT_EQ(v.values[0], 21.0f);
  EXPECT_EQ(PollKeptPort(session, ch, 20, &v), PollOutcome::Silent);
  EXPECT_TRUE(port.IsOpen());

  // The other end goes away (an adapter pulled out): lost at once, not
  // after five waits, and the port is closed for a fresh open.
  pty.reset();
  EXPECT_TRUE(port.HungUp());
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(PollKeptPort(session, ch, 2000, &v), PollOutcome::PortLost);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
  EXPECT_FALSE(port.IsOpen());
  // Its entry leads nowhere now: still lost, at once.
  EXPECT_EQ(PollKeptPort(session, ch, 2000, &v), PollOutcome::PortLost);

  // Back under the same number: the next poll opens it and reads again.
  PtyPair again;
  Register(4, again.tablePath());
  again.AnswerNext(good);
  EXPECT_EQ(PollKeptPort(session, ch, 60, &v), PollOutcome::Valid);
  EXPECT_FLOAT_EQ(v.values[1], 45.5f);

  EXPECT_EQ(TroubleText(PollOutcome::PortBusy, 4, LocalTime(2024, 5, 1, 10, 0, 0)),
            "串口 COM4 正被其他程序占用（自 2024-05-01 10:00:00 起）");
  EXPECT_EQ(TroubleText(PollOutcome::Silent, 4, LocalTime(2024, 5, 1, 10, 0, 0)),
            "仪器未应答（自 2024-05-01 10:00:00 起）");
  EXPECT_EQ(TroubleText(PollOutcome::Valid, 4, 0), "");
}

// A hung-up line wakes every wait at once; the exchange must end rather
// than spin to the end of its wait.
TEST(CurrentReply, AnExchangeOnAHungUpLineEndsAtOnce) {
  auto pty = std::make_unique<PtyPair>();
  CSerialPort port;
  ASSERT_EQ(port.OpenPath(pty->tablePath(), 7, 9600, 'N', 8, 1), 1);
  EXPECT_FALSE(port.HungUp());
  pty.reset();
  ASSERT_TRUE(port.HungUp());
  const std::vector<uint8_t> request = MakeReadCurrentRequest(1);
  uint8_t reply[32];
  clock_t cpu = std::clock();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Transact(port, request.data(), int(request.size()), reply, 32, 1500, nullptr, 13), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
  EXPECT_LT(std::clock() - cpu, CLOCKS_PER_SEC / 2);
}

TEST(RealtimeSession, TroubleAndLatestReadings) {
  TempConfigDir dir;
  const std::time_t t0 = LocalTime(2024, 5, 1, 8, 0, 0);
  RealtimeSession s(ThreeChannels(), 10, dir.path(), t0, TwoAlarms());
  s.KeepReadings();
  PollValues v;
  v.values[0] = 45;
  v.values[1] = 50;
  auto r = s.Apply(PollOutcome::Valid, &v, t0, INT_MAX);
  EXPECT_TRUE(r.written);
  ASSERT_EQ(r.alarms.size(), 1u);
  EXPECT_TRUE(r.alarms[0].start);
  EXPECT_EQ(s.LatestTime(), t0);
  EXPECT_EQ(s.Trouble(), PollOutcome::Valid);
  s.Apply(PollOutcome::PortLost, nullptr, t0 + 10, INT_MAX);
  s.Apply(PollOutcome::PortBusy, nullptr, t0 + 20, INT_MAX);
  EXPECT_EQ(s.Trouble(), PollOutcome::PortBusy);
  EXPECT_EQ(s.SilentSince(), t0 + 10);  // since the first failed poll
  EXPECT_EQ(s.LatestTime(), t0);
  v.values[0] = 20;
  r = s.Apply(PollOutcome::Valid, &v, t0 + 30, INT_MAX);
  EXPECT_EQ(s.Trouble(), PollOutcome::Valid);
  ASSERT_EQ(r.alarms.size(), 1u);
  EXPECT_FALSE(r.alarms[0].start);
  ASSERT_NE(s.Log(), nullptr);
  EXPECT_EQ(s.Log()->Count(), 2);
}

}  // namespace
