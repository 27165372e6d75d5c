#include "realtime/sample_dlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "app/app_globals.h"
#include "link/frame.h"
#include "link/sensors.h"
#include "live/realtime_chart.h"
#include "live/settings.h"
#include "platform/cp936.h"
#include "res/resource.h"
#include "res/texts.h"
#include "ui/res_qt.h"

using namespace res;

namespace {

// Channel colours, 0x00BBGGRR as the instrument's documentation gives them.
constexpr unsigned kColorRefs[MAX_CHANNELS] = {0xFF0000, 0x0000FF, 0x46E614, 0x28D2D2,
                                               0xCAAB28, 0xC846EC, 0x323264, 0x60323E};

QColor FromColorRef(unsigned c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QString Shown(const std::string& cp936) { return QString::fromStdString(Cp936ToUtf8(cp936)); }

QFont ChartFont() {
  QFont f;
  f.setFamilies(
      {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Zen Hei")});
  f.setPixelSize(12);
  f.setWeight(QFont::Normal);
  return f;
}

// "20%y-%m-%d  %H:%M:%S" (two blanks) of a local time.
QString ChartTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "20%y-%m-%d  %H:%M:%S", &tm);
  return QString::fromLatin1(text);
}

// Text with its top-left corner at (x, y), as the drawing surface places it.
void TextAt(QPainter& p, int x, int y, const QString& text) {
  p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

enum { COL_CHANNEL, COL_KIND, COL_UNIT, COL_SELECTED };

}  // namespace

CSampleDlg::CSampleDlg(const InstrumentInfo& info, const int* stopRealtime, QWidget* parent)
    : QWidget(parent), m_info(info), m_stopRealtime(stopRealtime) {
  ++g_openViewCount;
  setObjectName(QString::number(IDD_SAMPLE));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAutoFillBackground(true);

  // Closing the real-time window asks no question.
  g_skipClosePrompt = 1;

  m_port.Open(g_comPort, 9600, 'N', 8, 1);
  for (int i = 0; i < MAX_CHANNELS; ++i) m_colors[i] = FromColorRef(kColorRefs[i]);
  BuildList();

  // The form's hidden controls: nothing shows them and they take no input.
  for (int id : {IDC_SAMPLE_HIDDEN1, IDC_SAMPLE_HIDDEN2, IDC_SAMPLE_HIDDEN3, IDC_SAMPLE_CHECK}) {
    auto* b = new QPushButton(this);
    SetControlId(b, id);
    if (id == IDC_SAMPLE_CHECK) {
      b->setCheckable(true);
      b->setChecked(true);
    }
    b->hide();
  }

  m_note = new QLabel(this);
  SetControlId(m_note, IDC_SAMPLE_NOTE);
  m_note->setWordWrap(true);
  m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_note->setStyleSheet(QStringLiteral("color: #c00000;"));
  m_note->setMouseTracking(true);

  m_pollInterval = ReadPollInterval();
  const std::time_t now = std::time(nullptr);
  m_session = std::make_unique<RealtimeSession>(PollChannelsOf(m_info), m_pollInterval,
                                                ReadLogFolder(), now);
  m_logPath = m_session->File().Path();
  UpdateNote();

  connect(&m_timer1, &QTimer::timeout, this, &CSampleDlg::OnPollTick);
  connect(&m_timer2, &QTimer::timeout, this, &CSampleDlg::OnStopWatch);
  m_timer1.start(m_pollInterval * 1000);
  m_timer2.start(100);
}

CSampleDlg::~CSampleDlg() {
  m_timer1.stop();
  m_timer2.stop();
  // The poll in flight ends after its current attempt.
  m_stop = true;
  if (m_worker.joinable()) m_worker.join();
  m_port.Close();
  --g_openViewCount;
}

void CSampleDlg::BuildList() {
  m_list = new QTreeWidget(this);
  SetControlId(m_list, IDC_SAMPLE_LIST);
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setItemsExpandable(false);
  m_list->setAllColumnsShowFocus(true);
  m_list->setMouseTracking(true);
  m_list->setHeaderLabels({QStringLiteral("通道"), QStringLiteral("类型"), QStringLiteral("单位"),
                           QStringLiteral("选定值")});
  m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const int widths[] = {80, 60, 50, 80};
  for (int c = 0; c < 4; ++c) m_list->setColumnWidth(c, widths[c]);
  const int n = std::clamp(m_info.m_channelCount, 0, MAX_CHANNELS);
  for (int i = 0; i < n; ++i) {
    auto* item = new QTreeWidgetItem(m_list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setText(COL_CHANNEL, QStringLiteral("通道%1").arg(i + 1));
    item->setText(COL_KIND, Shown(KindName(m_info.m_kind[i])));
    item->setText(COL_UNIT, Shown(UnitName(m_info.m_unit[i])));
    for (int c = 0; c < 4; ++c) item->setForeground(c, m_colors[i]);
    item->setCheckState(COL_CHANNEL, Qt::Checked);
  }
  // A tick or untick redraws the chart with the channels now chosen.
  connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (column == COL_CHANNEL) update();
  });
}

bool CSampleDlg::Ticked(int channel) const {
  const QTreeWidgetItem* item = m_list->topLevelItem(channel);
  return item && item->checkState(COL_CHANNEL) == Qt::Checked;
}

void CSampleDlg::OnStopWatch() {
  if (m_closing || !m_stopRealtime || *m_stopRealtime == 0) return;
  m_closing = true;
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* frame = qobject_cast<QMdiSubWindow*>(w)) {
      frame->close();
      return;
    }
  }
  close();
}

void CSampleDlg::OnPollTick() {
  // A poll still waiting for the instrument takes this tick too: one
  // exchange at a time, as when the poll held the window.
  if (m_polling) return;
  if (m_worker.joinable()) m_worker.join();
  m_polling = true;
  const std::time_t tickStart = std::time(nullptr);
  const PollChannels channels = m_session->Channels();
  const int wait = g_replyWait;
  m_worker = std::thread([this, channels, wait, tickStart] {
    PollValues values;
    const bool valid = PollCurrentValues(m_port, channels, wait, &values, &m_stop);
    // Dropped by Qt when the view is gone by then.
    QMetaObject::invokeMethod(
        this, [this, valid, values, tickStart] { OnPollDone(valid, values, tickStart); },
        Qt::QueuedConnection);
  });
}

void CSampleDlg::OnPollDone(bool valid, const PollValues& values, std::time_t tickStart) {
  m_polling = false;
  if (m_stop) return;
  const int rightEdge = m_clientRect.isNull() ? width() : m_clientRect.right() + 1;
  if (valid) m_lease.Reached();
  m_session->Apply(valid ? &values : nullptr, tickStart, rightEdge);
  UpdateNote();
  update();
  emit TickApplied(valid);
}

QString CSampleDlg::NoteText() const { return m_note->text(); }

void CSampleDlg::UpdateNote() {
  QStringList lines;
  if (m_session->SilentSince() != 0)
    lines << U8(txt::kSilentBefore) +
                 QString::fromStdString(FormatLocalTime(m_session->SilentSince())) +
                 U8(txt::kSilentAfter);
  if (m_session->File().Failing())
    lines << U8(txt::kDayFileFailed) + QString::fromStdString(m_session->File().Path()) +
                 U8(txt::kReasonSeparator) + QString::fromStdString(m_session->File().Error());
  const QString text = lines.join(QLatin1Char('\n'));
  if (m_note->text() != text) m_note->setText(text);
  m_note->setVisible(!text.isEmpty());
}

void CSampleDlg::mouseMoveEvent(QMouseEvent* event) {
  m_cursorX = int(event->position().x());
  const ReadingBuffer& b = m_session->Buffer();
  if (b.m_firstRowTime != 0 && m_cursorX < 2 * b.m_lastRow + 20 && m_cursorX > -20) {
    const int row = RealtimeCursorRow(m_cursorX, b.m_lastRow);
    m_cursorTime = ChartTime(b.RowTime(std::min(row, b.m_lastRow)));
    const int n = m_session->Channels().channelCount;
    for (int i = 0; i < n; ++i) {
      if (QTreeWidgetItem* item = m_list->topLevelItem(i))
        item->setText(COL_SELECTED, Shown(FormatValue(b.Value(row, i), m_info.m_decimals[i])));
    }
  }
  update();
  QWidget::mouseMoveEvent(event);
}

void CSampleDlg::paintEvent(QPaintEvent*) {
  // Layout: the list along the bottom, the note to its right.
  m_clientRect = rect();
  const int W = m_clientRect.width(), H = m_clientRect.height();
  m_list->setGeometry(m_clientRect.left() + 20, m_clientRect.bottom() + 1 - 100,
                      std::max(0, W - 200), 100);
  m_note->setGeometry(m_clientRect.left() + 20 + std::max(0, W - 200) + 10,
                      m_clientRect.bottom() + 1 - 100, 160, 100);
  QPainter window(this);
  DrawChart(window);
}

void CSampleDlg::DrawChart(QPainter& window) {
  const int W = m_clientRect.width(), H = m_clientRect.height();
  if (W - 40 <= 0 || H - 150 <= 0) return;
  const ReadingBuffer& b = m_session->Buffer();
  const int n = m_session->Channels().channelCount;
  const int lastRow = b.m_lastRow;

  const QFont font = ChartFont();
  window.setFont(font);
  const QPen black(Qt::black, 1);
  QPen dotted(QColor(0x64, 0x64, 0x64), 1, Qt::DotLine);

  QImage image(W - 40, H - 150, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(font);
  p.setBackgroundMode(Qt::TransparentMode);

  bool ticked[MAX_CHANNELS] = {};
  for (int i = 0; i < n; ++i) ticked[i] = Ticked(i);
  const RealtimeRange range =
      RealtimeValueRange(b, n, ticked, m_info.m_alarmLow, m_info.m_alarmHigh);
  const float top = range.top, bottom = range.bottom;
  const float yscale = float(H - 150) / (top - bottom);
  const RealtimeGrid grid = RealtimeGridOf(range);
  const int nGrid = std::max(1, grid.count);
  const int gridPx = (H - 152) / nGrid;

  p.setPen(black);
  p.drawLine(0, 1, 0, H - 152);

  window.setPen(black);
  for (int k = 1; k <= nGrid; ++k) {
    const int y = (H - 152) - k * gridPx;
    p.setPen(dotted);
    p.drawLine(0, y, W - 40, y);
    p.setPen(black);
    TextAt(p, 6, k == nGrid ? y : y - 3, QString::asprintf("%.1f", double(bottom + k * grid.step)));
    window.drawLine(10, y + 20, 20, y + 20);
    if (k < nGrid) window.drawLine(15, y + 20 - gridPx / 2, 20, y + 20 - gridPx / 2);
  }
  // Vertical grid and the time labels below the chart.
  const int colW = (W - 40) / 10;
  p.setPen(dotted);
  for (int c = 0; c <= 9; ++c) p.drawLine(c * colW, H - 152, c * colW, 0);
  if (b.m_firstRowTime != 0) {
    for (int c = 0; c <= 10; ++c) {
      const int at = c * colW;
      if (!(at < 2 * lastRow)) continue;
      const int row = std::min(at / 2, lastRow);
      const QString t = ChartTime(b.RowTime(row));
      const int x = c == 10 ? 10 * colW - 18 : at;
      TextAt(window, x, H - 130, t.left(10));
      TextAt(window, x, H - 120, t.right(8));
    }
  }
  window.drawLine(15, H - 132 - gridPx / 2, 20, H - 132 - gridPx / 2);
  p.setPen(black);
  TextAt(p, 6, H - 160, QString::asprintf("%.1f", double(bottom)));

  // Curves: two pixels per row; marker rows are bridged.
  for (int i = 0; i < n; ++i) {
    if (!ticked[i]) continue;
    p.setPen(QPen(m_colors[i], 1));
    bool started = false;
    QPoint last;
    for (int j = 0; j <= lastRow; ++j) {
      const float v = b.Value(j, i);
      if (IsMarker(v)) continue;
      const QPoint pt(2 * j, int((H - 150) - (v - bottom) * yscale));
      if (started)
        p.drawLine(last, pt);
      else
        p.drawPoint(pt);
      last = pt;
      started = true;
    }
  }
  // Alarm lines in the channel's colour, dotted.
  for (int i = 0; i < n; ++i) {
    if (!ticked[i]) continue;
    p.setPen(QPen(m_colors[i], 1, Qt::DotLine));
    for (float limit : {m_info.m_alarmHigh[i], m_info.m_alarmLow[i]}) {
      const int y = int((H - 152) - (limit - bottom) * yscale);
      p.drawLine(0, y, W - 40, y);
    }
  }
  // The cursor and the time under it.
  const int right = m_clientRect.right() + 1;
  if (m_cursorX > 20 && m_cursorX < right - 20) {
    m_cursorX = std::min(m_cursorX, 2 * lastRow + 20);
    p.setPen(black);
    p.drawLine(m_cursorX - 20, H - 150, m_cursorX - 20, 0);
    TextAt(p, std::min(m_cursorX, right - 250), 20, m_cursorTime);
  }
  p.end();
  window.drawImage(20, 20, image);
}
