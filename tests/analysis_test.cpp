// The analysis of a recording: published check values of the mean kinetic
// temperature and the dew point, MKT against the mean over random data, a
// table of excursion cases, the daily summary across midnight and across
// daylight-saving changes, the time span selection and the texts.
#include "records/analysis.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/analysis_text.h"
#include "records/time_filter.h"

namespace {

constexpr float N = VALUE_NULL;
constexpr float F = VALUE_30FF;

// A document of `channels` channels (unit ℃ on even, %RH on odd channels,
// one decimal), alarm limits 0..10 switched on, one record per `interval`
// seconds from `start`; rows give the values of the channels.
CTalvoDoc MakeDoc(const std::vector<std::vector<float>>& rows, int channels = 1, int interval = 60,
                  const char* start = "2024-03-05 08:00:00") {
  CTalvoDoc doc;
  doc.m_channelCount = channels;
  doc.m_interval = interval;
  for (int c = 0; c < channels; ++c) {
    doc.m_kind[c] = c % 2 == 0 ? 1 : 2;
    doc.m_unit[c] = c % 2 == 0 ? UNIT_CELSIUS : UNIT_RELATIVE_HUMIDITY;
    doc.m_decimals[c] = 2;
    doc.m_alarmLow[c] = 0;
    doc.m_alarmHigh[c] = 10;
    doc.m_alarmSwitch[c] = 1;
  }
  CalendarTime t0;
  EXPECT_TRUE(ParseTimeText(start, &t0));
  doc.m_values.assign(rows.size() * MAX_CHANNELS, 0.0f);
  for (size_t k = 0; k < rows.size(); ++k) {
    for (size_t c = 0; c < rows[k].size(); ++c) doc.m_values[k * MAX_CHANNELS + c] = rows[k][c];
    doc.m_times.push_back(
        FormatTimeText(CalendarFromSeconds(CalendarSeconds(t0) + int64_t(k) * interval)));
  }
  doc.m_count = int(rows.size());
  return doc;
}

// One channel's values as rows.
std::vector<std::vector<float>> Column(const std::vector<float>& values) {
  std::vector<std::vector<float>> rows;
  for (float v : values) rows.push_back({v});
  return rows;
}

std::string U(const std::string& cp936) { return Cp936ToUtf8(cp936); }

// Sets the time zone for the life of the object.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = getenv("TZ")) m_old = old, m_had = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    m_had ? setenv("TZ", m_old.c_str(), 1) : unsetenv("TZ");
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

// ---- mean kinetic temperature ----

TEST(AnalysisMkt, PublishedCheckValues) {
  struct Case {
    std::vector<float> readings;
    double mkt, mean;
  };
  std::vector<float> a(23, 5.0f);
  a.push_back(25.0f);
  std::vector<float> b(12, 20.0f);
  b.insert(b.end(), 12, 30.0f);
  const Case cases[] = {
      {a, 7.756, 5.8333},
      {b, 26.260, 25.0},
      {std::vector<float>(100, 25.0f), 25.000, 25.0},
  };
  for (const Case& c : cases) {
    double mkt = 0;
    ASSERT_TRUE(MeanKineticTemperature(c.readings.data(), c.readings.size(),
                                       DEFAULT_ACTIVATION_ENERGY, &mkt));
    EXPECT_NEAR(mkt, c.mkt, 0.0005);
    // The same through the analysis of a document.
    const RecordAnalysis r = AnalyseRecords(MakeDoc(Column(c.readings)), {});
    ASSERT_EQ(1u, r.channels.size());
    ASSERT_TRUE(r.channels[0].hasMkt);
    EXPECT_NEAR(r.channels[0].mkt, c.mkt, 0.0005);
    EXPECT_NEAR(r.channels[0].mean, c.mean, 0.00005);
  }
}

TEST(AnalysisMkt, ActivationEnergyIsSettable) {
  std::vector<float> b(12, 20.0f);
  b.insert(b.end(), 12, 30.0f);
  AnalysisOptions o;
  o.activationEnergy = 2 * 83.144;  // ΔH/R = 20000 K
  const RecordAnalysis r = AnalyseRecords(MakeDoc(Column(b)), o);
  EXPECT_NEAR(r.channels[0].mkt, 27.2995, 0.0005);
  EXPECT_DOUBLE_EQ(r.activationEnergy, 2 * 83.144);
}

TEST(AnalysisMkt, NeverBelowTheMeanOverRandomData) {
  std::mt19937 rng(20240305);
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + int(rng() % 400);
    const float centre = std::uniform_real_distribution<float>(-60, 120)(rng);
    const float swing = std::uniform_real_distribution<float>(0, 60)(rng);
    std::uniform_real_distribution<float> value(centre - swing, centre + swing);
    std::vector<float> readings;
    for (int i = 0; i < n; ++i) readings.push_back(std::round(value(rng) * 10) / 10);
    AnalysisOptions o;
    o.activationEnergy = std::uniform_real_distribution<double>(40, 200)(rng);
    const RecordAnalysis r = AnalyseRecords(MakeDoc(Column(readings)), o);
    const ChannelAnalysis& c = r.channels[0];
    ASSERT_TRUE(c.hasMkt);
    // Jensen: the mean of a convex function of the readings. Rounding may
    // put an all-equal set a hair below.
    EXPECT_GE(c.mkt, c.mean - 1e-9) << "round " << round << " n " << n;
    EXPECT_LE(c.mkt, c.maximum + 1e-9);
  }
}

TEST(AnalysisMkt, OnlyForCelsiusChannelsWithSensibleReadings) {
  // Channel 1 is ℃, channel 2 %RH, channel 3 ℃ without a reading.
  CTalvoDoc doc = MakeDoc({{20, 50, N}, {21, 55, F}}, 3);
  RecordAnalysis r = AnalyseRecords(doc, {});
  EXPECT_TRUE(r.channels[0].hasMkt);
  EXPECT_FALSE(r.channels[1].hasMkt);
  EXPECT_FALSE(r.channels[2].hasMkt);
  EXPECT_EQ(0, r.channels[2].count);
  EXPECT_EQ(2, r.channels[2].missing);
  // A reading at or below absolute zero is no temperature: no MKT.
  doc = MakeDoc(Column({20, -273.15f, 21}));
  EXPECT_FALSE(AnalyseRecords(doc, {}).channels[0].hasMkt);
  // Very cold and very hot readings together stay finite.
  doc = MakeDoc(Column({-270, 1500, -200}));
  r = AnalyseRecords(doc, {});
  ASSERT_TRUE(r.channels[0].hasMkt);
  EXPECT_GE(r.channels[0].mkt, r.channels[0].mean);
  EXPECT_LE(r.channels[0].mkt, 1500);
}

// ---- figures and excursions ----

TEST(AnalysisFigures, CountMissingMinMaxMeanWithFirstOccurrence) {
  const CTalvoDoc doc = MakeDoc(Column({5, N, 3, 9, 3, F, 9, 6}));
  const RecordAnalysis r = AnalyseRecords(doc, {});
  const ChannelAnalysis& c = r.channels[0];
  EXPECT_EQ(6, c.count);
  EXPECT_EQ(2, c.missing);
  EXPECT_EQ(3.0f, c.minimum);
  EXPECT_EQ(2, c.minimumRecord);
  EXPECT_EQ(9.0f, c.maximum);
  EXPECT_EQ(3, c.maximumRecord);
  EXPECT_DOUBLE_EQ(35.0 / 6, c.mean);
  EXPECT_EQ(0, r.first);
  EXPECT_EQ(8, r.end);
  EXPECT_EQ(60, r.interval);
}

struct ExcursionCase {
  const char* name;
  std::vector<float> values;
  int alarmSwitch = 1;  // stored limits 0..10
  AnalysisLimit given;
  int64_t delay = 0;
  // side ('H' or 'L'), first, last, peak, peak record
  struct Run {
    char side;
    int first, last;
    float peak;
    int peakRecord;
  };
  std::vector<Run> runs;
  int64_t above = 0, below = 0;  // readings above and below
  bool limits = true;
};

TEST(AnalysisExcursions, Table) {
  const AnalysisLimit none;
  const ExcursionCase cases[] = {
      {"run at the very start", {12, 11, 5, 5}, 1, none, 0, {{'H', 0, 1, 12, 0}}, 2, 0},
      {"run at the very end", {5, 5, 11, 13}, 1, none, 0, {{'H', 2, 3, 13, 3}}, 2, 0},
      {"the whole range", {-1, -3, -2}, 1, none, 0, {{'L', 0, 2, -3, 1}}, 0, 3},
      {"broken by a missing reading",
       {11, N, 12, 12},
       1,
       none,
       0,
       {{'H', 0, 0, 11, 0}, {'H', 2, 3, 12, 2}},
       3,
       0},
      {"broken by a sensor fault",
       {-5, F, -6},
       1,
       none,
       0,
       {{'L', 0, 0, -5, 0}, {'L', 2, 2, -6, 2}},
       0,
       2},
      {"a reading exactly at a limit counts",
       {10, 5, 0, 5},
       1,
       none,
       0,
       {{'H', 0, 0, 10, 0}, {'L', 2, 2, 0, 2}},
       1,
       1},
      {"just inside the limits", {9.99f, 0.01f}, 1, none, 0, {}, 0, 0},
      {"both sides in one channel, straight across",
       {11, -1, -2, 12},
       1,
       none,
       0,
       {{'H', 0, 0, 11, 0}, {'L', 1, 2, -2, 2}, {'H', 3, 3, 12, 3}},
       2,
       2},
      {"peak time is its first record",
       {5, 12, 13, 13, 11},
       1,
       none,
       0,
       {{'H', 1, 4, 13, 2}},
       4,
       0},
      {"the delay drops short runs, not their time",
       {11, 5, 11, 12, 5, -1},
       1,
       none,
       120,
       {{'H', 2, 3, 12, 3}},
       3,
       1},
      {"a run of exactly the delay counts", {11, 11, 5}, 1, none, 120, {{'H', 0, 1, 11, 0}}, 2, 0},
      {"alarm off: no limits", {20, -5, 30}, 0, none, 0, {}, 0, 0, false},
      {"a given limit replaces the stored one",
       {11, 15, 21, 5},
       1,
       {true, 0, 20},
       0,
       {{'H', 2, 2, 21, 2}},
       1,
       0},
      {"a given limit works with the alarm off",
       {11, 15, 21, 5},
       0,
       {true, 12, 14},
       0,
       {{'L', 0, 0, 11, 0}, {'H', 1, 2, 21, 2}, {'L', 3, 3, 5, 3}},
       2,
       2},
  };
  for (const ExcursionCase& t : cases) {
    SCOPED_TRACE(t.name);
    CTalvoDoc doc = MakeDoc(Column(t.values));
    doc.m_alarmSwitch[0] = t.alarmSwitch;
    AnalysisOptions o;
    o.limits[0] = t.given;
    o.delaySeconds = t.delay;
    const RecordAnalysis r = AnalyseRecords(doc, o);
    const ChannelAnalysis& c = r.channels[0];
    ASSERT_EQ(t.limits, c.hasLimits);
    EXPECT_EQ(t.given.given, c.limitsGiven);
    EXPECT_EQ(t.above * 60, c.secondsAbove);
    EXPECT_EQ(t.below * 60, c.secondsBelow);
    ASSERT_EQ(t.runs.size(), c.excursions.size());
    int64_t longest = 0;
    for (size_t i = 0; i < t.runs.size(); ++i) {
      const Excursion& e = c.excursions[i];
      const ExcursionCase::Run& want = t.runs[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(want.side == 'H' ? ExcursionSide::High : ExcursionSide::Low, e.side);
      EXPECT_EQ(want.first, e.first);
      EXPECT_EQ(want.last, e.last);
      EXPECT_EQ(want.last - want.first + 1, e.readings);
      EXPECT_EQ(int64_t(e.readings) * 60, e.durationSeconds);
      EXPECT_EQ(want.peak, e.peak);
      EXPECT_EQ(want.peakRecord, e.peakRecord);
      longest = std::max(longest, e.durationSeconds);
    }
    EXPECT_EQ(longest, c.longestSeconds);
  }
}

TEST(AnalysisExcursions, StoredLimitsThatCannotBeAreNoLimits) {
  CTalvoDoc doc = MakeDoc(Column({5, 15}));
  doc.m_alarmLow[0] = 20;  // above the high limit
  EXPECT_FALSE(AnalyseRecords(doc, {}).channels[0].hasLimits);
  doc.m_alarmLow[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(AnalyseRecords(doc, {}).channels[0].hasLimits);
  doc.m_alarmLow[0] = 0;
  doc.m_alarmSwitch[0] = 2;  // not "on"
  EXPECT_FALSE(AnalyseRecords(doc, {}).channels[0].hasLimits);
}

TEST(AnalysisExcursions, StartEndAndDurationTexts) {
  // Runs cut by the range's ends start and end with it.
  const CTalvoDoc doc = MakeDoc(Column({11, 12, 12, 5, -1, -1}), 1, 600, "2024-03-05 23:30:00");
  AnalysisOptions o;
  o.first = 1;
  o.end = 5;
  const RecordAnalysis r = AnalyseRecords(doc, o);
  ASSERT_EQ(2u, r.channels[0].excursions.size());
  const Excursion& high = r.channels[0].excursions[0];
  EXPECT_EQ(1, high.first);
  EXPECT_EQ("2024-03-05 23:40:00", RecordTimeText(doc, high.first));
  EXPECT_EQ("2024-03-06 00:00:00", ExcursionEndText(doc, r, high));
  EXPECT_EQ(1200, high.durationSeconds);
  const Excursion& low = r.channels[0].excursions[1];
  EXPECT_EQ(4, low.last);  // the range ends the run, record 5 is not in it
  EXPECT_EQ("2024-03-06 00:20:00", ExcursionEndText(doc, r, low));
  EXPECT_EQ(4, r.channels[0].count);
  const std::vector<std::string> row = ExcursionTableRow(doc, r, high);
  ASSERT_EQ(7u, row.size());
  EXPECT_EQ("通道1", U(row[0]));
  EXPECT_EQ("超上限", U(row[1]));
  EXPECT_EQ("00:20:00", row[4]);
  EXPECT_EQ("12.0", row[5]);
  EXPECT_EQ("2024-03-05 23:40:00", row[6]);
}

TEST(AnalysisExcursions, ChannelsAreIndependentInOnePass) {
  // Channel 1 runs high while channel 2 (limits 0..10 too) runs low.
  const CTalvoDoc doc = MakeDoc({{11, -1}, {12, 5}, {5, -2}, {5, -3}}, 2);
  const RecordAnalysis r = AnalyseRecords(doc, {});
  ASSERT_EQ(1u, r.channels[0].excursions.size());
  ASSERT_EQ(2u, r.channels[1].excursions.size());
  EXPECT_EQ(1, r.channels[1].excursions[1].channel);
  EXPECT_EQ(-3.0f, r.channels[1].excursions[1].peak);
  const std::vector<const Excursion*> all = ExcursionsInOrder(r);
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(0, all[0]->channel);  // same start: channel order
  EXPECT_EQ(1, all[1]->channel);
  EXPECT_EQ(2, all[2]->first);
}

// ---- daily summary ----

TEST(AnalysisDays, AcrossMidnight) {
  // Hourly from 22:00 to 02:00: two records on the 5th, three on the 6th;
  // the excursion that starts at 23:00 runs into the 6th and counts on the
  // 5th, its time above on both.
  const CTalvoDoc doc = MakeDoc(Column({4, 12, 13, 8, 11}), 1, 3600, "2024-03-05 22:00:00");
  const RecordAnalysis r = AnalyseRecords(doc, {});
  ASSERT_EQ(2u, r.days.size());
  const DayAnalysis& d5 = r.days[0];
  const DayAnalysis& d6 = r.days[1];
  EXPECT_EQ("2024-03-05", d5.date);
  EXPECT_EQ(2, d5.count);
  EXPECT_EQ(4.0f, d5.minimum);
  EXPECT_EQ(0, d5.minimumRecord);
  EXPECT_EQ(12.0f, d5.maximum);
  EXPECT_DOUBLE_EQ(8.0, d5.mean);
  EXPECT_EQ(3600, d5.secondsAbove);
  EXPECT_EQ(1, d5.excursions);
  EXPECT_EQ("2024-03-06", d6.date);
  EXPECT_EQ(3, d6.count);
  EXPECT_EQ(13.0f, d6.maximum);
  EXPECT_EQ(2, d6.maximumRecord);
  EXPECT_EQ(8.0f, d6.minimum);
  EXPECT_EQ(7200, d6.secondsAbove);
  EXPECT_EQ(1, d6.excursions);  // the one at 02:00
  EXPECT_EQ(2u, r.channels[0].excursions.size());
  const std::vector<std::string> row = DayTableRow(doc, d6);
  EXPECT_EQ("2024-03-06", row[0]);
  EXPECT_EQ("00:00:00", row[6]);  // time of the maximum, without its date
}

TEST(AnalysisDays, DaysWithLimitsPerChannelAndDelay) {
  // Two channels: the second without limits gets no time above or below.
  CTalvoDoc doc = MakeDoc({{11, 50}, {11, 60}, {5, 70}}, 2, 43200, "2024-03-05 00:00:00");
  doc.m_alarmSwitch[1] = 0;
  AnalysisOptions o;
  o.delaySeconds = 86400;  // the run of two readings (a day) still counts
  const RecordAnalysis r = AnalyseRecords(doc, o);
  ASSERT_EQ(4u, r.days.size());
  EXPECT_EQ(0, r.days[0].channel);
  EXPECT_EQ(1, r.days[1].channel);
  EXPECT_EQ(1, r.days[0].excursions);
  EXPECT_EQ(86400, r.days[0].secondsAbove);
  EXPECT_FALSE(r.days[1].hasLimits);
  EXPECT_EQ("-", DayTableRow(doc, r.days[1])[8]);
  EXPECT_EQ("2024-03-06", r.days[2].date);
  EXPECT_EQ(0, r.days[2].excursions);
}

TEST(AnalysisDays, DaylightSavingChanges) {
  const ScopedZone zone("Europe/Berlin");
  struct Case {
    const char* start;
    int records;
    std::vector<std::pair<std::string, int>> days;
  };
  // Hourly records worked out from the start time in the local zone: the
  // day the clocks go forward has 23, the day they go back 25.
  const Case cases[] = {
      {"2024-03-30 12:00", 48, {{"2024-03-30", 12}, {"2024-03-31", 23}, {"2024-04-01", 13}}},
      {"2024-10-26 12:00", 48, {{"2024-10-26", 12}, {"2024-10-27", 25}, {"2024-10-28", 11}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.start);
    CTalvoDoc doc = MakeDoc(Column(std::vector<float>(size_t(t.records), 12.0f)), 1, 3600);
    // The first record lies one interval after the start.
    CalendarTime start;
    ASSERT_TRUE(ReadStartTime(t.start, &start));
    DeriveRecordTimes(FormatTimeText(CalendarFromSeconds(CalendarSeconds(start) - 3600)), 0,
                      t.records, t.records, 3600, t.records, doc.m_times);
    ASSERT_EQ(t.records, doc.m_times.size());
    const RecordAnalysis r = AnalyseRecords(doc, {});
    ASSERT_EQ(t.days.size(), r.days.size());
    for (size_t i = 0; i < t.days.size(); ++i) {
      EXPECT_EQ(t.days[i].first, r.days[i].date);
      EXPECT_EQ(t.days[i].second, r.days[i].count);
      // Every reading above: the day's time above is its hours.
      EXPECT_EQ(int64_t(t.days[i].second) * 3600, r.days[i].secondsAbove);
    }
    // One run across both changes, counted on the day it starts.
    EXPECT_EQ(1, r.days[0].excursions);
    EXPECT_EQ(int64_t(t.records) * 3600, r.channels[0].excursions.at(0).durationSeconds);
  }
}

TEST(AnalysisDays, TextsWithoutDatesCountOnlyInTheChannel) {
  CTalvoDoc doc = MakeDoc(Column({11, 12, 5}));
  TimeTexts times;
  times.push_back("2024-03-05 08:00:00");
  times.push_back("garbage");
  doc.m_times = times;  // the last record has no text at all
  const RecordAnalysis r = AnalyseRecords(doc, {});
  EXPECT_EQ(3, r.channels[0].count);
  ASSERT_EQ(1u, r.days.size());
  EXPECT_EQ(1, r.days[0].count);
  EXPECT_EQ(1, r.days[0].excursions);
  EXPECT_EQ("", ExcursionEndText(doc, r, r.channels[0].excursions[0]));
}

TEST(AnalysisDays, ADateThatComesBackJoinsItsDay) {
  CTalvoDoc doc = MakeDoc(Column({1, 2, 3}));
  TimeTexts times;
  for (const char* t : {"2024-03-06 08:00:00", "2024-03-05 09:00:00", "2024-03-06 10:00:00"})
    times.push_back(t);
  doc.m_times = times;
  const RecordAnalysis r = AnalyseRecords(doc, {});
  ASSERT_EQ(2u, r.days.size());
  EXPECT_EQ("2024-03-05", r.days[0].date);
  EXPECT_EQ("2024-03-06", r.days[1].date);
  EXPECT_EQ(2, r.days[1].count);
  EXPECT_DOUBLE_EQ(2.0, r.days[1].mean);
}

// ---- range, dew point, texts ----

TEST(AnalysisRange, RecordsBetweenIsInclusive) {
  const CTalvoDoc doc = MakeDoc(Column({1, 2, 3, 4, 5}));  // 08:00 .. 08:04
  struct Case {
    const char* from;
    const char* to;
    ViewRange want;
  };
  const Case cases[] = {
      {"", "", {0, 5}},
      {"2024-03-05 08:01:00", "2024-03-05 08:03:00", {1, 4}},
      {"2024-03-05 08:00:30", "2024-03-05 08:03:59", {1, 4}},
      {"2024-03-05 08:04:00", "", {4, 5}},
      {"", "2024-03-05 07:59:59", {0, 0}},
      {"2024-03-06 00:00:00", "", {0, 0}},
      {"2024-03-05 08:02:00", "2024-03-05 08:02:00", {2, 3}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::string(t.from) + " / " + t.to);
    const ViewRange r = RecordsBetween(doc.m_times, {0, doc.m_count}, t.from, t.to);
    EXPECT_EQ(t.want.first, r.first);
    EXPECT_EQ(t.want.end, r.end);
  }
  // Texts not in the fixed form are read as times.
  TimeTexts loose;
  loose.push_back("2024-3-5 8:00:00");
  loose.push_back("2024-3-5 9:00:00");
  const ViewRange r = RecordsBetween(loose, {0, 2}, "2024-03-05 08:30:00", "");
  EXPECT_EQ(1, r.first);
  EXPECT_EQ(2, r.end);
  // Only records of the range given.
  const ViewRange in = RecordsBetween(doc.m_times, {2, 4}, "", "2024-03-05 08:04:00");
  EXPECT_EQ(2, in.first);
  EXPECT_EQ(4, in.end);
}

TEST(AnalysisRange, NumbersTypedForTheAnalysis) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {{"-10.5", true, -10.5}, {"40", true, 40},   {"+2", true, 2},
                        {"1e3", true, 1000},    {"", false, 0},     {" 5", false, 0},
                        {"5 ", false, 0},       {"5x", false, 0},   {"inf", false, 0},
                        {"nan", false, 0},      {"0x10", false, 0}, {"1e999", false, 0},
                        {"-", false, 0},        {".", false, 0}};
  for (const Case& t : cases) {
    double v = 0;
    EXPECT_EQ(t.ok, ReadNumberText(t.text, &v)) << t.text;
    if (t.ok) {
      EXPECT_EQ(t.value, v) << t.text;
    }
  }
}

TEST(AnalysisExcursions, ALimitOnOneSideOnly) {
  CTalvoDoc doc = MakeDoc(Column({-50, 5, 25}));
  AnalysisOptions o;
  o.limits[0] = {true, -std::numeric_limits<float>::infinity(), 20};
  const RecordAnalysis r = AnalyseRecords(doc, o);
  ASSERT_EQ(1u, r.channels[0].excursions.size());
  EXPECT_EQ(ExcursionSide::High, r.channels[0].excursions[0].side);
  EXPECT_EQ(0, r.channels[0].secondsBelow);
  const std::vector<std::string> row = ChannelTableRow(doc, r.channels[0]);
  EXPECT_EQ("-", row[11]);
  EXPECT_EQ("20.0", row[12]);
}

TEST(AnalysisDewPoint, CheckValuesAndPairs) {
  EXPECT_NEAR(-8.77, DewPoint(25, 10), 0.005);
  EXPECT_NEAR(47.90, DewPoint(50, 90), 0.005);
  EXPECT_TRUE(std::isnan(DewPoint(25, 0)));
  EXPECT_TRUE(std::isnan(DewPoint(25, -3)));

  // ℃, %RH, ℃, %RH: the first pair by default.
  CTalvoDoc doc = MakeDoc({{25, 10, 0, 0}, {50, N, 0, 0}, {50, 90, 0, 0}}, 4);
  int t = -1, h = -1;
  ASSERT_TRUE(DefaultDewPointChannels(doc, &t, &h));
  EXPECT_EQ(0, t);
  EXPECT_EQ(1, h);
  EXPECT_TRUE(IsDewPointPair(doc, 2, 1));
  EXPECT_FALSE(IsDewPointPair(doc, 1, 0));
  EXPECT_FALSE(IsDewPointPair(doc, 0, 5));
  float out[3 * 2];
  DewPointValues(doc, 0, 1, 0, 3, out, 2);
  EXPECT_NEAR(-8.77, out[0], 0.005);
  EXPECT_EQ(VALUE_NULL, out[2]);  // no humidity reading
  EXPECT_NEAR(47.90, out[4], 0.005);
  doc.m_channelCount = 1;
  EXPECT_FALSE(DefaultDewPointChannels(doc, &t, &h));
}

TEST(AnalysisText, DurationsAndTables) {
  EXPECT_EQ("00:00:00", DurationText(0));
  EXPECT_EQ("01:02:03", DurationText(3723));
  EXPECT_EQ("2天00:00:05", U(DurationText(2 * 86400 + 5)));

  // A channel without readings and one without limits show "-".
  CTalvoDoc doc = MakeDoc({{N, 5}, {N, 6}}, 2);
  doc.m_alarmSwitch[1] = 0;
  const RecordAnalysis r = AnalyseRecords(doc, {});
  const std::vector<std::string> none = ChannelTableRow(doc, r.channels[0]);
  ASSERT_EQ(ChannelTableHeader().size(), none.size());
  EXPECT_EQ("0", none[3]);
  EXPECT_EQ("2", none[4]);
  for (int i : {5, 6, 7, 8, 9, 10}) EXPECT_EQ("-", none[size_t(i)]) << i;
  EXPECT_EQ("0.0", none[11]);
  EXPECT_EQ("0", none[15]);
  const std::vector<std::string> open = ChannelTableRow(doc, r.channels[1]);
  EXPECT_EQ("5.50", open[9]);  // mean: one decimal more than the readings
  for (int i : {10, 11, 12, 13, 14, 15, 16}) EXPECT_EQ("-", open[size_t(i)]) << i;

  // Columns line up by bytes of code page 936.
  TextTable t;
  t.header = {Utf8ToCp936("通道"), "x"};
  t.rows = {{"1", "y"}, {Utf8ToCp936("通道12"), "z"}};
  EXPECT_EQ("通道    x\n1       y\n通道12  z\n", U(FormatTextTable(t)));
  EXPECT_EQ(1u, ChannelTable(doc, r, 1u << 1).rows.size());
  EXPECT_EQ(0u, ExcursionCount(r, 1u << 1));
}

}  // namespace
