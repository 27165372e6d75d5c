// The record view as a user meets it: open a document, switch tabs, uncheck
// a channel, read values with the mouse, zoom, drag, restore, find by time
// and edit the title.
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>
#include <memory>

#include "examples/demo_document.h"
#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/data_list.h"
#include "records/document.h"
#include "records/record_file.h"
#include "res/view_ids.h"
#include "shell_test_util.h"
#include "view/talvo_view.h"
#include "view/view_host.h"
#include "view/view_texts.h"

using namespace viewid;

namespace {

// A move passes NoButton as the changed button, as Qt does for real moves, while `buttons` is the
// state after the event, so a release passes NoButton there. sendEvent delivers at once, so
// callers can check the view on the next line.
void Mouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Press, a single move and release. The whole distance arrives in one move event, which matters
// where a mode counts events rather than pixels.
void Drag(QWidget* w, QPoint from, QPoint to) {
  Mouse(w, QEvent::MouseButtonPress, from.x(), from.y(), Qt::LeftButton);
  Mouse(w, QEvent::MouseMove, to.x(), to.y(), Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, to.x(), to.y(), Qt::NoButton);
}

// Counts exact matches only, so a pixel blended with the background does not count as the colour.
int CountColour(const QImage& img, QColor c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
  return n;
}

// Object names are the decimal control ids, and the search covers nested children. The result is
// null when the id is absent or belongs to a control of another type. It serves dialogs as well as
// the view.
template <class T>
T* Control(QWidget* parent, int id) {
  return parent->findChild<T*>(QString::number(id));
}

// Rows are channels counted from 0. The tests read the maximum from column 3 and the mouse
// read-out from column 6. The row has to exist, since the item is used unchecked.
QString Cell(CTalvoView& v, int row, int column) {
  return Control<QTreeWidget>(&v, IDC_CHANNEL_LIST)->topLevelItem(row)->text(column);
}

}  // namespace

// Each test opens its own document and view through Open or Show, and init and cleanup reset the
// global host around it. The view keeps a plain pointer to the document, so it is declared after
// m_doc and is destroyed first.
class ViewWidgetTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CTalvoDoc> m_doc;
  std::unique_ptr<CTalvoView> m_view;
  // What the loginFlags callback answers. It is read at each call, so a test may change it after
  // the view is open.
  int m_loggedIn = 0;

  // Replaces both document and view, so references from an earlier Open dangle afterwards. The old
  // view goes first because it still points to the old document.
  CTalvoView& Open(int records = 500, int channels = 3, int interval = 60) {
    m_view.reset();
    m_doc = std::make_unique<CTalvoDoc>();
    DemoDocumentOptions o;
    o.records = records;
    o.channels = channels;
    o.intervalSeconds = interval;
    MakeDemoDocument(*m_doc, o);
    return Show();
  }
  // For tests that prepare m_doc themselves. The fixed size of 1000 by 700 is what the pixel
  // positions and geometries in the tests are worked out from.
  CTalvoView& Show() {
    m_view = std::make_unique<CTalvoView>(m_doc.get());
    m_view->resize(1000, 700);
    m_view->show();
    m_view->grab();  // first paint: the chart is drawn
    return *m_view;
  }

 private slots:
  void init() {
    m_loggedIn = 0;
    g_viewHost = ViewHost();
    g_viewHost.loginFlags = [this](int* admin, int* in) {
      *admin = 0;
      *in = m_loggedIn;
    };
  }
  // Runs after failed tests too. Putting back a fresh host drops callbacks that captured locals of
  // the finished test by reference.
  void cleanup() {
    m_view.reset();
    m_doc.reset();
    g_viewHost = ViewHost();
  }

  void everyControlCarriesItsId() {
    CTalvoView& v = Open();
    QCOMPARE(v.objectName(), QString("101"));
    for (int id : {IDC_TABS, IDC_DATA_LIST, IDC_CHANNEL_LIST, IDC_RESTORE, IDC_FIND, IDC_DRAG,
                   IDC_ZOOM, IDC_AXES, IDC_HIDDEN_1, IDC_HIDDEN_2, IDC_HIDDEN_3}) {
      QVERIFY2(Control<QWidget>(&v, id), qPrintable(QString::number(id)));
    }
    QVERIFY(Control<QCheckBox>(&v, IDC_AXES)->isChecked());
    QVERIFY(!Control<QCheckBox>(&v, IDC_AXES)->isVisible());
    QVERIFY(!Control<QWidget>(&v, IDC_DATA_LIST)->isVisible());
    // Laid out for the size: channel list along the bottom, buttons right of it.
    QCOMPARE(Control<QWidget>(&v, IDC_CHANNEL_LIST)->geometry(), QRect(20, 600, 800, 100));
    // The list covers x 20 to 819 and y 600 to 699, ending on the bottom edge of the 700 high
    // view, so the button column starts just past it at 821.
    QCOMPARE(Control<QWidget>(&v, IDC_FIND)->geometry(), QRect(821, 630, 40, 25));
    QCOMPARE(Control<QWidget>(&v, IDC_DATA_LIST)->geometry(), QRect(10, 20, 971, 551));
  }

  void opensWithTheDocumentsChannelsAndRange() {
    m_doc = std::make_unique<CTalvoDoc>();
    DemoDocumentOptions o;
    o.records = 400;
    o.channels = 2;
    MakeDemoDocument(*m_doc, o);
    // The view takes its first record from these digits. With 400 records and a start of 120, the
    // data list below holds 280 rows.
    std::memcpy(m_doc->m_fileTag, "120", 3);
    // Channel 2 has no reading at all.
    for (int k = 0; k < 400; ++k) m_doc->m_values[size_t(k) * 8 + 1] = VALUE_NULL;
    // Set by hand to go with the wiped channel: a minimum above the maximum, which no real reading
    // could give.
    m_doc->m_minimum[1] = 65535;
    m_doc->m_maximum[1] = -65535;
    CTalvoView& v = Show();
    QCOMPARE(v.m_viewFirst, 120);
    QCOMPARE(v.m_viewEnd, 400);
    QCOMPARE(m_doc->m_rangeStart, 120);
    auto* list = Control<QTreeWidget>(&v, IDC_CHANNEL_LIST);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(Cell(v, 0, 0), QString("通道1"));
    QCOMPARE(Cell(v, 0, 1), QString("温度"));
    QCOMPARE(Cell(v, 0, 2), QString("℃"));
    QCOMPARE(list->topLevelItem(1)->foreground(0).color(), QColor(255, 0, 0));
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);
    // The chart put the displayed range's figures in; none for channel 2.
    QCOMPARE(Cell(v, 0, 3), QString::fromStdString(FormatNumber(v.m_viewMax[0], 2)));
    for (int c = 3; c <= 5; ++c) QCOMPARE(Cell(v, 1, c), QString("NULL"));
    QCOMPARE(v.DataList().RowCount(), 280);
  }

  // A large document's summaries are built on a thread; once they are
  // there the chart draws from them, with the picture and figures of
  // drawing every segment.
  void aLargeDocumentDrawsFromItsSummaries() {
    CTalvoView& v = Open(60000, 3);
    // The wait keeps processing events while the thread works, and fails after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(v.SummariesReady(), 20000);
    // Setting the range directly redraws nothing, hence the DrawChart call. The end is exclusive:
    // 58999 - 1234 = 57765 records are shown.
    v.m_viewFirst = 1234;
    v.m_viewEnd = 58999;
    v.DrawChart();
    // The reference is built from the same arrays, but nothing here hands it the view's summaries.
    // Range, checked channels, alarm limits and size must equal the view's, or the images differ
    // for reasons unrelated to the summaries.
    ChartRequest plain = MakeChartRequest();
    plain.source.values = m_doc->m_values.data();
    plain.source.records = m_doc->m_count;
    plain.source.channelCount = 3;
    plain.source.alarmLow = m_doc->m_alarmLow;
    plain.source.alarmHigh = m_doc->m_alarmHigh;
    for (int c = 0; c < 3; ++c) plain.source.checked[c] = true;
    plain.source.first = 1234;
    plain.source.end = 58999;
    plain.times = &m_doc->m_times;
    plain.geometry = ChartGeometry{v.width(), v.height()};
    plain.reduceCurves = false;
    ChartPicture expected;
    ::DrawChart(plain, &expected);
    QCOMPARE(v.ChartImage().size(), expected.image.size());
    QVERIFY(v.ChartImage() == expected.image);
    for (int c = 0; c < 3; ++c) {
      QCOMPARE(v.m_viewMax[c], expected.layout.figures[c].maximum);
      QCOMPARE(v.m_viewMin[c], expected.layout.figures[c].minimum);
      QCOMPARE(Cell(v, c, 3),
               QString::fromStdString(FormatNumber(v.m_viewMax[c], m_doc->m_decimals[c])));
    }
  }

  void tabsSwitchBetweenChartAndList() {
    CTalvoView& v = Open(500, 3);
    auto* tabs = Control<QTabBar>(&v, IDC_TABS);
    auto* table = Control<QTableView>(&v, IDC_DATA_LIST);
    QCOMPARE(tabs->tabText(0), QString("曲线"));
    QCOMPARE(tabs->tabText(1), QString("数据"));
    tabs->setCurrentIndex(1);
    QVERIFY(table->isVisible());
    QCOMPARE(v.m_curveShown, 0);
    QAbstractItemModel* m = table->model();
    QCOMPARE(m->rowCount(), 500);
    // Record number and time come first, then one column per channel, so channel c, counted from
    // 0, sits in column c + 2.
    QCOMPARE(m->columnCount(), 5);
    QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), QString("通道1温度(℃)"));
    QCOMPARE(m->data(m->index(0, 0)).toString(), QString("1"));
    // The last of 500 records, one minute apart from 08:00: 499 minutes are 8 h 19 min, giving
    // 16:19.
    QCOMPARE(m->data(m->index(499, 1)).toString(), QString("2024-03-05 16:19:00"));
    QCOMPARE(table->columnWidth(1), 150);
    tabs->setCurrentIndex(0);
    QVERIFY(!table->isVisible());
    QCOMPARE(v.m_curveShown, 1);
  }

  void uncheckingAChannelRedrawsWithoutIt() {
    CTalvoView& v = Open(500, 3);
    // The count must fall to exactly 0 below, so this works only while nothing else in the picture
    // uses the channel's colour.
    const QColor red = v.m_channelColor[1];
    QVERIFY(CountColour(v.ChartImage(), red) > 100);
    const QString before = Cell(v, 1, 3);
    v.SetChannelChecked(1, false);
    v.grab();
    QCOMPARE(CountColour(v.ChartImage(), red), 0);
    QVERIFY(CountColour(v.ChartImage(), v.m_channelColor[0]) > 100);
    QCOMPARE(Cell(v, 1, 3), before);  // unchecked channels keep their figures
    v.SetChannelChecked(1, true);
    v.grab();
    QVERIFY(CountColour(v.ChartImage(), red) > 100);
  }

  void mouseReadsOutTheRecordUnderIt() {
    CTalvoView& v = Open(500, 3);
    const int x = 520;
    const int r = RecordAtX(x, ChartGeometry{1000, 700}, v.m_xScale, {0, 500});
    // Rules out a result of 0 or less, so the read-out below is checked against a record other
    // than the first.
    QVERIFY(r > 0);
    Mouse(&v, QEvent::MouseMove, x, 300, Qt::NoButton);
    for (int c = 0; c < 3; ++c) {
      QCOMPARE(Cell(v, c, 6),
               QString::fromStdString(FormatValue(m_doc->Value(r, c), m_doc->m_decimals[c])));
    }
    // Off the chart: nothing changes.
    Mouse(&v, QEvent::MouseMove, 990, 300, Qt::NoButton);
    // x 990 is in the right margin, since the plot begins at 20 and is 960 wide here. The last
    // read-out has to stay rather than go blank.
    QCOMPARE(Cell(v, 0, 6),
             QString::fromStdString(FormatValue(m_doc->Value(r, 0), m_doc->m_decimals[0])));
    // The pixel copy is painted back under the read-out: the chart image
    // itself never changes.
    const QImage copy = v.ChartImage();
    // QImage copies share pixels until one is written to. Painting into the chart image would
    // detach it and leave `copy` with the old pixels, so the comparison would notice.
    v.grab();
    QVERIFY(copy == v.ChartImage());
  }

  void zoomNarrowsTheRangeAndSavesItOnlyWhenLoggedIn_data() {
    QTest::addColumn<int>("loggedIn");
    QTest::newRow("not logged in") << 0;
    QTest::newRow("logged in") << 1;
  }
  void zoomNarrowsTheRangeAndSavesItOnlyWhenLoggedIn() {
    QFETCH(int, loggedIn);
    m_loggedIn = loggedIn;
    CTalvoView& v = Open(1000, 3);
    Control<QPushButton>(&v, IDC_ZOOM)->click();
    QCOMPARE(v.m_zoomMode, 1);
    // Kept from before the drag, because the zoom changes m_xScale and the expected records follow
    // from the old scale.
    const double xs = v.m_xScale;
    Drag(&v, {220, 100}, {420, 300});
    // 20 is the left margin, so the band covers plot pixels 200 to 400. At 0.96 pixels a record,
    // for example, that gives records 208 to 416, with the end exclusive.
    const int first = int((220 - 20) / xs);
    const int end = int((420 - 20) / xs);
    QCOMPARE(v.m_viewFirst, first);
    QCOMPARE(v.m_viewEnd, end);
    QCOMPARE(v.DataList().RowCount(), end - first);
    QCOMPARE(m_doc->m_rangeStart, loggedIn ? first : 0);
    QCOMPARE(m_doc->m_rangeEnd, loggedIn ? end : 1000);
    // The document keeps describing all its records; a file of the span
    // carries the span's capacity.
    QCOMPARE(m_doc->m_capacity, 1000);
    QCOMPARE(SpanHeaderOf(*m_doc, SaveSpanOf(*m_doc)).capacity, loggedIn ? end - first : 1000);
    // A band narrower than three records keeps the range.
    v.grab();
    // m_xScale is now the zoomed scale, so this band is two records wide at most, whatever the
    // first zoom chose.
    Drag(&v, {500, 100}, {500 + int(2 * v.m_xScale), 300});
    QCOMPARE(v.m_viewFirst, first);
    QCOMPARE(v.m_viewEnd, end);
    // A click without a move selects nothing either.
    Mouse(&v, QEvent::MouseButtonPress, 300, 100, Qt::LeftButton);
    Mouse(&v, QEvent::MouseButtonRelease, 300, 100, Qt::NoButton);
    QCOMPARE(v.m_viewEnd - v.m_viewFirst, end - first);
    Control<QPushButton>(&v, IDC_RESTORE)->click();
    QCOMPARE(v.m_viewFirst, 0);
    QCOMPARE(v.m_viewEnd, 1000);
    QCOMPARE(v.DataList().RowCount(), 1000);
    // 恢复 shows every record, and a save writes every record again.
    QCOMPARE(m_doc->m_rangeStart, 0);
    // Holds for both data rows: without a login the save range never moved, and with one the
    // restore has to widen it again.
    QCOMPARE(m_doc->m_rangeEnd, 1000);
  }

  // A drag moves the shown window; for a logged-in user the save range
  // follows it when the button is let go (a save writes what is shown).
  void dragPansWithinTheRecords() {
    CTalvoView& v = Open(2000, 2);
    // Set after Open on purpose: the host callback reads the member when it is called, so the drag
    // below already sees a logged-in user.
    m_loggedIn = 1;
    v.m_viewFirst = 1000;
    v.m_viewEnd = 1100;
    v.FillDataList();
    v.DrawChart();
    auto* restore = Control<QPushButton>(&v, IDC_RESTORE);
    Control<QPushButton>(&v, IDC_DRAG)->click();
    QVERIFY(!restore->isEnabled());
    // Read after DrawChart, since the step depends on the scale of the 100 shown records. Panning
    // keeps that count, so one value serves the whole test.
    const int step = DragStep(v.m_xScale);
    Mouse(&v, QEvent::MouseButtonPress, 500, 300, Qt::LeftButton);
    Mouse(&v, QEvent::MouseMove, 520, 300, Qt::LeftButton);  // right: earlier records
    QCOMPARE(v.m_viewFirst, 1000 - step);
    Mouse(&v, QEvent::MouseMove, 510, 300, Qt::LeftButton);  // left: later records
    Mouse(&v, QEvent::MouseMove, 500, 300, Qt::LeftButton);
    Mouse(&v, QEvent::MouseButtonRelease, 500, 300, Qt::NoButton);
    // Each move event shifts by one step, whatever its distance: 20 pixels right gives -step, then
    // two moves of 10 pixels left give +step each, +step in all.
    QCOMPARE(v.m_viewFirst, 1000 + step);
    QCOMPARE(v.m_viewEnd - v.m_viewFirst, 100);
    QCOMPARE(v.DataList().First(), 1000 + step);
    QCOMPARE(m_doc->m_rangeStart, 1000 + step);
    QCOMPARE(m_doc->m_rangeEnd, 1100 + step);
    // Back towards earlier records, past where the save range now starts.
    Mouse(&v, QEvent::MouseButtonPress, 500, 300, Qt::LeftButton);
    Mouse(&v, QEvent::MouseMove, 520, 300, Qt::LeftButton);
    Mouse(&v, QEvent::MouseMove, 540, 300, Qt::LeftButton);
    Mouse(&v, QEvent::MouseButtonRelease, 540, 300, Qt::NoButton);
    // Two moves to the right from 1000 + step: 1000 + step - 2 * step = 1000 - step.
    QCOMPARE(v.m_viewFirst, 1000 - step);
    QCOMPARE(m_doc->m_rangeStart, 1000 - step);
    Control<QPushButton>(&v, IDC_DRAG)->click();
    QVERIFY(restore->isEnabled());
  }

  void findShowsTheChosenTimeSpan() {
    m_loggedIn = 1;
    CTalvoView& v = Open(50, 2, 600);  // 08:00, 08:10, 08:20, ...
    MessageRecorder messages;
    // Registered before the click, because the dialog is filled in and accepted while the click is
    // still being handled.
    OnDialog(IDD_TIME, [](QWidget* dlg) {
      Control<QDateEdit>(dlg, IDC_START_DATE)->setDate(QDate(2024, 3, 5));
      Control<QTimeEdit>(dlg, IDC_START_TIME)->setTime(QTime(8, 5, 0));
      Control<QDateEdit>(dlg, IDC_END_DATE)->setDate(QDate(2024, 3, 5));
      Control<QTimeEdit>(dlg, IDC_END_TIME)->setTime(QTime(8, 15, 0));
      Control<QPushButton>(dlg, 1)->click();
    });
    Control<QPushButton>(&v, IDC_FIND)->click();
    QVERIFY(messages.Texts().isEmpty());
    // 08:05 falls between records 0 and 1, so the span starts at record 1 (08:10). The end of
    // 08:15 still takes in record 2 (08:20), giving an exclusive end of 3.
    QCOMPARE(v.m_viewFirst, 1);
    QCOMPARE(v.m_viewEnd, 3);
    QCOMPARE(m_doc->m_rangeStart, 1);
    QCOMPARE(m_doc->m_rangeEnd, 3);
    QCOMPARE(v.DataList().RowCount(), 2);
    // The read-out stays off until the chart has been drawn again.
    QCOMPARE(v.m_chartDrawn, 0);
    const QString before = Cell(v, 0, 6);
    // Ten pixels into the plot, which is record 1 when two records fill the width. The same
    // position is used before and after the redraw, so only m_chartDrawn makes the difference.
    Mouse(&v, QEvent::MouseMove, 30, 300, Qt::NoButton);
    QCOMPARE(Cell(v, 0, 6), before);
    v.grab();
    Mouse(&v, QEvent::MouseMove, 30, 300, Qt::NoButton);
    QCOMPARE(Cell(v, 0, 6),
             QString::fromStdString(FormatValue(m_doc->Value(1, 0), m_doc->m_decimals[0])));
  }

  void findRefusesBadSpansAndEmptyDocuments() {
    CTalvoView& v = Open(50, 2, 600);
    MessageRecorder messages;
    bool stayedOpen = false;
    OnDialog(IDD_TIME, [&](QWidget* dlg) {
      // 50 records at 10 minutes cover 49 * 10 = 490 minutes, so going back a day would pass the
      // first record. The start is expected to stop there, at 08:00.
      Control<QRadioButton>(dlg, IDC_PRESET_DAY)->click();  // spans less than a day
      QCOMPARE(Control<QDateEdit>(dlg, IDC_START_DATE)->date(), QDate(2024, 3, 5));
      QCOMPARE(Control<QTimeEdit>(dlg, IDC_START_TIME)->time(), QTime(8, 0, 0));
      // The end now equals the start, which has to be refused just like an earlier end.
      Control<QTimeEdit>(dlg, IDC_END_TIME)->setTime(QTime(8, 0, 0));
      Control<QPushButton>(dlg, 1)->click();
      stayedOpen = dlg->isVisible();
      // Cancels the dialog that the refusal left open, so the click on the find button can return.
      Control<QPushButton>(dlg, 2)->click();
    });
    Control<QPushButton>(&v, IDC_FIND)->click();
    // Also catches a failed check inside the dialog callback: QCOMPARE returns from the lambda
    // only, which leaves the flag false.
    QVERIFY(stayedOpen);
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(viewtxt::kEndNotAfterStart)});
    QCOMPARE(v.m_viewFirst, 0);
    QCOMPARE(v.m_viewEnd, 50);

    messages.Clear();
    // This destroys the view behind `v`, so the lines from here on go through m_view.
    Open(0, 2);
    Control<QPushButton>(m_view.get(), IDC_FIND)->click();
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(viewtxt::kNoRecords)});
    m_view->grab();  // an empty document draws without reading any record
    QCOMPARE(m_view->m_viewEnd, 0);
  }

  void doubleClickEditsUserNameAndTitle() {
    CTalvoView& v = Open(20, 1);
    MessageRecorder messages;
    bool accept = false;
    std::string shownUser;
    // Writes new texts even when it returns false, so the cancelled round shows that the view
    // discards them. The document keeps its texts in code page 936, hence the conversions.
    g_viewHost.editTitle = [&](QWidget*, std::string* user, std::string* title) {
      shownUser = *user;
      *user = Utf8ToCp936("新用户");
      *title = Utf8ToCp936("新标题");
      return accept;
    };
    const std::string oldTitle = m_doc->m_title;
    Mouse(&v, QEvent::MouseButtonDblClick, 300, 300, Qt::LeftButton);
    // Compared after the cancelled edit, so it checks both that the dialog was offered the current
    // name and that the document still holds it.
    QCOMPARE(shownUser, m_doc->m_userName);
    QCOMPARE(m_doc->m_title, oldTitle);  // cancelled
    QVERIFY(messages.Texts().isEmpty());
    accept = true;
    Mouse(&v, QEvent::MouseButtonDblClick, 300, 300, Qt::LeftButton);
    QCOMPARE(Cp936ToUtf8(m_doc->m_userName), std::string("新用户"));
    QCOMPARE(Cp936ToUtf8(m_doc->m_title), std::string("新标题"));
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(viewtxt::kModified)});
  }

  void informationBarShowsTheDocumentWhenFirstShown() {
    std::vector<InfoItem> shown;
    int calls = 0;
    // Installed before Open, because showing the view there is what triggers the call being
    // counted.
    g_viewHost.showInfo = [&](const std::vector<InfoItem>& items) {
      shown = items;
      ++calls;
    };
    CTalvoView& v = Open(10, 2);
    v.hide();
    v.show();
    // Still one call after hiding and showing again: only the first show fills the bar.
    QCOMPARE(calls, 1);
    QVERIFY(!shown.empty());
    QCOMPARE(QString::fromStdString(Cp936ToUtf8(shown[0].text)), QString("基本属性"));
  }
};

// Creates the QApplication the widgets need and runs the private slots, with init and cleanup
// around each data row. Q_OBJECT inside a .cpp file is why its .moc is included below.
QTEST_MAIN(ViewWidgetTest)
#include "view_widget_test.moc"
