#pragma once
// CSampleDlg: the real-time view. While it lives it holds the instrument's
// port, polls the current values every interval on a worker thread (one
// exchange at a time, so the window stays responsive while the instrument is
// slow or gone), keeps the readings in its buffer and in a list of the whole
// run, appends them to the day file and draws them as a chart above a
// channel list that shows every channel's newest reading.
//
// A reading at or beyond its channel's alarm limit turns the channel's row
// and curve marker red and shows in the window's caption, the note above the
// chart, the information bar and as a desktop notification. The chart can be
// paused (readings keep arriving and being written), zoomed and scrolled
// back over the whole run, and put back to live with one click; the run can
// be saved as a record file.
#include <QColor>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/current.h"
#include "link/status.h"
#include "live/realtime_chart.h"
#include "live/realtime_session.h"
#include "platform/serial_port.h"
#include "realtime/desktop_notifier.h"
#include "ui/port_lease.h"

class QCheckBox;
class QLabel;
class QMdiSubWindow;
class QPainter;
class QPushButton;
class QScrollBar;
class QTreeWidget;
class QTreeWidgetItem;

class CSampleDlg : public QWidget {
  Q_OBJECT

 public:
  // `info` is the instrument record as the last status read left it;
  // `stopRealtime` the main frame's stop request flag, watched every 100 ms.
  // The poll interval and the day-file folder come from the settings files.
  CSampleDlg(const InstrumentInfo& info, const int* stopRealtime, QWidget* parent = nullptr);
  ~CSampleDlg() override;

  QTreeWidget* m_list = nullptr;
  QRect m_clientRect;
  QColor m_colors[MAX_CHANNELS];
  int m_cursorX = -1;
  QString m_cursorTime;
  int m_pollInterval = 10;  // seconds
  std::string m_logPath;    // the day file
  // Told the channels in alarm (the information bar); may be empty.
  std::function<void(const std::vector<std::string>& lines)> m_showAlarms;

  // List columns: the four of the form, then the newest reading and its time.
  enum { COL_CHANNEL, COL_KIND, COL_UNIT, COL_SELECTED, COL_CURRENT, COL_TIME, COLUMN_COUNT };

  const RealtimeSession& Session() const { return *m_session; }
  // True while a poll is in flight on the worker thread.
  bool Polling() const { return m_polling; }
  // Runs one poll tick now (timer 1 does this every interval).
  void OnPollTick();
  // The port list changed: a lost port is tried again at once.
  void OnPortsChanged();
  // The note above the chart: alarms, why no readings come, day-file
  // failures, a paused chart; empty when all is well.
  QString NoteText() const;

  // ---- looking back ----
  bool Paused() const { return !m_window.live; }
  const ChartWindow& Window() const { return m_window; }
  void Pause();
  void GoLive();
  // Zooms the time axis by `steps` (positive: in) around plot x `anchor`;
  // pauses first when live.
  void Zoom(int steps, int anchor);
  // Moves a paused chart by `pixels` (positive: later readings).
  void Scroll(int pixels);
  // Where the chart's plot lies in the view.
  QRect PlotRect() const;

  // Writes the run's readings as a record file at `path` and says how it
  // went; true when it was written.
  bool SaveSession(const QString& path);

 signals:
  // After a tick's outcome has been applied (tests wait for it).
  void TickApplied(bool valid);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  QSize sizeHint() const override { return QSize(900, 600); }
  QSize minimumSizeHint() const override { return QSize(420, 320); }

 private:
  void BuildList();
  void BuildButtons();
  void LayOut();
  // Finds the child window the view sits in and watches it close.
  void WatchFrame();
  void OnStopWatch();
  void OnPollDone(PollOutcome outcome, const PollValues& values, std::time_t tickStart);
  void OnSaveClicked();
  void ShowCurrentValues();
  void ShowAlarms(const std::vector<AlarmEvent>& events);
  void UpdateNote();
  void UpdateScrollBar();
  void DrawChart(QPainter& window);
  bool Ticked(int channel) const;
  // The right edge the buffer's drop rule measures against: as many rows as
  // the plot shows at two pixels a row.
  int BufferEdge() const;
  // The rows of a paused chart, read from the reading log when its window
  // moved or it grew.
  const std::vector<LoggedReading>& ShownRows();

  // Keeps the automatic search off the port for the view's whole life
  // (constructed before the port is opened, ended after it is closed).
  PortLease m_lease;
  InstrumentInfo m_info;
  const int* m_stopRealtime;
  std::unique_ptr<RealtimeSession> m_session;
  CSerialPort m_port;  // the view's own channel
  QTimer m_timer1;     // poll tick
  QTimer m_timer2;     // stop watch
  QLabel* m_note = nullptr;
  QPushButton* m_pauseButton = nullptr;
  QPushButton* m_zoomInButton = nullptr;
  QPushButton* m_zoomOutButton = nullptr;
  QPushButton* m_saveButton = nullptr;
  QCheckBox* m_soundBox = nullptr;
  QScrollBar* m_scrollBar = nullptr;
  QMdiSubWindow* m_frame = nullptr;
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  // The view's time on its own channel: opened with the view on the port
  // chosen then (g_comPort), opened again by the poll after a lost line, and
  // closed when the view goes, after the destructor has waited for the poll
  // in flight (declared after the worker and the channel, so it goes first).
  PortSession m_portSession{{m_port, g_comPort}, 9600, &m_stop};
  bool m_polling = false;
  bool m_closing = false;

  ChartWindow m_window;
  std::vector<LoggedReading> m_shown;  // rows of a paused chart
  int64_t m_shownFirst = -1, m_shownCount = -1, m_shownLogCount = -1;
  unsigned m_shownVersion = 0;  // grows whenever m_shown is read anew
  // What a paint of the paused chart worked out, kept while its rows, the
  // plot's size and the ticked channels stay as they were (a zoomed-out
  // stretch holds a hundred thousand rows; the mouse moving over it must
  // not work them all out again).
  struct PausedChart {
    unsigned version = 0;
    int width = -1, height = -1;
    unsigned ticked = 0;
    RealtimeGrid grid;
    std::vector<CurveColumn> columns[MAX_CHANNELS];
  } m_pausedChart;
  int m_dragX = -1;  // mouse x where a drag of the chart began

  DesktopNotifier m_notifier;
  unsigned m_notification[MAX_CHANNELS] = {};  // id of each excursion's notification
};
