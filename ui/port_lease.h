#pragma once

// One owner of the serial port at a time in the desktop program. Whatever
// talks to the instrument (a command, a dialog, a window that polls) holds a
// PortLease for as long as it does. While any lease is held the automatic
// port search is stopped and cannot start; a device arrival meanwhile is
// remembered and acted on when the last lease ends. The main frame is the
// host: it is the one place that hands out the port, and it owns the
// channel the commands and the search talk on.
#include <memory>

#include "link/session.h"

class CSerialPort;

class PortHost {
 public:
  virtual ~PortHost() = default;
  // Stops a running search (waiting for its current attempt) and keeps it
  // from starting until the matching ReleasePort.
  virtual void AcquirePort() = 0;
  // `reached`: the holder got an answer from the instrument, so a search it
  // interrupted need not run again.
  virtual void ReleasePort(bool reached) = 0;
  // The channel the commands talk on (the same one the search uses, never
  // at the same time).
  virtual SerialChannel& Channel() = 0;
};

// Installs the host (nullptr removes it). Without a host, leases do nothing.
void SetPortHost(PortHost* host);
PortHost* CurrentPortHost();

class PortLease {
 public:
  PortLease();
  ~PortLease();
  PortLease(const PortLease&) = delete;
  PortLease& operator=(const PortLease&) = delete;

  // The instrument answered.
  void Reached() { m_reached = true; }

  // The port to talk on: the host's channel (without a host, one of the
  // lease's own) and the port number chosen (g_comPort).
  PortTarget Port();

 private:
  PortHost* m_host;
  bool m_reached = false;
  std::unique_ptr<CSerialPort> m_own;  // without a host
};
