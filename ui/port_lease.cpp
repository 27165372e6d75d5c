#include "ui/port_lease.h"

namespace {
PortHost* g_portHost = nullptr;
}

void SetPortHost(PortHost* host) { g_portHost = host; }
PortHost* CurrentPortHost() { return g_portHost; }

PortLease::PortLease() : m_host(g_portHost) {
  if (m_host) m_host->AcquirePort();
}

PortLease::~PortLease() {
  if (m_host) m_host->ReleasePort(m_reached);
}
