#include "live/realtime_chart.h"

#include <algorithm>
#include <cmath>

#include "link/sensors.h"

RealtimeRange RealtimeValueRange(const ChartRows& rows, int channelCount, const bool* ticked,
                                 const float* alarmLow, const float* alarmHigh) {
  RealtimeRange r{-50, 100};
  const int count = rows.Count();
  for (int i = 0; i < std::min(channelCount, MAX_CHANNELS); ++i) {
    if (!ticked[i]) continue;
    float hi = std::max(-50.0f, alarmHigh[i]);
    float lo = std::min(100.0f, alarmLow[i]);
    // Extremes of the readings held; an empty buffer has none.
    float dataHi = hi, dataLo = lo;
    if (count > 0 && !IsMarker(rows.Value(0, i))) dataHi = dataLo = rows.Value(0, i);
    for (int j = 0; j < count; ++j) {
      const float v = rows.Value(j, i);
      if (IsMarker(v)) continue;
      dataHi = std::max(dataHi, v);
      dataLo = std::min(dataLo, v);
    }
    hi = std::max(hi, dataHi);
    lo = std::min(lo, dataLo);
    if (i == 0) {
      r.top = hi;
      r.bottom = lo;
    } else {
      r.top = std::max(r.top, hi);
      r.bottom = std::min(r.bottom, lo);
    }
  }
  r.top += 5;
  r.bottom -= 5;
  return r;
}

RealtimeRange RealtimeValueRange(const ReadingBuffer& buffer, int channelCount, const bool* ticked,
                                 const float* alarmLow, const float* alarmHigh) {
  return RealtimeValueRange(BufferRows(buffer), channelCount, ticked, alarmLow, alarmHigh);
}

RealtimeGrid RealtimeGridOf(const RealtimeRange& range, int maxLines) {
  maxLines = std::clamp(maxLines, 5, 12);
  // With no channel ticked the range is upside down (-45 over 95): the grid
  // spans it the right way up.
  double lo = std::min(range.top, range.bottom), hi = std::max(range.top, range.bottom);
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  if (hi - lo < 1e-3) hi = lo + 1;
  // The smallest step of the series that needs at most 12 lines. The step
  // before it needed 13 or more, so this one needs at least 5 (a step of the
  // series is at most 2.5 times the one before, and the widening to whole
  // steps adds less than two steps, the snapping at most 0.04 of one).
  double decade = std::pow(10.0, std::floor(std::log10((hi - lo) / maxLines)) - 1);
  for (;;) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double step = m * decade;
      // Within 2 % of a step of a line counts as on it: the range's margin
      // of 5 is then less than a pixel or so, and a channel of 0 to 5000
      // keeps the lines 0 and 5000 at its edges rather than a step more.
      const double low = std::floor(lo / step + 0.02) * step;
      const double high = std::ceil(hi / step - 0.02) * step;
      const int lines = int(std::llround((high - low) / step)) + 1;
      if (lines <= maxLines) {
        RealtimeGrid g;
        g.step = step;
        g.low = low;
        g.high = high;
        g.lines = lines;
        return g;
      }
    }
    decade *= 10;
  }
}

int ValueY(double value, double low, double high, int height) {
  if (height <= 1 || high <= low) return 0;
  const double y = (height - 1) * (high - value) / (high - low);
  // Far outside the plot (a limit of 30000 on a chart of 0..50) the pixel
  // is only needed to clip a line: keep it in a range a painter takes.
  return int(std::lround(std::clamp(y, -100000.0, 100000.0)));
}

int LabelTop(int y, int textHeight, int height) {
  return std::clamp(y - textHeight / 2, 0, std::max(0, height - textHeight));
}

std::vector<TimeLabel> TimeLabels(int width, int labelWidth) {
  std::vector<TimeLabel> labels;
  if (width <= 0) return labels;
  constexpr int kGap = 12;
  // Whether n labels keep a gap between neighbours: two centred ones need a
  // label's width between ticks, a centred one beside the first (drawn
  // rightwards from its tick) or the last (drawn leftwards) one and a half.
  auto fits = [&](int n) {
    if (n == 1) return true;
    const int spacing = (width - 1) / (n - 1);
    if (n == 2) return width >= 2 * labelWidth + kGap;
    return spacing >= labelWidth + labelWidth / 2 + kGap;
  };
  int n = 11;
  while (n > 1 && !fits(n)) --n;
  for (int c = 0; c < n; ++c) {
    TimeLabel l;
    l.tick = n == 1 ? 0 : int(int64_t(c) * (width - 1) / (n - 1));
    if (c == 0)
      l.left = l.tick;
    else if (c == n - 1)
      l.left = l.tick + 1 - labelWidth;
    else
      l.left = l.tick - labelWidth / 2;
    l.left = std::max(0, l.left);
    labels.push_back(l);
  }
  return labels;
}

double ChartWindow::PixelsPerRow() const { return std::ldexp(2.0, live ? 0 : zoom); }

int64_t ChartWindow::VisibleRows(int width) const {
  return int64_t(std::ceil(std::max(width, 1) / PixelsPerRow()));
}

ChartWindow PausedAt(int64_t logCount, int bufferRows) {
  ChartWindow w;
  w.live = false;
  w.zoom = 0;
  w.first = std::max<int64_t>(0, logCount - std::max(bufferRows, 0));
  return w;
}

void ClampChart(ChartWindow& w, int width, int64_t logCount) {
  const int64_t last = std::max<int64_t>(0, logCount - w.VisibleRows(width));
  w.first = std::clamp<int64_t>(w.first, 0, last);
}

void ZoomChart(ChartWindow& w, int steps, int anchor, int width, int64_t logCount) {
  anchor = std::clamp(anchor, 0, std::max(width - 1, 0));
  const double rowAtAnchor = double(w.first) + anchor / w.PixelsPerRow();
  w.zoom = std::clamp(w.zoom + steps, ChartWindow::MIN_ZOOM, ChartWindow::MAX_ZOOM);
  w.first = int64_t(std::llround(rowAtAnchor - anchor / w.PixelsPerRow()));
  ClampChart(w, width, logCount);
}

void ScrollChart(ChartWindow& w, int pixels, int width, int64_t logCount) {
  const double rows = pixels / w.PixelsPerRow();
  // At least one row per move, so a slow drag at a high zoom still moves.
  const int64_t step = pixels == 0 ? 0
                       : rows > 0 ? std::max<int64_t>(1, int64_t(rows))
                                  : std::min<int64_t>(-1, int64_t(rows));
  w.first += step;
  ClampChart(w, width, logCount);
}

std::vector<CurveColumn> CurveColumns(const ChartRows& rows, int channel, double pixelsPerRow,
                                      int width, const RealtimeGrid& grid, int height) {
  std::vector<CurveColumn> columns;
  const int count = rows.Count();
  for (int j = 0; j < count; ++j) {
    const int x = int(std::floor(j * pixelsPerRow));
    if (x >= width) break;
    if (x < 0) continue;
    const float v = rows.Value(j, channel);
    if (IsMarker(v)) continue;
    const int y = ValueY(v, grid.low, grid.high, height);
    if (!columns.empty() && columns.back().x == x) {
      CurveColumn& c = columns.back();
      c.yLast = y;
      c.yMin = std::min(c.yMin, y);
      c.yMax = std::max(c.yMax, y);
    } else {
      columns.push_back({x, y, y, y, y});
    }
  }
  return columns;
}

int RealtimeCursorRow(int cursorX, int lastRow) {
  if (lastRow <= 0) return 0;
  return std::clamp((cursorX - 20) / 2, 0, POLL_ROWS - 2);
}

int RowAtX(int x, double pixelsPerRow, int count) {
  if (x < 0 || pixelsPerRow <= 0) return -1;
  const int64_t row = int64_t(std::floor(x / pixelsPerRow));
  return row < count ? int(row) : -1;
}
