/*
 * Emits Changed when the port list deserves another look, either from device events on a
 * descriptor or from a one-second timer. Start opens the monitor and falls back to the timer alone
 * when that fails; the presence of the notifier then decides how OnTick behaves.
 */
#include "shell/port_watch.h"

#include <QSocketNotifier>

#include "platform/port_table.h"

namespace {

// The port table's own entries (no device scan): where the simulator
// registers itself.
std::vector<std::pair<int, std::string>> TableEntries() {
  std::vector<std::pair<int, std::string>> out;
  for (const PortEntry& p : PortTable::List(PortTable::Folder(), "", ""))
    out.emplace_back(p.number, p.target);
  return out;
}

}  // namespace

CPortWatch::CPortWatch(QObject* parent) : QObject(parent) {
  m_timer.setInterval(1000);
  connect(&m_timer, &QTimer::timeout, this, &CPortWatch::OnTick);
}

void CPortWatch::Start(bool useUdev) {
  if (useUdev && m_monitor.Open()) {
    StartWithEvents(m_monitor.Fd(), [this] { return m_monitor.TakeEvents(); });
    return;
  }
  m_timer.start();
}

void CPortWatch::StartWithEvents(int fd, std::function<bool()> takeEvents) {
  m_takeEvents = std::move(takeEvents);
  m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &CPortWatch::OnUdevEvents);
  // The first snapshot is taken before the timer starts, so a tick reports only entries that
  // differ from this moment on.
  m_tableEntries = TableEntries();
  m_timer.start();
}

void CPortWatch::Stop() {
  m_timer.stop();
  if (m_notifier) m_notifier->setEnabled(false);
}

void CPortWatch::OnUdevEvents() {
  if (m_takeEvents()) emit Changed();
}

void CPortWatch::OnTick() {
  if (!UsesUdev()) {
    emit Changed();
    return;
  }
  std::vector<std::pair<int, std::string>> now = TableEntries();
  if (now == m_tableEntries) return;
  m_tableEntries = std::move(now);
  emit Changed();
}
