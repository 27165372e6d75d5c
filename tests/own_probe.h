#pragma once
// A status probe on a channel of the test's own, for tests that only want an
// instrument record filled (the program's faces probe on the channel they
// own).
#include <cstdint>

#include "link/discovery.h"
#include "platform/serial_port.h"

inline bool ProbeOwnPort(int port, int attempts, InstrumentInfo& info, uint8_t* statusReply) {
  CSerialPort channel;
  return ProbePort({channel, port}, attempts, info, statusReply);
}
