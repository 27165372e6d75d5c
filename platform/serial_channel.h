#pragma once
// The one seam to hardware: a serial channel to an instrument. The
// instrument exchanges (link/) speak only to this interface; the termios
// port (serial_port.h) implements it, for a device path or, through
// network_line.h, for a port on a serial device server.
#include <atomic>
#include <cstdint>
#include <string>

// Why the last Open failed.
enum class OpenFailure {
  None,
  NoSuchPort,  // no such number in the port table
  NotALine,    // not a serial line (a file, a console, another program's terminal)
  Busy,        // another program holds it (exclusive open, flock or UUCP lock file)
  Permission,  // the user may not open it
  Other,       // any other error of open()
  // A network port whose server could not be reached, refused or did not
  // confirm the line settings; FailureText() says why.
  Network,
};

class SerialChannel {
 public:
  virtual ~SerialChannel() = default;

  // Opens COM<portNumber> with the line settings (speed, parity letter,
  // data bits, stop bits). 1 when opened, 0 when not; LastFailure says why.
  // `stop` ends a network port's connect and settings wait early.
  virtual int Open(int portNumber, int baudRate, char parity, int dataBits, int stopBits,
                   const std::atomic<bool>* stop = nullptr) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  virtual int Write(const uint8_t* bytes, int count) = 0;
  // Waits until input is waiting or `micros` have passed, without spinning.
  // True when input is waiting; false at once when the channel is closed.
  virtual bool WaitForInput(long micros) const = 0;
  virtual int InputCount() const = 0;
  // Reads what is waiting, never more than `maxCount` bytes.
  virtual int Read(uint8_t* buffer, int maxCount) = 0;
  // Drops whatever input is waiting.
  virtual void PurgeInput() = 0;
  // True when the line behind the open channel is gone; nothing will come
  // from it again until it is closed and opened anew.
  virtual bool HungUp() const = 0;
  // Microseconds one character takes on the line (0 when closed): the unit
  // of the quiet time that ends a reply.
  virtual long CharacterMicros() const = 0;

  virtual int PortNumber() const = 0;
  virtual OpenFailure LastFailure() const = 0;
  // Why the last open of a network port failed, in Chinese ("" otherwise).
  virtual const std::string& FailureText() const = 0;
  // The device (or address) behind the last channel opened or tried.
  virtual const std::string& DeviceName() const = 0;
};
