#pragma once
// What an open CSerialPort talks through: a local serial line (termios, in
// platform/serial_port.cpp) or a port on a serial device server on the
// network (platform/network_line.h). Only CSerialPort uses this; everyone
// else goes through CSerialPort (a SerialChannel).
//
// Closing is destruction: the handle, socket and lock go with the object.
#include <cstdint>

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Sends every byte; the number sent (fewer when the line is gone).
  virtual int Write(const uint8_t* bytes, int count) = 0;
  // Waits until input is waiting or `micros` have passed, without spinning.
  virtual bool WaitForInput(long micros) = 0;
  virtual int InputCount() = 0;
  // Nothing will come from the line again (unplugged, connection lost).
  virtual bool HungUp() = 0;
  // Takes up to `maxCount` bytes that are waiting now; never waits.
  virtual int Read(uint8_t* buffer, int maxCount) = 0;
  // Drops what has come and not been read.
  virtual void PurgeInput() = 0;
};
