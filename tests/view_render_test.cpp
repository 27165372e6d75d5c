// Drawing of the curve chart: curve, gap bridging and alarm-line pixels at
// their computed positions, and the per-column reduction against plain
// per-segment drawing.
#include <QtTest>
#include <random>
#include <vector>

#include "link/sensors.h"
#include "records/time_texts.h"
#include "view/chart_render.h"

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
  // last point give exactly the pixels of every segment.
  void reducedCurvesMatchEverySegment_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("gapEvery");
    QTest::newRow("dense") << 20000 << 640 << 211;
    QTest::newRow("very dense, no gaps") << 50000 << 240 << 0;
    QTest::newRow("about one per column") << 700 << 640 << 37;
    QTest::newRow("sparse") << 90 << 640 << 11;
  }
  void reducedCurvesMatchEverySegment() {
    QFETCH(int, records);
    QFETCH(int, width);
    QFETCH(int, gapEvery);
    Doc d;
    d.channels = 3;
    d.alarmLow[0] = -10;
    d.alarmHigh[0] = 60;
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0, 4);
    float walk = 20;
    for (int k = 0; k < records; ++k) {
      walk += noise(rng) * 0.3f;
      const bool gap = gapEvery && k % gapEvery < 4;
      // A flat channel, a noisy one and a random walk.
      d.Add({gap ? N : 12.5f, gap ? VALUE_30FF : 30 + noise(rng), walk});
    }
    ChartRequest segments = d.Request(width, 452);
    segments.reduceCurves = false;
    ChartRequest reduced = d.Request(width, 452);
    ChartPicture a, b;
    DrawChart(segments, &a);
    DrawChart(reduced, &b);
    QCOMPARE(a.image.size(), b.image.size());
    QVERIFY(CountColour(b.image, g_channelColors[2]) > width / 2);
    int differing = 0;
    for (int y = 0; y < a.image.height(); ++y)
      for (int x = 0; x < a.image.width(); ++x)
        differing += a.image.pixel(x, y) != b.image.pixel(x, y);
    QCOMPARE(differing, 0);
  }
};

QTEST_MAIN(ViewRenderTest)
#include "view_render_test.moc"
