// Record files: both layouts, the tail, derived times, hostile input and
// saves that must not lose the old file.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/error_text.h"
#include "records/record_file.h"
#include "records/record_texts.h"
#include "records/transpose.h"
#include "records_fixture.h"

namespace {

// Sets the time zone for the life of the object, then puts back the one
// before.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  bool m_had = false;
  std::string m_old;
};

void ExpectSameHeader(const CTalvoDoc& a, const CTalvoDoc& b, int channelsCompared) {
  EXPECT_EQ(0, std::memcmp(a.m_fileTag, b.m_fileTag, 14));
  EXPECT_EQ(a.m_address, b.m_address);
  EXPECT_EQ(a.m_channelCount, b.m_channelCount);
  EXPECT_EQ(a.m_overflowCount, b.m_overflowCount);
  EXPECT_EQ(a.m_hardwareVersion, b.m_hardwareVersion);
  EXPECT_EQ(a.m_optionByte, b.m_optionByte);
  EXPECT_EQ(a.m_interval, b.m_interval);
  EXPECT_EQ(a.m_userName, b.m_userName);
  EXPECT_EQ(a.m_recordCount, b.m_recordCount);
  EXPECT_EQ(a.m_startDelay, b.m_startDelay);
  EXPECT_EQ(a.m_softwareVersion, b.m_softwareVersion);
  EXPECT_EQ(a.m_startMode, b.m_startMode);
  EXPECT_EQ(a.m_startTime, b.m_startTime);
  EXPECT_EQ(a.m_workState, b.m_workState);
  EXPECT_EQ(a.m_stopMode, b.m_stopMode);
  EXPECT_EQ(a.m_stopReason, b.m_stopReason);
  EXPECT_EQ(a.m_remainingTime, b.m_remainingTime);
  EXPECT_EQ(a.m_timedStartTime, b.m_timedStartTime);
  EXPECT_EQ(a.m_timedStopTime, b.m_timedStopTime);
  EXPECT_EQ(a.m_title, b.m_title);
  EXPECT_EQ(a.m_capacity, b.m_capacity);
  EXPECT_EQ(a.m_batteryLow, b.m_batteryLow);
  EXPECT_STREQ(a.m_model, b.m_model);
  EXPECT_STREQ(a.m_serialNumber, b.m_serialNumber);
  EXPECT_EQ(a.m_timeBaseMode, b.m_timeBaseMode);
  EXPECT_EQ(a.m_reservedWord, b.m_reservedWord);
  for (int c = 0; c < channelsCompared; ++c) {
    EXPECT_EQ(a.m_kind[c], b.m_kind[c]) << c;
    EXPECT_EQ(a.m_unit[c], b.m_unit[c]) << c;
    EXPECT_EQ(a.m_rangeLow[c], b.m_rangeLow[c]) << c;
    EXPECT_EQ(a.m_rangeHigh[c], b.m_rangeHigh[c]) << c;
    EXPECT_EQ(a.m_decimals[c], b.m_decimals[c]) << c;
    EXPECT_EQ(a.m_alarmLow[c], b.m_alarmLow[c]) << c;
    EXPECT_EQ(a.m_alarmHigh[c], b.m_alarmHigh[c]) << c;
    EXPECT_EQ(a.m_alarmSwitch[c], b.m_alarmSwitch[c]) << c;
  }
}

void ExpectSameRecords(const CTalvoDoc& a, const CTalvoDoc& b) {
  ASSERT_EQ(a.m_count, b.m_count);
  ASSERT_EQ(a.m_times.size(), b.m_times.size());
  for (int k = 0; k < a.m_count; ++k) {
    EXPECT_EQ(a.m_times[k], b.m_times[k]) << k;
    for (int c = 0; c < a.m_channelCount; ++c) ASSERT_EQ(a.Value(k, c), b.Value(k, c)) << k;
  }
  for (int c = 0; c < a.m_channelCount; ++c) {
    EXPECT_EQ(a.m_average[c], b.m_average[c]);
    EXPECT_EQ(a.m_minimum[c], b.m_minimum[c]);
    EXPECT_EQ(a.m_maximum[c], b.m_maximum[c]);
  }
}

TEST(RecordFile, RoundTripsBothLayouts) {
  struct Case {
    RecordLayout layout;
    int channels;
    int hasTimes;
  } cases[] = {
      {RecordLayout::Pellixx, 8, 1}, {RecordLayout::Pellixx, 2, 0}, {RecordLayout::Pellixx, 0, 1},
      {RecordLayout::Pellix, 8, 1},  {RecordLayout::Pellix, 2, 1},  {RecordLayout::Pellix, 1, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << int(t.layout) << " channels " << t.channels
                                    << " times " << t.hasTimes);
    CTalvoDoc doc = SampleDoc(t.channels, 30);
    doc.m_hasRecordTimes = t.hasTimes;
    doc.m_reservedWord = 4242;
    doc.m_fileTag[0] = '1';
    doc.m_linkType = 1;
    std::string bytes = StoreDocument(doc, t.layout);

    CTalvoDoc back;
    FileResult r = LoadDocument(bytes, t.layout, back);
    ASSERT_TRUE(r.ok()) << r.message;
    // ".Pellix" keeps only the channels in use and no link type.
    const bool full = t.layout == RecordLayout::Pellixx;
    ExpectSameHeader(doc, back, full ? MAX_CHANNELS : t.channels);
    EXPECT_EQ(full ? 1 : 0, back.m_linkType);
    EXPECT_EQ(t.hasTimes, back.m_hasRecordTimes);
    ExpectSameRecords(doc, back);
    EXPECT_EQ(0, back.m_rangeStart);
    EXPECT_EQ(30, back.m_rangeEnd);
    // Saving again writes the same bytes.
    EXPECT_EQ(bytes, StoreDocument(back, t.layout));
  }
}

// No records at all, with any number of channels: the value vector may
// hold nothing (no data pointer), and nothing may be addressed in it.
TEST(RecordFile, NoRecordsRoundTripForEveryChannelCount) {
  for (RecordLayout layout : {RecordLayout::Pellixx, RecordLayout::Pellix}) {
    for (int channels = 0; channels <= MAX_CHANNELS; ++channels) {
      SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " channels " << channels);
      CTalvoDoc doc = SampleDoc(channels, 0);
      const std::string bytes = StoreDocument(doc, layout);
      CTalvoDoc back;
      ASSERT_TRUE(LoadDocument(bytes, layout, back).ok());
      EXPECT_EQ(0, back.m_count);
      EXPECT_EQ(0, back.m_times.size());
      EXPECT_EQ(bytes, StoreDocument(back, layout));
    }
  }
}

TEST(RecordFile, PellixLayoutIsSmallerByLinkTypeAndUnusedChannelBlocks) {
  CTalvoDoc doc = SampleDoc(2, 3);
  EXPECT_EQ(StoreDocument(doc, RecordLayout::Pellixx).size(),
            StoreDocument(doc, RecordLayout::Pellix).size() + 4 + 6 * 32);
}

TEST(RecordFile, OldSoftwareVersionSkipsTailAndDerivesTimes) {
  CTalvoDoc doc = SampleDoc(2, 4);
  doc.m_softwareVersion = 139;
  doc.m_startTime = "2024-1-2 3:04:05";
  doc.m_timeBaseMode = 17;
  doc.m_reservedWord = 9;
  for (int k = 0; k < 4; ++k) ASSERT_EQ(doc.m_times[k].substr(0, 4), "2024");
  std::string bytes = StoreDocument(doc, RecordLayout::Pellix);

  CTalvoDoc back;
  back.m_timeBaseMode = 5;  // not in the file as far as this version goes
  ASSERT_TRUE(LoadDocument(bytes, RecordLayout::Pellix, back).ok());
  EXPECT_EQ(0, back.m_hasRecordTimes);
  EXPECT_EQ(5, back.m_timeBaseMode);
  EXPECT_EQ(0, back.m_reservedWord);
  ASSERT_EQ(4, back.m_times.size());
  EXPECT_EQ("2024-01-02 03:05:05", back.m_times[0]);
  EXPECT_EQ("2024-01-02 03:08:05", back.m_times[3]);

  // The file may even end right after the values.
  CTalvoDoc cut;
  ASSERT_TRUE(LoadDocument(std::string_view(bytes).substr(0, bytes.size() - 12 - 4 * 20),
                           RecordLayout::Pellix, cut)
                  .ok());
}

TEST(RecordFile, DerivedTimes) {
  struct Case {
    const char* start;
    int overflow, recordCount, capacity, interval;
    const char* first;
    const char* second;
  } cases[] = {
      {"2024-1-2 3:04:05", 0, 1500, 1000, 60, "2024-01-02 03:05:05", "2024-01-02 03:06:05"},
      // After a wrap the first record held is (count - capacity) intervals on.
      {"2024-1-2 3:04:05", 1, 1500, 1000, 60, "2024-01-02 11:24:05", "2024-01-02 11:25:05"},
      {"2024-12-31 23:59:30", 0, 0, 0, 45, "2025-01-01 00:00:15", "2025-01-01 00:01:00"},
      {"2024-02-28 23:00:00", 0, 0, 0, 3600, "2024-02-29 00:00:00", "2024-02-29 01:00:00"},
      // Seconds missing (as spreadsheets write it): 0.
      {"2024-3-5 14:07", 0, 0, 0, 60, "2024-03-05 14:08:00", "2024-03-05 14:09:00"},
      // No usable start time: counted from 2000-01-01.
      {"", 0, 0, 0, 60, "2000-01-01 00:01:00", "2000-01-01 00:02:00"},
      {"2024/3/5", 0, 0, 0, 60, "2000-01-01 00:01:00", "2000-01-01 00:02:00"},
      {"-2147483648-1-1 0:0:0", 0, 0, 0, 60, "2000-01-01 00:01:00", "2000-01-01 00:02:00"},
      {"2024-1-1 0:0:99999999999", 0, 0, 0, 60, "2024-01-01 00:01:00", "2024-01-01 00:02:00"},
      // Counters at their 32-bit limits (an instrument announcing 0x80000000
      // records, capacity 0x7FFFFFFF, one overflow): exact arithmetic puts
      // these times thousands of years away, which the form cannot show.
      {"2024-03-05 14:07:09", 1, INT32_MIN, INT32_MAX, 60, "", ""},
      {"2024-03-05 14:07:09", 1, INT32_MIN, INT32_MAX, INT32_MAX, "", ""},
      {"2024-03-05 14:07:09", 1, INT32_MAX, INT32_MIN, INT32_MIN, "", ""},
      {"2024-03-05 14:07:09", 1, 2000000000, 0, 1, "2087-07-21 17:40:29", "2087-07-21 17:40:30"},
      // The second record would lie in 2160.
      {"2024-03-05 14:07:09", 0, 0, 0, INT32_MAX, "2092-03-23 17:21:16", ""},
  };
  for (const Case& t : cases) {
    TimeTexts times;
    DeriveRecordTimes(t.start, t.overflow, t.recordCount, t.capacity, t.interval, 2, times);
    ASSERT_EQ(2, times.size()) << t.start;
    EXPECT_EQ(t.first, times[0]) << t.start;
    EXPECT_EQ(t.second, times[1]) << t.start;
  }
}

// Derived times are worked out when read; they must behave as held texts
// would: compare equal to them, slice and change the same way, including at
// the ends of the years the form can show.
TEST(RecordFile, DerivedTimesBehaveLikeHeldTexts) {
  const ScopedZone utc("UTC");
  struct Case {
    const char* start;
    int interval;
    std::vector<std::string> texts;
  } cases[] = {
      {"2099-12-31 23:59:00", 30, {"2099-12-31 23:59:30", "", "", "", ""}},
      {"2000-01-01 00:01:00", -30, {"2000-01-01 00:00:30", "2000-01-01 00:00:00", "", "", ""}},
      {"1999-12-31 23:59:00", 30, {"", "2000-01-01 00:00:00", "2000-01-01 00:00:30",
                                   "2000-01-01 00:01:00", "2000-01-01 00:01:30"}},
      {"2024-03-05 14:07:09", 0, {"2024-03-05 14:07:09", "2024-03-05 14:07:09",
                                  "2024-03-05 14:07:09", "2024-03-05 14:07:09",
                                  "2024-03-05 14:07:09"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.start << " " << t.interval);
    TimeTexts derived;
    DeriveRecordTimes(t.start, 0, 0, 0, t.interval, 5, derived);
    EXPECT_TRUE(derived.derived());
    TimeTexts held;
    for (const std::string& text : t.texts) held.push_back(text);
    ASSERT_EQ(5, derived.size());
    for (int k = 0; k < 5; ++k) EXPECT_EQ(t.texts[size_t(k)], derived[k]) << k;
    EXPECT_TRUE(derived == held);
    for (int first = 0; first <= 5; ++first) {
      for (int end = first; end <= 5; ++end) {
        EXPECT_TRUE(derived.Slice(first, end) == held.Slice(first, end)) << first << " " << end;
      }
    }
    // A change turns the texts into held ones and keeps them.
    TimeTexts changed = derived;
    changed.push_back("2024-01-01 00:00:00");
    EXPECT_FALSE(changed.derived());
    held.push_back("2024-01-01 00:00:00");
    EXPECT_TRUE(changed == held);
    EXPECT_FALSE(derived == held);
  }
}

// Times of 200000 records are worked out an hour of time at a time; they
// must be exactly what converting each one on its own gives, across the
// changes of daylight saving time (also a half-hour one).
TEST(RecordFile, DerivedTimesMatchTheSystemsConversionAcrossDaylightSaving) {
  struct Case {
    const char* zone;
    const char* start;
    int interval;
  } cases[] = {
      {"Europe/Berlin", "2024-03-31 00:00:00", 7},
      {"Europe/Berlin", "2024-10-27 01:00:00", 1},
      {"Europe/Berlin", "2024-01-01 00:00:00", 601},
      {"Australia/Lord_Howe", "2024-04-07 00:00:00", 13},
      {"America/New_York", "2024-11-03 03:00:00", -3},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.zone << " " << t.start << " " << t.interval);
    const ScopedZone zone(t.zone);
    const int n = 200000;
    TimeTexts times;
    DeriveRecordTimes(t.start, 0, 0, 0, t.interval, n, times);
    ASSERT_EQ(n, times.size());
    struct tm start = {};
    int y, mo, d, h, mi, se;
    ASSERT_EQ(6, std::sscanf(t.start, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se));
    start.tm_year = y - 1900, start.tm_mon = mo - 1, start.tm_mday = d;
    start.tm_hour = h, start.tm_min = mi, start.tm_sec = se, start.tm_isdst = -1;
    const time_t t0 = mktime(&start);
    auto expected = [&](int k) {
      const time_t at = t0 + time_t(k + 1) * t.interval;
      struct tm local = {};
      localtime_r(&at, &local);
      char text[32];
      std::strftime(text, sizeof text, "20%y-%m-%d %H:%M:%S", &local);
      return std::string(text);
    };
    int walked = 0;
    times.ForEach(0, n, [&](int k, std::string_view text) {
      EXPECT_EQ(k, walked++);
      EXPECT_EQ(expected(k), text) << k;
      return expected(k) == text;
    });
    EXPECT_EQ(n, walked);
    // One text asked for on its own, and a slice, give the same.
    for (int k : {0, 1, 4321, 99999, n - 1}) EXPECT_EQ(expected(k), times[k]) << k;
    const TimeTexts tail = times.Slice(n - 1000, n);
    ASSERT_EQ(1000, tail.size());
    for (int k : {0, 1, 999}) EXPECT_EQ(expected(n - 1000 + k), tail[k]) << k;
  }
}

TEST(RecordFile, TailEndingEarly) {
  CTalvoDoc doc = SampleDoc(2, 3);
  doc.m_hasRecordTimes = 1;
  doc.m_startTime = "2024-1-2 3:04:05";
  std::string bytes = StoreDocument(doc, RecordLayout::Pellixx);
  const size_t timesBytes = 3 * 20;                     // three 19-character texts
  const size_t flagAt = bytes.size() - timesBytes - 4;  // item 30
  struct Case {
    size_t length;
    bool readable;
  } cases[] = {
      {bytes.size() - 1, true},  // inside the last time text
      {flagAt + 4 + 25, true},   // inside the second text
      {flagAt + 4, true},        // flag only
      {flagAt + 2, true},        // inside the flag
      {flagAt, true},            // before the flag
      {flagAt - 2, false},       // inside the reserved word
      {flagAt - 8, false},       // before the time base mode
  };
  for (const Case& t : cases) {
    CTalvoDoc back;
    FileResult r =
        LoadDocument(std::string_view(bytes).substr(0, t.length), RecordLayout::Pellixx, back);
    ASSERT_EQ(t.readable, r.ok()) << t.length << " " << r.message;
    if (!t.readable) {
      EXPECT_EQ(FileStatus::Truncated, r.status);
      continue;
    }
    EXPECT_EQ(0, back.m_hasRecordTimes);
    ASSERT_EQ(3, back.m_times.size());
    EXPECT_EQ("2024-01-02 03:05:05", back.m_times[0]);
  }
}

// Puts a 32-bit value at `at`.
void Poke32(std::string& bytes, size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }

TEST(RecordFile, HostileFilesGiveErrorsAndLeaveTheDocumentAlone) {
  CTalvoDoc doc = SampleDoc(2, 5);
  doc.m_userName = "u";
  const std::string good = StoreDocument(doc, RecordLayout::Pellixx);
  // Offsets: tag 14, address 1, channel count at 15, user name prefix at 35.
  const size_t userName = 35;
  const size_t countAt = good.size() - 5 * 20 - 12 - 2 * (5 + 3) * 4 - 4;
  struct Case {
    const char* what;
    std::string bytes;
    FileStatus status;
  };
  std::vector<Case> cases;
  auto with = [&](auto change) {
    std::string b = good;
    change(b);
    return b;
  };
  cases.push_back({"channel count 9", with([&](std::string& b) { Poke32(b, 15, 9); }),
                   FileStatus::BadChannelCount});
  cases.push_back({"channel count -1", with([&](std::string& b) { Poke32(b, 15, -1); }),
                   FileStatus::BadChannelCount});
  cases.push_back({"record count too big",
                   with([&](std::string& b) { Poke32(b, countAt, MAX_RECORDS + 1); }),
                   FileStatus::BadRecordCount});
  cases.push_back({"record count negative", with([&](std::string& b) { Poke32(b, countAt, -5); }),
                   FileStatus::BadRecordCount});
  cases.push_back({"record count beyond the data",
                   with([&](std::string& b) { Poke32(b, countAt, 1000); }), FileStatus::Truncated});
  cases.push_back({"text length past the end", good.substr(0, userName) + "\x30" + "abcdefghij",
                   FileStatus::BadText});
  cases.push_back({"16-bit text length past the end", with([&](std::string& b) {
                     b.replace(userName, 2, std::string("\xFF\xF0\xFF", 3));
                   }),
                   FileStatus::BadText});
  cases.push_back({"32-bit text length past the end", with([&](std::string& b) {
                     b.replace(userName, 2, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7));
                   }),
                   FileStatus::BadText});
  cases.push_back({"UTF-16 text length past the end", with([&](std::string& b) {
                     b.replace(userName, 2, std::string("\xFF\xFE\xFF\xFF\xF0\xFF", 6));
                   }),
                   FileStatus::BadText});
  cases.push_back({"empty", "", FileStatus::Truncated});

  for (const Case& t : cases) {
    CTalvoDoc target;
    target.m_title = "keep";
    FileResult r = LoadDocument(t.bytes, RecordLayout::Pellixx, target);
    EXPECT_EQ(t.status, r.status) << t.what;
    EXPECT_FALSE(r.message.empty()) << t.what;
    EXPECT_EQ("keep", target.m_title) << t.what;
    EXPECT_EQ(0, target.m_count) << t.what;
  }

  // Cut anywhere before the time base mode: an error, never a crash.
  const size_t tailAt = good.size() - 5 * 20 - 12;
  for (size_t n = 0; n < tailAt + 8; ++n) {
    CTalvoDoc target;
    FileResult r = LoadDocument(std::string_view(good).substr(0, n), RecordLayout::Pellixx, target);
    ASSERT_TRUE(r.status == FileStatus::Truncated || r.status == FileStatus::BadText) << n;
    ASSERT_FALSE(r.message.empty());
  }
}

TEST(RecordFile, LongTextForms) {
  struct Case {
    size_t length;
    std::string prefix;
  } cases[] = {
      {254, std::string("\xFE", 1)},
      {255, std::string("\xFF\xFF\x00", 3)},
      {300, std::string("\xFF\x2C\x01", 3)},
      {0xFFFD, std::string("\xFF\xFD\xFF", 3)},
      {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
      {70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)},
  };
  for (const Case& t : cases) {
    CTalvoDoc doc = SampleDoc(1, 2);
    doc.m_title = std::string(t.length, 'T');
    doc.m_userName = "";
    std::string bytes = StoreDocument(doc, RecordLayout::Pellixx);
    // Title after the fixed part and the short texts before it.
    size_t at = 35 + 1 + 16 + 1 + doc.m_startTime.size() + 12 + 1 + doc.m_remainingTime.size() + 1 +
                doc.m_timedStartTime.size() + 1 + doc.m_timedStopTime.size();
    EXPECT_EQ(t.prefix, bytes.substr(at, t.prefix.size())) << t.length;
    CTalvoDoc back;
    ASSERT_TRUE(LoadDocument(bytes, RecordLayout::Pellixx, back).ok()) << t.length;
    EXPECT_EQ(doc.m_title, back.m_title);
  }
}

TEST(RecordFile, ReadsUtf16Texts) {
  CTalvoDoc doc = SampleDoc(1, 1);
  doc.m_userName = "";
  std::string bytes = StoreDocument(doc, RecordLayout::Pellixx);
  // 0xFF 0xFFFE, then 2 UTF-16 units: 温度
  bytes.replace(35, 1, std::string("\xFF\xFE\xFF\x02\x29\x6E\xA6\x5E", 8));
  CTalvoDoc back;
  FileResult r = LoadDocument(bytes, RecordLayout::Pellixx, back);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(Utf8ToCp936("温度"), back.m_userName);
}

TEST(RecordFile, SavesTheSelectedRange) {
  CTalvoDoc doc = SampleDoc(2, 300);
  doc.m_rangeStart = 100;
  doc.m_rangeEnd = 200;
  std::string bytes = StoreDocument(doc, RecordLayout::Pellixx);
  EXPECT_EQ(300, doc.m_count);  // the document keeps what it holds
  CTalvoDoc back;
  ASSERT_TRUE(LoadDocument(bytes, RecordLayout::Pellixx, back).ok());
  ASSERT_EQ(100, back.m_count);
  CTalvoDoc whole = SampleDoc(2, 300);
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(whole.Value(k + 100, 0), back.Value(k, 0));
    EXPECT_EQ(whole.m_times[k + 100], back.m_times[k]);
  }
}

// A logged-in user saves a span, then saves again, widens the span back and
// saves once more: every save writes the records it was asked for, and the
// document shows all of them throughout.
TEST(RecordFile, SavingASpanKeepsTheDocumentWhole) {
  ScratchDir dir;
  CTalvoDoc doc = SampleDoc(2, 300);
  const CTalvoDoc whole = doc;
  doc.SetRange(100, 200, 0, 1);
  ASSERT_TRUE(SaveDocument(doc, dir / "a.Pellixx").ok());
  EXPECT_EQ(300, doc.m_count);
  EXPECT_EQ(100, doc.m_rangeStart);
  EXPECT_EQ(200, doc.m_rangeEnd);
  ExpectSameRecords(whole, doc);

  ASSERT_TRUE(SaveDocument(doc, dir / "b.Pellixx").ok());
  EXPECT_EQ(ReadFile(dir / "a.Pellixx"), ReadFile(dir / "b.Pellixx"));
  CTalvoDoc back;
  ASSERT_TRUE(OpenDocument(dir / "b.Pellixx", back).ok());
  ASSERT_EQ(100, back.m_count);
  EXPECT_EQ(whole.m_times[100], back.m_times[0]);
  EXPECT_EQ(whole.Value(199, 1), back.Value(99, 1));

  doc.SetRange(0, 300, 0, 1);
  ASSERT_TRUE(SaveDocument(doc, dir / "c.Pellixx").ok());
  ASSERT_TRUE(OpenDocument(dir / "c.Pellixx", back).ok());
  EXPECT_EQ(300, back.m_count);

  // A span without records is refused, not written as an empty file.
  doc.SetRange(50, 50, 0, 1);
  const FileResult r = SaveDocument(doc, dir / "d.Pellixx");
  EXPECT_EQ(FileStatus::NothingToSave, r.status);
  EXPECT_NE(std::string::npos, r.message.find(txt::kFileNothingToSave)) << r.message;
  EXPECT_FALSE(FileExists(dir / "d.Pellixx"));
  CTalvoDoc empty;
  EXPECT_EQ(FileStatus::NothingToSave, SaveDocument(empty, dir / "e.Pellixx").status);
  EXPECT_FALSE(FileExists(dir / "e.Pellixx"));
}

// The document keeps describing every record it holds; the file of the
// span carries the span's counters (SpanHeaderOf).
TEST(RecordFile, SetRangeChangesTheSaveRangeOnlyWhenLoggedIn) {
  struct Case {
    int isAdmin, isLoggedIn;
    int start, end;
    int rangeStart, rangeEnd, fileRecordCount, fileCapacity;
  } cases[] = {
      {0, 0, 100, 200, 0, 300, 5000, 4000},
      {0, 1, 100, 200, 100, 200, 1200, 100},
      {1, 1, 100, 200, 100, 200, 1200, 100},
      {0, 1, -5, 9999, 0, 300, 5000, 4000},  // clamped to the records held: all of them
  };
  for (const Case& t : cases) {
    CTalvoDoc doc = SampleDoc(2, 300);
    doc.m_recordCount = 5000;
    doc.m_capacity = 4000;
    doc.m_overflowCount = 1;
    doc.SetRange(t.start, t.end, t.isAdmin, t.isLoggedIn);
    EXPECT_EQ(t.isAdmin, doc.m_isAdmin);
    EXPECT_EQ(t.isLoggedIn, doc.m_isLoggedIn);
    EXPECT_EQ(t.rangeStart, doc.m_rangeStart);
    EXPECT_EQ(t.rangeEnd, doc.m_rangeEnd);
    EXPECT_EQ(5000, doc.m_recordCount);
    EXPECT_EQ(4000, doc.m_capacity);
    CTalvoDoc back;
    ASSERT_TRUE(
        LoadDocument(StoreDocument(doc, RecordLayout::Pellixx), RecordLayout::Pellixx, back).ok());
    EXPECT_EQ(t.fileRecordCount, back.m_recordCount);
    EXPECT_EQ(t.fileCapacity, back.m_capacity);
  }
}

// A span of a document whose times are derived (a download without time
// stamps) reopens with the times it had, both in this reader and in one
// that derives every time from the header and never reads the stored texts;
// its record count is the span's. Selections one after another do not add
// up, and 恢复 (SelectAll) saves every record again with the header as it
// was.
TEST(RecordFile, ASavedSpanKeepsItsTimes) {
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* what;
    int overflow, recordCount, capacity, hasTimes, version;
    int first, end;
    int fileRecordCount;
    bool startMoves;
    int interval = 60;
    const char* start = "2024-03-05 14:07:09";
  } cases[] = {
      {"no overflow", 0, 1000, 32000, 0, 0x8C, 720, 1000, 280, true},
      {"no overflow, first records", 0, 1000, 32000, 0, 0x8C, 0, 10, 10, false},
      {"overflow", 3, 5000, 1000, 0, 0x8C, 100, 200, 4200, false},
      // count - capacity + end is past 32 bits: the start time carries it.
      {"overflow, counters past 32 bits", 1, INT_MAX - 5, 10, 0, 0x8C, 100, 200, 101, true, 1},
      {"stored times", 0, 1000, 32000, 1, 0x8C, 720, 1000, 280, false},
      {"stored times an old version never reads", 0, 1000, 32000, 1, 139, 720, 1000, 280, true},
      {"across the change to summer time", 0, 1000, 32000, 0, 0x8C, 30, 900, 870, true, 60,
       "2024-03-31 01:00:00"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    CTalvoDoc doc = SampleDoc(2, 1000);
    doc.m_overflowCount = t.overflow;
    doc.m_recordCount = t.recordCount;
    doc.m_capacity = t.capacity;
    doc.m_softwareVersion = t.version;
    doc.m_interval = t.interval;
    doc.m_startTime = t.start;
    doc.m_hasRecordTimes = t.hasTimes;
    const bool timesDerived = t.hasTimes == 0 || t.version < 0x8C;
    if (timesDerived) {
      DeriveRecordTimes(doc.m_startTime, doc.m_overflowCount, doc.m_recordCount, doc.m_capacity,
                        doc.m_interval, doc.m_count, doc.m_times);
    }
    const CTalvoDoc whole = doc;
    doc.SetRange(10, 20, 0, 1);
    doc.SetRange(t.first, t.end, 0, 1);
    CTalvoDoc back;
    ASSERT_TRUE(
        LoadDocument(StoreDocument(doc, RecordLayout::Pellixx), RecordLayout::Pellixx, back).ok());
    const int n = t.end - t.first;
    ASSERT_EQ(n, back.m_count);
    EXPECT_EQ(t.fileRecordCount, back.m_recordCount);
    EXPECT_EQ(n, back.m_capacity);
    EXPECT_EQ(t.overflow, back.m_overflowCount);
    EXPECT_EQ(t.startMoves, back.m_startTime != whole.m_startTime) << back.m_startTime;
    TimeTexts derived;
    DeriveRecordTimes(back.m_startTime, back.m_overflowCount, back.m_recordCount, back.m_capacity,
                      back.m_interval, n, derived);
    for (int k = 0; k < n; k += std::max(1, n / 50)) {
      EXPECT_EQ(whole.m_times[t.first + k], back.m_times[k]) << k;
      if (timesDerived) {
        EXPECT_EQ(whole.m_times[t.first + k], derived[k]) << k;
      }
    }
    EXPECT_EQ(whole.m_times[t.end - 1], back.m_times[n - 1]);

    // The document itself is as it was; all of it saves as it was read.
    EXPECT_EQ(whole.m_recordCount, doc.m_recordCount);
    EXPECT_EQ(whole.m_capacity, doc.m_capacity);
    EXPECT_EQ(whole.m_startTime, doc.m_startTime);
    doc.SelectAll();
    EXPECT_EQ(StoreDocument(whole, RecordLayout::Pellixx),
              StoreDocument(doc, RecordLayout::Pellixx));
  }
}

// A file whose name says nothing of its layout (no extension, another one,
// the extension in capitals) is read in the layout that adds up to its
// length; one that neither layout reads whole is refused as damaged.
TEST(RecordFile, ANameThatSaysNothingIsReadByItsContent) {
  ScratchDir dir;
  struct Source {
    RecordLayout layout;
    int channels, records, hasTimes, version;
  } const sources[] = {
      {RecordLayout::Pellixx, 1, 3000, 1, 0x8C},
      {RecordLayout::Pellixx, 8, 20, 0, 0x8C},
      {RecordLayout::Pellixx, 2, 0, 0, 0x8C},
      {RecordLayout::Pellix, 2, 50, 1, 0x8C},
      {RecordLayout::Pellix, 3, 40, 0, 139},
  };
  const char* names[] = {"noext", "c.dat", "A.PELLIXX", "b.PELLIX", "d.PeLLiXx.bak"};
  for (const Source& src : sources) {
    CTalvoDoc doc = SampleDoc(src.channels, src.records);
    doc.m_hasRecordTimes = src.hasTimes;
    doc.m_softwareVersion = src.version;
    const std::string bytes = StoreDocument(doc, src.layout);
    for (const char* name : names) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(int(src.layout)) + "/" +
                   std::to_string(src.channels));
      WriteFile(dir / name, bytes);
      CTalvoDoc back;
      const FileResult r = OpenDocument(dir / name, back);
      ASSERT_TRUE(r.ok()) << r.message;
      EXPECT_EQ(src.records, back.m_count);
      EXPECT_EQ(src.channels, back.m_channelCount);
      EXPECT_STREQ(doc.m_model, back.m_model);
      EXPECT_EQ(doc.m_kind[0], back.m_kind[0]);
      if (src.records > 0) {
        EXPECT_EQ(doc.Value(src.records - 1, 0), back.Value(src.records - 1, 0));
      }
      InstrumentInfo info;
      HistoryBuffer history;
      ASSERT_TRUE(ReadRecordFile(dir / name, info, history).ok());
      EXPECT_EQ(src.records, history.count);
      EXPECT_STREQ(doc.m_serialNumber, info.m_serialNumber);
    }
  }

  // Neither layout reads these whole: the damaged-file message, nothing read.
  CTalvoDoc doc = SampleDoc(2, 100);
  const std::string good = StoreDocument(doc, RecordLayout::Pellixx);
  std::string zeros(4096, '\0');
  zeros[15] = 1;  // one channel
  const std::string bad[] = {
      "",
      "not a record file at all",
      good.substr(0, good.size() - 7),  // cut inside the time texts
      good + "trailing bytes",
      zeros,
  };
  for (const std::string& bytes : bad) {
    WriteFile(dir / "x.dat", bytes);
    CTalvoDoc back = SampleDoc(1, 3);
    const FileResult r = OpenDocument(dir / "x.dat", back);
    EXPECT_EQ(FileStatus::NotARecordFile, r.status) << bytes.size();
    EXPECT_NE(std::string::npos, r.message.find(txt::kFileNoLayout)) << r.message;
    EXPECT_EQ(3, back.m_count);
    InstrumentInfo info;
    HistoryBuffer history;
    EXPECT_EQ(FileStatus::NotARecordFile, ReadRecordFile(dir / "x.dat", info, history).status);
  }
  // A name that says the layout keeps it, as before.
  RecordLayout layout;
  ASSERT_TRUE(ChooseLayout("/a/b.Pellix", good, &layout));
  EXPECT_EQ(RecordLayout::Pellix, layout);
  ASSERT_TRUE(ChooseLayout("/a/b.pellixx", "", &layout));
  EXPECT_EQ(RecordLayout::Pellixx, layout);
  EXPECT_FALSE(ChooseLayout("/a/Pellixx/b", "", &layout)) << "the folder's name says nothing";
}

TEST(RecordFile, NamesAndLayoutByPath) {
  EXPECT_EQ(RecordLayout::Pellixx, LayoutForPath("/a/b.Pellixx"));
  EXPECT_EQ(RecordLayout::Pellixx, LayoutForPath("/a/pellixx/b"));
  EXPECT_EQ(RecordLayout::Pellix, LayoutForPath("/a/b.PELLIXX"));
  EXPECT_EQ(RecordLayout::Pellix, LayoutForPath("/a/b.Pellix"));
  EXPECT_EQ("/a/b.Pellixx", WithRecordExtension("/a/b"));
  EXPECT_EQ("/a/b.Pellixx", WithRecordExtension("/a/b.Pellixx"));
  EXPECT_EQ("/a/b.Pellixx.old", WithRecordExtension("/a/b.Pellixx.old"));
  EXPECT_EQ("/a/b.pellixx.Pellixx", WithRecordExtension("/a/b.pellixx"));

  CTalvoDoc doc;
  doc.m_title = Utf8ToCp936("冷库");
  std::tm now{};
  now.tm_year = 124, now.tm_mon = 2, now.tm_mday = 5, now.tm_hour = 8, now.tm_min = 7;
  EXPECT_EQ("冷库2024年03月05日08点07分", DefaultSaveName(doc, now));
}

TEST(RecordFile, MainFrameRoutineResetsTheTagAndKeepsStateOnFailure) {
  ScratchDir dir;
  InstrumentInfo info;
  HistoryBuffer history;
  FillInstrument(info, 3);
  FillHistory(history, 12);
  history.fileTag[0] = '5';
  history.reservedWord = 31;
  const std::string path = dir / "a.Pellix";
  ASSERT_TRUE(WriteRecordFile(path, RecordLayout::Pellix, info, history).ok());
  EXPECT_EQ(0, history.fileTag[0]);
  EXPECT_EQ(std::string(13, '\0') + "\x01", ReadFile(path).substr(0, 14));

  InstrumentInfo info2;
  HistoryBuffer history2;
  ASSERT_TRUE(ReadRecordFile(path, RecordLayout::Pellix, info2, history2).ok());
  EXPECT_EQ(info.m_title, info2.m_title);
  EXPECT_EQ(3, info2.m_channelCount);
  EXPECT_EQ(12, history2.count);
  EXPECT_EQ(31, history2.reservedWord);
  EXPECT_EQ(history.times[11], history2.times[11]);
  EXPECT_EQ(history.Value(11, 2), history2.Value(11, 2));

  // A damaged file leaves the instrument record and the buffer as they were.
  std::string bytes = ReadFile(path);
  WriteFile(path, bytes.substr(0, bytes.size() / 2));
  FileResult r = ReadRecordFile(path, RecordLayout::Pellix, info2, history2);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(std::string::npos, r.message.find(path));
  EXPECT_EQ(12, history2.count);
  EXPECT_EQ(info.m_title, info2.m_title);

  r = ReadRecordFile(dir / "missing.Pellix", RecordLayout::Pellix, info2, history2);
  EXPECT_EQ(FileStatus::OpenFailed, r.status);
}

TEST(RecordFile, SaveAndOpenByPath) {
  ScratchDir dir;
  CTalvoDoc doc = SampleDoc(2, 10);
  const std::string path = dir / "x.pellixx";
  WriteFile(path, std::string(100000, 'o'));  // a longer old file leaves no trace
  ASSERT_TRUE(SaveDocument(doc, path).ok());
  EXPECT_EQ(StoreDocument(doc, RecordLayout::Pellixx), ReadFile(path));
  CTalvoDoc back;
  ASSERT_TRUE(OpenDocument(path, back).ok());
  ExpectSameRecords(doc, back);
  EXPECT_EQ(1u, dir.EntryCount());
}

TEST(RecordFile, FailedSaveReportsAndKeepsTheOldFile) {
  ScratchDir dir;
  CTalvoDoc doc = SampleDoc(8, 2000);
  doc.m_rangeStart = 10;

  // The folder is a regular file: nothing can be created there.
  WriteFile(dir / "plain", "x");
  FileResult r = SaveDocument(doc, dir / "plain/doc.Pellixx");
  EXPECT_EQ(FileStatus::CreateFailed, r.status);
  EXPECT_NE(std::string::npos, r.message.find("plain/doc.Pellixx"));
  EXPECT_EQ(2000, doc.m_count);  // unchanged by a save that did not happen

  // A device that fills up.
  if (FileExists("/dev/full")) {
    r = SaveDocument(doc, "/dev/full");
    EXPECT_EQ(FileStatus::WriteFailed, r.status) << r.message;
  }

  // The disk fills up half way through: the old file stays as it was and no
  // temporary file is left behind.
  const std::string path = dir / "keep.Pellixx";
  WriteFile(path, "old content");
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  r = SaveDocument(doc, path);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(FileStatus::WriteFailed, r.status);
  EXPECT_EQ("old content", ReadFile(path));
  EXPECT_EQ(2u, dir.EntryCount());
}

// The user the permission cases run as: nobody when the tests run as root
// (root may write anything), else whoever runs them.
constexpr uid_t kNobody = 65534;
bool AsRoot() { return geteuid() == 0; }
uid_t UserId() { return AsRoot() ? kNobody : geteuid(); }
gid_t GroupId() { return AsRoot() ? gid_t(kNobody) : getegid(); }

// Runs `work` as that user (in a child process when the tests run as root).
bool RunAsUser(const std::function<bool()>& work) {
  if (!AsRoot()) return work();
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Saves, exports and the CSV import's copies all write through
// WriteFileAtomically: the target keeps its permissions, a file the user
// may not write stays as it is, and a writable file in a folder that takes
// no new files is still saved.
TEST(RecordFile, SaveRespectsTheTargetsPermissions) {
  ScratchDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  struct Case {
    const char* what;
    mode_t folderMode;
    bool fileOfAnother;  // owned by root (only when the tests run as root)
    mode_t fileMode;
    bool written;
  };
  const Case cases[] = {
      {"private file", 0755, false, 0600, true},
      {"group-readable file", 0755, false, 0640, true},
      {"read-only file", 0755, false, 0444, false},
      {"read-only file of another owner in a writable folder", 0777, true, 0644, false},
      {"writable file in a read-only folder", 0555, false, 0644, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.fileOfAnother && !AsRoot()) continue;
    const std::string folder = dir / ("f" + std::to_string(n++));
    const std::string target = folder + "/t.Pellixx";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, ::chown(folder.c_str(), UserId(), GroupId()));
    WriteFile(target, "old");
    const uid_t owner = c.fileOfAnother ? 0 : UserId();
    ASSERT_EQ(0, ::chown(target.c_str(), owner, c.fileOfAnother ? 0 : GroupId()));
    ASSERT_EQ(0, ::chmod(target.c_str(), c.fileMode));
    ASSERT_EQ(0, ::chmod(folder.c_str(), c.folderMode));

    const bool ok = RunAsUser([&] {
      const FileResult r = WriteFileAtomically(target, "new content");
      // A refusal says why in words of its own.
      return r.ok() || r.message.find(ErrorText(EACCES)) != std::string::npos;
    });
    EXPECT_TRUE(ok) << c.what;
    EXPECT_EQ(c.written ? "new content" : "old", ReadFile(target)) << c.what;
    EXPECT_EQ(c.fileMode, ModeOf(target)) << c.what;
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(owner, st.st_uid) << c.what;
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder),
                               std::filesystem::directory_iterator()))
        << c.what;
  }

  // Root replacing another user's file gives it back to that user.
  if (AsRoot()) {
    const std::string target = dir / "theirs.Pellixx";
    WriteFile(target, "old");
    ASSERT_EQ(0, ::chown(target.c_str(), kNobody, kNobody));
    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    ASSERT_TRUE(WriteFileAtomically(target, "new").ok());
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(kNobody, st.st_uid);
    EXPECT_EQ(gid_t(kNobody), st.st_gid);
    EXPECT_EQ(0640u, st.st_mode & 07777);
  }
}

// File errors name the usual reasons in Chinese; only an unusual one keeps
// the system's own text.
TEST(RecordFile, FileErrorsSayTheUsualReasonsInChinese) {
  ScratchDir dir;
  CTalvoDoc doc;
  FileResult r = OpenDocument(dir / "missing.Pellixx", doc);
  EXPECT_NE(std::string::npos, r.message.find("文件或文件夹不存在")) << r.message;
  EXPECT_EQ(std::string::npos, r.message.find("No such")) << r.message;
  r = WriteFileAtomically(dir / "no/such/folder.Pellixx", "x");
  EXPECT_NE(std::string::npos, r.message.find("文件或文件夹不存在")) << r.message;
  if (FileExists("/dev/full")) {
    r = WriteFileAtomically("/dev/full", "x");
    EXPECT_NE(std::string::npos, r.message.find("磁盘空间不足")) << r.message;
  }

  struct Case {
    int error;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "文件或文件夹不存在"}, {EACCES, "没有权限"},    {EPERM, "没有权限"},
      {ENOSPC, "磁盘空间不足"},       {EROFS, "只读文件系统"}, {EFBIG, "文件过大"}};
  for (const Case& c : cases) EXPECT_EQ(c.text, ErrorText(c.error)) << c.error;
  EXPECT_EQ(std::strerror(EIO), ErrorText(EIO));
}

}  // namespace

// Time texts of any length (an edited CSV gives "2024-3-5 8:00:00"), in
// runs long and short, and every channel count: values and texts come back
// exactly, and a file cut anywhere inside its time texts still opens, as a
// file without record times.
TEST(RecordFile, MixedTimeTextsAndCutsInsideThem) {
  const char* shapes[] = {"2024-03-05 08:00:00", "2024-3-5 8:0:0", "", "2024-03-05 08:00:00 +08",
                          "2024-03-05 08:00:0"};
  for (int channels = 1; channels <= MAX_CHANNELS; ++channels) {
    for (int records : {0, 1, 7, 8, 9, 17, 41}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << records << " records");
      CTalvoDoc doc = SampleDoc(channels, records);
      TimeTexts times;
      for (int k = 0; k < records; ++k) times.push_back(shapes[(k * k) % 5 == 0 ? 0 : k % 5]);
      doc.m_times = times;
      const std::string bytes = StoreDocument(doc, RecordLayout::Pellixx);
      CTalvoDoc back;
      ASSERT_TRUE(LoadDocument(bytes, RecordLayout::Pellixx, back).ok());
      ExpectSameRecords(doc, back);
      ASSERT_EQ(back.m_times.size(), records);
      for (int k = 0; k < records; ++k) EXPECT_EQ(back.m_times[k], times[k]) << k;
    }
  }
  CTalvoDoc doc = SampleDoc(8, 17);
  const std::string bytes = StoreDocument(doc, RecordLayout::Pellixx);
  const size_t textsAt = bytes.size() - 17 * 20;  // 17 texts of 19 bytes and a prefix each
  for (size_t n = textsAt - 4; n < bytes.size(); ++n) {
    CTalvoDoc back;
    FileResult r = LoadDocument(std::string_view(bytes).substr(0, n), RecordLayout::Pellixx, back);
    ASSERT_TRUE(r.ok()) << n << ": " << r.message;
    EXPECT_EQ(0, back.m_hasRecordTimes) << n;
    EXPECT_EQ(17, back.m_count) << n;
    EXPECT_EQ(17, back.m_times.size()) << n;
  }
}

// The turn of the file's columns into records, alone: every channel count
// and record counts around the 8- and 4-record steps of the vector paths,
// columns at odd addresses, unused channels zero, and nothing written past
// the last record.
TEST(RecordFile, ColumnsTurnIntoRecords) {
  for (int channels = 0; channels <= MAX_CHANNELS; ++channels) {
    for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 100}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << n << " records");
      // One buffer, each column starting one byte after a float's alignment.
      std::vector<char> bytes(size_t(MAX_CHANNELS) * (size_t(n) * 4 + 1) + 1);
      const char* columns[MAX_CHANNELS] = {};
      for (int c = 0; c < channels; ++c) {
        char* column = bytes.data() + 1 + size_t(c) * (size_t(n) * 4 + 1);
        columns[c] = column;
        for (int k = 0; k < n; ++k) {
          const float v = float(c * 1000 + k) + 0.25f;
          std::memcpy(column + size_t(k) * 4, &v, 4);
        }
      }
      const float guard = -1234.5f;
      std::vector<float> values(size_t(n + 1) * MAX_CHANNELS, guard);
      InterleaveColumns(columns, channels, n, values.data());
      for (int k = 0; k < n; ++k) {
        for (int c = 0; c < MAX_CHANNELS; ++c) {
          const float expected = c < channels ? float(c * 1000 + k) + 0.25f : 0.0f;
          ASSERT_EQ(expected, values[size_t(k) * MAX_CHANNELS + size_t(c)]) << k << " " << c;
        }
      }
      for (int c = 0; c < MAX_CHANNELS; ++c)
        ASSERT_EQ(guard, values[size_t(n) * MAX_CHANNELS + size_t(c)]) << c;
    }
  }
}
