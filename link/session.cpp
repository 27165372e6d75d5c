#include "link/session.h"

#include "link/frame.h"

PortSession::PortSession(int baudRate) : PortSession(g_serialPort, g_comPort, baudRate) {}

PortSession::PortSession(SerialChannel& port, int portNumber, int baudRate)
    : m_port(port), m_portNumber(portNumber) {
  Reopen(baudRate);
}

PortSession::~PortSession() { m_port.Close(); }

bool PortSession::Reopen(int baudRate) {
  m_port.Close();
  return m_port.Open(m_portNumber, baudRate, 'N', 8, 1) == 1;
}
