#include "view/chart_math.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

double XScale(int recordCount, int plotWidth) {
  if (recordCount <= 0) return 1.0;
  if (recordCount == 1) return double(plotWidth);
  return double(plotWidth) / double(recordCount - 1);
}

int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  // Far outside any picture; keeps later additions away from overflow too.
  constexpr double kLimit = 1 << 28;
  if (v > kLimit) return int(kLimit);
  if (v < -kLimit) return -int(kLimit);
  return int(v);
}

int RecordColumn(int j, int first, double xScale) { return TruncToInt(double(j - first) * xScale); }

double SnapTop(double top) {
  if (top == 0) return 5;
  if (top > -10 && top < 0) return 0;
  return (std::trunc(top / 10) + 1) * 10;
}

double SnapBottom(double bottom) {
  if (bottom == 0) return -5;
  return (std::trunc(bottom / 10) - 1) * 10;
}

ValueScale MakeValueScale(double rawTop, double rawBottom, int plotHeight) {
  ValueScale s;
  s.top = SnapTop(rawTop);
  s.bottom = SnapBottom(rawBottom);
  // Snapped tops are 0, 5 or tens and bottoms -5 or tens, so they can only
  // meet when a top of (-10, 0) meets a bottom of [10, 20): no channel is
  // drawn then, and one unit per plot keeps the arithmetic finite.
  if (s.top == s.bottom) s.top = s.bottom + 10;
  s.y0 = plotHeight;
  s.yScale = double(plotHeight) / (s.top - s.bottom);
  return s;
}

TickLayout MakeTicks(double top, double bottom, int plotHeight) {
  TickLayout t;
  const double span = top - bottom;
  const double fives = span / 5;
  if (fives >= 10) {
    t.step = 5;
    t.count = fives > double(INT_MAX) ? INT_MAX : int(fives);
  } else {
    t.step = span / 15;
    t.count = 15;
  }
  // Wider ranges would put several ticks (and labels) on one pixel row.
  if (plotHeight > 0 && t.count > plotHeight) {
    t.count = plotHeight;
    t.step = span / t.count;
  }
  t.tickPx = double(plotHeight) / t.count;
  return t;
}

int TimeAxisStep(int plotWidth) { return plotWidth / TIME_AXIS_COLUMNS; }

int TimeAxisRecord(int t, int first, int end, double xScale, int plotWidth) {
  if (end <= first) return -1;
  const double r = first + double(t) * TimeAxisStep(plotWidth) / xScale;
  return std::clamp(TruncToInt(r), first, end - 1);
}

namespace {

struct Clamped {
  int channels;
  int first;
  int end;
};

Clamped ClampSource(const ChartSource& src) {
  Clamped c;
  const int records = src.values ? std::max(0, src.records) : 0;
  c.channels = std::clamp(src.channelCount, 0, CHART_CHANNELS);
  c.first = std::clamp(src.first, 0, records);
  c.end = std::clamp(src.end, c.first, records);
  return c;
}

// An alarm limit that is not a number widens nothing.
float AlarmOr(const float* limits, int c, float fallback) {
  if (!limits) return fallback;
  return std::isfinite(limits[c]) ? limits[c] : fallback;
}

}  // namespace

ChartLayout ComputeChartLayout(const ChartSource& src, const ChartGeometry& geo) {
  ChartLayout out;
  const Clamped cl = ClampSource(src);
  const int n = cl.end - cl.first;
  out.xScale = XScale(n, geo.PlotWidth());

  bool want[CHART_CHANNELS] = {};
  for (int c = 0; c < cl.channels; ++c) want[c] = src.checked[c];

  // Record-major data: one pass over the records for all eight slots at
  // once (slots past the channel count are summed and ignored), written
  // without branches so it runs as vector code. Sums go through short float
  // blocks into doubles: fast, and exact enough for any average shown.
  float hi[CHART_CHANNELS], lo[CHART_CHANNELS], block[CHART_CHANNELS];
  double sum[CHART_CHANNELS];
  int readings[CHART_CHANNELS];
  for (int c = 0; c < CHART_CHANNELS; ++c) {
    hi[c] = -65535.0f;
    lo[c] = 65535.0f;
    block[c] = 0;
    sum[c] = 0;
    readings[c] = 0;
  }
  if (n > 0) {
    for (int c = 0; c < cl.channels; ++c) {
      if (IsReading(src.Value(cl.first, c))) hi[c] = lo[c] = src.Value(cl.first, c);
    }
  }
  const bool summarised = src.summary && src.summary->Covers(cl.channels, cl.end);
  if (summarised) {
    // The same figures from the summaries. The highest reading always
    // beats the starting -65535 (readings are -2000 or more); the lowest
    // starts from 65535 unless the range's first record is a reading.
    for (int c = 0; c < cl.channels; ++c) {
      if (!want[c]) continue;
      const ReadingStats r = src.summary->Readings(src.values, c, cl.first, cl.end);
      if (r.count == 0) continue;
      hi[c] = r.high;
      lo[c] = std::min(lo[c], r.low);
      sum[c] = r.sum;
      readings[c] = r.count;
    }
  }
  constexpr int kBlock = 128;
  for (int j0 = summarised ? cl.end : cl.first; j0 < cl.end; j0 += kBlock) {
    const int j1 = std::min(cl.end, j0 + kBlock);
    for (int j = j0; j < j1; ++j) {
      const float* row = src.values + size_t(j) * CHART_CHANNELS;
      for (int c = 0; c < CHART_CHANNELS; ++c) {
        const float v = row[c];
        // A reading: not a marker and a real number (NaN fails both).
        const bool ok = (v >= -2000.0f) & (v <= std::numeric_limits<float>::max());
        hi[c] = (ok & (v > hi[c])) ? v : hi[c];
        lo[c] = (ok & (v < lo[c])) ? v : lo[c];
        block[c] += ok ? v : 0.0f;
        readings[c] += int(ok);
      }
    }
    for (int c = 0; c < CHART_CHANNELS; ++c) {
      sum[c] += block[c];
      block[c] = 0;
    }
  }

  double top = -50;
  double bottom = 100;
  for (int c = 0; c < cl.channels; ++c) {
    if (!want[c]) continue;
    const float alarmHigh = AlarmOr(src.alarmHigh, c, -65535.0f);
    const float alarmLow = AlarmOr(src.alarmLow, c, 65535.0f);
    double localTop = std::max(-65535.0f, alarmHigh);
    double localBottom = std::min(65535.0f, alarmLow);

    ChannelFigures& f = out.figures[c];
    f.maximum = hi[c];
    f.minimum = lo[c];
    const int valid = readings[c];
    if (valid > 0) {
      f.average = float(sum[c] / valid);
      f.hasAverage = true;
    }
    f.showNull = (f.maximum == alarmHigh && f.minimum == alarmLow) || f.maximum == -65535.0f;
    out.figuresSet[c] = true;

    localTop = std::max<double>(f.maximum, localTop);
    localBottom = std::min<double>(f.minimum, localBottom);
    if (c == 0) {
      top = localTop;
      bottom = localBottom;
    } else {
      top = std::max(top, localTop);
      bottom = std::min(bottom, localBottom);
    }
  }
  if (src.extraLow <= src.extraHigh) {
    top = std::max<double>(top, src.extraHigh);
    bottom = std::min<double>(bottom, src.extraLow);
  }
  out.scale = MakeValueScale(top, bottom, geo.PlotHeight());
  out.ticks = MakeTicks(out.scale.top, out.scale.bottom, geo.PlotHeight());
  return out;
}

namespace {

// The same test as IsReading, without branches.
inline bool Reading(float v) { return (v >= -2000.0f) & (v <= std::numeric_limits<float>::max()); }

// Appends a point unless it repeats the last one.
inline void Emit(std::vector<CurvePoint>& out, int x, int y) {
  if (!out.empty() && out.back().x == x && out.back().y == y) return;
  out.push_back({x, y});
}

// First record after `j` that lies in a later pixel column than `x`.
int ColumnEnd(int j, int x, int first, int end, double xScale) {
  // Columns at least a pixel apart: one record each.
  if (xScale >= 1) return j + 1;
  const double guess = first + std::ceil((x + 1) / xScale);
  int e = guess >= end ? end : std::max(j + 1, int(guess));
  // The guess is exact up to rounding; settle it on the real columns.
  while (e > j + 1 && RecordColumn(e - 1, first, xScale) > x) --e;
  while (e < end && RecordColumn(e, first, xScale) == x) ++e;
  return e;
}

// A column's drawn points as the reduction keeps them: first, the extreme
// that came first, the other extreme, last.
inline void EmitColumn(std::vector<CurvePoint>& pts, int x, const ValueScale& scale, float firstV,
                       float topV, float bottomV, bool topFirst, float lastV) {
  // Rows fall as values rise: the highest value is the top pixel.
  Emit(pts, x, scale.Row(firstV));
  Emit(pts, x, scale.Row(topFirst ? topV : bottomV));
  Emit(pts, x, scale.Row(topFirst ? bottomV : topV));
  Emit(pts, x, scale.Row(lastV));
}

// The reduced curves from the summaries. A column draws the pen's first
// reading when that lies in it, and the linked readings (those after a
// reading), which are exactly the points the per-record walk draws; their
// extremes and order come from whole blocks, and only the first and the
// last are looked up among the records.
void BuildCurvesFromSummary(const ChartSource& src, const Clamped& cl, const ValueScale& scale,
                            double xScale, const int* wanted, int wantedCount,
                            std::vector<CurvePoint> out[CHART_CHANNELS]) {
  const RecordSummary& summary = *src.summary;
  int penAt[CHART_CHANNELS];
  for (int w = 0; w < wantedCount; ++w)
    penAt[wanted[w]] = summary.FirstReading(src.values, wanted[w], cl.first, cl.end);
  LinkedExtremes linked[CHART_CHANNELS];
  for (int j = cl.first; j < cl.end;) {
    const int x = RecordColumn(j, cl.first, xScale);
    const int jEnd = ColumnEnd(j, x, cl.first, cl.end, xScale);
    // The records read are the few at the column edges, far apart in
    // memory: ask for those of the edge a few columns on while this one is
    // worked out (two records to a cache line).
    const int64_t ahead = int64_t(jEnd) + 3 * int64_t(jEnd - j);
    if (ahead + 16 < cl.end) {
      for (int64_t k = std::max<int64_t>(ahead - 16, 0); k < ahead + 16; k += 2)
        __builtin_prefetch(src.values + size_t(k) * CHART_CHANNELS);
    }
    // Channels whose pen started before this column, all at once.
    summary.LinkedAll(src.values, j, jEnd, linked);
    for (int w = 0; w < wantedCount; ++w) {
      const int c = wanted[w];
      if (penAt[c] < 0 || penAt[c] >= j) continue;
      const LinkedExtremes& e = linked[c];
      if (e.firstAt < 0) continue;
      EmitColumn(out[c], x, scale, src.Value(e.firstAt, c), e.high, e.low, e.highFirst,
                 src.Value(e.lastAt, c));
    }
    // A channel whose first reading lies in this column starts there.
    for (int w = 0; w < wantedCount; ++w) {
      const int c = wanted[w];
      const int pen = penAt[c];
      if (pen < j || pen >= jEnd) continue;
      const LinkedExtremes e = summary.Linked(src.values, c, pen + 1, jEnd);
      // The pen's first reading is the column's first point; later points
      // replace an extreme only when strictly beyond it.
      const float p = src.Value(pen, c);
      const bool topLater = e.firstAt >= 0 && e.high > p;
      const bool bottomLater = e.firstAt >= 0 && e.low < p;
      EmitColumn(out[c], x, scale, p, topLater ? e.high : p, bottomLater ? e.low : p,
                 topLater && bottomLater ? e.highFirst : !topLater,
                 e.firstAt >= 0 ? src.Value(e.lastAt, c) : p);
    }
    j = jEnd;
  }
}

}  // namespace

void BuildCurves(const ChartSource& src, const ValueScale& scale, double xScale, bool reduce,
                 std::vector<CurvePoint> out[CHART_CHANNELS]) {
  const Clamped cl = ClampSource(src);
  // Per channel: the pen has started (at the first reading), and whether
  // the previous record was a reading.
  bool started[CHART_CHANNELS] = {};
  bool prevReading[CHART_CHANNELS] = {};
  int wanted[CHART_CHANNELS];
  int wantedCount = 0;
  for (int c = 0; c < CHART_CHANNELS; ++c) {
    out[c].clear();
    if (c < cl.channels && src.checked[c]) wanted[wantedCount++] = c;
  }
  // Summaries pay where a column holds several records; with two or fewer
  // the walk is as short.
  if (reduce && xScale < 0.5 && src.summary && src.summary->Covers(cl.channels, cl.end)) {
    BuildCurvesFromSummary(src, cl, scale, xScale, wanted, wantedCount, out);
    return;
  }
  // One pixel column at a time; its records are few and stay in cache while
  // every channel walks them.
  for (int j = cl.first; j < cl.end;) {
    const int x = RecordColumn(j, cl.first, xScale);
    const int jEnd = ColumnEnd(j, x, cl.first, cl.end, xScale);
    for (int w = 0; w < wantedCount; ++w) {
      const int c = wanted[w];
      std::vector<CurvePoint>& pts = out[c];
      bool isStarted = started[c];
      bool prev = prevReading[c];
      // The column's drawn points: first, highest, lowest and last value,
      // and which of highest and lowest came first.
      int drawn = 0;
      float firstV = 0, lastV = 0, topV = 0, bottomV = 0;
      int topAt = 0, bottomAt = 0;
      for (int k = j; k < jEnd; ++k) {
        const float v = src.values[size_t(k) * CHART_CHANNELS + size_t(c)];
        const bool reading = Reading(v);
        // The pen starts at the first reading; afterwards only a segment
        // between two readings moves it, which bridges every gap.
        if (reading && (!isStarted || prev)) {
          isStarted = true;
          if (!reduce) {
            pts.push_back({x, scale.Row(v)});
          } else if (drawn == 0) {
            firstV = lastV = topV = bottomV = v;
            topAt = bottomAt = 0;
          } else {
            if (v > topV) topV = v, topAt = drawn;
            if (v < bottomV) bottomV = v, bottomAt = drawn;
            lastV = v;
          }
          ++drawn;
        }
        prev = reading;
      }
      started[c] = isStarted;
      prevReading[c] = prev;
      if (reduce && drawn > 0) {
        EmitColumn(pts, x, scale, firstV, topV, bottomV, topAt <= bottomAt, lastV);
      }
    }
    j = jEnd;
  }
}

void BuildCurve(const ChartSource& src, int channel, const ValueScale& scale, double xScale,
                bool reduce, std::vector<CurvePoint>* out) {
  out->clear();
  if (channel < 0 || channel >= CHART_CHANNELS) return;
  ChartSource one = src;
  for (int c = 0; c < CHART_CHANNELS; ++c) one.checked[c] = src.checked[c] && c == channel;
  std::vector<CurvePoint> all[CHART_CHANNELS];
  BuildCurves(one, scale, xScale, reduce, all);
  *out = std::move(all[channel]);
}

int RecordAtX(int x, const ChartGeometry& geo, double xScale, ViewRange range) {
  if (x < 20 || x > geo.width - 20 || xScale <= 0) return -1;
  const int r = TruncToInt((x - 20) / xScale);
  const long long k = (long long)range.first + r;
  if (k < range.first || k >= range.end) return -1;
  return int(k);
}

int ReadoutBoxX(int x, const ChartGeometry& geo) {
  if (x - 20 <= 20) return 20;
  if (x - 20 >= geo.width - 170) return x - 170;
  return x - 20;
}

ZoomBand FinishBand(ZoomBand band, int x, int y) {
  if (y < band.top) {
    band.bottom = band.top;
    band.top = y;
  } else {
    band.bottom = y;
  }
  if (x < band.left) {
    band.right = band.left;
    band.left = x;
  }
  return band;
}

ViewRange ZoomRange(ViewRange range, const ZoomBand& band, double xScale) {
  if (xScale <= 0 || !(band.right - band.left > 3 * xScale)) return range;
  const double f = range.first;
  const int end = TruncToInt(f + (band.right - 20) / xScale);
  const int first = TruncToInt(f + (band.left - 20) / xScale);
  ViewRange z{std::clamp(first, range.first, range.end), std::clamp(end, range.first, range.end)};
  if (z.end <= z.first) return range;
  return z;
}

int DragStep(double xScale) {
  if (xScale <= 0) return 1;
  return std::max(1, TruncToInt(15 / xScale));
}

ViewRange DragRange(ViewRange range, int x, int lastX, double xScale, int rangeStart, int count) {
  const int step = DragStep(xScale);
  if (x > lastX) {
    const int floor = std::max(0, rangeStart);
    if (floor < range.first) {
      const int d = std::min(step, range.first - floor);
      range.first -= d;
      range.end -= d;
    }
  } else if (range.end < count) {
    const int d = std::min(step, count - range.end);
    range.first += d;
    range.end += d;
  }
  return range;
}
