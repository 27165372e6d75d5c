#pragma once
// Serial devices coming and going, as udev announces them: a netlink
// monitor of the tty subsystem whose file descriptor the caller watches (the
// desktop program with a socket notifier on its GUI thread).
//
// Only where udev runs: in a container nothing passes the kernel's events
// on, and pseudo-terminals (the simulator) cause none anywhere, so callers
// keep a rescan for what this cannot see.
struct udev;
struct udev_monitor;

class PortMonitor {
 public:
  PortMonitor() = default;
  ~PortMonitor();
  PortMonitor(const PortMonitor&) = delete;
  PortMonitor& operator=(const PortMonitor&) = delete;

  // Starts listening. False (and nothing to watch) where udev does not run
  // or the monitor cannot be made.
  bool Open();
  bool IsOpen() const { return m_monitor != nullptr; }

  // Becomes readable when events wait; -1 when not open.
  int Fd() const;

  // Reads every waiting event without blocking. True when a device was
  // added or removed among them.
  bool TakeEvents();

 private:
  udev* m_udev = nullptr;
  udev_monitor* m_monitor = nullptr;
};

// Whether udev runs on this machine (its control socket is there).
bool UdevRunning();
