#pragma once
// A command's time on the port: the one place that opens the port for an
// instrument command and closes it again, whatever way the command ends.
// When the open failed the port keeps the reason (SerialChannel::LastFailure),
// the command's attempts end at once as not opened, and PortStatusText says
// so.
#include <atomic>

#include "platform/serial_channel.h"

// The port a command talks on: the channel its face owns (the desktop
// program's main frame, pellix-cli's context, a test's own) and the number
// of the port-table entry to open on it. The entry decides which line the
// channel opens: a device path, or a serial device server (rfc2217://).
struct PortTarget {
  SerialChannel& channel;
  int number;
};

class PortSession {
 public:
  // Opens COM<port.number> on port.channel at `baudRate`, 8N1.
  // `stop` ends a network port's connect and settings wait early.
  explicit PortSession(PortTarget port, int baudRate = 9600,
                       const std::atomic<bool>* stop = nullptr);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  SerialChannel& Port() { return m_port; }
  const SerialChannel& Port() const { return m_port; }
  int PortNumber() const { return m_portNumber; }
  bool IsOpen() const { return m_port.IsOpen(); }
  // Closes and opens the same port at another speed (the history download
  // reads its blocks faster than it asks), or anew after the line went away.
  bool Reopen(int baudRate);
  // Closes the port now (the session may open it again with Reopen).
  void Close() { m_port.Close(); }

 private:
  SerialChannel& m_port;
  int m_portNumber;
  const std::atomic<bool>* m_stop;
};
