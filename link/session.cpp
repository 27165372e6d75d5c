/*
 * Borrows a channel and holds it open for the object's lifetime; the constructor drops Reopen's
 * result, so callers ask IsOpen.
 */
#include "link/session.h"

PortSession::PortSession(PortTarget port, int baudRate, const std::atomic<bool>* stop)
    : m_port(port.channel), m_portNumber(port.number), m_stop(stop) {
  Reopen(baudRate);
}

PortSession::~PortSession() { m_port.Close(); }

bool PortSession::Reopen(int baudRate) {
  m_port.Close();
  return m_port.Open(m_portNumber, baudRate, 'N', 8, 1, m_stop) == 1;
}
