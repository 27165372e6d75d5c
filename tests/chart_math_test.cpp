// Chart arithmetic of the record view: scale snapping, ticks, x scale,
// statistics, curve polylines, and the range changes of zoom and drag.
#include "view/chart_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "link/sensors.h"

namespace {

constexpr float N = VALUE_NULL;
constexpr float F = VALUE_30FF;

// Records of up to 8 channels, record-major like the document.
struct Records {
  std::vector<float> values;
  float alarmLow[CHART_CHANNELS] = {};
  float alarmHigh[CHART_CHANNELS] = {};
  int channels = 1;

  // One column per channel.
  explicit Records(std::vector<std::vector<float>> columns) {
    channels = int(columns.size());
    const size_t n = columns.empty() ? 0 : columns[0].size();
    values.assign(n * CHART_CHANNELS, 0.0f);
    for (size_t c = 0; c < columns.size(); ++c)
      for (size_t k = 0; k < n; ++k) values[k * CHART_CHANNELS + c] = columns[c][k];
  }
  int Count() const { return int(values.size() / CHART_CHANNELS); }

  ChartSource Source(int first = 0, int end = -1) const {
    ChartSource s;
    s.values = values.data();
    s.records = Count();
    s.channelCount = channels;
    s.alarmLow = alarmLow;
    s.alarmHigh = alarmHigh;
    for (int c = 0; c < channels; ++c) s.checked[c] = true;
    s.first = first;
    s.end = end < 0 ? Count() : end;
    return s;
  }
};

TEST(ChartScale, SnapsTopAndBottomToTens) {
  struct Case {
    double raw;
    double top;
    double bottom;
  };
  const Case cases[] = {
      {-5, 0, -10},   {0, 5, -5},     {-15, 0, -20},   {30, 40, 20},          {27.8, 30, 10},
      {12, 20, 0},    {-3, 0, -10},   {12.3, 20, 0},   {-10, 0, -20},         {99.9, 100, 80},
      {-0.1, 0, -10}, {100, 110, 90}, {-50, -40, -60}, {65535, 65540, 65520},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SnapTop(c.raw), c.top) << "top " << c.raw;
    EXPECT_EQ(SnapBottom(c.raw), c.bottom) << "bottom " << c.raw;
  }
}

TEST(ChartScale, TicksUseFivesOrFifteenStepsAndNeverCrowdPixels) {
  struct Case {
    double top, bottom;
    int plotHeight;
    double step;
    int count;
  };
  const Case cases[] = {
      {30, 0, 600, 2.0, 15},                  // 6 fives are too few
      {100, -10, 600, 5.0, 22},               // 22 fives
      {50, 0, 600, 5.0, 10},                  // exactly 10 fives
      {45, 0, 600, 3.0, 15},                  // 9 fives
      {65540, -10, 748, 65550.0 / 748, 748},  // one tick per pixel row at most
  };
  for (const Case& c : cases) {
    const TickLayout t = MakeTicks(c.top, c.bottom, c.plotHeight);
    EXPECT_DOUBLE_EQ(t.step, c.step) << c.top << ".." << c.bottom;
    EXPECT_EQ(t.count, c.count) << c.top << ".." << c.bottom;
    EXPECT_DOUBLE_EQ(t.tickPx * t.count, c.plotHeight);
  }
}

TEST(ChartScale, XScaleForNoneOneAndManyRecords) {
  EXPECT_DOUBLE_EQ(XScale(0, 1560), 1.0);
  EXPECT_DOUBLE_EQ(XScale(1, 1560), 1560.0);
  EXPECT_DOUBLE_EQ(XScale(2, 1560), 1560.0);
  EXPECT_DOUBLE_EQ(XScale(1561, 1560), 1.0);
  EXPECT_DOUBLE_EQ(XScale(200000, 1560), 1560.0 / 199999);
  // The last record lands on the plot's right edge.
  EXPECT_EQ(RecordColumn(199999, 0, XScale(200000, 1560)), 1560);
  EXPECT_EQ(RecordColumn(150, 100, 2.5), 125);
}

TEST(ChartScale, GeometryKeepsAPixelInTinyViews) {
  ChartGeometry g{30, 100};
  EXPECT_EQ(g.PlotWidth(), 1);
  EXPECT_EQ(g.PlotHeight(), 1);
  ChartGeometry big{1600, 900};
  EXPECT_EQ(big.PlotWidth(), 1560);
  EXPECT_EQ(big.PlotHeight(), 748);
  EXPECT_EQ(big.BitmapHeight(), 750);
}

TEST(ChartLayoutTest, DataAndAlarmLimitsSetTheScale) {
  Records r({{12.3f, 20.0f, 27.8f, 15.5f}});
  r.alarmLow[0] = 15;
  r.alarmHigh[0] = 25;
  const ChartLayout l = ComputeChartLayout(r.Source(), ChartGeometry{800, 600});
  EXPECT_EQ(l.scale.top, 30);
  EXPECT_EQ(l.scale.bottom, 0);
  EXPECT_EQ(l.ticks.count, 15);
  EXPECT_DOUBLE_EQ(l.ticks.step, 2.0);
  EXPECT_DOUBLE_EQ(l.scale.yScale, 448.0 / 30);
  EXPECT_EQ(l.scale.Row(0), 448);
  EXPECT_EQ(l.scale.Row(30), 0);
  EXPECT_FLOAT_EQ(l.figures[0].maximum, 27.8f);
  EXPECT_FLOAT_EQ(l.figures[0].minimum, 12.3f);
  EXPECT_FLOAT_EQ(l.figures[0].average, (12.3f + 20.0f + 27.8f + 15.5f) / 4);
  EXPECT_FALSE(l.figures[0].showNull);
}

TEST(ChartLayoutTest, UncheckedFirstChannelLeavesTheStartingScale) {
  Records r({{500, 600}, {40, 60}});
  r.alarmLow[1] = 45;
  r.alarmHigh[1] = 55;
  ChartSource s = r.Source();
  s.checked[0] = false;
  const ChartLayout l = ComputeChartLayout(s, ChartGeometry{800, 600});
  // -50/100 widened by channel 2 only: top 60 -> 70, bottom 40 -> 30.
  EXPECT_EQ(l.scale.top, 70);
  EXPECT_EQ(l.scale.bottom, 30);
  EXPECT_FALSE(l.figuresSet[0]);
  EXPECT_TRUE(l.figuresSet[1]);
}

TEST(ChartLayoutTest, MarkersAndNonNumbersStayOutOfStatistics) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Records r({{N, 10, F, 20, nan, -2000.0f}, {N, F, N, F, N, N}});
  r.alarmLow[0] = r.alarmLow[1] = 0;
  r.alarmHigh[0] = r.alarmHigh[1] = 50;
  const ChartLayout l = ComputeChartLayout(r.Source(), ChartGeometry{800, 600});
  EXPECT_FLOAT_EQ(l.figures[0].maximum, 20);
  EXPECT_FLOAT_EQ(l.figures[0].minimum, -2000);  // -2000 itself is a reading
  EXPECT_FLOAT_EQ(l.figures[0].average, (10 + 20 - 2000) / 3.0f);
  // A channel without readings shows NULL and keeps its earlier average.
  EXPECT_TRUE(l.figures[1].showNull);
  EXPECT_FALSE(l.figures[1].hasAverage);
}

TEST(ChartLayoutTest, StatisticsAtTheAlarmLimitsShowNull) {
  Records r({{15, 25, 20}});
  r.alarmLow[0] = 15;
  r.alarmHigh[0] = 25;
  EXPECT_TRUE(ComputeChartLayout(r.Source(), ChartGeometry{800, 600}).figures[0].showNull);
}

TEST(ChartLayoutTest, RangeOutsideTheRecordsReadsNothingOutside) {
  Records r({{1, 2, 3}});
  // An empty range at the very end and a range reaching past the records.
  for (auto [first, end] : {std::pair{3, 3}, std::pair{2, 9}, std::pair{7, 9}}) {
    const ChartLayout l = ComputeChartLayout(r.Source(first, end), ChartGeometry{800, 600});
    std::vector<CurvePoint> pts;
    BuildCurve(r.Source(first, end), 0, l.scale, l.xScale, false, &pts);
    EXPECT_LE(pts.size(), 1u);
  }
  EXPECT_EQ(TimeAxisRecord(3, 5, 5, 1.0, 760), -1);
}

std::vector<CurvePoint> Curve(const Records& r, int first, int end, const ValueScale& scale,
                              double xScale, bool reduce = false) {
  std::vector<CurvePoint> pts;
  BuildCurve(r.Source(first, end), 0, scale, xScale, reduce, &pts);
  return pts;
}

TEST(ChartCurves, MissingReadingsAreBridgedFromTheLastPointDrawn) {
  ValueScale s;
  s.bottom = 0;
  s.yScale = 1;
  s.y0 = 100;
  struct Case {
    std::vector<float> values;
    std::vector<CurvePoint> points;  // x = record * 10
  };
  const Case cases[] = {
      // The record right after a gap is not drawn; the line goes from the
      // last point before the gap to the second reading after it.
      {{10, 20, N, N, 30, 40}, {{0, 90}, {10, 80}, {50, 60}}},
      {{10, F, 30, 40}, {{0, 90}, {30, 60}}},
      // The pen starts at the first reading, not at a marker.
      {{N, 10, 20}, {{10, 90}, {20, 80}}},
      {{N, N}, {}},
      {{42}, {{0, 58}}},
  };
  for (const Case& c : cases) {
    Records r({c.values});
    EXPECT_EQ(Curve(r, 0, r.Count(), s, 10.0), c.points);
  }
}

TEST(ChartCurves, OneRecordIsASinglePointAtTheLeftEdge) {
  Records r({{1, 2, 3, 4}});
  const ChartLayout l = ComputeChartLayout(r.Source(2, 3), ChartGeometry{800, 600});
  EXPECT_DOUBLE_EQ(l.xScale, 760);
  const auto pts = Curve(r, 2, 3, l.scale, l.xScale);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_EQ(pts[0].x, 0);
}

TEST(ChartCurves, ReductionKeepsEachColumnsEndsAndExtremes) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> value(-20, 60);
  std::vector<float> column(5000);
  for (size_t k = 0; k < column.size(); ++k) column[k] = (k % 97 < 3) ? N : value(rng);
  Records r({column});
  const ChartLayout l = ComputeChartLayout(r.Source(), ChartGeometry{240, 400});
  const auto full = Curve(r, 0, r.Count(), l.scale, l.xScale, false);
  const auto reduced = Curve(r, 0, r.Count(), l.scale, l.xScale, true);
  ASSERT_FALSE(full.empty());
  EXPECT_LT(reduced.size(), full.size() / 4);
  EXPECT_EQ(reduced.front(), full.front());
  EXPECT_EQ(reduced.back(), full.back());
  // Same span per column and the same points where columns change.
  auto spans = [](const std::vector<CurvePoint>& pts) {
    std::map<int, std::pair<int, int>> m;
    for (const auto& p : pts) {
      auto [it, fresh] = m.try_emplace(p.x, p.y, p.y);
      it->second.first = std::min(it->second.first, p.y);
      it->second.second = std::max(it->second.second, p.y);
    }
    return m;
  };
  EXPECT_EQ(spans(reduced), spans(full));
  auto crossings = [](const std::vector<CurvePoint>& pts) {
    std::vector<std::pair<CurvePoint, CurvePoint>> v;
    for (size_t i = 1; i < pts.size(); ++i)
      if (pts[i].x != pts[i - 1].x) v.push_back({pts[i - 1], pts[i]});
    return v;
  };
  EXPECT_EQ(crossings(reduced), crossings(full));
}

// Drawing from the summaries: the same points and figures as the walk over
// every record, for columns of every width, ranges starting and ending at
// block edges, and runs of missing readings across them.
TEST(ChartCurves, SummariesGiveTheSamePointsAndFigures) {
  std::mt19937 rng(17);
  std::normal_distribution<float> noise(0, 2);
  const int n = 70000;
  std::vector<std::vector<float>> columns(4, std::vector<float>(size_t(n)));
  float walk = 20;
  for (int k = 0; k < n; ++k) {
    walk += noise(rng) * 0.3f;
    // Runs of missing readings that start or end at an edge of 16, 256 or
    // 4096 records, or cross one.
    const int m = k % 5000;
    const bool gap = (m >= 15 && m < 17) || (m >= 255 && m < 257) || (m >= 600 && m < 616) ||
                     (m >= 1020 && m < 1300) || (k >= 4090 && k < 4200) || k == 0;
    columns[0][size_t(k)] = gap ? (k % 2 ? N : F) : walk;
    columns[1][size_t(k)] = k % 2 ? N : 40 + noise(rng);  // never two readings in a row
    columns[2][size_t(k)] = k % 7 == 3 ? F : 10 + noise(rng);
    // A spike down and one up a few records apart, in turns.
    const int in = k % 4096;
    columns[3][size_t(k)] = in == 900   ? ((k / 4096) % 2 ? 90.0f : -40.0f)
                            : in == 905 ? ((k / 4096) % 2 ? -40.0f : 90.0f)
                                        : 25 + noise(rng) / 8;
  }
  Records r(columns);
  for (int c = 0; c < 4; ++c) r.alarmLow[c] = 0, r.alarmHigh[c] = 50;
  RecordSummary summary;
  ASSERT_TRUE(summary.Build(r.values.data(), n, r.channels));

  std::vector<std::pair<int, int>> ranges = {{0, n},      {1, n - 1},   {16, 4096},  {15, 4097},
                                             {17, 65535}, {255, 65537}, {4096, 8192}};
  for (int w : {200, 800})
    for (int len : {1, 2, w - 1, w, w + 1, w + 2, 3 * w + 1})
      for (int at : {0, 15, 16, 17, 255, 256, 1019, 4095}) ranges.push_back({at, at + len});
  std::uniform_int_distribution<int> pick(0, n);
  for (int i = 0; i < 40; ++i) {
    const int a = pick(rng), b = pick(rng);
    ranges.push_back({std::min(a, b), std::max(a, b)});
  }
  for (const ChartGeometry g : {ChartGeometry{240, 400}, ChartGeometry{840, 600}}) {
    for (const auto& [first, end] : ranges) {
      SCOPED_TRACE(testing::Message()
                   << "width " << g.width << " [" << first << ", " << end << ")");
      const ChartSource plain = r.Source(first, end);
      ChartSource fast = plain;
      fast.summary = &summary;
      const ChartLayout a = ComputeChartLayout(plain, g);
      const ChartLayout b = ComputeChartLayout(fast, g);
      EXPECT_EQ(a.scale.top, b.scale.top);
      EXPECT_EQ(a.scale.bottom, b.scale.bottom);
      for (int c = 0; c < r.channels; ++c) {
        EXPECT_EQ(a.figures[c].maximum, b.figures[c].maximum);
        EXPECT_EQ(a.figures[c].minimum, b.figures[c].minimum);
        EXPECT_EQ(a.figures[c].showNull, b.figures[c].showNull);
        EXPECT_EQ(a.figures[c].hasAverage, b.figures[c].hasAverage);
        EXPECT_NEAR(a.figures[c].average, b.figures[c].average,
                    1e-5 * (1 + std::abs(a.figures[c].average)));
      }
      std::vector<CurvePoint> walked[CHART_CHANNELS], summarised[CHART_CHANNELS];
      BuildCurves(plain, a.scale, a.xScale, true, walked);
      BuildCurves(fast, a.scale, a.xScale, true, summarised);
      for (int c = 0; c < r.channels; ++c) EXPECT_EQ(summarised[c], walked[c]) << "channel " << c;
    }
  }
  // A summary that covers fewer records than the range is not used.
  RecordSummary part;
  ASSERT_TRUE(part.Build(r.values.data(), 1000, r.channels));
  ChartSource s = r.Source(0, 2000);
  s.summary = &part;
  const ChartLayout l = ComputeChartLayout(s, ChartGeometry{840, 600});
  std::vector<CurvePoint> x[CHART_CHANNELS], y[CHART_CHANNELS];
  BuildCurves(s, l.scale, l.xScale, true, x);
  BuildCurves(r.Source(0, 2000), l.scale, l.xScale, true, y);
  EXPECT_EQ(x[0], y[0]);
}

TEST(ChartMouse, RecordUnderTheMouse) {
  const ChartGeometry g{840, 600};  // plot 800 wide
  const ViewRange range{100, 201};  // 101 records: 8 px each
  const double xs = XScale(101, g.PlotWidth());
  struct Case {
    int x;
    int record;
  };
  const Case cases[] = {{19, -1}, {20, 100}, {27, 100}, {28, 101}, {820, 200}, {821, -1}};
  for (const Case& c : cases) EXPECT_EQ(RecordAtX(c.x, g, xs, range), c.record) << c.x;
  // Fewer records than the plot holds: no record past the last one.
  EXPECT_EQ(RecordAtX(500, g, 1.0, ViewRange{0, 10}), -1);
  EXPECT_EQ(RecordAtX(500, g, 1.0, ViewRange{0, 0}), -1);
}

TEST(ChartMouse, ReadoutBoxStaysInsideTheChart) {
  const ChartGeometry g{840, 600};
  EXPECT_EQ(ReadoutBoxX(25, g), 20);
  EXPECT_EQ(ReadoutBoxX(40, g), 20);
  EXPECT_EQ(ReadoutBoxX(41, g), 21);
  EXPECT_EQ(ReadoutBoxX(689, g), 669);
  EXPECT_EQ(ReadoutBoxX(690, g), 520);
  EXPECT_EQ(ReadoutBoxX(820, g), 650);
}

TEST(ChartZoom, BandSelectsTheRecordsUnderIt) {
  struct Case {
    ViewRange range;
    int left, right;
    double xScale;
    ViewRange result;
  };
  const Case cases[] = {
      {{0, 1001}, 120, 220, 0.8, {125, 250}},    // ordinary band
      {{500, 1501}, 120, 220, 0.8, {625, 750}},  // offsets from the old first record
      {{0, 1001}, 120, 122, 0.8, {0, 1001}},     // 2 px < 3 records: unchanged
      {{0, 101}, 100, 124, 8.0, {0, 101}},       // exactly 3 records wide: unchanged
      {{0, 101}, 100, 125, 8.0, {10, 13}},       // just wider
      {{0, 1001}, 5, 900, 0.8, {0, 1001}},       // past both edges: clamped
      {{0, 1001}, 900, 1000, 0.8, {0, 1001}},    // wholly right of the records
  };
  for (const Case& c : cases) {
    ZoomBand band;
    band.left = c.left;
    band.right = c.right;
    EXPECT_EQ(ZoomRange(c.range, band, c.xScale), c.result) << c.left << ".." << c.right;
  }
}

TEST(ChartZoom, FinishBandOrdersTheCorners) {
  ZoomBand b;
  b.left = 300;
  b.top = 200;
  b.right = 120;  // last mouse move
  const ZoomBand f = FinishBand(b, 120, 50);
  EXPECT_EQ(f.left, 120);
  EXPECT_EQ(f.right, 300);
  EXPECT_EQ(f.top, 50);
  EXPECT_EQ(f.bottom, 200);
  const ZoomBand g = FinishBand(b, 400, 260);
  EXPECT_EQ(g.left, 300);
  EXPECT_EQ(g.right, 120);  // kept from the last move
  EXPECT_EQ(g.top, 200);
  EXPECT_EQ(g.bottom, 260);
}

TEST(ChartDrag, StepsAndLimits) {
  EXPECT_EQ(DragStep(0.125), 120);
  EXPECT_EQ(DragStep(7.5), 2);
  EXPECT_EQ(DragStep(20), 1);
  struct Case {
    ViewRange range;
    int x, lastX;
    double xScale;
    int rangeStart, count;
    ViewRange result;
  };
  const Case cases[] = {
      {{300, 500}, 110, 100, 1.0, 0, 1000, {285, 485}},    // right: earlier records
      {{300, 500}, 90, 100, 1.0, 0, 1000, {315, 515}},     // left: later records
      {{300, 500}, 100, 100, 1.0, 0, 1000, {315, 515}},    // no move counts as left
      {{10, 210}, 110, 100, 1.0, 0, 1000, {0, 200}},       // stops at the start, keeps width
      {{0, 200}, 110, 100, 1.0, 0, 1000, {0, 200}},        // already there
      {{120, 320}, 110, 100, 1.0, 100, 1000, {105, 305}},  // saved range starts at 100
      {{105, 305}, 110, 100, 1.0, 100, 1000, {100, 300}},
      {{100, 300}, 110, 100, 1.0, 100, 1000, {100, 300}},  // and stops there
      {{790, 990}, 90, 100, 1.0, 0, 1000, {800, 1000}},    // stops at the end, keeps width
      {{800, 1000}, 90, 100, 1.0, 0, 1000, {800, 1000}},
      {{0, 2}, 90, 100, 760.0, 0, 3, {1, 3}},  // wide records: one per step
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DragRange(c.range, c.x, c.lastX, c.xScale, c.rangeStart, c.count), c.result)
        << c.range.first << "," << c.range.end << " x " << c.x;
  }
}

TEST(ChartRange, FileTagGivesTheFirstRecord) {
  auto tag = [](const char* text) {
    std::array<uint8_t, 14> t{};
    for (int i = 0; text[i] && i < 13; ++i) t[size_t(i)] = uint8_t(text[i]);
    t[13] = 1;
    return t;
  };
  struct Case {
    const char* text;
    int count;
    ViewRange range;
  };
  const Case cases[] = {
      {"", 500, {0, 500}},     {"120", 500, {120, 500}}, {"abc", 500, {0, 500}},
      {"42x", 500, {42, 500}}, {"900", 500, {500, 500}}, {"9999999999999", 500, {500, 500}},
      {"5", 0, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(StartRange(tag(c.text).data(), c.count), c.range) << c.text;
}

TEST(ChartRange, TimeAxisRecordsStayInsideTheRange) {
  for (int n : {1, 2, 3, 11, 1000, 200000}) {
    const double xs = XScale(n, 1560);
    for (int t = 0; t < TIME_AXIS_COLUMNS; ++t) {
      const int r = TimeAxisRecord(t, 50, 50 + n, xs, 1560);
      EXPECT_GE(r, 50);
      EXPECT_LT(r, 50 + n);
    }
  }
  EXPECT_EQ(TimeAxisRecord(5, 0, 1561, 1.0, 1560), 5 * 156);
}

}  // namespace
