/*
 * Runs the real-time window: it polls the instrument, keeps the channel list, note and alarms up
 * to date and draws the chart. m_timer1 starts a worker thread for one poll, whose result is
 * queued back to the GUI thread; there OnPollDone hands it to m_session and refreshes what is
 * shown. While live, the chart draws the session's buffer at 2 pixels a row; while paused, it
 * draws the stretch of the session's log that m_window selects, and polling goes on. PlotRect is
 * the common base of layout, mouse handling and painting.
 */
#include "realtime/sample_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/app_globals.h"
#include "link/frame.h"
#include "link/sensors.h"
#include "live/session_record.h"
#include "live/settings.h"
#include "platform/cp936.h"
#include "records/record_file.h"
#include "res/resource.h"
#include "res/texts.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/res_qt.h"

using namespace res;

namespace {

// Channel colours, 0x00BBGGRR as the instrument's documentation gives them.
constexpr unsigned kColorRefs[MAX_CHANNELS] = {0xFF0000, 0x0000FF, 0x46E614, 0x28D2D2,
                                               0xCAAB28, 0xC846EC, 0x323264, 0x60323E};
const QColor kAlarmRed(210, 0, 0);
const QColor kAlarmRowBackground(255, 205, 205);

// Red is the low byte, so 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor FromColorRef(unsigned c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QString Shown(const std::string& cp936) { return QString::fromStdString(Cp936ToUtf8(cp936)); }

// Sized in pixels, which keeps the text matched to the fixed 12-pixel step between the date and
// the time under the chart.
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
  // DrawChart cuts this text by position, left(10) for the date and right(8) for the time, so both
  // parts must keep their width.
  std::strftime(text, sizeof text, "20%y-%m-%d  %H:%M:%S", &tm);
  return QString::fromLatin1(text);
}

// Text with its top-left corner at (x, y), as the drawing surface places it.
void TextAt(QPainter& p, int x, int y, const QString& text) {
  // drawText takes the baseline; adding the ascent makes y the top of the text.
  p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

// Decimals of a grid label: one, as the chart has always shown them, or as
// many as a step below 0.1 needs.
int LabelDecimals(double step) {
  // A step of 0.05 gives 1.301, rounded up to 2 decimals. A step of 0.01 gives 2, and the 1e-9
  // keeps rounding noise from lifting that to 3. The step must be above 0.
  return std::max(1, int(std::ceil(-std::log10(step) - 1e-9)));
}

}  // namespace

// The order matters: UpdateNote reads m_session, writes m_note and may lay out the list, buttons
// and scroll bar, so all of them must exist before it. The timers start last, so no tick finds the
// session unset.
CSampleDlg::CSampleDlg(const InstrumentInfo& info, const int* stopRealtime, QWidget* parent)
    : QWidget(parent), m_info(info), m_stopRealtime(stopRealtime) {
  ++g_openViewCount;
  setObjectName(QString::number(IDD_SAMPLE));
  // Moves must arrive without a button held, since the cursor line and the selected values follow
  // the mouse.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::ClickFocus);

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
  m_note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_note->setTextFormat(Qt::PlainText);
  m_note->setStyleSheet(QStringLiteral("color: #c00000;"));
  m_note->setMouseTracking(true);
  BuildButtons();

  // Read once, so the timer, the session and a later save all work with the same interval.
  m_pollInterval = ReadPollInterval();
  const std::time_t now = std::time(nullptr);
  m_session = std::make_unique<RealtimeSession>(PollChannelsOf(m_info), m_pollInterval,
                                                ReadLogFolder(), now, ChannelAlarmsOf(m_info));
  m_session->KeepReadings();
  m_logPath = m_session->File().Path();
  UpdateNote();

  connect(&m_timer1, &QTimer::timeout, this, &CSampleDlg::OnPollTick);
  connect(&m_timer2, &QTimer::timeout, this, &CSampleDlg::OnStopWatch);
  m_timer1.start(m_pollInterval * 1000);
  // The stop flag is looked at every 100 ms, so a stop need not wait for the next poll tick, which
  // may be many seconds off.
  m_timer2.start(100);
}

CSampleDlg::~CSampleDlg() {
  m_timer1.stop();
  m_timer2.stop();
  // The poll in flight ends after its current attempt.
  m_stop = true;
  // The worker uses m_portSession and m_stop through `this`, so it must have ended before the
  // members are destroyed.
  if (m_worker.joinable()) m_worker.join();
  // An empty list tells the receiver that this view has no channel in alarm any more.
  if (m_showAlarms) m_showAlarms({});
  --g_openViewCount;
}

bool CSampleDlg::eventFilter(QObject* watched, QEvent* event) {
  // Closing the real-time window asks no question: the one-shot flag is set
  // just before its frame closes, so it cannot spare another window (a
  // record document with unsaved data) its question.
  if (event->type() == QEvent::Close && watched == m_frame) g_skipClosePrompt = 1;
  return QWidget::eventFilter(watched, event);
}

void CSampleDlg::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) WatchFrame();
}

// Finds the nearest QMdiSubWindow above the view and moves the event filter from the old frame to
// it, so that eventFilter sees the close of the frame the view is in now. With an unchanged frame
// it does nothing, so it may be called at any time.
void CSampleDlg::WatchFrame() {
  QMdiSubWindow* frame = nullptr;
  for (QWidget* w = parentWidget(); w && !frame; w = w->parentWidget())
    frame = qobject_cast<QMdiSubWindow*>(w);
  if (frame == m_frame) return;
  if (m_frame) m_frame->removeEventFilter(this);
  m_frame = frame;
  if (m_frame) m_frame->installEventFilter(this);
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
                           QStringLiteral("选定值"), U8(txt::kCurrentValueColumn),
                           U8(txt::kCurrentTimeColumn)});
  m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_list->header()->setStretchLastSection(false);
  const int widths[COLUMN_COUNT] = {80, 60, 50, 80, 80, 80};
  for (int c = 0; c < COLUMN_COUNT; ++c) m_list->setColumnWidth(c, widths[c]);
  // The newest reading right beside its channel, where a narrow window
  // still shows it; the form's columns follow in their order.
  m_list->header()->moveSection(COL_CURRENT, 1);
  // Row i of the list is channel i; Ticked, ShowCurrentValues and the cursor readout rely on it.
  // The clamp keeps i inside the colour and channel arrays.
  const int n = std::clamp(m_info.m_channelCount, 0, MAX_CHANNELS);
  for (int i = 0; i < n; ++i) {
    auto* item = new QTreeWidgetItem(m_list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setText(COL_CHANNEL, QStringLiteral("通道%1").arg(i + 1));
    item->setText(COL_KIND, Shown(KindName(m_info.m_kind[i])));
    item->setText(COL_UNIT, Shown(UnitName(m_info.m_unit[i])));
    for (int c = 0; c < COLUMN_COUNT; ++c) item->setForeground(c, m_colors[i]);
    item->setCheckState(COL_CHANNEL, Qt::Checked);
  }
  // A tick or untick redraws the chart with the channels now chosen.
  connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    // Texts and colours written by the polls raise this signal too. Those of other columns are
    // passed over, and update() merges repeated requests into one paint.
    if (column == COL_CHANNEL) update();
  });
}

void CSampleDlg::BuildButtons() {
  auto button = [this](const char* text) {
    auto* b = new QPushButton(U8(text), this);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  m_pauseButton = button(txt::kPauseButton);
  m_pauseButton->setObjectName(QStringLiteral("pause"));
  m_zoomInButton = button(txt::kZoomInButton);
  m_zoomInButton->setObjectName(QStringLiteral("zoomIn"));
  m_zoomOutButton = button(txt::kZoomOutButton);
  m_zoomOutButton->setObjectName(QStringLiteral("zoomOut"));
  m_saveButton = button(txt::kSaveSessionButton);
  m_saveButton->setObjectName(QStringLiteral("saveSession"));
  m_soundBox = new QCheckBox(U8(txt::kAlarmSoundBox), this);
  m_soundBox->setObjectName(QStringLiteral("alarmSound"));
  m_soundBox->setFocusPolicy(Qt::NoFocus);
  m_scrollBar = new QScrollBar(Qt::Horizontal, this);
  m_scrollBar->setObjectName(QStringLiteral("timeScroll"));
  m_scrollBar->hide();

  connect(m_pauseButton, &QPushButton::clicked, this, [this] { Paused() ? GoLive() : Pause(); });
  // The buttons zoom about the middle of the plot, the wheel about the mouse position.
  connect(m_zoomInButton, &QPushButton::clicked, this,
          [this] { Zoom(1, PlotRect().width() / 2); });
  connect(m_zoomOutButton, &QPushButton::clicked, this,
          [this] { Zoom(-1, PlotRect().width() / 2); });
  connect(m_saveButton, &QPushButton::clicked, this, &CSampleDlg::OnSaveClicked);
  connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
    // A live chart has no window to move, and an unchanged first row needs no repaint.
    if (m_window.live || m_window.first == value) return;
    m_window.first = value;
    update();
  });
}

bool CSampleDlg::Ticked(int channel) const {
  const QTreeWidgetItem* item = m_list->topLevelItem(channel);
  return item && item->checkState(COL_CHANNEL) == Qt::Checked;
}

void CSampleDlg::OnStopWatch() {
  if (m_closing || !m_stopRealtime || *m_stopRealtime == 0) return;
  // The timer goes on firing while the window closes; the flag makes the close happen once.
  m_closing = true;
  // The frame is closed rather than the view, because eventFilter sets g_skipClosePrompt on the
  // frame's close event. Looking it up here makes sure the filter sits on that frame.
  WatchFrame();
  if (m_frame)
    m_frame->close();
  else
    close();
}

void CSampleDlg::OnPollTick() {
  // A poll still waiting for the instrument takes this tick too: one
  // exchange at a time, as when the poll held the window.
  if (m_polling) return;
  // The last worker has already queued its result, since OnPollDone cleared m_polling, so this
  // join hardly waits. It cannot be left out: assigning to a std::thread that is still joinable
  // terminates the program.
  if (m_worker.joinable()) m_worker.join();
  m_polling = true;
  // Taken before the poll, so the session gets the time of the tick however long the reply takes.
  const std::time_t tickStart = std::time(nullptr);
  // The channels and the wait are copied here on the GUI thread, so the worker reads neither
  // m_session nor g_replyWait.
  const PollChannels channels = m_session->Channels();
  const int wait = g_replyWait;
  m_worker = std::thread([this, channels, wait, tickStart] {
    PollValues values;
    const PollOutcome outcome = PollKeptPort(m_portSession, channels, wait, &values, &m_stop);
    // Dropped by Qt when the view is gone by then.
    QMetaObject::invokeMethod(
        this, [this, outcome, values, tickStart] { OnPollDone(outcome, values, tickStart); },
        Qt::QueuedConnection);
  });
}

void CSampleDlg::OnPortsChanged() {
  // Only a port that is not there or not free is worth a poll out of turn;
  // a silent instrument is asked again at its own tick.
  const PollOutcome t = m_session->Trouble();
  if (m_polling || t == PollOutcome::Valid || t == PollOutcome::Silent) return;
  // m_timer1 is not restarted, so the regular ticks keep their rhythm after this extra poll.
  OnPollTick();
}

void CSampleDlg::OnPollDone(PollOutcome outcome, const PollValues& values,
                            std::time_t tickStart) {
  m_polling = false;
  if (m_stop) return;
  const bool valid = outcome == PollOutcome::Valid;
  if (valid) m_lease.Reached();
  // A failed poll goes to the session as well, with null for its values. The calls below then read
  // Trouble() for the greying and the note, so Apply must come first.
  const RealtimeSession::TickReport r =
      m_session->Apply(outcome, valid ? &values : nullptr, tickStart, BufferEdge());
  if (valid) {
    ShowCurrentValues();
    // Runs after valid polls only: while the instrument cannot be read, notifications, caption and
    // information bar stay as the last valid poll left them.
    ShowAlarms(r.alarms);
  } else {
    ShowCurrentValues();  // greyed: they are getting old
  }
  UpdateNote();
  UpdateScrollBar();
  update();
  emit TickApplied(valid);
}

void CSampleDlg::ShowCurrentValues() {
  const int n = m_session->Channels().channelCount;
  const bool fresh = m_session->Trouble() == PollOutcome::Valid;
  // No reading has come yet, so the cells stay empty.
  if (m_session->LatestTime() == 0) return;
  // The time of day; the whole date and time when the mouse rests on it.
  const std::string stamp = FormatLocalTime(m_session->LatestTime());
  // Drops the date and the blank, 11 characters: "2024-03-05 08:00:00" leaves "08:00:00".
  const QString time = QString::fromStdString(stamp.substr(11));
  const QString whole = QString::fromStdString(stamp);
  const AlarmWatch& alarms = m_session->Alarms();
  for (int i = 0; i < n; ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    if (!item) continue;
    item->setText(COL_CURRENT,
                  Shown(FormatValue(m_session->Latest().values[i], m_info.m_decimals[i])));
    item->setText(COL_TIME, time);
    item->setToolTip(COL_TIME, whole);
    const bool alarm = alarms.Side(i) != AlarmSide::None;
    for (int c = 0; c < COLUMN_COUNT; ++c) {
      QColor text = alarm ? kAlarmRed : m_colors[i];
      // Grey wins over the alarm red in these two cells; the row's background and the bold type
      // still show the alarm while the reading is old.
      if (!fresh && (c == COL_CURRENT || c == COL_TIME)) text = QColor(150, 150, 150);
      item->setForeground(c, text);
      // The empty brush takes the background of an ended alarm off again.
      item->setBackground(c, alarm ? QBrush(kAlarmRowBackground) : QBrush());
    }
    QFont f = item->font(COL_CURRENT);
    f.setBold(alarm);
    item->setFont(COL_CURRENT, f);
    item->setFont(COL_CHANNEL, f);
  }
}

// Works from two sources: the events, which are the starts and ends found by this poll, drive the
// notifications, while caption and information bar are built anew from the present side of every
// channel. An alarm that merely goes on is therefore not notified again, but its shown value keeps
// up.
void CSampleDlg::ShowAlarms(const std::vector<AlarmEvent>& events) {
  const AlarmWatch& watch = m_session->Alarms();
  const ChannelAlarms& alarms = watch.Alarms();
  const bool sound = m_soundBox->isChecked();
  bool beep = false;
  for (const AlarmEvent& e : events) {
    const QString when = QString::fromStdString(FormatLocalTime(e.time));
    const QString text = QString::fromStdString(AlarmEventText(e, alarms));
    const QString body = text + QStringLiteral("\n") + when;
    if (e.start) {
      // One notification per excursion; its end replaces it.
      const int channel = e.channel;
      // The id comes later, when the service answers. Until then m_notification keeps its earlier
      // value, and a 0 there makes the end a notification of its own.
      const bool shown = m_notifier.Notify(U8(txt::kAlarmNotifyTitle), body, true, sound, 0,
                                           [this, channel](unsigned id) {
                                             m_notification[channel] = id;
                                           });
      // Without a service to play the sound the application beeps instead, once for however many
      // alarms began in this poll.
      if (!shown && sound) beep = true;
    } else {
      m_notifier.Notify(U8(txt::kAlarmEndNotifyTitle), body, false, false,
                        m_notification[e.channel]);
      m_notification[e.channel] = 0;
    }
  }
  if (beep) QApplication::beep();

  // The caption and the information bar say which channels are in alarm,
  // with their newest reading.
  std::vector<std::string> lines;
  QStringList states;
  for (int i = 0; i < alarms.channelCount; ++i) {
    const AlarmSide side = watch.Side(i);
    if (side == AlarmSide::None) continue;
    states << QString::fromStdString(AlarmStateText(i, side));
    // An event filled in for AlarmEventText only, with the newest reading instead of the one that
    // began the alarm.
    AlarmEvent now;
    now.channel = i;
    now.side = side;
    now.value = m_session->Latest().values[i];
    now.limit = side == AlarmSide::High ? alarms.high[i] : alarms.low[i];
    lines.push_back(AlarmEventText(now, alarms));
  }
  QString caption = U8(txt::kRealtimeTitle);
  if (!states.isEmpty())
    caption += QStringLiteral(" - ") + U8(txt::kAlarmCaptionPrefix) + states.join(QStringLiteral("，"));
  WatchFrame();
  // A view without a frame is its own window and takes the caption itself.
  QWidget* frame = m_frame ? static_cast<QWidget*>(m_frame) : static_cast<QWidget*>(this);
  if (frame->windowTitle() != caption) frame->setWindowTitle(caption);
  // Called with an empty list too, which is how the bar learns that the last alarm has ended.
  if (m_showAlarms) m_showAlarms(lines);
}

QString CSampleDlg::NoteText() const { return m_note->text(); }

// Builds the whole note anew from the present state: alarms first, then poll trouble, day file,
// log and pause. It can thus be called after any change, and an unchanged text ends it before any
// restyling or layout.
void CSampleDlg::UpdateNote() {
  QStringList lines;
  const AlarmWatch& watch = m_session->Alarms();
  for (int i = 0; i < watch.Alarms().channelCount; ++i) {
    const AlarmSide side = watch.Side(i);
    if (side == AlarmSide::None) continue;
    AlarmEvent now;
    now.channel = i;
    now.side = side;
    now.value = m_session->Latest().values[i];
    now.limit = side == AlarmSide::High ? watch.Alarms().high[i] : watch.Alarms().low[i];
    lines << U8(txt::kAlarmCaptionPrefix) +
                 QString::fromStdString(AlarmEventText(now, watch.Alarms()));
  }
  if (m_session->Trouble() != PollOutcome::Valid)
    lines << QString::fromStdString(
        TroubleText(m_session->Trouble(), m_portSession.PortNumber(), m_session->SilentSince()));
  if (m_session->File().Failing())
    lines << U8(txt::kDayFileFailed) + QString::fromStdString(m_session->File().Path()) +
                 U8(txt::kReasonSeparator) + QString::fromStdString(m_session->File().Error());
  if (const ReadingLog* log = m_session->Log(); log && log->Lost() > 0)
    lines << U8(txt::kSessionListFailed) + QString::fromStdString(log->Error());
  if (Paused()) lines << U8(txt::kPausedNote);
  const QString text = lines.join(QLatin1Char('\n'));
  if (m_note->text() == text) return;
  // PlotRect takes the top of the plot from the number of note lines, so a change there moves
  // everything. The isEmpty test is needed because an empty text and a one-line text both contain
  // no line break.
  const bool relayout = m_note->text().count(QLatin1Char('\n')) != text.count(QLatin1Char('\n')) ||
                        m_note->text().isEmpty() != text.isEmpty();
  m_note->setText(text);
  m_note->setVisible(!text.isEmpty());
  // Only a pause note: grey, not the red of trouble.
  m_note->setStyleSheet(lines.size() == 1 && Paused() ? QStringLiteral("color: #606060;")
                                                      : QStringLiteral("color: #c00000;"));
  if (relayout) LayOut();
}

// Apply and FitTo both get this edge, so a tick and a resize hold the buffer to the same length. A
// plot 800 pixels wide gives 836, a window too narrow for a plot gives 36.
int CSampleDlg::BufferEdge() const {
  const int plotWidth = PlotRect().width();
  return (plotWidth > 0 ? plotWidth : std::max(width() - 40, 0)) + 36;
}

// Works the plot out anew from the window size, the note, the list and the pause state, so nothing
// stored can go stale. The note takes its room from the top; list, time labels and scroll bar take
// theirs from the bottom, and the plot gets what is left, down to 0.
QRect CSampleDlg::PlotRect() const {
  const QRect r = rect();
  const int noteLines = m_note->text().isEmpty() ? 0 : int(m_note->text().count('\n')) + 1;
  // With a line spacing of 15, one note line needs 21 pixels and three need 51; without a note the
  // margin is 20.
  const int top = std::max(20, noteLines * m_note->fontMetrics().lineSpacing() + 6);
  // The list shows every channel (at least the form's 100 pixels).
  const int rowHeight = m_list->topLevelItemCount() > 0 ? m_list->sizeHintForRow(0) : 0;
  int columns = 0;
  for (int c = 0; c < COLUMN_COUNT; ++c) columns += m_list->columnWidth(c);
  // When the columns are wider than the list, its horizontal scroll bar takes height that must be
  // added, or it would cover the last channel. The 200 has to match the list width in LayOut.
  const bool scrolls = columns > r.width() - 200 - 2 * m_list->frameWidth();
  const int listHeight = std::max(
      100, m_list->header()->sizeHint().height() + m_list->topLevelItemCount() * rowHeight +
               2 * m_list->frameWidth() + 4 +
               (scrolls ? m_list->horizontalScrollBar()->sizeHint().height() : 0));
  // 30 pixels hold the time labels and 16 more the scroll bar while paused. LayOut repeats both
  // numbers and DrawChart the 16, so they must change together.
  const int bottom = listHeight + 30 + (Paused() ? 16 : 0);
  return QRect(20, top, std::max(0, r.width() - 40), std::max(0, r.height() - top - bottom));
}

void CSampleDlg::LayOut() {
  const QRect r = rect();
  const QRect plot = PlotRect();
  // QRect::bottom() is the last row inside the plot, hence the + 1. In a window that is high
  // enough, the height left over is just the listHeight of PlotRect.
  const int listTop = plot.bottom() + 1 + 30 + (Paused() ? 16 : 0);
  const int listHeight = std::max(0, r.height() - listTop);
  const int listWidth = std::max(0, r.width() - 200);
  m_list->setGeometry(r.left() + 20, listTop, listWidth, listHeight);
  m_note->setGeometry(20, 2, std::max(0, r.width() - 40), std::max(0, plot.top() - 4));
  // The buttons to the right of the list.
  const int x = r.left() + 20 + listWidth + 10, w = 150, h = 22, gap = 4;
  m_pauseButton->setGeometry(x, listTop, w, h);
  // Two zoom buttons share one row: 73 + 4 + 73 pixels fill the 150 of the others.
  m_zoomInButton->setGeometry(x, listTop + (h + gap), (w - gap) / 2, h);
  m_zoomOutButton->setGeometry(x + (w + gap) / 2, listTop + (h + gap), (w - gap) / 2, h);
  m_saveButton->setGeometry(x, listTop + 2 * (h + gap), w, h);
  m_soundBox->setGeometry(x, listTop + 3 * (h + gap), w, h);
  m_scrollBar->setGeometry(plot.left(), plot.bottom() + 1, plot.width(), 16);
  m_scrollBar->setVisible(Paused());
}

void CSampleDlg::UpdateScrollBar() {
  if (!Paused()) return;
  const ReadingLog* log = m_session->Log();
  const int64_t count = log ? log->Count() : 0;
  const int width = PlotRect().width();
  // The window is brought inside the log first, so that the range and value set below agree with
  // it.
  ClampChart(m_window, width, count);
  const int64_t visible = m_window.VisibleRows(width);
  // Changing the range or value would emit valueChanged, whose handler writes m_window.first;
  // while the bar is being set from the window it must stay silent.
  const QSignalBlocker block(m_scrollBar);
  // The bar counts rows: 5000 logged with 800 visible give 0 to 4200, and a log that fits the plot
  // gives 0 to 0. The 64-bit counts are capped because the bar takes an int.
  m_scrollBar->setRange(0, int(std::min<int64_t>(std::max<int64_t>(0, count - visible), INT32_MAX)));
  m_scrollBar->setPageStep(int(std::min<int64_t>(visible, INT32_MAX)));
  m_scrollBar->setSingleStep(std::max(1, int(visible / 20)));
  m_scrollBar->setValue(int(m_window.first));
}

void CSampleDlg::Pause() {
  if (Paused()) return;
  const ReadingLog* log = m_session->Log();
  // Set before the calls below, because note, layout and scroll bar ask Paused().
  m_window = PausedAt(log ? log->Count() : 0, m_session->Buffer().RowCount());
  m_pauseButton->setText(U8(txt::kLiveButton));
  UpdateNote();
  LayOut();
  UpdateScrollBar();
  update();
}

void CSampleDlg::GoLive() {
  if (!Paused()) return;
  m_window = ChartWindow();
  m_shown.clear();
  // -1 matches no row or count, so the next pause reads the log afresh instead of using rows of an
  // earlier one.
  m_shownFirst = m_shownCount = m_shownLogCount = -1;
  m_pauseButton->setText(U8(txt::kPauseButton));
  UpdateNote();
  LayOut();
  update();
}

// Positive steps zoom in; `anchor` is an x counted from the plot's left edge. Zooming or scrolling
// a live chart pauses it first, since both move a window over the log.
void CSampleDlg::Zoom(int steps, int anchor) {
  if (!Paused()) Pause();
  const ReadingLog* log = m_session->Log();
  ZoomChart(m_window, steps, anchor, PlotRect().width(), log ? log->Count() : 0);
  UpdateScrollBar();
  update();
}

// Positive pixels go towards later readings, negative ones towards earlier.
void CSampleDlg::Scroll(int pixels) {
  if (!Paused()) Pause();
  const ReadingLog* log = m_session->Log();
  ScrollChart(m_window, pixels, PlotRect().width(), log ? log->Count() : 0);
  UpdateScrollBar();
  update();
}

// Returns the logged rows of the paused window and reads the log again only when the window moved,
// its size changed or new readings fall inside it. The reference shows the latest window only: a
// later call may refill the same vector.
const std::vector<LoggedReading>& CSampleDlg::ShownRows() {
  const ReadingLog* log = m_session->Log();
  const int64_t count = log ? log->Count() : 0;
  const int64_t visible = m_window.VisibleRows(PlotRect().width());
  // A window that ends before the newest reading does not change as more
  // arrive.
  const bool grown = count != m_shownLogCount && m_window.first + visible > m_shownLogCount;
  // Say the log held 1500 rows at the last read. A window from 1000 with 800 rows reaches to 1800,
  // so new readings belong in it and it is read again; a window from 0 ends at 800 and is kept.
  if (m_window.first != m_shownFirst || visible != m_shownCount || grown) {
    // A failed read leaves an empty chart, not the rows of another window.
    if (!log || !log->Read(m_window.first, visible, &m_shown)) m_shown.clear();
    // Tells DrawChart that the curves kept in m_pausedChart are out of date.
    ++m_shownVersion;
    m_shownFirst = m_window.first;
    m_shownCount = visible;
    m_shownLogCount = count;
  }
  return m_shown;
}

void CSampleDlg::mouseMoveEvent(QMouseEvent* event) {
  const int x = int(event->position().x());
  // m_dragX is -1 unless the left button went down inside the plot.
  if (m_dragX >= 0 && (event->buttons() & Qt::LeftButton)) {
    // Dragging the chart to the right shows earlier readings.
    if (x != m_dragX) Scroll(m_dragX - x);
    // Moved along, so the next event scrolls by the further distance only.
    m_dragX = x;
  }
  m_cursorX = x;
  const int n = m_session->Channels().channelCount;
  if (!Paused()) {
    const ReadingBuffer& b = m_session->Buffer();
    // Live rows stand 2 pixels apart from the plot's left edge at 20: with m_lastRow 100 the
    // newest is at x 220, and from there on the earlier readout stays.
    if (b.m_firstRowTime != 0 && m_cursorX < 2 * b.m_lastRow + 20 && m_cursorX > -20) {
      const int row = RealtimeCursorRow(m_cursorX, b.m_lastRow);
      m_cursorTime = ChartTime(b.RowTime(std::min(row, b.m_lastRow)));
      for (int i = 0; i < n; ++i) {
        if (QTreeWidgetItem* item = m_list->topLevelItem(i))
          item->setText(COL_SELECTED, Shown(FormatValue(b.Value(row, i), m_info.m_decimals[i])));
      }
    }
  } else {
    const std::vector<LoggedReading>& rows = ShownRows();
    const int row = RowAtX(m_cursorX - PlotRect().left(), m_window.PixelsPerRow(), int(rows.size()));
    // Without a row under the mouse the last readout stays.
    if (row >= 0) {
      m_cursorTime = ChartTime(rows[size_t(row)].time);
      for (int i = 0; i < n; ++i) {
        if (QTreeWidgetItem* item = m_list->topLevelItem(i))
          item->setText(COL_SELECTED, Shown(FormatValue(rows[size_t(row)].values.values[i],
                                                         m_info.m_decimals[i])));
      }
    }
  }
  update();
  QWidget::mouseMoveEvent(event);
}

void CSampleDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && PlotRect().contains(event->position().toPoint()))
    m_dragX = int(event->position().x());
  QWidget::mousePressEvent(event);
}

void CSampleDlg::mouseReleaseEvent(QMouseEvent* event) {
  // The release ends the drag wherever it happens, also outside the plot.
  if (event->button() == Qt::LeftButton) m_dragX = -1;
  QWidget::mouseReleaseEvent(event);
}

void CSampleDlg::wheelEvent(QWheelEvent* event) {
  const QRect plot = PlotRect();
  if (!plot.contains(event->position().toPoint())) {
    QWidget::wheelEvent(event);
    return;
  }
  const QPoint delta = event->angleDelta();
  // Qt counts 120 for one wheel notch. A sideways wheel is used when there is no vertical
  // movement; less than a full notch gives 0 and is passed over.
  const int notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
  if (notches == 0) return;
  // Turning the wheel up gives positive notches: with Ctrl they zoom in, without it they go back
  // in time, by 80 pixels a notch on an 800-pixel plot and never by less than 40.
  if (event->modifiers() & Qt::ControlModifier)
    Zoom(notches, int(event->position().x()) - plot.left());
  else
    Scroll(-notches * std::max(40, plot.width() / 10));
  event->accept();
}

void CSampleDlg::resizeEvent(QResizeEvent* event) {
  LayOut();
  // The newest readings stand at the right edge at once: what no longer
  // fits goes now, not one row per tick.
  m_session->Buffer().FitTo(BufferEdge());
  UpdateScrollBar();
  QWidget::resizeEvent(event);
}

void CSampleDlg::OnSaveClicked() {
  const ReadingLog* log = m_session->Log();
  // Asked before the dialog, so nobody picks a name for nothing; SaveSession tests it again for
  // its own callers.
  if (!log || log->Count() == 0) {
    ShowMessage(this, txt::kSessionEmpty);
    return;
  }
  FileDialogRequest request;
  request.mode = FileDialogRequest::Save;
  request.parent = this;
  request.filters = {U8(txt::kRecordFileFilter)};
  request.defaultSuffix = QStringLiteral("Pellixx");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  request.defaultName = QString::fromStdString(SessionSaveName(m_info, local));
  const FileDialogAnswer answer = AskFiles(request);
  if (answer.cancelled()) return;
  SaveSession(answer.paths.front());
}

bool CSampleDlg::SaveSession(const QString& path) {
  const ReadingLog* log = m_session->Log();
  if (!log || log->Count() == 0) {
    ShowMessage(this, txt::kSessionEmpty);
    return false;
  }
  const std::string file = WithRecordExtension(path.toStdString());
  int64_t skipped = 0;
  // Runs on the GUI thread, so a poll that ends meanwhile is applied only after the save.
  // `skipped` receives the number of readings that did not go into the file.
  const FileResult r = SaveSessionRecord(file, m_info, *log, m_pollInterval, &skipped);
  if (!r.ok()) {
    ShowMessage(this, QString::fromStdString(r.message), QString(), QMessageBox::Warning);
    return false;
  }
  QString text = U8(txt::kSessionSaved) + QString::fromStdString(file);
  if (skipped > 0) {
    char note[256];
    // The text is a printf format and must take a long long followed by MAX_RECORDS; the note is
    // cut at 255 bytes.
    std::snprintf(note, sizeof note, txt::kSessionTooLong, static_cast<long long>(skipped),
                  MAX_RECORDS);
    text += QStringLiteral("\n") + QString::fromUtf8(note);
  }
  ShowMessage(this, text);
  return true;
}

void CSampleDlg::paintEvent(QPaintEvent*) {
  m_clientRect = rect();
  QPainter window(this);
  DrawChart(window);
}

// Draws the plot into an image of its own size and puts it in place at the end. What is drawn with
// `p` counts from the plot's corner; ticks and time labels outside the plot go straight to
// `window` and add plot.left() and plot.top().
void CSampleDlg::DrawChart(QPainter& window) {
  const QRect plot = PlotRect();
  const int W = plot.width(), H = plot.height();
  if (W <= 1 || H <= 1) return;
  const int n = m_session->Channels().channelCount;

  // The rows shown: the buffer while live, a stretch of the whole run
  // while paused.
  const BufferRows live(m_session->Buffer());
  // `rows` below refers to this object while paused, so it must live until the end of the drawing.
  std::unique_ptr<LoggedRows> logged;
  if (Paused()) logged = std::make_unique<LoggedRows>(ShownRows());
  const ChartRows& rows = Paused() ? static_cast<const ChartRows&>(*logged) : live;
  const double perRow = Paused() ? m_window.PixelsPerRow() : 2.0;
  const int count = rows.Count();

  const QFont font = ChartFont();
  window.setFont(font);
  const QFontMetrics metrics(font);
  const int textHeight = metrics.height();
  const QPen black(Qt::black, 1);
  const QPen dotted(QColor(0x64, 0x64, 0x64), 1, Qt::DotLine);

  QImage image(W, H, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(font);
  p.setBackgroundMode(Qt::TransparentMode);

  bool ticked[MAX_CHANNELS] = {};
  unsigned tickedMask = 0;
  for (int i = 0; i < n; ++i) {
    ticked[i] = Ticked(i);
    // One bit per channel: channels 0 and 2 ticked give 5. Comparing the mask shows whether the
    // kept curves still fit the ticks.
    if (ticked[i]) tickedMask |= 1u << i;
  }
  // The value range, the grid and the curves: worked out at every paint
  // while live (at most POLL_ROWS rows), kept while a paused chart stays.
  PausedChart now;
  PausedChart& work = Paused() ? m_pausedChart : now;
  // ShownRows must have run before this test, as it does above, because it is what raises
  // m_shownVersion. When nothing differs, a mouse move over a paused chart costs the drawing
  // alone.
  const bool fresh = !Paused() || work.version != m_shownVersion || work.width != W ||
                     work.height != H || work.ticked != tickedMask;
  if (fresh) {
    // The range gives the grid, and the grid gives the curves their scale, so the order is fixed.
    // A 300-pixel plot with text 14 high allows 300 / 20 = 15 lines.
    const RealtimeRange range =
        RealtimeValueRange(rows, n, ticked, m_info.m_alarmLow, m_info.m_alarmHigh);
    // No more labelled lines than the plot's height keeps apart.
    work.grid = RealtimeGridOf(range, H / (textHeight + 6));
    for (int i = 0; i < n; ++i)
      work.columns[i] = ticked[i] ? CurveColumns(rows, i, perRow, W, work.grid, H)
                                  : std::vector<CurveColumn>();
    work.version = m_shownVersion;
    work.width = W;
    work.height = H;
    work.ticked = tickedMask;
  }
  const RealtimeGrid& grid = work.grid;
  auto yOf = [&](double v) { return ValueY(v, grid.low, grid.high, H); };

  // Horizontal grid: every line a whole step, labelled with its own value,
  // the label centred on its line but kept inside the plot.
  window.setPen(black);
  const int decimals = LabelDecimals(grid.step);
  for (int k = 0; k < grid.lines; ++k) {
    const int y = yOf(grid.Line(k));
    // The first line gets no dots; the solid axis along the bottom is drawn after the loop.
    if (k > 0) {
      p.setPen(dotted);
      p.drawLine(0, y, W - 1, y);
    }
    p.setPen(black);
    TextAt(p, 6, LabelTop(y, textHeight, H), QString::number(grid.Line(k), 'f', decimals));
    window.drawLine(plot.left() - 10, plot.top() + y, plot.left(), plot.top() + y);
    // A shorter tick marks the middle between two lines, so the last line has none after it.
    if (k + 1 < grid.lines) {
      const int mid = (y + yOf(grid.Line(k + 1))) / 2;
      window.drawLine(plot.left() - 5, plot.top() + mid, plot.left(), plot.top() + mid);
    }
  }
  p.setPen(black);
  p.drawLine(0, 0, 0, H - 1);
  p.drawLine(0, H - 1, W - 1, H - 1);

  // Vertical grid and the time labels below the plot, as many as fit.
  const int labelWidth = metrics.horizontalAdvance(QStringLiteral("2024-05-01"));
  const int labelTop = plot.bottom() + 1 + (Paused() ? 16 : 0) + 2;
  for (const TimeLabel& label : TimeLabels(W, labelWidth)) {
    p.setPen(dotted);
    if (label.tick > 0) p.drawLine(label.tick, H - 1, label.tick, 0);
    const int row = RowAtX(label.tick, perRow, count);
    // No reading reaches this far yet: the grid line stays, without a label.
    if (row < 0) continue;
    const QString t = ChartTime(rows.Time(row));
    window.setPen(black);
    TextAt(window, plot.left() + label.left, labelTop, t.left(10));
    // Centres the time under the wider date: 60 and 48 pixels give an indent of 6.
    TextAt(window, plot.left() + label.left + (labelWidth - metrics.horizontalAdvance(t.right(8))) / 2,
           labelTop + 12, t.right(8));
  }

  // Alarm lines in the channel's colour, dotted; then the curves over them.
  for (int i = 0; i < n; ++i) {
    if (!ticked[i]) continue;
    p.setPen(QPen(m_colors[i], 1, Qt::DotLine));
    for (float limit : {m_info.m_alarmHigh[i], m_info.m_alarmLow[i]}) {
      const int y = yOf(limit);
      p.drawLine(0, y, W - 1, y);
    }
  }
  const AlarmWatch& alarms = m_session->Alarms();
  for (int i = 0; i < n; ++i) {
    if (!ticked[i]) continue;
    const std::vector<CurveColumn>& columns = work.columns[i];
    if (columns.empty()) continue;
    p.setPen(QPen(m_colors[i], 1));
    const CurveColumn* before = nullptr;
    for (const CurveColumn& c : columns) {
      // A column stands for one x of the curve. It is joined from the last value of the column
      // before to its own first, and the upright stroke spans its lowest to highest, so a short
      // peak stays visible where many rows share a pixel.
      if (before)
        p.drawLine(before->x, before->yLast, c.x, c.yFirst);
      else
        p.drawPoint(c.x, c.yFirst);
      if (c.yMin != c.yMax) p.drawLine(c.x, c.yMin, c.x, c.yMax);
      before = &c;
    }
    // The newest reading's marker: red while the channel is in alarm.
    if (!Paused() && count > 0 && !IsMarker(rows.Value(count - 1, i))) {
      const bool alarm = alarms.Side(i) != AlarmSide::None;
      const int radius = alarm ? 5 : 3;
      // Switched on for the dot alone, so that grid and curves keep sharp one-pixel lines.
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(alarm ? QColor(90, 0, 0) : m_colors[i], 1));
      p.setBrush(alarm ? kAlarmRed : m_colors[i]);
      p.drawEllipse(QPoint(columns.back().x, columns.back().yLast), radius, radius);
      p.setBrush(Qt::NoBrush);
      p.setRenderHint(QPainter::Antialiasing, false);
    }
  }

  // The cursor and the time under it, not right of the newest point.
  const int right = m_clientRect.right() + 1;
  if (m_cursorX > plot.left() && m_cursorX < right - 20 && count > 0) {
    // 101 rows at 2 pixels end 200 pixels into the plot, at x 220 in the window.
    const int lastX = plot.left() + int(std::floor((count - 1) * perRow));
    m_cursorX = std::min(m_cursorX, lastX);
    p.setPen(black);
    p.drawLine(m_cursorX - plot.left(), H - 1, m_cursorX - plot.left(), 0);
    const int textWidth = metrics.horizontalAdvance(m_cursorTime);
    // The time stands 4 pixels right of the line, but with a plot of 800 and a text of 120 it
    // starts at 676 at the latest. The inner max keeps the upper bound from falling below 0, which
    // std::clamp does not allow.
    TextAt(p, std::clamp(m_cursorX - plot.left() + 4, 0, std::max(0, W - textWidth - 4)), 4,
           m_cursorTime);
  }
  // The painter has to finish before its image is drawn to the window.
  p.end();
  window.drawImage(plot.left(), plot.top(), image);
}
