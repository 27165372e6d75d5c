/*
 * Opens a serial port by table number, device path or network address and keeps it claimed until
 * it is closed. Open looks the number up and hands over to OpenPath or OpenAddress; both end with
 * a SerialLine in m_line, through which later reads, writes and waits go. For a local device the
 * order matters: check the path, look for a foreign lock, open, check the descriptor, lock, and
 * only then configure. Speed and bits per character are taken from what the line reports back, and
 * CharacterMicros is worked out from them. Close undoes it all and may be called at any time.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/line_check.h"
#include "platform/network_line.h"
#include "platform/port_table.h"
#include "platform/serial_line.h"

// Error reports normally end in a line feed of their own (see FormatPortError), so this default
// adds none; the two below do.
PortErrorHook g_portErrorHook = [](const std::string& text) { std::cerr << text; };
PortNoticeHook g_portNoticeHook = [](const std::string& text) { std::cerr << text << "\n"; };
PortLogHook g_portLogHook = [](const std::string& text) { std::cerr << text << "\n"; };

namespace {

struct Speed {
  int baud;
  speed_t constant;
};
// Searched in both directions: a speed missing here can neither be set nor be recognised when the
// settings are read back.
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// B0 for a speed termios has no constant for.
speed_t BaudConstant(int baud) {
  for (const Speed& s : kSpeeds)
    if (s.baud == baud) return s.constant;
  return B0;
}

// 0 for a constant outside the table; CharacterMicros then returns 0, just as for a closed port.
int BaudValue(speed_t constant) {
  for (const Speed& s : kSpeeds)
    if (s.constant == constant) return s.baud;
  return 0;
}

std::atomic<bool> s_permissionNoticeShown{false};

void NoticePermission(const std::string& device) {
  // exchange sets the flag and returns the old value in one step, so even with ports opened on
  // several threads a single caller sees false and shows the notice.
  if (s_permissionNoticeShown.exchange(true)) return;
  g_portNoticeHook(PermissionProblemText(device));
}

std::string LockFolder() {
  // A variable that is set but empty counts as not set.
  if (const char* d = std::getenv("PELLIX_LOCK_DIR"); d && *d) return d;
  return "/var/lock";
}

// Our own lock file, "%10d\n" with our process id as UUCP programs write it.
// Best effort: a lock folder we may not write to leaves the port unlocked.
bool TakeLock(const std::string& path) {
  // The second round is for a stale file: the first removes it, the second creates ours. If
  // another program creates its file in between, the second round meets EEXIST again and finds it
  // locked.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_EXCL makes creating the file the test itself: of two programs trying at once, one succeeds
    // and the other gets EEXIST.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[16];
      int n = std::snprintf(text, sizeof text, "%10d\n", int(getpid()));
      bool ok = ::write(fd, text, size_t(n)) == n;
      ::close(fd);
      // A partly written number could name some other process, so the file is removed rather than
      // left behind.
      if (!ok) unlink(path.c_str());
      return ok;
    }
    if (errno != EEXIST) return false;
    if (LockedByOther(path)) return false;
    unlink(path.c_str());  // stale: its process has ended
  }
  return false;
}

// A local serial line: the open, locked and configured device.
class TermiosLine final : public SerialLine {
 public:
  // Takes over the descriptor; the destructor closes it, which also drops the flock taken in
  // OpenPath.
  explicit TermiosLine(int fd) : m_fd(fd) {}
  ~TermiosLine() override {
    // The exclusive mark belongs to the terminal, not to this descriptor, and could outlast the
    // close if something else still has the terminal open.
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
  }
  // A copy would close the same descriptor twice.
  TermiosLine(const TermiosLine&) = delete;
  TermiosLine& operator=(const TermiosLine&) = delete;

  int Write(const uint8_t* bytes, int count) override {
    if (count <= 0) return 0;
    int done = 0;
    while (done < count) {
      // One write may take only part of the bytes, so the loop goes on from where it stopped. A
      // signal is retried; any other error ends the loop, and the caller sees a count below the
      // one it asked for.
      ssize_t n = ::write(m_fd, bytes + done, size_t(count - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      done += int(n);
    }
    return done;
  }

  bool WaitForInput(long micros) override {
    if (micros < 0) micros = 0;
    // ppoll rejects a negative time, hence the clamp above. 1500000 micros become 1 s and
    // 500000000 ns.
    timespec t{micros / 1000000, (micros % 1000000) * 1000};
    pollfd p{m_fd, POLLIN, 0};
    int r = ppoll(&p, 1, &t, nullptr);
    // A signal, or a hangup without input, also ends the wait with false, so false does not prove
    // that the whole time has passed.
    return r > 0 && (p.revents & POLLIN);
  }

  bool HungUp() override {
    pollfd p{m_fd, POLLIN, 0};
    const timespec now{0, 0};
    // With a zero time this only asks for the present state. The three flags are reported whether
    // requested or not.
    return ppoll(&p, 1, &now, nullptr) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
  }

  int InputCount() override {
    int n = 0;
    if (ioctl(m_fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return n;
  }

  int Read(uint8_t* buffer, int maxCount) override {
    if (maxCount <= 0) return 0;
    int waiting = InputCount();
    // The descriptor is in blocking mode by now, so asking for more than is waiting could stall.
    // With 12 bytes waiting and room for 8 it reads 8; with 3 waiting it reads 3.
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

  void PurgeInput() override { tcflush(m_fd, TCIFLUSH); }

 private:
  int m_fd;
};

}  // namespace

std::string PermissionProblemText(const std::string& device) {
  struct stat st {};
  std::string groupName;
  if (stat(device.c_str(), &st) == 0) {
    // getgrgid returns storage that later calls reuse, so the name is copied at once. A group
    // without an entry leaves it empty.
    if (const struct group* g = getgrgid(st.st_gid)) groupName = g->gr_name;
  }
  if (groupName == "dialout")
    return "没有权限打开串口 " + device + "。请把当前用户加入 dialout 组（" + kDialoutCommand +
           "），重新登录后再试。";
  std::string owner;
  if (const passwd* pw = getpwuid(st.st_uid)) owner = pw->pw_name;
  char mode[8];
  // The mask drops the file type bits: a character device with mode 020660 shows as 660.
  std::snprintf(mode, sizeof mode, "%03o", unsigned(st.st_mode & 0777));
  return "没有权限打开串口 " + device + "（属于用户 " + owner + "、组 " + groupName + "，权限 " +
         mode + "）。";
}

// Constructor and destructor are defined here because the header only declares SerialLine, and
// unique_ptr needs the full type to delete it.
CSerialPort::CSerialPort() = default;
CSerialPort::~CSerialPort() { Close(); }

int CSerialPort::Open(int portNumber, int baudRate, char parity, int dataBits, int stopBits,
                      const std::atomic<bool>* stop) {
  Close();
  m_portNumber = portNumber;
  // Stands as the result when no table entry has this number; OpenPath and OpenAddress replace it.
  m_failure = OpenFailure::NoSuchPort;
  m_failureText.clear();
  m_network = false;
  m_device.clear();
  for (const PortEntry& e : PortTable::List()) {
    if (e.number != portNumber) continue;
    if (e.IsNetwork())
      return OpenAddress(e.address, portNumber, baudRate, parity, dataBits, stopBits, stop);
    return OpenPath(e.devicePath, portNumber, baudRate, parity, dataBits, stopBits);
  }
  return 0;
}

int CSerialPort::OpenAddress(const std::string& address, int portNumber, int baudRate,
                             char parity, int dataBits, int stopBits,
                             const std::atomic<bool>* stop) {
  Close();
  m_portNumber = portNumber;
  m_failure = OpenFailure::None;
  m_failureText.clear();
  m_network = true;
  m_device = address;
  std::string error;
  std::unique_ptr<NetworkLine> line =
      NetworkLine::Open(address, baudRate, parity, dataBits, stopBits, stop, &error);
  if (!line) {
    m_failure = OpenFailure::Network;
    m_failureText = error;
    return 0;
  }
  // Both values must be read before the move below, which leaves `line` empty.
  m_baud = line->BaudRate();
  m_bitsPerChar = line->BitsPerCharacter();
  m_line = std::move(line);
  return 1;
}

int CSerialPort::OpenPath(const std::string& devicePath, int portNumber, int baudRate,
                          char parity, int dataBits, int stopBits) {
  Close();
  m_portNumber = portNumber;
  m_failure = OpenFailure::None;
  m_failureText.clear();
  m_network = false;
  char resolved[PATH_MAX];
  // Links are followed so that the lock file carries the real device's name: a link to
  // /dev/ttyUSB0 and the device itself share one lock.
  m_device = realpath(devicePath.c_str(), resolved) ? std::string(resolved) : devicePath;
  // Nothing but a live serial line is ever opened, let alone written to.
  if (!SerialLineRefusal(devicePath).empty()) {
    m_failure = OpenFailure::NotALine;
    return 0;
  }
  const std::string lock = LockFilePath(m_device);
  // Asked before the open, because merely opening a line can change its modem signals while
  // another program is using it.
  if (LockedByOther(lock)) {
    m_failure = OpenFailure::Busy;
    return 0;
  }
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the line from
  // becoming our controlling terminal.
  int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) {
      m_failure = OpenFailure::Permission;
      NoticePermission(m_device);
    } else {
      // EBUSY is what a terminal in exclusive mode (TIOCEXCL) answers.
      m_failure = errno == EBUSY ? OpenFailure::Busy : OpenFailure::Other;
    }
    return 0;
  }
  // What was opened must still be the terminal that was checked, and not
  // have become a session's terminal meanwhile: nothing is set or written
  // before this.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd) ||
      !OpenedLineRefusal(fd).empty()) {
    ::close(fd);
    m_failure = OpenFailure::NotALine;
    return 0;
  }
  // Exclusive use: refuse a port another program holds, and keep others out.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    m_failure = OpenFailure::Busy;
    return 0;
  }
  // Three outcomes: our file was created; another live process holds it, so the port is busy; or
  // no file could be made, and the port is used with flock and TIOCEXCL alone.
  if (TakeLock(lock)) {
    m_lockFile = lock;
  } else if (LockedByOther(lock)) {  // another program locked it just now
    ::close(fd);
    m_failure = OpenFailure::Busy;
    return 0;
  }
  ioctl(fd, TIOCEXCL);
  // The line owns the descriptor from here on, so nothing below may close it. Later faults are
  // reported, but the port stays open.
  m_line = std::make_unique<TermiosLine>(fd);

  // Reads are only issued for bytes already waiting, so they never block;
  // writes block until every byte is with the driver.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Configure is skipped in this case, so speed and bits stay 0 and CharacterMicros returns 0.
    ShowPortError("SetCommTimeouts()", errno);
  } else {
    Configure(fd, baudRate, parity, dataBits, stopBits);
  }
  // Drops bytes that came in or were queued under the earlier settings.
  tcflush(fd, TCIOFLUSH);
  return 1;
}

bool CSerialPort::Configure(int fd, int baudRate, char parity, int dataBits, int stopBits) {
  termios old{};
  if (tcgetattr(fd, &old) != 0) {
    ShowPortError("GetCommState()", errno);
    return false;
  }
  // Every setting from scratch: nothing an earlier user of the port left
  // (software flow control, parity checking, input translation, echo)
  // survives. Raw 8-bit input, no output processing, reads that never wait.
  termios tio{};
  // CLOCAL ignores the carrier signal, and without CREAD nothing would be received.
  tio.c_cflag = CLOCAL | CREAD | LineFlags(dataBits, parity, stopBits);
  const speed_t speed = BaudConstant(baudRate);
  bool ok = true;
  if (speed == B0) {
    g_portErrorHook(FormatPortError(
        "SetCommState()",
        ("系统不支持波特率 " + std::to_string(baudRate) + "，仍用原来的速度").c_str(),
        m_portNumber));
    ok = false;
    // Keeps the present speeds; the data format and raw mode below are still applied.
    cfsetispeed(&tio, cfgetispeed(&old));
    cfsetospeed(&tio, cfgetospeed(&old));
  } else {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    ShowPortError("SetCommState()", errno);
    ok = false;
  }
  int rts = TIOCM_RTS;
  // Raises RTS and leaves the other modem signals as they are. A device without such signals
  // refuses, which is ignored.
  ioctl(fd, TIOCMBIS, &rts);

  // tcsetattr succeeds when any part of the settings took: read them back.
  termios now{};
  if (tcgetattr(fd, &now) != 0) {
    ShowPortError("GetCommState()", errno);
    return false;
  }
  std::string differ;
  if (cfgetospeed(&now) != cfgetospeed(&tio) || cfgetispeed(&now) != cfgetispeed(&tio))
    differ += " 波特率";
  const tcflag_t format = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  if ((now.c_cflag & format) != (tio.c_cflag & format)) differ += " 数据格式";
  if (now.c_iflag != tio.c_iflag || now.c_oflag != tio.c_oflag || now.c_lflag != tio.c_lflag)
    differ += " 输入输出处理";
  // Silent when a step above has already been reported.
  if (!differ.empty() && ok) {
    g_portErrorHook(FormatPortError("SetCommState()", ("设置没有生效:" + differ).c_str(),
                                    m_portNumber));
    ok = false;
  }
  m_baud = BaudValue(cfgetospeed(&now));
  int data = 8;
  switch (now.c_cflag & CSIZE) {
    case CS5: data = 5; break;
    case CS6: data = 6; break;
    case CS7: data = 7; break;
    default: break;
  }
  // One start bit, data, parity, stop: 8 data bits without parity and one stop bit make 10; 7 with
  // parity and two stop bits make 11.
  m_bitsPerChar = 1 + data + ((now.c_cflag & PARENB) ? 1 : 0) + ((now.c_cflag & CSTOPB) ? 2 : 1);
  return ok;
}

long CSerialPort::CharacterMicros() const {
  if (!m_line || m_baud <= 0) return 0;
  // Rounded up so that the time is never too short: 10 bits at 9600 take 1041.67 and give 1042.
  return (long(m_bitsPerChar) * 1000000L + m_baud - 1) / m_baud;
}

std::string LockFilePath(const std::string& device) {
  std::string name = device;
  if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
  // A slash left in would point into a sub-folder. A device outside /dev keeps its whole path:
  // /tmp/x becomes _tmp_x.
  for (char& c : name)
    if (c == '/') c = '_';
  return LockFolder() + "/LCK.." + name;
}

long LockFilePid(std::string_view content) {
  // The text form: blanks, digits, blanks, and at most one line end.
  size_t i = 0;
  auto blanks = [&] {
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t')) ++i;
  };
  blanks();
  const size_t digits = i;
  long pid = 0;
  // Stops once the number has passed INT_MAX, so a long run of digits cannot overflow `pid`.
  while (i < content.size() && content[i] >= '0' && content[i] <= '9' && pid <= INT_MAX) {
    pid = pid * 10 + (content[i] - '0');
    ++i;
  }
  const bool anyDigit = i > digits;
  blanks();
  if (i < content.size() && content[i] == '\n') ++i;
  if (anyDigit && i == content.size()) return pid > INT_MAX ? 0 : pid;
  if (content.size() == 4) {  // the binary form some old programs write
    int32_t raw = 0;
    // Read in this machine's byte order: on a little-endian one, 2D 01 00 00 is process 301.
    std::memcpy(&raw, content.data(), 4);
    return raw > 0 ? raw : 0;
  }
  // Anything else: the number it starts with, as UUCP programs read it.
  const std::string text(content);
  // "301 name" gives 301. The copy supplies the terminating zero strtol needs, which a string_view
  // does not promise.
  const long leading = std::strtol(text.c_str(), nullptr, 10);
  return leading > 0 && leading <= INT_MAX ? leading : 0;
}

bool LockedByOther(const std::string& lockFile) {
  int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[64] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  const long pid = LockFilePid(std::string_view(buf, size_t(n)));
  // kill with 0 or a negative number would address process groups, so such ids are turned away
  // here.
  if (pid <= 0 || pid == long(getpid())) return false;
  // Signal 0 sends nothing and only tests whether the process exists; EPERM means it does, under
  // another user.
  return kill(pid_t(pid), 0) == 0 || errno == EPERM;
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
    // With CMSPAR the parity bit is constant: PARODD makes it mark, its absence space.
    case 'M': case 'm': f |= PARENB | CMSPAR | PARODD; break;
    case 'S': case 's': f |= PARENB | CMSPAR; break;
    default: break;  // any other letter: no parity
  }
  if (stopBits == 2) f |= CSTOPB;
  return f;
}

void CSerialPort::Close() {
  // The device is closed before the lock file goes, so the file stands for as long as the line is
  // in use. Failure, device name and port number are kept for the caller to ask afterwards.
  m_line.reset();
  if (!m_lockFile.empty()) {
    unlink(m_lockFile.c_str());
    m_lockFile.clear();
  }
  m_baud = 0;
  m_bitsPerChar = 0;
}

int CSerialPort::Write(const uint8_t* bytes, int count) {
  if (!m_line || count <= 0) return 0;
  return m_line->Write(bytes, count);
}

bool CSerialPort::WaitForInput(long micros) const {
  if (!m_line) return false;
  return m_line->WaitForInput(micros);
}

bool CSerialPort::HungUp() const { return m_line && m_line->HungUp(); }

int CSerialPort::InputCount() const { return m_line ? m_line->InputCount() : 0; }

int CSerialPort::Read(uint8_t* buffer, int maxCount) {
  if (!m_line || maxCount <= 0) return 0;
  return m_line->Read(buffer, maxCount);
}

void CSerialPort::PurgeInput() {
  if (m_line) m_line->PurgeInput();
}

std::string CSerialPort::FormatPortError(const char* stepName, const char* systemText, int port) {
  // Room for 200 characters and the terminator; a longer text loses its end, where the port number
  // stands.
  char text[201];
  std::snprintf(text, sizeof text, "WARNING:  %s Failed with the following error: \n%s\nPort: %d\n",
                stepName, systemText, port);
  return text;
}

void CSerialPort::ShowPortError(const char* stepName, int errorCode) const {
  g_portErrorHook(FormatPortError(stepName, std::strerror(errorCode), m_portNumber));
}
