// The time range filter: presets, clamping and the record indices that the
// textual comparison of time texts finds.
#include "records/time_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TimeTexts Texts(std::initializer_list<const char*> texts) {
  TimeTexts t;
  for (const char* s : texts) t.push_back(s);
  return t;
}

CalendarTime At(const char* text) {
  CalendarTime t;
  EXPECT_TRUE(ParseTimeText(text, &t)) << text;
  return t;
}

TEST(TimeFilterTest, FindsTheRecordsBetweenStartAndEnd) {
  const TimeTexts times = Texts(
      {"2024-03-05 08:00:00", "2024-03-05 08:10:00", "2024-03-05 08:20:00", "2024-03-05 08:30:00"});
  TimeFilter f;
  ASSERT_EQ(f.Open(times, 3), TimeFilterStatus::Ok);  // only the first three count
  struct Case {
    const char* start;
    const char* end;
    TimeFilterStatus status;
    int first, last;
  };
  const Case cases[] = {
      // The end index is the first record at or after the end: shown too.
      {"2024-03-05 08:05:00", "2024-03-05 08:15:00", TimeFilterStatus::Ok, 1, 2},
      {"2024-03-05 08:10:00", "2024-03-05 08:20:00", TimeFilterStatus::Ok, 1, 2},
      // Clamped to the first and the last record.
      {"2024-03-01 00:00:00", "2024-03-09 00:00:00", TimeFilterStatus::Ok, 0, 2},
      {"2023-12-31 23:59:59", "2024-03-05 08:00:01", TimeFilterStatus::Ok, 0, 1},
      // Equal, reversed, and a start after the last record.
      {"2024-03-05 08:10:00", "2024-03-05 08:10:00", TimeFilterStatus::EndNotAfterStart, -1, -1},
      {"2024-03-05 08:15:00", "2024-03-05 08:05:00", TimeFilterStatus::EndNotAfterStart, -1, -1},
      {"2024-03-06 00:00:00", "2024-03-07 00:00:00", TimeFilterStatus::EndNotAfterStart, -1, -1},
  };
  for (const Case& c : cases) {
    const TimeFilterResult r = f.Apply(At(c.start), At(c.end));
    EXPECT_EQ(r.status, c.status) << c.start << " .. " << c.end;
    EXPECT_EQ(r.first, c.first) << c.start << " .. " << c.end;
    EXPECT_EQ(r.last, c.last) << c.start << " .. " << c.end;
  }
}

TEST(TimeFilterTest, DocumentsWithoutUsableTimesAreRefused) {
  TimeFilter f;
  EXPECT_EQ(f.Open(Texts({}), 0), TimeFilterStatus::NoRecords);
  // A count beyond the texts held reads only what is there.
  EXPECT_EQ(f.Open(Texts({}), 5), TimeFilterStatus::NoRecords);
  EXPECT_EQ(f.Apply(At("2024-01-01 00:00:00"), At("2024-01-02 00:00:00")).status,
            TimeFilterStatus::NoRecords);
  EXPECT_EQ(f.Open(Texts({"garbage", "2024-03-05 08:00:00"}), 2),
            TimeFilterStatus::UnreadableTimes);
  EXPECT_EQ(f.Open(Texts({"2024-03-05 08:00:00", "2024-13-05 08:00:00"}), 2),
            TimeFilterStatus::UnreadableTimes);
}

TEST(TimeFilterTest, TextsOutOfOrderFindNothingOrTheFirstMatch) {
  TimeFilter f;
  // An edited file whose last record is its earliest: no end after a start.
  const TimeTexts lastEarliest =
      Texts({"2024-03-05 09:00:00", "2024-03-05 10:00:00", "2024-03-05 08:00:00"});
  ASSERT_EQ(f.Open(lastEarliest, 3), TimeFilterStatus::Ok);
  EXPECT_EQ(f.Apply(At("2024-03-05 07:00:00"), At("2024-03-05 09:30:00")).status,
            TimeFilterStatus::EndNotAfterStart);
  // Shuffled times: the walk stops at the first record past the end.
  const TimeTexts shuffled = Texts(
      {"2024-03-05 08:00:00", "2024-03-05 10:00:00", "2024-03-05 09:00:00", "2024-03-05 11:00:00"});
  ASSERT_EQ(f.Open(shuffled, 4), TimeFilterStatus::Ok);
  const TimeFilterResult s = f.Apply(At("2024-03-05 09:30:00"), At("2024-03-05 09:45:00"));
  EXPECT_EQ(s.status, TimeFilterStatus::Ok);
  EXPECT_EQ(s.first, 1);
  EXPECT_EQ(s.last, 1);
  // A time text that reads as a time but sorts before every other one: no
  // record reaches the start, so nothing is shown.
  const TimeTexts padded = Texts({"2024-03-05 07:00:00", " 2024-03-05 09:00:00"});
  ASSERT_EQ(f.Open(padded, 2), TimeFilterStatus::Ok);
  const TimeFilterResult r = f.Apply(At("2024-03-05 07:30:00"), At("2024-03-05 08:00:00"));
  EXPECT_EQ(r.status, TimeFilterStatus::NoRecordInSpan);
  EXPECT_EQ(r.first, -1);
  EXPECT_EQ(r.last, -1);
}

TEST(TimeFilterTest, PresetsCountBackFromTheLastRecord) {
  const TimeTexts sixHours = Texts({"2024-03-05 08:00:00", "2024-03-05 14:00:00"});
  const TimeTexts twoYears = Texts({"2022-01-01 00:00:00", "2024-03-01 12:30:00"});
  TimeFilter f;
  ASSERT_EQ(f.Open(sixHours, 2), TimeFilterStatus::Ok);
  for (TimePreset p : {TimePreset::All, TimePreset::Day, TimePreset::Year}) {
    const TimeSpan s = f.Preset(p);
    EXPECT_EQ(FormatTimeText(s.start), "2024-03-05 08:00:00");
    EXPECT_EQ(FormatTimeText(s.end), "2024-03-05 14:00:00");
  }
  ASSERT_EQ(f.Open(twoYears, 2), TimeFilterStatus::Ok);
  struct Case {
    TimePreset preset;
    const char* start;
  };
  const Case cases[] = {
      {TimePreset::All, "2022-01-01 00:00:00"},
      {TimePreset::Day, "2024-02-29 12:30:00"},  // leap day
      {TimePreset::Week, "2024-02-23 12:30:00"},
      {TimePreset::Month, "2024-01-31 12:30:00"},
      {TimePreset::Year, "2023-03-02 12:30:00"},  // 365 days back over a leap year
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTimeText(f.Preset(c.preset).start), c.start);
    EXPECT_EQ(FormatTimeText(f.Preset(c.preset).end), "2024-03-01 12:30:00");
  }
}

TEST(TimeFilterTest, ParsesAndFormatsTimeTexts) {
  CalendarTime t;
  ASSERT_TRUE(ParseTimeText("2024-1-2 3:04:05", &t));
  EXPECT_EQ(FormatTimeText(t), "2024-01-02 03:04:05");
  for (const char* bad : {"", "2024-02-30 00:00:00", "2023-02-29 00:00:00", "2024-01-01 24:00:00",
                          "2024-01-01 00:60:00", "2024-01-01", "20240101 000000"}) {
    EXPECT_FALSE(ParseTimeText(bad, &t)) << bad;
  }
  ASSERT_TRUE(ParseTimeText("2000-02-29 23:59:59", &t));
  EXPECT_EQ(FormatTimeText(CalendarFromSeconds(CalendarSeconds(t) + 1)), "2000-03-01 00:00:00");
  EXPECT_EQ(CalendarSeconds(At("1970-01-01 00:00:00")), 0);
  EXPECT_EQ(FormatTimeText(CalendarFromSeconds(-1)), "1969-12-31 23:59:59");
}

}  // namespace
