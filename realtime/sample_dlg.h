#pragma once
// CSampleDlg: the real-time view. While it lives it holds the instrument's
// port, polls the current values every interval on a worker thread (one
// exchange at a time, so the window stays responsive while the instrument is
// slow or gone), keeps the readings in its buffer, appends them to the day
// file and draws them as a chart above a channel list.
#include <QColor>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "link/current.h"
#include "link/status.h"
#include "live/realtime_session.h"
#include "platform/serial_port.h"
#include "ui/port_lease.h"

class QLabel;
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

  const RealtimeSession& Session() const { return *m_session; }
  // True while a poll is in flight on the worker thread.
  bool Polling() const { return m_polling; }
  // Runs one poll tick now (timer 1 does this every interval).
  void OnPollTick();
  // The note under the chart: silence of the instrument and day-file
  // failures; empty when all is well.
  QString NoteText() const;

 signals:
  // After a tick's outcome has been applied (tests wait for it).
  void TickApplied(bool valid);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void BuildList();
  void OnStopWatch();
  void OnPollDone(bool valid, const PollValues& values, std::time_t tickStart);
  void UpdateNote();
  void DrawChart(class QPainter& window);
  bool Ticked(int channel) const;

  // Keeps the automatic search off the port for the view's whole life
  // (constructed before the port is opened, ended after it is closed).
  PortLease m_lease;
  InstrumentInfo m_info;
  const int* m_stopRealtime;
  std::unique_ptr<RealtimeSession> m_session;
  CSerialPort m_port;  // the view's own handle, open for its whole life
  QTimer m_timer1;     // poll tick
  QTimer m_timer2;     // stop watch
  QLabel* m_note = nullptr;
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  bool m_polling = false;
  bool m_closing = false;
};
