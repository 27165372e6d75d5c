#pragma once
// The program's only access to the serial line (termios).
//
// Polling only: nobody reads the port in the background; the transaction
// purges the input, writes, sleeps, then reads whatever bytes are waiting.
// Every command opens the port itself and closes it when it is done.
#include <cstdint>
#include <functional>
#include <string>

// Shows a port error report (the GUI puts it in a message box with caption
// "Application Error"; the command-line tool prints it to stderr).
using PortErrorHook = std::function<void(const std::string& text)>;
extern PortErrorHook g_portErrorHook;

// Told once per run when a port exists but the user may not open it.
using PortNoticeHook = std::function<void(const std::string& text)>;
extern PortNoticeHook g_portNoticeHook;

class CSerialPort {
 public:
  CSerialPort() = default;
  virtual ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens COM<portNumber> through the port table. Returns 1 when the device
  // was opened (even if a configuration step failed and was reported), 0
  // when it could not be opened; nothing is shown in that case except the
  // one-time permission notice.
  int Open(int portNumber, int baudRate, char parity, int dataBits, int stopBits);
  // Opens a device path directly (the port table resolves numbers to paths).
  int OpenPath(const std::string& devicePath, int portNumber, int baudRate, char parity,
               int dataBits, int stopBits);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  int Write(const uint8_t* bytes, int count);
  int InputCount() const;
  int Read(uint8_t* buffer, int maxCount);
  void PurgeInput();

  int PortNumber() const { return m_portNumber; }

  // Formats and reports "WARNING:  <step> Failed with the following error:
  // ..." (at most 200 characters) through g_portErrorHook.
  void ShowPortError(const char* stepName, int errorCode) const;
  static std::string FormatPortError(const char* stepName, const char* systemText, int port);
  // termios control flags for the line format (data bits, parity letter,
  // stop bits): 'E'/'O'/'M'/'S' in either case give parity, anything else
  // none; 2 stop bits give two, any other number one.
  static unsigned LineFlags(int dataBits, char parity, int stopBits);

 private:
  int m_fd = -1;
  int m_portNumber = 0;
};

extern CSerialPort g_serialPort;
