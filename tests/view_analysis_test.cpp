// The record view's 分析 tab and what the analysis adds to the chart: the
// tab shows the core's figures for the displayed range and follows it,
// limits typed there change the analysis and not the document, a click on
// an excursion shows its span, excursions are shaded, and the dew point
// curve comes and goes.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>
#include <memory>

#include "examples/demo_document.h"
#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/analysis_text.h"
#include "records/document.h"
#include "res/view_ids.h"
#include "shell_test_util.h"
#include "view/analysis_panel.h"
#include "view/chart_render.h"
#include "view/talvo_view.h"
#include "view/view_host.h"

using namespace viewid;

namespace {

// The numeric control ids such as 1032 serve as object names too, so one lookup covers every
// widget. The search goes through nested children and gives null when no child has both the type
// and the name; callers use the result unchecked, so a widget renamed in the view must be renamed
// here.
template <class T>
T* Named(QWidget* parent, const char* name) {
  return parent->findChild<T*>(QString::fromUtf8(name));
}

// The colour a light shade of `c` gives on white.
QColor Tinted(QColor c) {
  QImage img(1, 1, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  // Has to equal the opacity the chart shades with, because the tests compare pixels exactly. Over
  // white, a colour component of 0 becomes 215.
  c.setAlpha(40);
  p.fillRect(QRect(0, 0, 1, 1), c);
  p.end();
  return img.pixelColor(0, 0);
}

// Only exact matches count, so pixels where a curve or grid line lies over the shade are missed.
// That is why callers ask for more than half the height and not all of it.
int CountInColumn(const QImage& img, int x, QColor c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y) n += img.pixelColor(x, y) == c;
  return n;
}

int CountColour(const QImage& img, QColor c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
  return n;
}

}  // namespace

class ViewAnalysisTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CTalvoDoc> m_doc;
  // The view is built on a plain pointer to the document, so it is declared after it and destroyed
  // first.
  std::unique_ptr<CTalvoView> m_view;

  // Replaces the fixture's document and view, the old view going first. A reference from an
  // earlier call is dead after the next one.
  CTalvoView& Open(int records = 3000, int channels = 3) {
    m_view.reset();
    m_doc = std::make_unique<CTalvoDoc>();
    DemoDocumentOptions o;
    o.records = records;
    o.channels = channels;
    MakeDemoDocument(*m_doc, o);
    m_view = std::make_unique<CTalvoView>(m_doc.get());
    m_view->resize(1200, 800);
    m_view->show();
    Settle();
    return *m_view;
  }
  // Waits for the analysis of the displayed range and draws the chart.
  bool Settle() {
    // The analysis finishes some time after the range changes, so this serves events until it is
    // done, for at most 10 seconds. The result is true only if the finished analysis covers
    // exactly the displayed records; one left from an earlier range gives false.
    const bool done = QTest::qWaitFor([&] { return !m_view->AnalysisRunning(); }, 10000);
    // Paints at once, without waiting for a paint event, so that ChartImage() is current for the
    // pixel checks.
    m_view->grab();
    return done && m_view->Analysis() && m_view->Analysis()->first == m_view->m_viewFirst &&
           m_view->Analysis()->end == m_view->m_viewEnd;
  }
  QTableWidget* Channels() { return Named<QTableWidget>(m_view.get(), "analysisChannels"); }

 private slots:
  // The host is global; a fresh one keeps what one test sets there out of the next.
  void init() { g_viewHost = ViewHost(); }
  void cleanup() {
    m_view.reset();
    m_doc.reset();
  }

  void tabShowsTheCoresFiguresForTheDisplayedRange() {
    CTalvoView& v = Open();
    auto* tabs = Named<QTabBar>(&v, "1032");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(2), QString("分析"));
    auto* panel = v.AnalysisPanel();
    QVERIFY(!panel->isVisible());
    tabs->setCurrentIndex(2);
    QVERIFY(panel->isVisible());
    QVERIFY(!Named<QWidget>(&v, "1033")->isVisible());  // the data list
    QCOMPARE(v.m_curveShown, 0);
    // The panel takes the place of the data list, so both must have the same rectangle.
    QCOMPARE(panel->geometry(), Named<QWidget>(&v, "1033")->geometry());

    // The same cells as pellix-cli prints, from the same core.
    const RecordAnalysis want = AnalyseRecords(*m_doc, {});
    QCOMPARE(Channels()->rowCount(), 3);
    for (int c = 0; c < 3; ++c) {
      const std::vector<std::string> row = ChannelTableRow(*m_doc, want.channels[size_t(c)]);
      for (int col = 0; col < int(row.size()); ++col)
        QCOMPARE(Channels()->item(c, col)->text(),
                 QString::fromStdString(Cp936ToUtf8(row[size_t(col)])));
    }
    auto* list = Named<QTableView>(&v, "analysisExcursions");
    QCOMPARE(list->model()->rowCount(), int(ExcursionsInOrder(want).size()));
    QVERIFY(list->model()->rowCount() > 0);
    const Excursion& first = *ExcursionsInOrder(want)[0];
    QCOMPARE(list->model()->data(list->model()->index(0, 2)).toString(),
             QString::fromStdString(RecordTimeText(*m_doc, first.first)));
    auto* days = Named<QTableView>(&v, "analysisDays");
    QCOMPARE(days->model()->rowCount(), int(want.days.size()));

    // It follows the displayed range.
    v.ShowExcursion(1500, 1509);
    QVERIFY(Settle());
    // The end is exclusive. The excursion 1500..1509 has ten records and gets five more on each
    // side: 1495 up to 1515, which makes the 20 records in the status text.
    QCOMPARE(v.Analysis()->first, 1495);
    QCOMPARE(v.Analysis()->end, 1515);
    QVERIFY(Named<QLabel>(&v, "analysisStatus")->text().contains("记录: 20 条"));
    v.OnRestore();
    QVERIFY(Settle());
    QCOMPARE(v.Analysis()->Records(), 3000);
  }

  // Edits go in through the table cells, column 11 for the lower limit and 12 for the upper, and
  // each accepted one starts a new analysis that Settle() waits for.
  void limitsDelayAndEnergyChangeOnlyTheAnalysis() {
    MessageRecorder messages;
    CTalvoView& v = Open();
    const float storedHigh = m_doc->m_alarmHigh[0];
    auto* reset = Named<QPushButton>(&v, "analysisResetLimits");
    QVERIFY(!reset->isEnabled());
    const size_t before = v.Analysis()->channels[0].excursions.size();
    const int64_t aboveBefore = v.Analysis()->channels[0].secondsAbove;

    Channels()->item(0, 12)->setText("23");
    QVERIFY(Settle());
    const ChannelAnalysis& c = v.Analysis()->channels[0];
    QVERIFY(c.limitsGiven);
    QCOMPARE(c.high, 23.0f);
    // Typing one side leaves the other at the document's value.
    QCOMPARE(c.low, m_doc->m_alarmLow[0]);
    // Holds only while 23 is below the demo document's own upper limit.
    QVERIFY(c.secondsAbove > aboveBefore);
    QCOMPARE(m_doc->m_alarmHigh[0], storedHigh);  // the document keeps its limits
    QVERIFY(reset->isEnabled());
    QVERIFY(Channels()->item(0, 12)->font().bold());

    // An empty side has no limit.
    Channels()->item(0, 11)->setText("");
    QVERIFY(Settle());
    QVERIFY(std::isinf(v.Analysis()->channels[0].low));
    QCOMPARE(v.Analysis()->channels[0].secondsBelow, int64_t(0));
    QCOMPARE(Channels()->item(0, 11)->text(), QString("-"));

    // Refused texts: a message, and the analysis keeps its limits.
    Channels()->item(0, 12)->setText("abc");
    QCOMPARE(messages.Texts().size(), 1);
    QVERIFY(messages.Texts()[0].contains("不是数字"));
    // The refusal comes within setText, so there is nothing to wait for, and the cell goes back to
    // the limit in force.
    QCOMPARE(Channels()->item(0, 12)->text(), QString("23.0"));
    Channels()->item(1, 11)->setText("90");  // above channel 2's high of 80
    QCOMPARE(messages.Texts().size(), 2);
    QVERIFY(messages.Texts()[1].contains("下限大于上限"));
    QVERIFY(!v.AnalysisSettings().limits[1].given);

    reset->click();
    QVERIFY(Settle());
    QVERIFY(!v.Analysis()->channels[0].limitsGiven);
    // Back to the count taken before any edit, so neither the 23 nor the empty lower limit has
    // left a trace.
    QCOMPARE(v.Analysis()->channels[0].excursions.size(), before);

    // The delay drops short runs; ΔH moves MKT.
    const double mkt = v.Analysis()->channels[0].mkt;
    Named<QSpinBox>(&v, "analysisDelay")->setValue(3000);
    QVERIFY(Settle());
    QCOMPARE(v.Analysis()->delaySeconds, int64_t(3000));
    for (const Excursion& e : v.Analysis()->channels[0].excursions)
      QVERIFY(e.durationSeconds >= 3000);
    QVERIFY(v.Analysis()->channels[0].excursions.size() < before);
    Named<QDoubleSpinBox>(&v, "analysisEnergy")->setValue(150);
    QVERIFY(Settle());
    // A higher activation energy weights the warm records more, so the mean kinetic temperature
    // rises as long as the temperatures vary.
    QVERIFY(v.Analysis()->channels[0].mkt > mkt);
  }

  void excursionsAreShadedAndAClickShowsOne() {
    CTalvoView& v = Open();
    const std::vector<const Excursion*> order = ExcursionsInOrder(*v.Analysis());
    QVERIFY(!order.empty());
    // Copied, because the pointers in the list lead into the view's current analysis, and the
    // click below brings a new one.
    const Excursion e = *order[0];
    const QColor tint = Tinted(v.m_channelColor[e.channel]);
    // Reads the view's range and scale at each call, so it stays right after the range changes.
    auto column = [&](int k) { return RecordColumn(k, v.m_viewFirst, v.m_xScale); };
    const int height = v.ChartImage().height();
    QVERIFY(CountInColumn(v.ChartImage(), column((e.first + e.last) / 2), tint) > height / 2);
    QCOMPARE(CountInColumn(v.ChartImage(), column(std::max(0, e.first - 30)), tint), 0);
    // An unchecked channel shows no shading.
    v.SetChannelChecked(e.channel, false);
    v.grab();
    QCOMPARE(CountColour(v.ChartImage(), tint), 0);
    // Checked again so that the shading can be found after the click.
    v.SetChannelChecked(e.channel, true);

    v.SwitchTab(2);
    auto* list = Named<QTableView>(&v, "analysisExcursions");
    // Row 0 is the same excursion as order[0], since the list follows ExcursionsInOrder.
    emit list->clicked(list->model()->index(0, 0));
    QCOMPARE(Named<QTabBar>(&v, "1032")->currentIndex(), 0);
    QCOMPARE(v.m_curveShown, 1);
    QVERIFY(v.m_viewFirst < e.first || v.m_viewFirst == 0);
    QVERIFY(v.m_viewEnd > e.last + 1);
    // The excursion fills about half of the range. For ten records the bound is 2 * 10 + 4 = 24.
    QVERIFY(v.m_viewEnd - v.m_viewFirst <= 2 * (e.last - e.first + 1) + 4);
    QVERIFY(Settle());
    // The span fills the middle of the chart.
    QVERIFY(CountInColumn(v.ChartImage(), v.ChartImage().width() / 2, tint) > height / 2);
  }

  void dewPointCurveComesAndGoes() {
    CTalvoView& v = Open(2000, 2);  // ℃ and %RH
    auto* shown = Named<QCheckBox>(&v, "analysisDewPoint");
    QVERIFY(shown->isEnabled());
    QCOMPARE(Named<QComboBox>(&v, "analysisDewTemperature")->currentText(), QString("通道1"));
    QCOMPARE(Named<QComboBox>(&v, "analysisDewHumidity")->currentText(), QString("通道2"));
    QCOMPARE(CountColour(v.ChartImage(), g_dewPointColor), 0);
    shown->setChecked(true);
    v.grab();
    QVERIFY(CountColour(v.ChartImage(), g_dewPointColor) > 100);
    shown->setChecked(false);
    v.grab();
    QCOMPARE(CountColour(v.ChartImage(), g_dewPointColor), 0);

    // No %RH channel: nothing to choose.
    CTalvoView& one = Open(200, 1);
    QVERIFY(!Named<QCheckBox>(&one, "analysisDewPoint")->isEnabled());
  }

  void chartDrawsShadesAndTheExtraCurveInsideTheScale() {
    // Ten records of one channel at 20; a shade over records 2..4, a
    // second curve down at -30 that the scale must hold.
    std::vector<float> values(10 * CHART_CHANNELS, 20.0f);
    // Each record takes CHART_CHANNELS floats, even though only one channel is drawn.
    std::vector<float> extra(10 * CHART_CHANNELS, -30.0f);
    ChartRequest rq = MakeChartRequest();
    // The request holds plain pointers, so the vectors must outlive each DrawChart call.
    rq.source.values = values.data();
    rq.source.records = 10;
    rq.source.channelCount = 1;
    rq.source.checked[0] = true;
    rq.source.end = 10;
    rq.geometry = ChartGeometry{640, 400};
    // First record, exclusive end, channel: {2, 5, 0} shades records 2, 3 and 4.
    rq.shades.push_back({2, 5, 0});
    rq.shades.push_back({7, 8, 3});  // no such channel: ignored
    rq.extraCurve = extra.data();
    // The range of the extra curve, which the scale has to take in besides the channel's 20.
    rq.source.extraLow = -30;
    rq.source.extraHigh = -30;
    ChartPicture pic;
    DrawChart(rq, &pic);
    QVERIFY(pic.layout.scale.bottom <= -30);
    const int y = pic.layout.scale.Row(-30);
    int dew = 0;
    // A curve that is constant at -30 is a level line, so its colour must fill most of that one
    // pixel row.
    for (int x = 0; x < pic.image.width(); ++x)
      dew += pic.image.pixelColor(x, y) == g_dewPointColor;
    QVERIFY(dew > pic.image.width() / 2);
    const double xs = pic.layout.xScale;
    const QColor tint = Tinted(rq.colors[0]);
    QVERIFY(CountInColumn(pic.image, int(3 * xs), tint) > pic.image.height() / 2);
    QCOMPARE(CountInColumn(pic.image, int(1 * xs), tint), 0);
    QCOMPARE(CountInColumn(pic.image, int(6 * xs), tint), 0);

    // Many short excursions in one pixel column tint it once, not darker.
    std::vector<float> dense(4000 * CHART_CHANNELS, 20.0f);
    rq.source.values = dense.data();
    rq.source.records = 4000;
    rq.source.end = 4000;
    // The extra curve holds ten records only and must not be read for 4000.
    rq.extraCurve = nullptr;
    rq.shades.clear();
    // Fifty shades of one record each, on the even records 1000 to 1098. At 640 pixels for 4000
    // records a column covers about six records, so about three shades meet in it. Painted one
    // over another they would darken a component of 0 from 215 to 181 and further, and the exact
    // comparison with the tint would fail.
    for (int k = 1000; k < 1100; k += 2) rq.shades.push_back({k, k + 1, 0});
    DrawChart(rq, &pic);
    const int x = RecordColumn(1050, 0, pic.layout.xScale);
    QVERIFY(CountInColumn(pic.image, x, tint) > pic.image.height() / 2);
    // The 100 records span up to 16 columns; the check asks for the equivalent of ten columns
    // tinted over half their height.
    QVERIFY(CountColour(pic.image, tint) > 10 * pic.image.height() / 2);
  }
};

// Makes the QApplication the widgets need and runs the private slots, with init and cleanup around
// each test. The class is declared in a .cpp, so its moc output has to be included below.
QTEST_MAIN(ViewAnalysisTest)
#include "view_analysis_test.moc"
