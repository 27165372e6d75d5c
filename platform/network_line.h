#pragma once
// A port on a serial device server (RFC 2217) as CSerialPort's line: one
// rfc2217::Connection whose far line is set, and confirmed by the server,
// before anything is sent.
#include <atomic>
#include <memory>
#include <string>

#include "platform/rfc2217.h"
#include "platform/serial_line.h"

class NetworkLine final : public SerialLine {
 public:
  // Connects to `address` (rfc2217://HOST:PORT) and sets the far line.
  // nullptr with a Chinese reason in `error` when the address is bad, the
  // server cannot be reached within the connect time, refuses or does not
  // confirm the settings, or `stop` was set.
  static std::unique_ptr<NetworkLine> Open(const std::string& address, int baudRate, char parity,
                                           int dataBits, int stopBits,
                                           const std::atomic<bool>* stop, std::string* error);

  // Sets the far line anew on the open connection (the speed of a
  // download), confirmed by the server.
  bool SetLine(int baudRate, char parity, int dataBits, int stopBits,
               const std::atomic<bool>* stop, std::string* error);

  int Write(const uint8_t* bytes, int count) override { return m_connection.Write(bytes, count); }
  bool WaitForInput(long micros) override { return m_connection.WaitForInput(micros); }
  int InputCount() override { return m_connection.InputCount(); }
  bool HungUp() override { return m_connection.IsLost(); }
  int Read(uint8_t* buffer, int maxCount) override { return m_connection.Read(buffer, maxCount); }
  void PurgeInput() override { m_connection.PurgeInput(); }

  // The far line as the server confirmed it.
  int BaudRate() const { return m_connection.BaudRate(); }
  int BitsPerCharacter() const { return m_connection.BitsPerCharacter(); }
  const rfc2217::Connection& Connection() const { return m_connection; }

 private:
  NetworkLine() = default;
  rfc2217::Connection m_connection;
};
