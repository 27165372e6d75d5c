#include "platform/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/port_table.h"

PortErrorHook g_portErrorHook = [](const std::string& text) { std::cerr << text; };
PortNoticeHook g_portNoticeHook = [](const std::string& text) { std::cerr << text << "\n"; };

CSerialPort g_serialPort;

namespace {

speed_t BaudConstant(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B9600;
  }
}

std::atomic<bool> s_permissionNoticeShown{false};

void NoticePermission(const std::string& device) {
  if (s_permissionNoticeShown.exchange(true)) return;
  g_portNoticeHook("没有权限打开串口 " + device +
                   "。请把当前用户加入 dialout 组（sudo usermod -aG dialout $USER），"
                   "重新登录后再试。");
}

}  // namespace

CSerialPort::~CSerialPort() { Close(); }

int CSerialPort::Open(int portNumber, int baudRate, char parity, int dataBits, int stopBits) {
  Close();
  m_portNumber = portNumber;
  std::string path = PortTable::DevicePath(portNumber);
  if (path.empty()) return 0;
  return OpenPath(path, portNumber, baudRate, parity, dataBits, stopBits);
}

int CSerialPort::OpenPath(const std::string& devicePath, int portNumber, int baudRate,
                          char parity, int dataBits, int stopBits) {
  Close();
  m_portNumber = portNumber;
  int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) NoticePermission(devicePath);
    return 0;
  }
  // Exclusive use: refuse a port another program holds, and keep others out.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return 0;
  }
  ioctl(fd, TIOCEXCL);
  m_fd = fd;

  // Reads are only issued for bytes already waiting, so they never block;
  // writes block until every byte is with the driver.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ShowPortError("SetCommTimeouts()", errno);
  } else {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
      ShowPortError("GetCommState()", errno);
    } else {
      cfmakeraw(&tio);
      tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
      tio.c_cflag |= CLOCAL | CREAD | LineFlags(dataBits, parity, stopBits);
      tio.c_cc[VMIN] = 0;
      tio.c_cc[VTIME] = 0;
      cfsetispeed(&tio, BaudConstant(baudRate));
      cfsetospeed(&tio, BaudConstant(baudRate));
      if (tcsetattr(fd, TCSANOW, &tio) != 0) ShowPortError("SetCommState()", errno);
      int rts = TIOCM_RTS;
      ioctl(fd, TIOCMBIS, &rts);
    }
  }
  tcflush(fd, TCIOFLUSH);
  return 1;
}

unsigned CSerialPort::LineFlags(int dataBits, char parity, int stopBits) {
  unsigned f = 0;
  switch (dataBits) {
    case 5: f |= CS5; break;
    case 6: f |= CS6; break;
    case 7: f |= CS7; break;
    default: f |= CS8; break;
  }
  switch (parity) {
    case 'E': case 'e': f |= PARENB; break;
    case 'O': case 'o': f |= PARENB | PARODD; break;
    case 'M': case 'm': f |= PARENB | CMSPAR | PARODD; break;
    case 'S': case 's': f |= PARENB | CMSPAR; break;
    default: break;  // any other letter: no parity
  }
  if (stopBits == 2) f |= CSTOPB;
  return f;
}

void CSerialPort::Close() {
  if (m_fd >= 0) {
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
  }
}

int CSerialPort::Write(const uint8_t* bytes, int count) {
  if (m_fd < 0 || count <= 0) return 0;
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(m_fd, bytes + done, size_t(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += int(n);
  }
  return done;
}

int CSerialPort::InputCount() const {
  if (m_fd < 0) return 0;
  int n = 0;
  if (ioctl(m_fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return n;
}

int CSerialPort::Read(uint8_t* buffer, int maxCount) {
  if (m_fd < 0 || maxCount <= 0) return 0;
  int waiting = InputCount();
  int want = waiting < maxCount ? waiting : maxCount;
  int done = 0;
  while (done < want) {
    ssize_t n = ::read(m_fd, buffer + done, size_t(want - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += int(n);
  }
  return done;
}

void CSerialPort::PurgeInput() {
  if (m_fd >= 0) tcflush(m_fd, TCIFLUSH);
}

std::string CSerialPort::FormatPortError(const char* stepName, const char* systemText, int port) {
  char text[201];
  std::snprintf(text, sizeof text, "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n",
                stepName, systemText, port);
  return text;
}

void CSerialPort::ShowPortError(const char* stepName, int errorCode) const {
  g_portErrorHook(FormatPortError(stepName, std::strerror(errorCode), m_portNumber));
}
