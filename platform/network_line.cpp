/*
 * Opens a network port in a fixed order: parse the address, connect, then set the far line. A
 * failure at any step destroys the half-made line and returns nullptr.
 */
#include "platform/network_line.h"

std::unique_ptr<NetworkLine> NetworkLine::Open(const std::string& address, int baudRate,
                                               char parity, int dataBits, int stopBits,
                                               const std::atomic<bool>* stop,
                                               std::string* error) {
  rfc2217::Address where;
  if (!rfc2217::ParseAddress(address, &where, error)) return nullptr;
  std::unique_ptr<NetworkLine> line(new NetworkLine);
  if (!line->m_connection.Open(where, stop, error)) return nullptr;
  if (!line->SetLine(baudRate, parity, dataBits, stopBits, stop, error)) return nullptr;
  return line;
}

bool NetworkLine::SetLine(int baudRate, char parity, int dataBits, int stopBits,
                          const std::atomic<bool>* stop, std::string* error) {
  // dataBits goes before parity here, unlike in this method's own parameters; char and int convert
  // silently.
  return m_connection.SetLine(baudRate, dataBits, parity, stopBits, stop, error);
}
