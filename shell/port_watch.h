#pragma once
// When the main frame should look at the port list again.
//
// Where udev runs, its monitor announces serial devices as they come and go
// (a socket notifier on the GUI thread), and a once-a-second look at the
// port table's own entries covers the simulator's pseudo-terminals, which
// udev never sees. Elsewhere (containers, machines without udev) the whole
// port list is looked at once a second.
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/port_monitor.h"

class QSocketNotifier;

class CPortWatch : public QObject {
  Q_OBJECT
 public:
  explicit CPortWatch(QObject* parent = nullptr);
  // Begins watching; `useUdev` false keeps to the rescan.
  void Start(bool useUdev = true);
  // Begins watching with device events from `fd`: when it is readable,
  // `takeEvents` reads what waits and says whether a device came or went.
  // Start passes udev's monitor; tests pass a pipe.
  void StartWithEvents(int fd, std::function<bool()> takeEvents);
  void Stop();
  bool UsesUdev() const { return m_notifier != nullptr; }
  void SetRescanInterval(int ms) { m_timer.setInterval(ms); }

 signals:
  // The port list may differ from the last look: compare it.
  void Changed();

 private:
  void OnUdevEvents();
  void OnTick();

  PortMonitor m_monitor;
  std::function<bool()> m_takeEvents;
  QSocketNotifier* m_notifier = nullptr;
  QTimer m_timer;
  std::vector<std::pair<int, std::string>> m_tableEntries;
};
