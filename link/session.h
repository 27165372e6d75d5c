#pragma once
// A command's time on the port: the one place that opens the port for an
// instrument command and closes it again, whatever way the command ends.
// When the open failed the port keeps the reason (SerialChannel::LastFailure),
// the command's attempts end at once as not opened, and PortStatusText says
// so.
#include <atomic>

#include "platform/serial_port.h"

class PortSession {
 public:
  // Opens COM<portNumber> (g_comPort unless given) at `baudRate`, 8N1.
  // `stop` ends a network port's connect and settings wait early.
  explicit PortSession(int baudRate = 9600, const std::atomic<bool>* stop = nullptr);
  PortSession(SerialChannel& port, int portNumber, int baudRate = 9600,
              const std::atomic<bool>* stop = nullptr);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  SerialChannel& Port() { return m_port; }
  bool IsOpen() const { return m_port.IsOpen(); }
  // Closes and opens the same port at another speed (the history download
  // reads its blocks faster than it asks).
  bool Reopen(int baudRate);

 private:
  SerialChannel& m_port;
  int m_portNumber;
  const std::atomic<bool>* m_stop;
};
