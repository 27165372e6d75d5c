// Summaries of a record table: every query against a plain walk over the
// records, at block edges and across runs of markers; extension against a
// build at once; memory; bad input.
#include "view/record_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "link/sensors.h"

namespace {

constexpr float N = VALUE_NULL;
constexpr float F = VALUE_30FF;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// A record-major table, MAX_CHANNELS slots per record.
struct Table {
  std::vector<float> values;
  int Count() const { return int(values.size() / MAX_CHANNELS); }
  float At(int k, int c) const { return values[size_t(k) * MAX_CHANNELS + size_t(c)]; }
};

// ---- the plain walks the summaries must agree with ----

ReadingStats WalkReadings(const Table& t, int c, int first, int end) {
  ReadingStats s;
  for (int k = first; k < end; ++k) {
    const float v = t.At(k, c);
    if (!IsReading(v)) continue;
    if (v < s.low) s.low = v;
    if (v > s.high) s.high = v;
    s.sum += v;
    ++s.count;
  }
  return s;
}

int WalkFirstReading(const Table& t, int c, int first, int end) {
  for (int k = first; k < end; ++k)
    if (IsReading(t.At(k, c))) return k;
  return -1;
}

LinkedExtremes WalkLinked(const Table& t, int c, int first, int end) {
  LinkedExtremes e;
  int lowAt = -1, highAt = -1;
  for (int k = std::max(first, 1); k < end; ++k) {
    const float v = t.At(k, c);
    if (!IsReading(v) || !IsReading(t.At(k - 1, c))) continue;
    if (e.firstAt < 0) e.firstAt = k;
    e.lastAt = k;
    if (v < e.low) e.low = v, lowAt = k;
    if (v > e.high) e.high = v, highAt = k;
  }
  e.highFirst = highAt <= lowAt;
  return e;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Channel 0: a random walk with runs of markers of every awkward length
// placed across block edges; 1: every other record a marker; 2: markers
// only; 3: flat, so every extreme ties; 4: values that are no numbers and
// signed zeros among readings; 5: noise with rare single markers; 6: no
// markers at all, with a low spike and a high one close together in every
// 4096 records, in turns low first and high first.
Table Awkward(int records, unsigned seed) {
  Table t;
  t.values.assign(size_t(records) * MAX_CHANNELS, 0.0f);
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0, 3);
  std::uniform_int_distribution<int> pick(0, 99);
  float walk = 20;
  // Gap runs: (start, length) around edges of 16, 256 and 4096.
  const int runs[][2] = {{15, 1},     {31, 2},       {47, 17},    {255, 1},   {256, 1},
                         {511, 2},    {767, 256},    {1279, 30},  {4095, 1},  {4096, 2},
                         {8190, 260}, {12287, 4097}, {20000, 16}, {20032, 15}};
  for (int k = 0; k < records; ++k) {
    walk += noise(rng) * 0.2f;
    bool gap = false;
    for (const auto& r : runs) gap |= k >= r[0] && k < r[0] + r[1];
    auto set = [&](int c, float v) { t.values[size_t(k) * MAX_CHANNELS + size_t(c)] = v; };
    set(0, gap ? (k % 2 ? N : F) : std::round(walk * 10) / 10);
    set(1, k % 2 ? N : noise(rng));
    set(2, k % 3 ? N : F);
    set(3, 12.5f);
    const int p = pick(rng);
    set(4, p < 5 ? NaN : p < 8 ? Inf : p < 11 ? -Inf : p < 20 ? 0.0f : p < 29 ? -0.0f : noise(rng));
    set(5, p == 42 ? N : 30 + noise(rng));
    const int in = k % 4096;
    const bool lowFirst = (k / 4096) % 2 == 0;
    set(6, in == 1000   ? (lowFirst ? -50.0f : 50.0f)
           : in == 1010 ? (lowFirst ? 50.0f : -50.0f)
                        : noise(rng) / 4);
  }
  return t;
}

constexpr int AWKWARD_CHANNELS = 7;

// Range edges worth trying in a table of n records.
std::vector<int> Edges(int n) {
  std::vector<int> e;
  for (int b : {0,    1,    2,    15,   16,   17,    31,    32,    255,   256,   257,   511,
                4095, 4096, 4097, 8191, 8192, 12287, 12288, 16383, 16384, 65535, 65536, 65537})
    if (b <= n) e.push_back(b);
  for (int d : {2, 1, 0})
    if (n - d >= 0) e.push_back(n - d);
  return e;
}

void ExpectSameQueries(const RecordSummary& s, const Table& t, int c, int first, int end) {
  SCOPED_TRACE(testing::Message() << "channel " << c << " [" << first << ", " << end << ")");
  const ReadingStats want = WalkReadings(t, c, first, end);
  const ReadingStats got = s.Readings(t.values.data(), c, first, end);
  EXPECT_EQ(got.count, want.count);
  EXPECT_TRUE(SameBits(got.low, want.low)) << got.low << " " << want.low;
  EXPECT_TRUE(SameBits(got.high, want.high)) << got.high << " " << want.high;
  EXPECT_NEAR(got.sum, want.sum, 1e-9 * (1 + std::abs(want.sum)));
  EXPECT_EQ(s.FirstReading(t.values.data(), c, first, end), WalkFirstReading(t, c, first, end));
  const LinkedExtremes wl = WalkLinked(t, c, first, end);
  const LinkedExtremes gl = s.Linked(t.values.data(), c, first, end);
  EXPECT_EQ(gl.firstAt, wl.firstAt);
  EXPECT_EQ(gl.lastAt, wl.lastAt);
  if (wl.firstAt >= 0) {
    EXPECT_TRUE(SameBits(gl.low, wl.low)) << gl.low << " " << wl.low;
    EXPECT_TRUE(SameBits(gl.high, wl.high)) << gl.high << " " << wl.high;
    EXPECT_EQ(gl.highFirst, wl.highFirst);
  }
}

}  // namespace

// ---- queries against the plain walk ----

TEST(RecordSummaryTest, QueriesAgreeWithTheRecordsAtBlockEdges) {
  for (int records : {0, 1, 15, 16, 17, 255, 256, 257, 4097, 30000}) {
    SCOPED_TRACE(testing::Message() << records << " records");
    const Table t = Awkward(records, unsigned(records));
    RecordSummary s;
    ASSERT_TRUE(s.Build(t.values.data(), records, AWKWARD_CHANNELS));
    EXPECT_EQ(s.Records(), records);
    const std::vector<int> edges = Edges(records);
    for (int c = 0; c < AWKWARD_CHANNELS; ++c)
      for (int first : edges)
        for (int end : edges)
          if (first <= end) ExpectSameQueries(s, t, c, first, end);
  }
}

TEST(RecordSummaryTest, QueriesAgreeOverRandomRanges) {
  const Table t = Awkward(70000, 3);
  RecordSummary s;
  ASSERT_TRUE(s.Build(t.values.data(), t.Count(), AWKWARD_CHANNELS));
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> at(0, t.Count());
  std::uniform_int_distribution<int> width(0, 600);
  for (int i = 0; i < 3000; ++i) {
    int first = at(rng);
    // Mostly short ranges, the width of a pixel column or a few; some long.
    int end = i % 4 ? std::min(t.Count(), first + width(rng)) : at(rng);
    if (end < first) std::swap(first, end);
    ExpectSameQueries(s, t, i % AWKWARD_CHANNELS, first, end);
  }
}

// ---- extension as readings arrive ----

TEST(RecordSummaryTest, ExtendingGivesWhatBuildingAtOnceGives) {
  const Table t = Awkward(20000, 9);
  RecordSummary whole;
  ASSERT_TRUE(whole.Build(t.values.data(), t.Count(), AWKWARD_CHANNELS));
  RecordSummary grown;
  ASSERT_TRUE(grown.Build(t.values.data(), 0, AWKWARD_CHANNELS));
  std::mt19937 rng(1);
  const int steps[] = {1, 1, 3, 16, 7, 255, 1, 300, 4096, 5000};
  int n = 0;
  for (int i = 0; n < t.Count(); ++i) {
    n = std::min(t.Count(), n + steps[i % 10]);
    ASSERT_TRUE(grown.Extend(t.values.data(), n));
    EXPECT_EQ(grown.Records(), n);
    // What has arrived so far is queried like a table of that size.
    ExpectSameQueries(grown, t, i % AWKWARD_CHANNELS, n / 3, n);
  }
  std::uniform_int_distribution<int> at(0, t.Count());
  for (int i = 0; i < 500; ++i) {
    int a = at(rng), b = at(rng);
    if (b < a) std::swap(a, b);
    const int c = i % AWKWARD_CHANNELS;
    const ReadingStats x = whole.Readings(t.values.data(), c, a, b);
    const ReadingStats y = grown.Readings(t.values.data(), c, a, b);
    EXPECT_EQ(x.count, y.count);
    EXPECT_EQ(x.sum, y.sum);  // the same blocks, added in the same order
    EXPECT_TRUE(SameBits(x.low, y.low) && SameBits(x.high, y.high));
    const LinkedExtremes p = whole.Linked(t.values.data(), c, a, b);
    const LinkedExtremes q = grown.Linked(t.values.data(), c, a, b);
    EXPECT_EQ(p.firstAt, q.firstAt);
    EXPECT_EQ(p.lastAt, q.lastAt);
    EXPECT_EQ(p.highFirst, q.highFirst);
  }
  // Records are never taken away.
  EXPECT_FALSE(grown.Extend(t.values.data(), t.Count() - 1));
  EXPECT_EQ(grown.Records(), t.Count());
}

// ---- size ----

TEST(RecordSummaryTest, AFullDocumentAddsLessThanFifteenPercentOfItsValues) {
  const int records = 200000;
  std::vector<float> values(size_t(records) * MAX_CHANNELS);
  for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 1000) / 10;
  RecordSummary s;
  ASSERT_TRUE(s.Build(values.data(), records, MAX_CHANNELS));
  const double share = double(s.MemoryBytes()) / double(values.size() * sizeof(float));
  EXPECT_LT(share, 0.15);
  EXPECT_GT(share, 0.12);  // the blocks of 16 alone take 12.5 %
}

// ---- bad input ----

TEST(RecordSummaryTest, BadInputGivesNothingAndReadsNothingOutside) {
  const Table t = Awkward(600, 2);
  RecordSummary s;
  EXPECT_FALSE(s.Build(nullptr, 10, 2));
  EXPECT_FALSE(s.Build(t.values.data(), -1, 2));
  EXPECT_EQ(s.Records(), 0);
  EXPECT_FALSE(s.Covers(1, 1));
  // Channels beyond the table's slots are not summarised.
  ASSERT_TRUE(s.Build(t.values.data(), t.Count(), 99));
  EXPECT_EQ(s.Channels(), MAX_CHANNELS);
  EXPECT_TRUE(s.Covers(MAX_CHANNELS, t.Count()));
  EXPECT_FALSE(s.Covers(MAX_CHANNELS, t.Count() + 1));
  EXPECT_FALSE(s.Covers(MAX_CHANNELS + 1, 1));
  // Ranges reaching outside the records are cut to them; channels outside
  // give empty results.
  struct Range {
    int channel, first, end;
  };
  for (const Range r : {Range{0, -50, 20}, Range{0, 590, 5000}, Range{0, 700, 900},
                        Range{0, 30, 10}, Range{-1, 0, 600}, Range{8, 0, 600}}) {
    const int a = std::clamp(r.first, 0, t.Count());
    const int b = std::clamp(r.end, 0, t.Count());
    const bool inside = r.channel >= 0 && r.channel < MAX_CHANNELS && a < b;
    const ReadingStats st = s.Readings(t.values.data(), r.channel, r.first, r.end);
    EXPECT_EQ(st.count, inside ? WalkReadings(t, r.channel, a, b).count : 0);
    const LinkedExtremes e = s.Linked(t.values.data(), r.channel, r.first, r.end);
    EXPECT_EQ(e.firstAt, inside ? WalkLinked(t, r.channel, a, b).firstAt : -1);
    EXPECT_EQ(s.FirstReading(t.values.data(), r.channel, r.first, r.end),
              inside ? WalkFirstReading(t, r.channel, a, b) : -1);
  }
  EXPECT_EQ(s.Readings(nullptr, 0, 0, 600).count, 0);
}

TEST(RecordSummaryTest, AStoppedBuildLeavesNothing) {
  const Table t = Awkward(9000, 4);
  std::atomic<bool> stop{true};
  RecordSummary s;
  EXPECT_FALSE(s.Build(t.values.data(), t.Count(), 3, &stop));
  EXPECT_EQ(s.Records(), 0);
  EXPECT_FALSE(s.Covers(1, 1));
}

// ---- the builder ----

TEST(RecordSummaryTest, BuilderBuildsSmallTablesAtOnceAndLargeOnesOnAThread) {
  const Table small = Awkward(300, 6);
  SummaryBuilder now(small.values.data(), small.Count(), 2);
  ASSERT_NE(now.Ready(), nullptr);
  EXPECT_EQ(now.Ready()->Records(), small.Count());

  const Table large = Awkward(40000, 8);
  SummaryBuilder later(large.values.data(), large.Count(), AWKWARD_CHANNELS);
  later.Wait();
  const RecordSummary* s = later.Ready();
  ASSERT_NE(s, nullptr);
  ExpectSameQueries(*s, large, 0, 17, 39999);
  // Closing a window at once stops its build; nothing is left behind.
  for (int i = 0; i < 20; ++i) {
    SummaryBuilder gone(large.values.data(), large.Count(), AWKWARD_CHANNELS);
  }
}
