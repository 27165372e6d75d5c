#pragma once
// The arithmetic of the real-time chart: its value range and grid, where a
// value and a row stand on the plot, the time labels, the curve columns,
// and the window of rows shown (live, or paused and looked back at). The
// drawing itself lives with the real-time view.
//
// Plot coordinates: x from 0 (left) to width - 1, y from 0 (top) to
// height - 1. Grid lines, their labels, curves and alarm lines all map a
// value to y through ValueY, so a line and the curve of the same value meet.
#include <cstdint>
#include <ctime>
#include <vector>

#include "live/reading_buffer.h"
#include "live/reading_log.h"

// The rows a chart draws: a time and up to eight values each.
class ChartRows {
 public:
  virtual ~ChartRows() = default;
  virtual int Count() const = 0;
  virtual std::time_t Time(int row) const = 0;
  virtual float Value(int row, int channel) const = 0;
};

// The reading buffer's rows (the live chart).
class BufferRows : public ChartRows {
 public:
  explicit BufferRows(const ReadingBuffer& b) : m_b(b) {}
  int Count() const override { return m_b.RowCount(); }
  std::time_t Time(int row) const override { return m_b.RowTime(row); }
  float Value(int row, int channel) const override { return m_b.Value(row, channel); }

 private:
  const ReadingBuffer& m_b;
};

// Rows read from the reading log (a paused chart).
class LoggedRows : public ChartRows {
 public:
  explicit LoggedRows(const std::vector<LoggedReading>& rows) : m_rows(rows) {}
  int Count() const override { return int(m_rows.size()); }
  std::time_t Time(int row) const override { return m_rows[size_t(row)].time; }
  float Value(int row, int channel) const override {
    return m_rows[size_t(row)].values.values[channel];
  }

 private:
  const std::vector<LoggedReading>& m_rows;
};

struct RealtimeRange {
  float top = 0;
  float bottom = 0;
};

// Starts at top -50, bottom 100; every ticked channel widens it to its alarm
// limits and to every reading held (markers left out); the first channel
// sets it instead of widening. Then 5 is added above and below. With no
// channel ticked it stays top -45, bottom 95.
RealtimeRange RealtimeValueRange(const ChartRows& rows, int channelCount, const bool* ticked,
                                 const float* alarmLow, const float* alarmHigh);
RealtimeRange RealtimeValueRange(const ReadingBuffer& buffer, int channelCount, const bool* ticked,
                                 const float* alarmLow, const float* alarmHigh);

// The grid of a value range: a step of the 1-2-5 series (..., 1, 2, 5, 10,
// 20, ...), the range widened out to whole steps (an end within 2 % of a
// step of a line stops at that line), and 5 to 12 lines from `low` to `high`
// inclusive, every line a whole multiple of the step, so each label says
// exactly the value of its line. The chart shows low to high. A plot too
// low for twelve labelled lines asks for fewer (`maxLines`, 5 to 12): the
// same rule then gives at least 3.
struct RealtimeGrid {
  double step = 1;
  double low = 0;   // the lowest line: the bottom of the chart
  double high = 0;  // the highest line: the top of the chart
  int lines = 0;    // low, low + step, ..., high
  double Line(int k) const { return low + k * step; }
};
RealtimeGrid RealtimeGridOf(const RealtimeRange& range, int maxLines = 12);

// y of a value on a plot `height` pixels high showing low (bottom row) to
// high (top row), rounded to the nearest pixel.
int ValueY(double value, double low, double high, int height);

// Top of a grid line's label `textHeight` pixels high: centred on the line
// at y, but never cut by the plot's top or bottom edge.
int LabelTop(int y, int textHeight, int height);

// The time labels under the plot: their ticks at even spacing from x = 0 to
// width - 1, as many as fit with `labelWidth` pixels each and a gap between
// neighbours (at most 11, at least 1). The first label is drawn from its
// tick to the right, the last ends at its tick, the others are centred.
struct TimeLabel {
  int tick = 0;  // x of the tick (a vertical grid line)
  int left = 0;  // x where the label's text begins
};
std::vector<TimeLabel> TimeLabels(int width, int labelWidth);

// The window of rows the chart shows. Live: the reading buffer, two pixels
// per row from x = 0. Paused: a stretch of the reading log, at a zoom of
// 2 * 2^zoom pixels per row, which can be zoomed and scrolled while new
// readings go on arriving (and being written) behind it.
struct ChartWindow {
  // 1/64 pixel per row: a day of one-second readings on a wide plot, and
  // never more rows read for one look than about a hundred thousand.
  static constexpr int MIN_ZOOM = -7;
  static constexpr int MAX_ZOOM = 4;    // 32 pixels per row
  bool live = true;
  int64_t first = 0;  // log index of the row at x = 0 (paused)
  int zoom = 0;
  double PixelsPerRow() const;
  // Rows that fit a plot `width` pixels wide.
  int64_t VisibleRows(int width) const;
};
// Pauses at what the live chart shows: the newest `bufferRows` of `logCount`
// readings, two pixels per row.
ChartWindow PausedAt(int64_t logCount, int bufferRows);
// Zooms by `steps` (positive: in), keeping the row under plot x `anchor` in
// place, then keeps the window inside the log.
void ZoomChart(ChartWindow& w, int steps, int anchor, int width, int64_t logCount);
// Moves the window by `pixels` (positive: later rows), inside the log.
void ScrollChart(ChartWindow& w, int pixels, int width, int64_t logCount);
// Keeps the window's first row between 0 and the row that shows the newest
// reading at the right edge (0 while all rows fit).
void ClampChart(ChartWindow& w, int width, int64_t logCount);

// One pixel column of a curve: the rows that fall on x, drawn as a vertical
// stroke from yMin to yMax, joined to the column before at yFirst and to
// the next at yLast. With one row per column all four are the same.
struct CurveColumn {
  int x = 0;
  int yFirst = 0, yLast = 0, yMin = 0, yMax = 0;
};
// The columns of a channel's curve for rows drawn at x = row * pixelsPerRow
// (a row left of 0 or right of width - 1 is left out); markers (no value,
// sensor fault) are left out, so the curve bridges them. Many rows on one
// column (zoomed far out) keep their lowest and highest value, so a short
// spike still shows.
std::vector<CurveColumn> CurveColumns(const ChartRows& rows, int channel, double pixelsPerRow,
                                      int width, const RealtimeGrid& grid, int height);

// Row under a mouse x (the chart starts at x = 20, two pixels per row): 0 for
// an empty buffer, else (x - 20) / 2 held to 0 .. POLL_ROWS - 2.
int RealtimeCursorRow(int cursorX, int lastRow);
// Row at plot x in rows drawn `pixelsPerRow` apart from x = 0, or -1 when
// no row of the `count` is there.
int RowAtX(int x, double pixelsPerRow, int count);
