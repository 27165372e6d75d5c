#include "platform/port_monitor.h"

#include <libudev.h>
#include <unistd.h>

#include <cstring>

bool UdevRunning() { return access("/run/udev/control", F_OK) == 0; }

PortMonitor::~PortMonitor() {
  if (m_monitor) udev_monitor_unref(m_monitor);
  if (m_udev) udev_unref(m_udev);
}

bool PortMonitor::Open() {
  if (m_monitor) return true;
  if (!UdevRunning()) return false;
  m_udev = udev_new();
  if (!m_udev) return false;
  // "udev": events after udev's rules ran, so the device node is there with
  // its permissions when we hear of it.
  m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
  if (!m_monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(m_monitor) < 0) {
    if (m_monitor) udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    udev_unref(m_udev);
    m_udev = nullptr;
    return false;
  }
  return true;
}

int PortMonitor::Fd() const { return m_monitor ? udev_monitor_get_fd(m_monitor) : -1; }

bool PortMonitor::TakeEvents() {
  if (!m_monitor) return false;
  bool changed = false;
  // The socket is non-blocking: receive_device returns null once it is empty.
  while (udev_device* d = udev_monitor_receive_device(m_monitor)) {
    const char* action = udev_device_get_action(d);
    if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
      changed = true;
    udev_device_unref(d);
  }
  return changed;
}
