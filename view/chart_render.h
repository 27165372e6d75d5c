#pragma once
// Drawing of the record view's curve chart.
//
// The chart is drawn into an off-screen image of (W-40)x(H-150) pixels that
// the view shows at (20, 20) and keeps as its pixel copy: the mouse read-out
// paints that copy back instead of drawing the chart again. A few pieces sit
// on the view itself around the image (the ruler marks left of it and the
// date and time labels under it); they are returned as window parts.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLine>
#include <QPoint>
#include <QString>
#include <vector>

#include "records/time_texts.h"
#include "view/chart_math.h"

class QPainter;

// Curve colour of each channel.
extern const QColor g_channelColors[CHART_CHANNELS];

// Font of the chart's labels: 12 pixels high, in a CJK face that exists on
// the system.
QFont ChartLabelFont();

// Records [first, end) of a channel shaded lightly in its colour behind the
// curves (an excursion of the analysis).
struct ChartShade {
  int first = 0;
  int end = 0;
  int channel = 0;
};

// Colour of the dew point curve.
extern const QColor g_dewPointColor;

struct ChartRequest {
  ChartSource source;                // values, channels, checks, range
  const TimeTexts* times = nullptr;  // record time texts (may hold fewer than the records)
  ChartGeometry geometry;            // the view's client size
  bool axes = true;                  // axes, grid and labels (check box 1029)
  QColor colors[CHART_CHANNELS];
  // Curves drawn through each pixel column's first, lowest, highest and last
  // point instead of every segment: the same pixels, far fewer lines.
  bool reduceCurves = true;
  // Shaded spans; a channel that is not checked shows none.
  std::vector<ChartShade> shades;
  // A curve besides the channels (the dew point): the values of records
  // [source.first, source.end), CHART_CHANNELS floats apart; none when null.
  // source.extraLow/extraHigh make room for it.
  const float* extraCurve = nullptr;
  QColor extraColor = g_dewPointColor;
  QString extraLabel;  // shown at the chart's top right in its colour
};

ChartRequest MakeChartRequest();

struct ChartLabel {
  QPoint topLeft;
  QString text;
};

struct ChartPicture {
  QImage image;  // the chart bitmap, also its pixel copy
  ChartLayout layout;
  // Drawn on the view around the image.
  std::vector<QLine> rulerMarks;
  std::vector<ChartLabel> timeLabels;
};

// Computes the statistics and scale of the displayed range and draws the
// chart. An empty range draws the grid but no curves and no time labels.
void DrawChart(const ChartRequest& request, ChartPicture* out);

// The window parts of a picture (ruler marks, time labels), in view pixels.
void PaintChartWindowParts(QPainter& p, const ChartPicture& picture);

// The read-out over the pixel copy.
struct ChartReadout {
  bool active = false;
  int boxX = 20;      // left edge of the 150x30 time box (drawn at y 20)
  QString time;       // text in the box
  int cursorX = -1;   // x of the grey cursor line, -1 for none
  bool band = false;  // zoom band from (bandLeft, bandTop) to (bandX, bandY)
  int bandLeft = 0, bandTop = 0, bandX = 0, bandY = 0;
};

// Paints the pixel copy at (20, 20) (its visible (W-40)x(H-152) part) and the
// read-out over it.
void PaintChartCopy(QPainter& p, const ChartPicture& picture, const ChartGeometry& geometry,
                    const ChartReadout& readout, const QFont& readoutFont);
