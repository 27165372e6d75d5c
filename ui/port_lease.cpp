/*
 * Pairs one AcquirePort with one ReleasePort over a lease's lifetime.
 */
#include "ui/port_lease.h"

#include "link/frame.h"
#include "platform/serial_port.h"

namespace {
PortHost* g_portHost = nullptr;
}

void SetPortHost(PortHost* host) { g_portHost = host; }
PortHost* CurrentPortHost() { return g_portHost; }

// The host is remembered here, so the release reaches the one acquired even if SetPortHost ran
// meanwhile.
PortLease::PortLease() : m_host(g_portHost) {
  if (m_host) m_host->AcquirePort();
}

PortLease::~PortLease() {
  if (m_host) m_host->ReleasePort(m_reached);
}

PortTarget PortLease::Port() {
  if (m_host) return {m_host->Channel(), g_comPort};
  if (!m_own) m_own = std::make_unique<CSerialPort>();
  return {*m_own, g_comPort};
}
