#include "view/chart_render.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "platform/cp936.h"

const QColor g_channelColors[CHART_CHANNELS] = {
    QColor(0, 0, 255),    QColor(255, 0, 0),    QColor(20, 230, 70), QColor(210, 210, 40),
    QColor(40, 171, 202), QColor(236, 70, 200), QColor(100, 50, 50), QColor(62, 50, 96),
};

const QColor g_dewPointColor(0, 128, 128);

QFont ChartLabelFont() {
  QFont f(QStringLiteral("WenQuanYi Zen Hei"));
  f.setPixelSize(12);
  f.setWeight(QFont::Normal);
  return f;
}

ChartRequest MakeChartRequest() {
  ChartRequest r;
  std::copy(std::begin(g_channelColors), std::end(g_channelColors), std::begin(r.colors));
  return r;
}

namespace {

// Width 0: Qt's one-pixel cosmetic pen, the counterpart of a width-1 pen of
// the original drawing surface.
QPen Pen(const QColor& c, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(c, 0, style);
  return pen;
}

QString TimeText(const TimeTexts* times, int k) {
  if (!times || k < 0 || k >= times->size()) return {};
  return QString::fromStdString(Cp936ToUtf8((*times)[k]));
}

// Text drawn with its top-left corner at (x, y), like the original surface.
void TextAt(QPainter& p, const QFontMetrics& fm, int x, int y, const QString& text) {
  p.drawText(QPoint(x, y + fm.ascent()), text);
}

void DrawCurve(QPainter& p, const std::vector<CurvePoint>& pts, bool batched) {
  if (pts.empty()) return;
  const bool single =
      std::all_of(pts.begin(), pts.end(), [&](const CurvePoint& q) { return q == pts.front(); });
  if (single) {
    p.drawPoint(pts.front().x, pts.front().y);
    return;
  }
  // Separate segments, never a polyline: a polyline's joins are rasterised
  // differently from the segments on their own.
  if (batched) {
    std::vector<QLine> lines;
    lines.reserve(pts.size());
    for (size_t i = 1; i < pts.size(); ++i) {
      lines.emplace_back(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
    }
    p.drawLines(lines.data(), int(lines.size()));
    return;
  }
  for (size_t i = 1; i < pts.size(); ++i) {
    p.drawLine(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
  }
}

}  // namespace

void DrawChart(const ChartRequest& rq, ChartPicture* out) {
  const ChartGeometry& g = rq.geometry;
  const ChartSource& src = rq.source;
  out->layout = ComputeChartLayout(src, g);
  out->rulerMarks.clear();
  out->timeLabels.clear();
  const ChartLayout& L = out->layout;
  const ValueScale& s = L.scale;
  const int pw = g.PlotWidth();
  const int y0 = g.PlotHeight();
  // Bottom of the plot on the view: the image sits at y 20.
  const int windowY0 = y0 + 20;

  const QSize size(pw, g.BitmapHeight());
  if (out->image.size() != size || out->image.format() != QImage::Format_RGB32) {
    out->image = QImage(size, QImage::Format_RGB32);
  }
  out->image.fill(Qt::white);
  QPainter p(&out->image);
  const QFont font = ChartLabelFont();
  p.setFont(font);
  const QFontMetrics fm(font);
  const QPen gridPen = Pen(QColor(100, 100, 100), Qt::DotLine);

  const int first = std::clamp(src.first, 0, std::max(0, src.records));
  const int end = std::clamp(src.end, first, std::max(0, src.records));

  if (rq.axes) {
    p.setPen(Pen(Qt::black));
    p.drawLine(1, 1, 1, y0);
    const TickLayout& t = L.ticks;
    out->rulerMarks.emplace_back(10, 21, 20, 21);
    // Every tick gets its grid line and mark; where ticks are closer than a
    // label is high, only every n-th gets its label so they stay readable.
    const int labelStride = t.tickPx > 0 ? std::max(1, int(std::ceil(fm.height() / t.tickPx))) : 1;
    for (int k = 1; k <= t.count; ++k) {
      const int yk = TruncToInt(y0 - k * t.tickPx);
      p.setPen(gridPen);
      p.drawLine(0, yk, pw, yk);
      p.setPen(Pen(rq.colors[0]));
      p.drawLine(1, yk, 6, yk);
      p.setPen(Pen(Qt::black));
      if (k % labelStride == 0) {
        TextAt(p, fm, 6, k == t.count ? yk : yk - 3,
               QString::asprintf("%.1f", k * t.step + s.bottom));
      }
      const int mark = TruncToInt(windowY0 - k * t.tickPx);
      const int half = TruncToInt(windowY0 - k * t.tickPx - t.tickPx / 2);
      out->rulerMarks.emplace_back(10, mark, 20, mark);
      out->rulerMarks.emplace_back(15, half, 20, half);
    }
    const int half = TruncToInt(windowY0 - t.tickPx / 2);
    out->rulerMarks.emplace_back(15, half, 20, half);
    p.setPen(gridPen);
    const int yHalf = TruncToInt(y0 - t.tickPx / 2);
    p.drawLine(0, yHalf, pw, yHalf);
    p.setPen(Pen(Qt::black));
    // The lowest label whole inside the image, not hanging below its edge.
    TextAt(p, fm, 6, std::min(y0 - 9, size.height() - fm.height()),
           QString::asprintf("%.1f", s.bottom));

    // Time axis: ten columns, each labelled with the record under it, and
    // the last record at the right end. An empty range has no records to
    // name.
    const int colStep = TimeAxisStep(pw);
    auto label = [&](int x, int record) {
      const QString text = TimeText(rq.times, record);
      if (text.isEmpty()) return;
      const QString date = text.left(10);
      const QString clock = text.right(8);
      // Keep the labels inside the view.
      const int w = std::max(fm.horizontalAdvance(date), fm.horizontalAdvance(clock));
      const int lx = std::max(0, std::min(x, g.width - w));
      out->timeLabels.push_back({QPoint(lx, windowY0 + 2), date});
      out->timeLabels.push_back({QPoint(lx, windowY0 + 12), clock});
    };
    for (int t = 0; t < TIME_AXIS_COLUMNS; ++t) {
      p.setPen(gridPen);
      p.drawLine(t * colStep, y0, t * colStep, 0);
      const int r = TimeAxisRecord(t, first, end, L.xScale, pw);
      if (r >= 0) label(t * colStep + 10, r);
    }
    if (end > first) label(TIME_AXIS_COLUMNS * colStep - 10, end - 1);
  }

  if (end > first) {
    // Excursions: light bands from the first record's column to the next
    // record's after the last (the time they cover), at least a pixel wide.
    // A channel's bands that touch are drawn as one, so many short ones
    // cost one rectangle per column at most and never tint a column twice.
    const int channels = std::clamp(src.channelCount, 0, CHART_CHANNELS);
    int bandFrom[CHART_CHANNELS], bandTo[CHART_CHANNELS];
    std::fill(std::begin(bandTo), std::end(bandTo), -1);
    auto flush = [&](int c) {
      if (bandTo[c] < 0) return;
      QColor tint = rq.colors[c];
      tint.setAlpha(40);
      p.fillRect(QRect(bandFrom[c], 0, bandTo[c] - bandFrom[c], y0), tint);
      bandTo[c] = -1;
    };
    for (const ChartShade& sh : rq.shades) {
      const int c = sh.channel;
      if (c < 0 || c >= channels || !src.checked[c]) continue;
      const int a = std::clamp(sh.first, first, end);
      const int b = std::clamp(sh.end, a, end);
      if (b == a) continue;
      const int x0 = std::clamp(RecordColumn(a, first, L.xScale), 0, std::max(0, pw - 1));
      const int x1 = std::clamp(RecordColumn(b, first, L.xScale), x0 + 1, std::max(pw, x0 + 1));
      if (bandTo[c] >= 0 && x0 <= bandTo[c] && x1 >= bandFrom[c]) {
        bandFrom[c] = std::min(bandFrom[c], x0);
        bandTo[c] = std::max(bandTo[c], x1);
        continue;
      }
      flush(c);
      bandFrom[c] = x0;
      bandTo[c] = x1;
    }
    for (int c = 0; c < channels; ++c) flush(c);
  }

  if (end > first) {
    std::vector<CurvePoint> curves[CHART_CHANNELS];
    BuildCurves(src, s, L.xScale, rq.reduceCurves, curves);
    const int channels = std::clamp(src.channelCount, 0, CHART_CHANNELS);
    const int xEnd = RecordColumn(end, first, L.xScale);
    for (int c = 0; c < channels; ++c) {
      if (!src.checked[c]) continue;
      p.setPen(Pen(rq.colors[c]));
      DrawCurve(p, curves[c], rq.reduceCurves);
      p.setPen(Pen(rq.colors[c], Qt::DotLine));
      for (const float* limits : {src.alarmHigh, src.alarmLow}) {
        if (!limits || !std::isfinite(limits[c])) continue;
        const int y = s.Row(limits[c]);
        p.drawLine(0, y, xEnd, y);
      }
    }
    if (rq.extraCurve) {
      ChartSource extra;
      extra.values = rq.extraCurve;
      extra.records = end - first;
      extra.channelCount = 1;
      extra.checked[0] = true;
      extra.end = end - first;
      std::vector<CurvePoint> pts;
      BuildCurve(extra, 0, s, L.xScale, rq.reduceCurves, &pts);
      p.setPen(Pen(rq.extraColor));
      DrawCurve(p, pts, rq.reduceCurves);
      if (!rq.extraLabel.isEmpty())
        TextAt(p, fm, std::max(0, pw - fm.horizontalAdvance(rq.extraLabel) - 6), 4, rq.extraLabel);
    }
  }
}

void PaintChartWindowParts(QPainter& p, const ChartPicture& picture) {
  p.setPen(Pen(Qt::black));
  for (const QLine& l : picture.rulerMarks) p.drawLine(l);
  const QFont font = ChartLabelFont();
  p.setFont(font);
  const QFontMetrics fm(font);
  for (const ChartLabel& l : picture.timeLabels)
    TextAt(p, fm, l.topLeft.x(), l.topLeft.y(), l.text);
}

void PaintChartCopy(QPainter& p, const ChartPicture& picture, const ChartGeometry& g,
                    const ChartReadout& r, const QFont& readoutFont) {
  if (picture.image.isNull()) return;
  const int visibleHeight = std::min(g.PlotHeight(), picture.image.height());
  p.drawImage(QPoint(20, 20), picture.image, QRect(0, 0, picture.image.width(), visibleHeight));
  if (!r.active) return;
  p.fillRect(QRect(r.boxX, 20, 150, 30), QColor(189, 220, 238));
  p.setPen(Pen(Qt::black));
  p.setFont(readoutFont);
  const QFontMetrics fm(readoutFont);
  p.save();
  p.setClipRect(QRect(r.boxX, 20, 150, 30));
  TextAt(p, fm, r.boxX, 20 + 12, r.time);
  p.restore();
  if (r.cursorX >= 0) p.fillRect(QRect(r.cursorX, 20, 1, g.PlotHeight()), QColor(150, 150, 150));
  if (r.band) {
    p.setPen(Pen(Qt::black));
    p.drawLine(r.bandLeft, r.bandTop, r.bandLeft, r.bandY);
    p.drawLine(r.bandLeft, r.bandTop, r.bandX, r.bandTop);
    p.drawLine(r.bandLeft, r.bandY, r.bandX, r.bandY);
    p.drawLine(r.bandX, r.bandTop, r.bandX, r.bandY);
  }
}
