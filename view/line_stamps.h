#pragma once
// One-pixel lines written straight into the chart image, with exactly the
// pixels the painter gives them.
//
// The painter draws a cosmetic line (pen width 0, no antialiasing) on its
// own, from its two end points, and for whole-pixel end points its pixels
// depend only on how far the end lies from the start: moving both ends by
// whole pixels moves every pixel with them. So a shape (dx, dy, pen style
// and cap) is drawn by the painter once, into a small scratch image, and
// kept as vertical runs of pixels; every later line of that shape is
// written as those runs. The painter spends most of a chart's time on its
// per-line and per-pixel work, which this skips.
//
// Anything else goes to the painter as before: a painter with a transform,
// a clip, antialiasing, opacity or another composition mode; a pen that
// is not cosmetic, not opaque or has its own dash pattern; a line with an
// end off the image (the painter clips those geometrically); a shape too
// large to keep.
#include <QImage>
#include <QLine>
#include <QPainter>

class StampedLines {
 public:
  // `image` is the device `painter` paints on. With `enabled` false every
  // line goes to the painter.
  StampedLines(QPainter& painter, QImage& image, bool enabled);

  // With the painter's current pen.
  void Line(int x1, int y1, int x2, int y2);
  void Lines(const QLine* lines, int count);

 private:
  // Whether lines with the current pen may be stamped, and with what.
  bool Ready();
  // Rows [top, end) of column x in the pen's colour, inside the image.
  void Fill(int x, int top, int end);

  QPainter& m_painter;
  QImage& m_image;
  bool m_enabled;
  uint32_t* m_bits = nullptr;
  qsizetype m_stride = 0;  // pixels per row
  int m_width = 0;
  int m_height = 0;
  // The pen the stamp settings were taken from.
  QPen m_pen;
  bool m_penChecked = false;
  bool m_penStampable = false;
  uint32_t m_pixel = 0;
  int m_style = 0;
  int m_cap = 0;
};
