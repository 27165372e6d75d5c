// Drawing of the curve chart: curve, gap bridging and alarm-line pixels at
// their computed positions, and the per-column reduction (from the records
// and from their summaries, with lines written as pixels) against plain
// per-segment drawing by the painter.
#include <QtTest>
#include <random>
#include <vector>

#include "link/sensors.h"
#include "view/record_summary.h"
#include "records/time_texts.h"
#include "view/chart_render.h"
#include "view/line_stamps.h"

namespace {

constexpr float N = VALUE_NULL;

struct Doc {
  std::vector<float> values;
  float alarmLow[CHART_CHANNELS] = {};
  float alarmHigh[CHART_CHANNELS] = {};
  TimeTexts times;
  int channels = 0;

  int Count() const { return int(values.size() / CHART_CHANNELS); }
  void Add(std::initializer_list<float> row) {
    size_t c = 0;
    for (float v : row) values.push_back(v), ++c;
    for (; c < CHART_CHANNELS; ++c) values.push_back(0);
    char t[32];
    std::snprintf(t, sizeof t, "2024-03-05 %02d:%02d:00", 8 + Count() / 60 % 16, Count() % 60);
    times.push_back(t);
  }
  ChartRequest Request(int width, int height, int first = 0, int end = -1) const {
    ChartRequest r = MakeChartRequest();
    r.source.values = values.data();
    r.source.records = Count();
    r.source.channelCount = channels;
    r.source.alarmLow = alarmLow;
    r.source.alarmHigh = alarmHigh;
    for (int c = 0; c < channels; ++c) r.source.checked[c] = true;
    r.source.first = first;
    r.source.end = end < 0 ? Count() : end;
    r.times = &times;
    r.geometry = ChartGeometry{width, height};
    return r;
  }
};

bool Near(const QImage& img, int x, int y, QColor c, int slack = 1) {
  for (int dy = -slack; dy <= slack; ++dy)
    for (int dx = -slack; dx <= slack; ++dx) {
      const QPoint p(x + dx, y + dy);
      if (img.rect().contains(p) && img.pixelColor(p) == c) return true;
    }
  return false;
}

int CountColour(const QImage& img, QColor c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
  return n;
}

}  // namespace

class ViewRenderTest : public QObject {
  Q_OBJECT

 private slots:
  void curveGapsAndAlarmLinesLandOnTheirPixels() {
    Doc d;
    d.channels = 1;
    d.alarmLow[0] = 17;
    d.alarmHigh[0] = 33;
    for (float v : {10.0f, 20.0f, N, N, 30.0f, 40.0f, 25.0f}) d.Add({v});
    ChartPicture pic;
    DrawChart(d.Request(440, 452), &pic);
    const QImage& img = pic.image;
    QCOMPARE(img.size(), QSize(400, 302));
    // Top 40 -> 50, bottom 10 -> 0: 6 px per unit over 300 rows.
    QCOMPARE(pic.layout.scale.top, 50.0);
    QCOMPARE(pic.layout.scale.bottom, 0.0);
    const QColor blue = g_channelColors[0];
    const ValueScale& s = pic.layout.scale;
    const double xs = pic.layout.xScale;
    auto at = [&](int j) { return QPoint(RecordColumn(j, 0, xs), s.Row(d.values[j * 8])); };
    // Vertices drawn: records 0, 1 and 5; record 4 follows the gap and is not.
    QCOMPARE(img.pixelColor(at(0)), blue);
    QCOMPARE(img.pixelColor(at(1)), blue);
    QCOMPARE(img.pixelColor(at(5)), blue);
    QVERIFY(!Near(img, at(4).x(), at(4).y(), blue));
    // The bridge runs straight from record 1 to record 5.
    const QPoint a = at(1), b = at(5);
    for (double f : {0.25, 0.5, 0.75}) {
      const int x = a.x() + int(f * (b.x() - a.x()));
      const int y = a.y() + int(f * (b.y() - a.y()));
      QVERIFY2(Near(img, x, y, blue), qPrintable(QString("bridge at %1,%2").arg(x).arg(y)));
    }
    // Nor from the record after the gap to the next one.
    const QPoint c = at(4), e = at(5);
    QVERIFY(!Near(img, (c.x() + e.x()) / 2, (c.y() + e.y()) / 2, blue));
    // Dotted alarm lines across the whole plot at their rows.
    for (float limit : {17.0f, 33.0f}) {
      const int y = s.Row(limit);
      int on = 0;
      for (int x = 0; x < img.width(); ++x) on += img.pixelColor(x, y) == blue;
      QVERIFY2(on > img.width() / 5 && on < img.width() * 3 / 4, qPrintable(QString::number(on)));
      QCOMPARE(img.pixelColor(img.width() - 1, y) == blue ||
                   img.pixelColor(img.width() - 2, y) == blue ||
                   img.pixelColor(img.width() - 3, y) == blue,
               true);
    }
    // Statistics of the displayed range skip the missing readings.
    QCOMPARE(pic.layout.figures[0].maximum, 40.0f);
    QCOMPARE(pic.layout.figures[0].minimum, 10.0f);
    QCOMPARE(pic.layout.figures[0].average, 25.0f);
    // Ten time columns plus the last record, date and time each.
    QCOMPARE(int(pic.timeLabels.size()), 22);
    QCOMPARE(pic.timeLabels.back().text, QString("08:07:00"));
  }

  // The value labels of the axis stay whole inside the image: the lowest
  // one used to hang below its bottom edge, cut in half (also in print).
  void axisLabelsInsideTheImage() {
    Doc d;
    d.channels = 1;
    for (int k = 0; k < 200; ++k) d.Add({float(k % 50) - 20});
    for (int height : {300, 452, 600, 952, 1200}) {
      ChartPicture pic;
      DrawChart(d.Request(1088, height), &pic);
      const QImage& img = pic.image;
      // No text ink on the last row under the labels.
      int ink = 0;
      for (int x = 6; x < 60; ++x) {
        const QColor c = img.pixelColor(x, img.height() - 1);
        // Text is black and grey; curves are coloured.
        ink += c.red() < 90 && qAbs(c.red() - c.green()) < 20 && qAbs(c.green() - c.blue()) < 20;
      }
      QVERIFY2(ink == 0, qPrintable(QStringLiteral("height %1").arg(height)));
    }
  }

  void emptyRangeDrawsNoCurvesAndNamesNoRecord() {
    Doc d;
    d.channels = 2;
    for (int k = 0; k < 20; ++k) d.Add({float(k), float(40 - k)});
    for (auto [first, end] : {std::pair{20, 20}, std::pair{7, 7}}) {
      ChartPicture pic;
      DrawChart(d.Request(440, 452, first, end), &pic);
      QVERIFY(pic.timeLabels.empty());
      QCOMPARE(CountColour(pic.image, g_channelColors[1]), 0);
      QVERIFY(pic.layout.figures[0].showNull);
    }
  }

  // Many records per pixel column: each column's first, lowest, highest and
  // last point give exactly the pixels of every segment, whether the
  // columns are reduced from the records or from their summaries, and the
  // lines written as the painter's pixels are the painter's. Ranges of 1,
  // 2, W-1 ... W+2 records (W pixel columns), ranges and runs of missing
  // readings that start or end at block edges of the summaries.
  void reducedCurvesMatchEverySegment_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("gapEvery");
    QTest::addColumn<bool>("edgeGaps");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end");  // -1: all records
    QTest::newRow("dense") << 20000 << 640 << 211 << false << 0 << -1;
    QTest::newRow("very dense, no gaps") << 50000 << 240 << 0 << false << 0 << -1;
    QTest::newRow("about one per column") << 700 << 640 << 37 << false << 0 << -1;
    QTest::newRow("sparse") << 90 << 640 << 11 << false << 0 << -1;
    QTest::newRow("gaps across block edges") << 70000 << 440 << 0 << true << 0 << -1;
    QTest::newRow("range at block edges") << 70000 << 640 << 0 << true << 16 << 65535;
    QTest::newRow("range off block edges") << 70000 << 640 << 0 << true << 4095 << 61441;
    QTest::newRow("one record") << 5000 << 640 << 0 << true << 4095 << 4096;
    QTest::newRow("two records") << 5000 << 640 << 0 << true << 255 << 257;
    QTest::newRow("W-1 records") << 5000 << 640 << 0 << true << 256 << 256 + 599;
    QTest::newRow("W records") << 5000 << 640 << 0 << true << 250 << 250 + 600;
    QTest::newRow("W+1 records") << 5000 << 640 << 0 << true << 15 << 15 + 601;
    QTest::newRow("W+2 records") << 5000 << 640 << 0 << true << 16 << 16 + 602;
    QTest::newRow("3W+1 records") << 5000 << 640 << 0 << true << 17 << 17 + 1801;
  }
  void reducedCurvesMatchEverySegment() {
    QFETCH(int, records);
    QFETCH(int, width);
    QFETCH(int, gapEvery);
    QFETCH(bool, edgeGaps);
    QFETCH(int, first);
    QFETCH(int, end);
    Doc d;
    d.channels = 3;
    d.alarmLow[0] = -10;
    d.alarmHigh[0] = 60;
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0, 4);
    float walk = 20;
    for (int k = 0; k < records; ++k) {
      walk += noise(rng) * 0.3f;
      bool gap = gapEvery && k % gapEvery < 4;
      if (edgeGaps) {
        // Runs of 1 to 300 missing readings starting just before, at and
        // just after edges of 16, 256 and 4096 records.
        const int m = k % 4096;
        gap = (m >= 15 && m < 16) || (m >= 32 && m < 34) || (m >= 250 && m < 262) ||
              (m >= 511 && m < 811) || (m >= 1024 && m < 1040) || m >= 4090 || k % 97 == 5;
      }
      // A flat channel, a noisy one and a random walk.
      d.Add({gap ? N : 12.5f, gap ? VALUE_30FF : 30 + noise(rng), walk});
    }
    RecordSummary summary;
    QVERIFY(summary.Build(d.values.data(), d.Count(), d.channels));
    ChartRequest segments = d.Request(width, 452, first, end);
    segments.reduceCurves = false;
    const ChartRequest reduced = d.Request(width, 452, first, end);
    ChartRequest summarised = reduced;
    summarised.source.summary = &summary;
    ChartPicture a, b, c;
    DrawChart(segments, &a);
    DrawChart(reduced, &b);
    DrawChart(summarised, &c);
    QCOMPARE(a.image.size(), b.image.size());
    QCOMPARE(a.image.size(), c.image.size());
    QVERIFY(CountColour(c.image, g_channelColors[2]) > 0);
    int differing = 0, differingSummarised = 0;
    for (int y = 0; y < a.image.height(); ++y)
      for (int x = 0; x < a.image.width(); ++x) {
        differing += a.image.pixel(x, y) != b.image.pixel(x, y);
        differingSummarised += a.image.pixel(x, y) != c.image.pixel(x, y);
      }
    QCOMPARE(differing, 0);
    QCOMPARE(differingSummarised, 0);
    for (int ch = 0; ch < d.channels; ++ch) {
      QCOMPARE(c.layout.figures[ch].maximum, a.layout.figures[ch].maximum);
      QCOMPARE(c.layout.figures[ch].minimum, a.layout.figures[ch].minimum);
      QCOMPARE(c.layout.figures[ch].showNull, a.layout.figures[ch].showNull);
    }
  }

  // Lines written as pixels against the painter's own: every small shape in
  // each pen style and cap, long ones, and ends on, just inside and just
  // outside every edge of the image.
  void stampedLinesAreThePaintersPixels_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("cap");
    for (Qt::PenStyle style : {Qt::SolidLine, Qt::DotLine, Qt::DashLine, Qt::DashDotLine})
      for (Qt::PenCapStyle cap : {Qt::SquareCap, Qt::FlatCap}) {
        const QByteArray name = QByteArray::number(int(style)) + "/" + QByteArray::number(cap);
        QTest::newRow(name.constData()) << int(style) << int(cap);
      }
  }
  void stampedLinesAreThePaintersPixels() {
    QFETCH(int, style);
    QFETCH(int, cap);
    QPen pen(QColor(20, 230, 70), 0, Qt::PenStyle(style));
    pen.setCapStyle(Qt::PenCapStyle(cap));
    auto compare = [&](QSize size, const std::vector<QLine>& lines) {
      QImage painted(size, QImage::Format_RGB32), stamped(size, QImage::Format_RGB32);
      painted.fill(Qt::white);
      stamped.fill(Qt::white);
      {
        QPainter p(&painted);
        p.setPen(pen);
        for (const QLine& l : lines) p.drawLine(l);
      }
      {
        QPainter p(&stamped);
        p.setPen(pen);
        StampedLines s(p, stamped, true);
        s.Lines(lines.data(), int(lines.size()));
      }
      return painted == stamped;
    };
    // Each small shape in a cell of its own, so that no line hides another.
    std::vector<QLine> cells;
    const int cellW = 2 * 6 + 5, cellH = 2 * 45 + 5;
    for (int dx = -6; dx <= 6; ++dx)
      for (int dy = -45; dy <= 45; ++dy) {
        const int cell = (dx + 6) * 91 + (dy + 45);
        const int x = (cell % 40) * cellW + 8, y = (cell / 40) * cellH + 47;
        cells.emplace_back(x, y, x + dx, y + dy);
      }
    QVERIFY(compare(QSize(40 * cellW, 31 * cellH), cells));
    // Long lines, a few of them slanted too long to keep as shapes.
    std::vector<QLine> longOnes = {{0, 5, 1559, 5},   {0, 9, 1560, 9},   {3, 0, 3, 749},
                                   {7, 749, 7, 0},    {1559, 20, 0, 20}, {0, 0, 1559, 749},
                                   {10, 700, 600, 3}, {5, 100, 6, 700},  {900, 40, 902, 600}};
    for (const QLine& l : longOnes) QVERIFY(compare(QSize(1560, 750), {l}));
    // Ends around the edges of a 50x40 image, one line per image.
    const int xs[] = {-2, -1, 0, 1, 25, 48, 49, 50, 51, 52};
    const int ys[] = {-2, -1, 0, 1, 20, 38, 39, 40, 41, 42};
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int i = 0; i < 400; ++i) {
      const QLine l(xs[pick(rng)], ys[pick(rng)], xs[pick(rng)], ys[pick(rng)]);
      QVERIFY2(compare(QSize(50, 40), {l}),
               qPrintable(QString("%1,%2 %3,%4").arg(l.x1()).arg(l.y1()).arg(l.x2()).arg(l.y2())));
    }
  }
};

QTEST_MAIN(ViewRenderTest)
#include "view_render_test.moc"
