#include "view/line_stamps.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// Pixels of one line shape: vertical runs, from the line's start.
struct Run {
  int16_t dx;
  int16_t dy;
  uint16_t length;
};
struct Shape {
  std::vector<Run> runs;
  bool stampable = false;  // false: the painter draws lines of this shape
  // The box of its pixels, from the line's start.
  int left = 0, right = 0, top = 0, bottom = 0;
};

// Scratch images beyond this many pixels cost more to read back than the
// painter takes for the few lines that large (long slanted ones).
constexpr int MAX_SHAPE_AREA = 1 << 18;
constexpr int MAX_SHAPE_SPAN = 16383;
// Free room around a shape in its scratch image; a pixel there means the
// painter drew outside the line's box and the shape is left to it.
constexpr int MARGIN = 2;
// Shapes kept per thread before the cache starts again.
constexpr size_t MAX_SHAPES = 50000;
// Solid square-capped lines no wider than this and no higher than that
// (nearly all of a curve's segments) are found by index, not by hashing.
constexpr int SMALL_DX = 2;
constexpr int SMALL_DY = 2047;

struct ShapeCache {
  std::vector<Shape> shapes;
  std::unordered_map<uint64_t, int> byKey;
  std::vector<int> small;  // index of the shape + 1, 0 when not made yet

  void Reset() {
    shapes.clear();
    byKey.clear();
    small.assign(size_t(2 * SMALL_DX + 1) * size_t(2 * SMALL_DY + 1), 0);
  }
};

ShapeCache& Cache() {
  static thread_local ShapeCache cache;
  if (cache.small.empty()) cache.Reset();
  return cache;
}

Shape MakeShape(int dx, int dy, int style, int cap) {
  Shape s;
  const int w = std::abs(dx) + 2 * MARGIN + 1;
  const int h = std::abs(dy) + 2 * MARGIN + 1;
  if (std::abs(dx) > MAX_SHAPE_SPAN || std::abs(dy) > MAX_SHAPE_SPAN ||
      int64_t(w) * h > MAX_SHAPE_AREA)
    return s;
  QImage scratch(w, h, QImage::Format_RGB32);
  scratch.fill(0xffffffffu);
  const int x1 = MARGIN + (dx < 0 ? -dx : 0);
  const int y1 = MARGIN + (dy < 0 ? -dy : 0);
  {
    QPainter p(&scratch);
    QPen pen(Qt::black, 0, Qt::PenStyle(style));
    pen.setCapStyle(Qt::PenCapStyle(cap));
    p.setPen(pen);
    p.drawLine(x1, y1, x1 + dx, y1 + dy);
  }
  const uint32_t* bits = reinterpret_cast<const uint32_t*>(scratch.constBits());
  const qsizetype stride = scratch.bytesPerLine() / 4;
  auto drawn = [&](int x, int y) { return bits[y * stride + x] != 0xffffffffu; };
  for (int x = 0; x < w; ++x) {
    int y = 0;
    while (y < h) {
      if (!drawn(x, y)) {
        ++y;
        continue;
      }
      if (x == 0 || x == w - 1 || y == 0) return Shape{};
      int e = y;
      while (e < h && drawn(x, e)) ++e;
      if (e == h) return Shape{};
      s.runs.push_back({int16_t(x - x1), int16_t(y - y1), uint16_t(e - y)});
      s.left = std::min(s.left, x - x1);
      s.right = std::max(s.right, x - x1);
      s.top = std::min(s.top, y - y1);
      s.bottom = std::max(s.bottom, e - 1 - y1);
      y = e;
    }
  }
  s.stampable = true;
  return s;
}

const Shape& FindShape(ShapeCache& cache, int dx, int dy, int style, int cap) {
  int* slot = nullptr;
  if (style == Qt::SolidLine && cap == Qt::SquareCap && std::abs(dx) <= SMALL_DX &&
      std::abs(dy) <= SMALL_DY) {
    slot = &cache.small[size_t(dx + SMALL_DX) * (2 * SMALL_DY + 1) + size_t(dy + SMALL_DY)];
    if (*slot) return cache.shapes[size_t(*slot - 1)];
  } else {
    const uint64_t key = (uint64_t(uint16_t(int16_t(dx))) << 32) |
                         (uint64_t(uint16_t(int16_t(dy))) << 16) | (uint64_t(style) << 8) |
                         uint64_t(cap);
    auto [it, fresh] = cache.byKey.try_emplace(key, 0);
    if (!fresh) return cache.shapes[size_t(it->second - 1)];
    slot = &it->second;
  }
  if (cache.shapes.size() >= MAX_SHAPES) {
    // Start again; the slot found above went with the rest.
    cache.Reset();
    return FindShape(cache, dx, dy, style, cap);
  }
  cache.shapes.push_back(MakeShape(dx, dy, style, cap));
  *slot = int(cache.shapes.size());
  return cache.shapes.back();
}

}  // namespace

StampedLines::StampedLines(QPainter& painter, QImage& image, bool enabled)
    : m_painter(painter), m_image(image), m_enabled(enabled) {
  const QImage::Format f = image.format();
  if (m_enabled && (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied) &&
      painter.device() == &image) {
    m_bits = reinterpret_cast<uint32_t*>(image.bits());
    m_stride = image.bytesPerLine() / 4;
    m_width = image.width();
    m_height = image.height();
  } else {
    m_enabled = false;
  }
}

bool StampedLines::Ready() {
  if (!m_enabled) return false;
  const QPainter& p = m_painter;
  if (p.worldTransform().type() != QTransform::TxNone || p.hasClipping() ||
      p.testRenderHint(QPainter::Antialiasing) || p.opacity() != 1.0 ||
      p.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  if (!m_penChecked || p.pen() != m_pen) {
    m_pen = p.pen();
    m_penChecked = true;
    const QBrush& brush = m_pen.brush();
    const Qt::PenStyle style = m_pen.style();
    m_penStampable = m_pen.widthF() == 0 && brush.style() == Qt::SolidPattern &&
                     brush.color().alpha() == 255 && m_pen.dashOffset() == 0 &&
                     style >= Qt::SolidLine && style <= Qt::DashDotDotLine;
    m_pixel = 0xff000000u | (brush.color().rgb() & 0xffffffu);
    m_style = int(style);
    m_cap = int(m_pen.capStyle());
  }
  return m_penStampable;
}

void StampedLines::Line(int x1, int y1, int x2, int y2) {
  const QLine line(x1, y1, x2, y2);
  Lines(&line, 1);
}

void StampedLines::Lines(const QLine* lines, int count) {
  if (!Ready()) {
    m_painter.drawLines(lines, count);
    return;
  }
  ShapeCache& cache = Cache();
  int spanX = -1, spanTop = 0, spanEnd = 0;  // a vertical run not written yet
  for (int i = 0; i < count; ++i) {
    const int x1 = lines[i].x1(), y1 = lines[i].y1(), x2 = lines[i].x2(), y2 = lines[i].y2();
    // The painter clips a line geometrically only where an end lies more
    // than a pixel outside the image; the chart's alarm lines end just
    // past its right edge.
    const Shape* shape = nullptr;
    if (x1 >= 0 && x2 >= 0 && y1 >= 0 && y2 >= 0 && x1 <= m_width + 1 && x2 <= m_width + 1 &&
        y1 <= m_height + 1 && y2 <= m_height + 1)
      shape = &FindShape(cache, x2 - x1, y2 - y1, m_style, m_cap);
    if (!shape || !shape->stampable) {
      m_painter.drawLine(lines[i]);
      continue;
    }
    // A shape of one run (a vertical line) joins the run before it where
    // they meet, so a curve's column with several points is written once.
    // The lines of a batch share their colour, so the order in which their
    // pixels are written does not matter.
    if (shape->runs.size() == 1) {
      const Run& r = shape->runs.front();
      const int x = x1 + r.dx, top = y1 + r.dy, end = top + r.length;
      if (spanX == x && top <= spanEnd && end >= spanTop) {
        spanTop = std::min(spanTop, top);
        spanEnd = std::max(spanEnd, end);
      } else {
        Fill(spanX, spanTop, spanEnd);
        spanX = x, spanTop = top, spanEnd = end;
      }
      continue;
    }
    if (x1 + shape->left < 0 || x1 + shape->right >= m_width || y1 + shape->top < 0 ||
        y1 + shape->bottom >= m_height) {
      for (const Run& r : shape->runs) Fill(x1 + r.dx, y1 + r.dy, y1 + r.dy + r.length);
      continue;
    }
    // Wholly inside the image (a dotted grid line's thousand dots, say).
    uint32_t* const origin = m_bits + y1 * m_stride + x1;
    const uint32_t pixel = m_pixel;
    const qsizetype stride = m_stride;
    for (const Run& r : shape->runs) {
      uint32_t* px = origin + r.dy * stride + r.dx;
      for (int n = r.length; n > 0; --n, px += stride) *px = pixel;
    }
  }
  Fill(spanX, spanTop, spanEnd);
}

void StampedLines::Fill(int x, int top, int end) {
  if (x < 0 || x >= m_width) return;
  top = std::max(top, 0);
  end = std::min(end, m_height);
  const uint32_t pixel = m_pixel;
  const qsizetype stride = m_stride;
  uint32_t* px = m_bits + top * stride + x;
  for (int y = top; y < end; ++y, px += stride) *px = pixel;
}
