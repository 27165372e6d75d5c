#pragma once
// Arithmetic of the record view's curve chart: geometry, value scale and
// snapping, ticks, the x scale, the statistics of the displayed range, the
// polylines of the curves, and the range changes of zoom and drag.
//
// Plain C++ so the drawing code, the benchmarks and the sanitizer build all
// run the same rules. Every function here stays inside the records it is
// given, whatever the document or the mouse says.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/sensors.h"  // IsReading
#include "records/display_range.h"

constexpr int CHART_CHANNELS = 8;

// The view's client rectangle; the chart occupies (W-40)x(H-152) pixels at
// (20, 20) of it. A view too small for a chart still gets a 1-pixel plot so
// no scale divides by zero.
struct ChartGeometry {
  int width = 0;   // W
  int height = 0;  // H

  int PlotWidth() const { return width - 40 > 1 ? width - 40 : 1; }
  // Also y0, the row of the plot's bottom line inside the chart bitmap.
  int PlotHeight() const { return height - 152 > 1 ? height - 152 : 1; }
  int BitmapWidth() const { return PlotWidth(); }
  int BitmapHeight() const { return PlotHeight() + 2; }
};

// Pixels per record: 1 for no records, the whole plot width for one record,
// otherwise the plot width spread over n - 1 record steps.
double XScale(int recordCount, int plotWidth);

// Column of record j: (j - first) * xScale, truncated toward zero.
int RecordColumn(int j, int first, double xScale);

// Truncation toward zero that saturates instead of overflowing, for values
// that come from files and may be anything.
int TruncToInt(double v);

// Top: 0 -> 5, (-10, 0) -> 0, otherwise (int(top/10) + 1) * 10.
double SnapTop(double top);
// Bottom: 0 -> -5, otherwise (int(bottom/10) - 1) * 10.
double SnapBottom(double bottom);

// Vertical mapping of values onto bitmap rows.
struct ValueScale {
  double top = 0;
  double bottom = 0;
  double yScale = 0;  // pixels per unit
  int y0 = 0;         // row of `bottom`

  int Row(double v) const { return TruncToInt(y0 - (v - bottom) * yScale); }
};

// Snaps the raw top and bottom and derives the pixels per unit.
ValueScale MakeValueScale(double rawTop, double rawBottom, int plotHeight);

// Value ticks: steps of 5 when that gives at least 10 of them, otherwise 15
// equal steps. A range so wide that ticks would be closer than one pixel
// gets one tick per pixel row instead, labelled with the step that matches.
struct TickLayout {
  double step = 0;
  int count = 0;
  double tickPx = 0;
};
TickLayout MakeTicks(double top, double bottom, int plotHeight);

// x of the ten time-axis grid columns and the record under each.
constexpr int TIME_AXIS_COLUMNS = 10;
int TimeAxisStep(int plotWidth);
// Record shown under time-axis column t; -1 for an empty range. Always inside
// [first, end).
int TimeAxisRecord(int t, int first, int end, double xScale, int plotWidth);

// What the chart reads from the document.
struct ChartSource {
  const float* values = nullptr;  // record-major, CHART_CHANNELS per record
  int records = 0;                // records `values` really holds
  int channelCount = 0;           // channels in use (clamped to 0..8)
  const float* alarmLow = nullptr;
  const float* alarmHigh = nullptr;
  bool checked[CHART_CHANNELS] = {};
  int first = 0;  // displayed range [first, end), clamped to `records`
  int end = 0;
  // Values drawn besides the channels (the dew point): the scale holds
  // [extraLow, extraHigh] too, when extraLow <= extraHigh.
  float extraLow = 1;
  float extraHigh = 0;

  float Value(int k, int c) const { return values[size_t(k) * CHART_CHANNELS + size_t(c)]; }
};

// Statistics of one channel over the displayed range.
struct ChannelFigures {
  float maximum = -65535;
  float minimum = 65535;
  float average = 0;
  bool hasAverage = false;  // false: the view keeps its previous average
  bool showNull = false;    // the channel list shows "NULL" instead of figures
};

struct ChartLayout {
  ValueScale scale;
  TickLayout ticks;
  double xScale = 1;
  bool figuresSet[CHART_CHANNELS] = {};  // only checked channels get figures
  ChannelFigures figures[CHART_CHANNELS];
};

// Statistics of every checked channel and the value scale that holds them
// and their alarm limits.
ChartLayout ComputeChartLayout(const ChartSource& src, const ChartGeometry& geo);

struct CurvePoint {
  int x;
  int y;
  bool operator==(const CurvePoint& o) const { return x == o.x && y == o.y; }
};

// The polyline of one channel. The pen starts at the first reading of the
// range and moves only by drawing; a segment is drawn to record j only when
// records j-1 and j are both readings, so a run of missing readings is
// bridged from the last point drawn before it. With `reduce`, points that
// share a pixel column are cut down to that column's first, lowest, highest
// and last point, which covers the same pixels.
void BuildCurve(const ChartSource& src, int channel, const ValueScale& scale, double xScale,
                bool reduce, std::vector<CurvePoint>* out);
// All checked channels in one pass over the records (the fast path).
void BuildCurves(const ChartSource& src, const ValueScale& scale, double xScale, bool reduce,
                 std::vector<CurvePoint> out[CHART_CHANNELS]);

// ---- mouse ----

// Record under the mouse at client x, or -1 when x is off the chart or no
// record of the range lies there.
int RecordAtX(int x, const ChartGeometry& geo, double xScale, ViewRange range);

// Left edge of the 150-pixel read-out box for mouse x.
int ReadoutBoxX(int x, const ChartGeometry& geo);

struct ZoomBand {
  int left = -10;
  int right = -10;
  int top = -10;
  int bottom = -10;
};

// Orders the band's corners at button-up (x, y).
ZoomBand FinishBand(ZoomBand band, int x, int y);

// The range a finished band selects. A band no wider than three records keeps
// the range. The result never leaves the old range and is never empty.
ViewRange ZoomRange(ViewRange range, const ZoomBand& band, double xScale);

// One drag step: moving right shows earlier records (not before
// `rangeStart`), moving left later ones (not past `count`). The range keeps
// its width.
int DragStep(double xScale);
ViewRange DragRange(ViewRange range, int x, int lastX, double xScale, int rangeStart, int count);
