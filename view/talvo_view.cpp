/*
 * Shows one document as a chart, a data list and an analysis, all over the same half-open range of
 * records from m_viewFirst to m_viewEnd. After construction a new range is stored in those two
 * members and then goes through RangeChanged, which marks the chart stale, rebinds the list and
 * asks for a new analysis. The chart is rendered into an image during painting and reused until it
 * is stale; the mouse read-out is painted over it. The analysis runs on one worker thread at a
 * time and returns its result to the view's thread by a queued call. The document keeps a range of
 * its own for saving, which is updated separately by HandToDocument.
 */
#include "view/talvo_view.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <exception>

#include "app/app_globals.h"
#include "archive/audit.h"
#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/document.h"
#include "res/resource.h"
#include "res/view_ids.h"
#include "ui/message_box.h"
#include "ui/res_qt.h"
#include "view/analysis_panel.h"
#include "view/data_list_table.h"
#include "view/doc_info.h"
#include "view/time_dlg.h"
#include "view/view_host.h"
#include "view/view_texts.h"

using namespace viewid;

// Callbacks into the application around the view. The code here tests each one before calling it,
// so one that is not set is skipped.
ViewHost g_viewHost;

QFont ViewFont() {
  QFont f(QStringLiteral("WenQuanYi Zen Hei"));
  f.setPointSize(9);
  return f;
}

namespace {

// Kind names, unit names and record times are held as cp936 bytes and must pass through here
// before Qt shows them; read as UTF-8 directly, their Chinese text would be garbled.
QString Shown(const std::string& cp936) { return QString::fromStdString(Cp936ToUtf8(cp936)); }

QString Figure(float v, int decimals) { return QString::fromStdString(FormatNumber(v, decimals)); }

// Channel list columns.
enum { COL_CHANNEL, COL_KIND, COL_UNIT, COL_MAX, COL_MIN, COL_AVERAGE, COL_SELECTED };

}  // namespace

// The order matters: BuildControls takes the row height of the data list from the view's font, and
// OnInitialUpdate fills the widgets that BuildControls creates.
CTalvoView::CTalvoView(CTalvoDoc* doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
  res::SetControlId(this, IDD_TALVO_FORM);
  setFont(ViewFont());
  setAutoFillBackground(true);
  // Without tracking, Qt sends move events only while a button is held, and the read-out could not
  // follow a hovering mouse.
  setMouseTracking(true);
  BuildControls();
  OnInitialUpdate();
}

// The document must still exist until the join returns, because the worker holds a plain pointer
// to it.
CTalvoView::~CTalvoView() {
  // The data list reads the document only when it is painted, on this
  // thread, so nothing can still be writing into it here. The analysis
  // reads it on its worker: wait for that (it takes milliseconds); its
  // result, posted to this view, is dropped with the view.
  if (m_analysisThread.joinable()) m_analysisThread.join();
  --g_openViewCount;
}

// Each widget gets the view as its parent, so Qt deletes them with it.
void CTalvoView::BuildControls() {
  m_tabs = new QTabBar(this);
  res::SetControlId(m_tabs, IDC_TABS);
  m_tabs->setExpanding(false);
  m_tabs->setDrawBase(false);

  m_channelList = new QTreeWidget(this);
  res::SetControlId(m_channelList, IDC_CHANNEL_LIST);
  m_channelList->setRootIsDecorated(false);
  m_channelList->setUniformRowHeights(true);
  m_channelList->setItemsExpandable(false);
  m_channelList->setAllColumnsShowFocus(true);

  m_dataModel = new DataListTableModel(this);
  m_dataList = new QTableView(this);
  res::SetControlId(m_dataList, IDC_DATA_LIST);
  m_dataList->setModel(m_dataModel);
  m_dataList->setShowGrid(true);
  m_dataList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_dataList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_dataList->verticalHeader()->hide();
  // Every row the same height: the table then needs no per-row layout, which
  // keeps 200000 rows instant.
  m_dataList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_dataList->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
  m_dataList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_dataList->horizontalHeader()->setHighlightSections(false);

  auto button = [this](int id, const char* text, bool checkable) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    res::SetControlId(b, id);
    b->setCheckable(checkable);
    // A click leaves the keyboard focus where it was; the button is still reached with the Tab
    // key.
    b->setFocusPolicy(Qt::TabFocus);
    b->setCursor(Qt::ArrowCursor);
    return b;
  };
  m_find = button(IDC_FIND, "查找", false);
  m_restore = button(IDC_RESTORE, "恢复", false);
  m_drag = button(IDC_DRAG, "拖动", true);
  m_zoom = button(IDC_ZOOM, "缩放", true);
  connect(m_find, &QPushButton::clicked, this, &CTalvoView::OnFind);
  connect(m_restore, &QPushButton::clicked, this, &CTalvoView::OnRestore);
  connect(m_drag, &QPushButton::toggled, this, &CTalvoView::SetDragMode);
  connect(m_zoom, &QPushButton::toggled, this, &CTalvoView::SetZoomMode);

  m_analysisPanel = new CAnalysisPanel(m_doc, this);
  m_analysisPanel->hide();
  connect(m_analysisPanel, &CAnalysisPanel::optionsChanged, this, &CTalvoView::RequestAnalysis);
  // The dew point curve is computed while the chart is drawn, so a change of it needs a redraw but
  // no new analysis.
  connect(m_analysisPanel, &CAnalysisPanel::dewPointChanged, this, &CTalvoView::ChartChanged);
  connect(m_analysisPanel, &CAnalysisPanel::excursionActivated, this, &CTalvoView::ShowExcursion);

  // The box stays hidden, yet its checked state is what tells DrawChart whether to draw the axes.
  m_axes = new QCheckBox(QStringLiteral("坐标"), this);
  res::SetControlId(m_axes, IDC_AXES);
  m_axes->hide();
  // Buttons of the form that nothing shows and that do nothing.
  for (int id : {IDC_HIDDEN_1, IDC_HIDDEN_2, IDC_HIDDEN_3}) {
    auto* b = new QPushButton(this);
    res::SetControlId(b, id);
    b->hide();
  }
  // A child without a cursor of its own takes over its parent's, so these would show the drag
  // cursor whenever UpdateCursor sets it on the view.
  for (QWidget* w : {static_cast<QWidget*>(m_tabs), static_cast<QWidget*>(m_channelList),
                     static_cast<QWidget*>(m_dataList)}) {
    w->setCursor(Qt::ArrowCursor);
  }
  UpdateCursor();
}

// The number of records that can be read without leaving the value table: the smaller of the
// declared count and the complete records stored. With a count of 100 but values for only 80
// records and a part of another, the result is 80. A negative count gives 0. Code that indexes the
// values or clamps a range should use this and not m_count.
int CTalvoView::HeldRecords() const {
  if (!m_doc) return 0;
  const long long held =
      std::min<long long>(m_doc->m_count, (long long)(m_doc->m_values.size() / MAX_CHANNELS));
  return int(std::clamp<long long>(held, 0, MAX_RECORDS));
}

ChartGeometry CTalvoView::Geometry() const { return ChartGeometry{width(), height()}; }

void CTalvoView::OnInitialUpdate() {
  const int channels = std::clamp(m_doc->m_channelCount, 0, MAX_CHANNELS);
  std::copy(std::begin(g_channelColors), std::end(g_channelColors), std::begin(m_channelColor));

  // Channel list.
  m_channelList->setHeaderLabels({QStringLiteral("通道"), QStringLiteral("类型"),
                                  QStringLiteral("单位"), QStringLiteral("最大值"),
                                  QStringLiteral("最小值"), QStringLiteral("平均值"),
                                  QStringLiteral("选定值")});
  const int widths[] = {80, 60, 50, 50, 50, 50, 80};
  for (int c = 0; c < 7; ++c) m_channelList->setColumnWidth(c, widths[c]);
  for (int i = 0; i < channels; ++i) {
    m_kindName[i] = KindName(m_doc->m_kind[i]);
    m_unitName[i] = UnitName(m_doc->m_unit[i]);
    // Rows are added in channel order, so row i is channel i. ShowFigures, ChannelChecked,
    // OnChannelChanged and ReadOut look rows up by that index, so sorting or inserting rows would
    // mix up the channels.
    auto* item = new QTreeWidgetItem(m_channelList);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setText(COL_CHANNEL, QStringLiteral("通道%1").arg(i + 1));
    item->setText(COL_KIND, Shown(m_kindName[i]));
    item->setText(COL_UNIT, Shown(m_unitName[i]));
    for (int c = 0; c < 7; ++c) item->setForeground(c, m_channelColor[i]);
    // The figures start as the document's own statistics and are replaced by those of the shown
    // range when DrawChart gets new ones.
    m_viewMax[i] = m_doc->m_maximum[i];
    m_viewMin[i] = m_doc->m_minimum[i];
    m_viewAverage[i] = m_doc->m_average[i];
    ShowFigures(i, m_viewMax[i], m_viewMin[i], m_viewAverage[i],
                m_doc->m_minimum[i] > m_doc->m_maximum[i]);
    item->setCheckState(COL_CHANNEL, Qt::Checked);
    m_checked[i] = true;
  }
  // Connected only after the rows are filled, since each text, colour and check state set above
  // would otherwise call OnChannelChanged.
  connect(m_channelList, &QTreeWidget::itemChanged, this, &CTalvoView::OnChannelChanged);

  // Displayed range: from the record index the file tag may carry.
  const ViewRange start = StartRange(m_doc->m_fileTag, HeldRecords());
  m_viewFirst = start.first;
  m_viewEnd = start.end;
  m_doc->m_rangeStart = m_viewFirst;
  m_dragFloor = m_viewFirst;

  m_dataList->hide();
  m_axes->setChecked(true);
  m_tabs->addTab(QStringLiteral("曲线"));
  m_tabs->addTab(QStringLiteral("数据"));
  m_tabs->addTab(QStringLiteral("分析"));
  // Connected after the tabs are added: the first tab added to an empty bar becomes the current
  // one, which would already call SwitchTab.
  connect(m_tabs, &QTabBar::currentChanged, this, &CTalvoView::SwitchTab);

  FillDataList();
  RequestAnalysis();
  if (g_viewHost.copyStatistics) g_viewHost.copyStatistics(*m_doc);
  LayoutControls();
}

void CTalvoView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The information bar describes the document from the moment its view
  // is first shown.
  if (!m_infoShown) {
    m_infoShown = true;
    if (g_viewHost.showInfo) g_viewHost.showInfo(BuildDocumentInfoTree(*m_doc));
  }
}

// Writes the three figures of channel i, or NULL in all three places. A text is set only when it
// differs, because each change emits itemChanged and repaints the row, and DrawChart calls this on
// every redraw.
void CTalvoView::ShowFigures(int i, float max, float min, float average, bool null) {
  QTreeWidgetItem* item = m_channelList->topLevelItem(i);
  if (!item) return;
  const int d = m_doc->m_decimals[i];
  const QString texts[3] = {null ? QStringLiteral("NULL") : Figure(max, d),
                            null ? QStringLiteral("NULL") : Figure(min, d),
                            null ? QStringLiteral("NULL") : Figure(average, d)};
  for (int c = 0; c < 3; ++c) {
    if (item->text(COL_MAX + c) != texts[c]) item->setText(COL_MAX + c, texts[c]);
  }
}

// Places everything relative to the right and bottom edges. In a window of 800 by 600 the channel
// list starts at y = 500 and is 600 wide, while the data list is 771 by 451 and ends at y = 471.
// The data list and the analysis panel share one rectangle because SwitchTab shows at most one of
// them. The lower bounds of 0 keep sizes from going negative in a small window.
void CTalvoView::LayoutControls() {
  m_chartRect = rect();
  const int w = width();
  const int h = height();
  m_tabs->setGeometry(0, 0, 150, 20);
  m_channelList->setGeometry(20, h - 100, std::max(0, w - 200), 100);
  m_dataList->setGeometry(10, 20, std::max(0, w - 29), std::max(0, h - 149));
  m_analysisPanel->setGeometry(10, 20, std::max(0, w - 29), std::max(0, h - 149));
  m_find->setGeometry(w - 179, h - 70, 40, 25);
  m_restore->setGeometry(w - 125, h - 70, 40, 25);
  m_drag->setGeometry(w - 125, h - 100, 40, 25);
  m_zoom->setGeometry(w - 179, h - 100, 40, 25);
}

void CTalvoView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
  ChartChanged();
}

// Only marks the image as stale; the drawing itself waits for the next paint, so several changes
// in a row cost one redraw. The read-out is dropped because its positions belong to the old image.
void CTalvoView::ChartChanged() {
  m_chartDirty = true;
  m_readout.active = false;
  update();
}

// The column widths are set again after every rebind, so widths the user has dragged go back to
// 50, 150 and 100 when the range changes.
void CTalvoView::FillDataList() {
  m_dataModel->Rebind(m_doc, m_viewFirst, m_viewEnd);
  QHeaderView* header = m_dataList->horizontalHeader();
  for (int c = 0; c < m_dataModel->columnCount(); ++c) {
    header->resizeSection(c, c == 0 ? 50 : c == 1 ? 150 : 100);
  }
}

const DataListModel& CTalvoView::DataList() const { return m_dataModel->List(); }

bool CTalvoView::ChannelChecked(int channel) const {
  QTreeWidgetItem* item = m_channelList->topLevelItem(channel);
  return item && item->checkState(COL_CHANNEL) == Qt::Checked;
}

// Goes through the check box so that itemChanged runs OnChannelChanged, which updates m_checked
// and redraws the chart.
void CTalvoView::SetChannelChecked(int channel, bool checked) {
  if (QTreeWidgetItem* item = m_channelList->topLevelItem(channel)) {
    item->setCheckState(COL_CHANNEL, checked ? Qt::Checked : Qt::Unchecked);
  }
}

void CTalvoView::OnChannelChanged(QTreeWidgetItem* item, int column) {
  // Only a check box change redraws; the read-out's texts change items too.
  const int i = m_channelList->indexOfTopLevelItem(item);
  if (column != COL_CHANNEL || i < 0 || i >= CHART_CHANNELS) return;
  const bool checked = item->checkState(COL_CHANNEL) == Qt::Checked;
  // itemChanged also fires for other changes to this column, such as its text or colour, so the
  // last known state in m_checked decides whether the box really changed.
  if (checked == m_checked[i]) return;
  m_checked[i] = checked;
  ChartChanged();
}

void CTalvoView::SwitchTab(int index) {
  // Called as a command too: the tab bar follows.
  if (index >= 0 && index < m_tabs->count() && m_tabs->currentIndex() != index) {
    // Without the blocker, setCurrentIndex would emit currentChanged and run this function again
    // from within itself.
    const QSignalBlocker quiet(m_tabs);
    m_tabs->setCurrentIndex(index);
  }
  if (index == 0) {
    m_dataList->hide();
    m_analysisPanel->hide();
    m_curveShown = 1;
    ChartChanged();
  } else if (index == 1 || index == 2) {
    m_dataList->setVisible(index == 1);
    m_analysisPanel->setVisible(index == 2);
    // Turns off both the painting of the chart and ReadOut while another tab is in front.
    m_curveShown = 0;
    m_readout.active = false;
    update();
  }
  LayoutControls();
}

AnalysisOptions CTalvoView::AnalysisSettings() const {
  AnalysisOptions o = m_analysisPanel->Options();
  o.first = m_viewFirst;
  o.end = m_viewEnd;
  return o;
}

// Never starts a second worker. While one runs, only the generation goes up, and OnAnalysisDone
// notices the difference. If generation 5 is running and three more requests come in, the counter
// reaches 8 and a single further run covers them all.
void CTalvoView::RequestAnalysis() {
  ++m_analysisGeneration;
  m_analysisPanel->ShowRunning();
  if (!m_analysisRunning) StartAnalysis();
}

void CTalvoView::StartAnalysis() {
  // A finished worker whose result has been taken.
  if (m_analysisThread.joinable()) m_analysisThread.join();
  m_analysisRunning = true;
  // The generation is fixed here and travels with the result, so that OnAnalysisDone can tell
  // whether newer requests came in during the run.
  const uint64_t generation = m_analysisGeneration;
  // AnalysisSettings is evaluated in the capture, on the calling thread, so the worker gets a
  // finished copy of the options and does not touch the widgets. The join above has to come first:
  // assigning to a std::thread that is still joinable ends the program.
  m_analysisThread = std::thread([this, doc = m_doc, o = AnalysisSettings(), generation] {
    std::shared_ptr<const RecordAnalysis> result;
    try {
      result = std::make_shared<const RecordAnalysis>(AnalyseRecords(*doc, o));
    } catch (const std::exception&) {
      // Out of memory: shown as a failed analysis, the view goes on.
    }
    // The queued call moves the result to the view's thread. OnAnalysisDone changes widgets, which
    // only that thread may do, and joins the worker, which the worker cannot do to itself.
    QMetaObject::invokeMethod(
        this, [this, result, generation] { OnAnalysisDone(result, generation); },
        Qt::QueuedConnection);
  });
}

// Runs on the view's thread. The join is short, as posting this call was the worker's last step.
// An outdated result is discarded even if it failed, so the failure message appears only for the
// newest request.
void CTalvoView::OnAnalysisDone(std::shared_ptr<const RecordAnalysis> result, uint64_t generation) {
  m_analysisRunning = false;
  if (m_analysisThread.joinable()) m_analysisThread.join();
  // The range or the settings changed meanwhile: only the newest counts.
  if (generation != m_analysisGeneration) {
    StartAnalysis();
    return;
  }
  if (!result) {
    ShowMessage(this, viewtxt::kAnalysisFailed);
    return;
  }
  m_analysis = std::move(result);
  m_analysisPanel->ShowResult(m_analysis);
  // The excursions are shaded on the chart.
  ChartChanged();
}

// Shows an excursion with some records around it: half its length on each side, but at least 2.
// `last` is inclusive while the view's end is not. Records 100 to 119 are 20 records, so the
// margin is 10 and the view becomes [90, 130), cut to the records held. Indexes outside the held
// records are ignored.
void CTalvoView::ShowExcursion(int first, int last) {
  const int held = HeldRecords();
  if (first < 0 || last < first || last >= held) return;
  const int margin = std::max(2, (last - first + 1) / 2);
  m_viewFirst = std::max(0, first - margin);
  m_viewEnd = std::min(held, last + 1 + margin);
  SwitchTab(0);
  RangeChanged();
}

// Returns the dew point values of the shown range, or null when no curve is chosen, the channels
// are not a valid pair or the range is empty. The value of record first + k is at index k *
// CHART_CHANNELS; the slots between stay VALUE_NULL. The pointer refers to m_dewValues and holds
// until the next recalculation.
const float* CTalvoView::DewPointCurve(float* low, float* high, QString* label) {
  int t = -1, h = -1;
  if (!m_analysisPanel->DewPointShown(&t, &h) || !IsDewPointPair(*m_doc, t, h)) return nullptr;
  const int first = std::clamp(m_viewFirst, 0, HeldRecords());
  const int end = std::clamp(m_viewEnd, first, HeldRecords());
  // The values are kept for as long as the range and both channels stay the same. The key does not
  // cover the readings themselves, so a change to them under the same key would go unnoticed.
  const int key[4] = {first, end, t, h};
  if (!std::equal(std::begin(key), std::end(key), std::begin(m_dewKey))) {
    m_dewValues.assign(size_t(end - first) * CHART_CHANNELS, VALUE_NULL);
    DewPointValues(*m_doc, t, h, first, end, m_dewValues.data(), CHART_CHANNELS);
    // A low above the high means that no reading has been seen yet. With readings 5 and 3, the
    // first sets both to 5 and the second lowers the low to 3. If there is none, the caller gets 1
    // and 0.
    m_dewLow = 1;
    m_dewHigh = 0;
    for (int k = 0; k < end - first; ++k) {
      const float v = m_dewValues[size_t(k) * CHART_CHANNELS];
      if (!IsReading(v)) continue;
      if (m_dewLow > m_dewHigh) m_dewLow = m_dewHigh = v;
      m_dewLow = std::min(m_dewLow, v);
      m_dewHigh = std::max(m_dewHigh, v);
    }
    std::copy(std::begin(key), std::end(key), std::begin(m_dewKey));
  }
  *low = m_dewLow;
  *high = m_dewHigh;
  *label = QStringLiteral("露点(通道%1, 通道%2)").arg(t + 1).arg(h + 1);
  return m_dewValues.empty() ? nullptr : m_dewValues.data();
}

// Gathers the document, the view settings and the analysis into one request, renders it into
// m_chart with the free function of the same name, then takes the scale and the channel figures
// back from the layout.
void CTalvoView::DrawChart() {
  m_chartRect = rect();
  ChartRequest rq = MakeChartRequest();
  ChartSource& s = rq.source;
  s.values = m_doc->m_values.data();
  s.records = HeldRecords();
  s.channelCount = std::clamp(m_doc->m_channelCount, 0, MAX_CHANNELS);
  s.alarmLow = m_doc->m_alarmLow;
  s.alarmHigh = m_doc->m_alarmHigh;
  for (int c = 0; c < s.channelCount; ++c) s.checked[c] = ChannelChecked(c);
  s.first = m_viewFirst;
  s.end = m_viewEnd;
  rq.times = &m_doc->m_times;
  rq.geometry = Geometry();
  rq.axes = m_axes->isChecked();
  std::copy(std::begin(m_channelColor), std::end(m_channelColor), std::begin(rq.colors));
  // The excursions of the analysis, once it is of this range.
  if (m_analysis && m_analysis->first == s.first && m_analysis->end == s.end) {
    // The last record of an excursion is inclusive but the end of a shade is not: records 100 to
    // 119 become a shade from 100 to 120.
    for (const ChannelAnalysis& c : m_analysis->channels)
      for (const Excursion& e : c.excursions) rq.shades.push_back({e.first, e.last + 1, c.channel});
  }
  rq.extraCurve = DewPointCurve(&s.extraLow, &s.extraHigh, &rq.extraLabel);

  ::DrawChart(rq, &m_chart);
  const ChartLayout& l = m_chart.layout;
  // ReadOut, dragging and zooming turn pixels into records with this scale, so it has to match the
  // image on the screen.
  m_xScale = l.xScale;
  // The channel list gets its figures here, so after a change of range they follow only when the
  // chart is next drawn, not while another tab is shown.
  for (int c = 0; c < s.channelCount; ++c) {
    // Unchecked channels keep their earlier figures.
    if (!l.figuresSet[c]) continue;
    const ChannelFigures& f = l.figures[c];
    m_viewMax[c] = f.maximum;
    m_viewMin[c] = f.minimum;
    if (f.hasAverage) m_viewAverage[c] = f.average;
    // This changes list items during a paint. It does not lead to another redraw, because
    // OnChannelChanged ignores every column but the one with the check box.
    ShowFigures(c, m_viewMax[c], m_viewMin[c], m_viewAverage[c], f.showNull);
  }
  m_chartDrawn = 1;
  m_chartDirty = false;
  m_readout.active = false;
}

// Renders the chart anew only if it is stale or its size no longer fits the window. A mouse move
// therefore costs just a copy of the finished image with the read-out on top.
void CTalvoView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!m_curveShown) return;
  const ChartGeometry g = Geometry();
  if (m_chartDirty || m_chart.image.width() != g.BitmapWidth() ||
      m_chart.image.height() != g.BitmapHeight()) {
    DrawChart();
  }
  QPainter p(this);
  PaintChartWindowParts(p, m_chart);
  PaintChartCopy(p, m_chart, g, m_readout, font());
}

// Handles a mouse position in one of two ways. Outside drag mode it shows the time and values of
// the record under the mouse, with a cursor line while no button is held or the selection band
// while zooming. In drag mode with the button held it shifts the range. A position that matches no
// held record changes nothing, so the previous read-out stays.
void CTalvoView::ReadOut(int x, int y) {
  const int r = RecordAtX(x, Geometry(), m_xScale, ViewRange{m_viewFirst, m_viewEnd});
  if (r < 0 || r >= HeldRecords() || !m_chartDrawn || !m_curveShown) return;
  if (!m_dragMode) {
    m_readout.active = true;
    m_readout.boxX = ReadoutBoxX(x, Geometry());
    // There can be fewer times than value records; the read-out then has an empty time.
    m_readout.time = r < m_doc->m_times.size() ? Shown(std::string(m_doc->m_times[r])) : QString();
    const int channels = std::clamp(m_doc->m_channelCount, 0, MAX_CHANNELS);
    for (int i = 0; i < channels; ++i) {
      if (QTreeWidgetItem* item = m_channelList->topLevelItem(i)) {
        item->setText(COL_SELECTED, QString::fromStdString(
                                        FormatValue(m_doc->Value(r, i), m_doc->m_decimals[i])));
      }
    }
    // Line and band are both cleared first, so neither is left over from the previous move when
    // the button or the mode has changed.
    m_readout.cursorX = -1;
    m_readout.band = false;
    if (!m_buttonDown) {
      m_readout.cursorX = x;
    } else if (m_zoomMode) {
      m_band.right = x;
      m_readout.band = true;
      m_readout.bandLeft = m_band.left;
      m_readout.bandTop = m_band.top;
      m_readout.bandX = x;
      m_readout.bandY = y;
    }
    update();
    return;
  }
  if (!m_buttonDown) return;
  const ViewRange moved = DragRange(ViewRange{m_viewFirst, m_viewEnd}, x, m_lastDragX, m_xScale,
                                    m_dragFloor, HeldRecords());
  // Updated even when the range stays put, so the next step is measured from this position and not
  // from where the button was pressed.
  m_lastDragX = x;
  if (moved == ViewRange{m_viewFirst, m_viewEnd}) return;
  m_viewFirst = moved.first;
  m_viewEnd = moved.end;
  // Runs for every step of a drag. The analysis requests pile up into one further run, and the
  // document's range is left alone until the button is released.
  RangeChanged();
}

void CTalvoView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  ReadOut(pos.x(), pos.y());
  QWidget::mouseMoveEvent(event);
}

void CTalvoView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint pos = event->position().toPoint();
    m_buttonDown = 1;
    // Drag and zoom can both be switched on, as neither turns the other off; drag mode then takes
    // precedence, here as well as in ReadOut and on release.
    if (!m_dragMode && m_zoomMode) {
      m_band.left = pos.x();
      m_band.top = pos.y();
      // A click without a move selects nothing, not the last band's width.
      m_band.right = pos.x();
    }
    if (m_dragMode) m_lastDragX = pos.x();
  }
  QWidget::mousePressEvent(event);
}

void CTalvoView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint pos = event->position().toPoint();
    m_buttonDown = 0;
    // A save writes what is shown: the dragged window too.
    if (m_dragMode && (m_doc->m_rangeStart != m_viewFirst || m_doc->m_rangeEnd != m_viewEnd))
      HandToDocument();
    if (!m_dragMode && m_zoomMode) {
      m_band = FinishBand(m_band, pos.x(), pos.y());
      // The band is in pixels of the chart as drawn, so it must be converted with the current
      // range and scale before the range is replaced.
      const ViewRange z = ZoomRange(ViewRange{m_viewFirst, m_viewEnd}, m_band, m_xScale);
      m_viewFirst = z.first;
      m_viewEnd = z.end;
      HandToDocument();
      RangeChanged();
    }
  }
  QWidget::mouseReleaseEvent(event);
}

void CTalvoView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnModify();
  QWidget::mouseDoubleClickEvent(event);
}

// Passes the shown range to the document, so that a save writes it. Without a loginFlags callback
// both flags stay 0, and SetRange is told of neither an administrator nor a login.
void CTalvoView::HandToDocument() {
  int isAdmin = 0;
  int isLoggedIn = 0;
  if (g_viewHost.loginFlags) g_viewHost.loginFlags(&isAdmin, &isLoggedIn);
  m_doc->SetRange(m_viewFirst, m_viewEnd, isAdmin, isLoggedIn);
}

// Call this after setting m_viewFirst and m_viewEnd. It refreshes the three displays but does not
// touch the document's range; callers that want the new range saved also call HandToDocument.
void CTalvoView::RangeChanged() {
  ChartChanged();
  FillDataList();
  RequestAnalysis();
}

void CTalvoView::OnRestore() {
  m_viewFirst = 0;
  m_viewEnd = HeldRecords();
  // Every record is shown again, and a save writes every record again.
  m_doc->SelectAll();
  RangeChanged();
}

void CTalvoView::OnFind() {
  const int held = HeldRecords();
  if (held == 0) {
    ShowMessage(this, viewtxt::kNoRecords);
    return;
  }
  CTimeDlg dlg(this);
  const TimeFilterStatus status = dlg.SetTimes(m_doc->m_times, held);
  if (status != TimeFilterStatus::Ok) {
    ShowMessage(this, status == TimeFilterStatus::NoRecords ? viewtxt::kNoRecords
                                                            : viewtxt::kUnreadableTimes);
    return;
  }
  if (dlg.exec() != QDialog::Accepted) return;
  // Blocks the read-out until DrawChart has run for the new range, since m_xScale still belongs to
  // the old one.
  m_chartDrawn = 0;
  m_viewFirst = dlg.m_startIndex;
  // The dialog's end index is inclusive: a choice of records 10 to 19 gives the range [10, 20).
  m_viewEnd = dlg.m_endIndex + 1;
  HandToDocument();
  RangeChanged();
}

void CTalvoView::OnModify() {
  if (!g_viewHost.editTitle) return;
  // The dialog edits copies, so cancelling leaves the document as it was.
  std::string user = m_doc->m_userName;
  std::string title = m_doc->m_title;
  if (!g_viewHost.editTitle(this, &user, &title)) return;
  // Kept before the overwrite, both to detect a real change and to give the audit entry the former
  // texts.
  const std::string oldUser = m_doc->m_userName;
  const std::string oldTitle = m_doc->m_title;
  m_doc->m_userName = user;
  m_doc->m_title = title;
  if (user != oldUser || title != oldTitle) {
    // No longer what the recorder gave: said in the audit trail, and kept as
    // edited when it is saved.
    m_doc->m_headerEdited = true;
    const QWidget* window = parentWidget() ? parentWidget() : this;
    AuditTitleChanged(*m_doc, oldUser, oldTitle, window->windowTitle().toStdString());
    if (g_viewHost.showInfo) g_viewHost.showInfo(BuildDocumentInfoTree(*m_doc));
  }
  ShowMessage(this, viewtxt::kModified);
}

// Called by the button's toggled signal and directly. A direct call changes the button, which
// emits toggled and enters here once more; the check against isChecked then ends it. SetZoomMode
// works the same way.
void CTalvoView::SetDragMode(bool on) {
  m_dragMode = on ? 1 : 0;
  m_restore->setEnabled(!on);
  if (m_drag->isChecked() != on) m_drag->setChecked(on);
  UpdateCursor();
}

void CTalvoView::SetZoomMode(bool on) {
  m_zoomMode = on ? 1 : 0;
  if (m_zoom->isChecked() != on) m_zoom->setChecked(on);
}

void CTalvoView::UpdateCursor() {
  setCursor(res::ResCursor(m_dragMode ? res::IDC_CURSOR_DRAG : res::IDC_CURSOR_NORMAL));
}
