#pragma once
// The program's only access to the serial line: a local line (termios) or a
// port on a serial device server on the network (RFC 2217), whichever the
// port table's entry names; both behave the same to the caller.
//
// Polling only: nobody reads the port in the background; the transaction
// purges the input, writes, sleeps, then reads whatever bytes are waiting.
// Every command opens the port for its time through link/'s PortSession.
// There is no program-wide port: each face owns its channel (the desktop
// program's main frame, pellix-cli's context, the real-time window its own)
// and hands it to the commands.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_channel.h"
class SerialLine;

// Shows a port error report (the GUI puts it in a message box with caption
// "Application Error"; the command-line tool prints it to stderr).
using PortErrorHook = std::function<void(const std::string& text)>;
extern PortErrorHook g_portErrorHook;

// Told once per run when a port exists but the user may not open it, and
// once per skipped port-table entry (see NoticeSkippedPorts).
using PortNoticeHook = std::function<void(const std::string& text)>;
extern PortNoticeHook g_portNoticeHook;

// Lines for the program's log (standard error in every face): what the user
// need not be interrupted for, such as a port-table entry whose device is
// not plugged in right now.
using PortLogHook = std::function<void(const std::string& text)>;
extern PortLogHook g_portLogHook;

// The serial channel: a termios device or a port on a serial device
// server, behind the same calls.
class CSerialPort : public SerialChannel {
 public:
  CSerialPort();
  ~CSerialPort() override;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens COM<portNumber> through the port table. Returns 1 when the device
  // was opened (even if a configuration step failed and was reported), 0
  // when it could not be opened; nothing is shown in that case except the
  // one-time permission notice. Only serial lines are opened (see
  // platform/line_check.h), and a port that another program holds (a UUCP
  // lock file in the lock folder, $PELLIX_LOCK_DIR or /var/lock, or an
  // exclusive open) counts as busy; while open, the port carries our own
  // lock file. Every line setting is reset (raw, no flow control, no input
  // processing) and read back; a speed the system refuses is reported.
  // A network entry (rfc2217://HOST:PORT) is opened with OpenAddress.
  // `stop` ends a network port's connect and settings wait early.
  int Open(int portNumber, int baudRate, char parity, int dataBits, int stopBits,
           const std::atomic<bool>* stop = nullptr) override;
  // Opens a device path directly (the port table resolves numbers to paths).
  int OpenPath(const std::string& devicePath, int portNumber, int baudRate, char parity,
               int dataBits, int stopBits);
  // Opens a port on a serial device server: connects (at most 3 s), and
  // sets the far line, which the server must confirm before this returns 1.
  // 0 with OpenFailure::Network and the reason in FailureText() otherwise;
  // nothing is shown. Each open is a connection of its own, closed by
  // Close, so the server is free between two commands as a local port is.
  int OpenAddress(const std::string& address, int portNumber, int baudRate, char parity,
                  int dataBits, int stopBits, const std::atomic<bool>* stop = nullptr);
  void Close() override;
  bool IsOpen() const override { return m_line != nullptr; }
  // Whether the open port (or the last one tried) is a network port.
  bool IsNetwork() const { return m_network; }

  int Write(const uint8_t* bytes, int count) override;
  // Waits until input is waiting or `micros` have passed, without spinning.
  // True when input is waiting; false at once when the channel is closed.
  bool WaitForInput(long micros) const override;
  int InputCount() const override;
  // True when the line behind the open handle is gone: a USB adapter pulled
  // out, the other end of a pseudo-terminal closed, the connection to a
  // serial device server lost. Nothing will come from
  // it again; only closing and opening the port anew can bring it back.
  bool HungUp() const override;
  int Read(uint8_t* buffer, int maxCount) override;
  void PurgeInput() override;

  int PortNumber() const override { return m_portNumber; }
  OpenFailure LastFailure() const override { return m_failure; }
  // Why the last open of a network port failed, in Chinese ("" otherwise).
  const std::string& FailureText() const override { return m_failureText; }
  // The device behind the last port opened or tried ("" before any); a
  // network port's address.
  const std::string& DeviceName() const override { return m_device; }
  // Line speed and bits per character (start, data, parity, stop) as the
  // driver reports them after Open (a network port: as the server
  // confirmed them); 0 when closed.
  int BaudRate() const { return m_baud; }
  int BitsPerCharacter() const { return m_bitsPerChar; }
  // Microseconds one character takes on the line (0 when closed).
  long CharacterMicros() const override;

  // Formats and reports "WARNING:  <step> Failed with the following error:
  // ..." (at most 200 characters) through g_portErrorHook.
  void ShowPortError(const char* stepName, int errorCode) const;
  static std::string FormatPortError(const char* stepName, const char* systemText, int port);
  // termios control flags for the line format (data bits, parity letter,
  // stop bits): 'E'/'O'/'M'/'S' in either case give parity, anything else
  // none; 2 stop bits give two, any other number one.
  static unsigned LineFlags(int dataBits, char parity, int stopBits);

 private:
  bool Configure(int fd, int baudRate, char parity, int dataBits, int stopBits);
  std::unique_ptr<SerialLine> m_line;  // termios or network; null when closed
  bool m_network = false;
  int m_portNumber = 0;
  OpenFailure m_failure = OpenFailure::None;
  std::string m_failureText;
  std::string m_device;
  std::string m_lockFile;  // our UUCP lock file while open
  int m_baud = 0;
  int m_bitsPerChar = 0;
};

// The UUCP lock file of a device (LCK..ttyUSB0; LCK..pts_3 for a device in
// a sub-folder of /dev) in the lock folder.
std::string LockFilePath(const std::string& device);
// The process id a lock file's content names, 0 when none. UUCP programs
// write it as text ("%10d\n": digits with blanks around them and a line
// end); a few old ones as 4 binary bytes. Text is read whenever the content
// is such text, so "301\n" is process 301, not four bytes of a binary id.
long LockFilePid(std::string_view content);
// True when a lock file names a process that is alive and not this one.
bool LockedByOther(const std::string& lockFile);

// The command that gives the user access to serial devices of the dialout
// group (it takes effect at the next login).
inline constexpr const char* kDialoutCommand = "sudo usermod -aG dialout \"$USER\"";

// Why `device` may not be opened, in Chinese: for a device of the dialout
// group the command that lets the user in, else its owner, group and mode.
std::string PermissionProblemText(const std::string& device);
