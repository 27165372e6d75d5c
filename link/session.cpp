#include "link/session.h"

#include "link/frame.h"

PortSession::PortSession(int baudRate, const std::atomic<bool>* stop)
    : PortSession(g_serialPort, g_comPort, baudRate, stop) {}

PortSession::PortSession(SerialChannel& port, int portNumber, int baudRate,
                         const std::atomic<bool>* stop)
    : m_port(port), m_portNumber(portNumber), m_stop(stop) {
  Reopen(baudRate);
}

PortSession::~PortSession() { m_port.Close(); }

bool PortSession::Reopen(int baudRate) {
  m_port.Close();
  return m_port.Open(m_portNumber, baudRate, 'N', 8, 1, m_stop) == 1;
}
