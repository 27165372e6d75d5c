#pragma once
// A user's terminal for tests: a pseudo-terminal that is the controlling
// terminal of a session, as a terminal window, an ssh login or a tmux pane
// makes one. A forked child becomes a session leader (setsid) and takes the
// terminal as its controlling terminal (TIOCSCTTY), then waits, holding it,
// until the object ends. The test keeps the master side, so it can see
// whether anything was written to the terminal and what its settings are.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

class TerminalSession {
 public:
  TerminalSession() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
    m_slavePath = ptsname(m_master);
    int ready[2], hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(hold, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    const char* path = m_slavePath.c_str();
    m_leader = fork();
    if (m_leader == 0) {
      // Only async-signal-safe calls from here: the test may have threads.
      ::close(ready[0]);
      ::close(hold[1]);
      int fd = -1;
      if (setsid() >= 0) fd = ::open(path, O_RDWR);
      if (fd >= 0 && ioctl(fd, TIOCSCTTY, 0) != 0) fd = -1;
      if (::write(ready[1], &fd, sizeof fd) != sizeof fd) _exit(1);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    m_hold = hold[1];
    pollfd p{ready[0], POLLIN, 0};
    int fd = -1;
    if (m_leader > 0 && poll(&p, 1, 5000) > 0 && ::read(ready[0], &fd, sizeof fd) == sizeof fd)
      m_leaderFd = fd;
    ::close(ready[0]);
  }
  ~TerminalSession() {
    if (m_hold >= 0) ::close(m_hold);
    if (m_leader > 0) waitpid(m_leader, nullptr, 0);
    if (m_master >= 0) ::close(m_master);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool ok() const { return m_leaderFd >= 0; }
  const std::string& slavePath() const { return m_slavePath; }
  pid_t leader() const { return m_leader; }
  // The terminal through the session leader's own descriptor.
  std::string leaderDescriptorPath() const {
    return "/proc/" + std::to_string(m_leader) + "/fd/" + std::to_string(m_leaderFd);
  }
  int master() const { return m_master; }

  // Bytes written to the terminal since the last call (waits `ms` for them).
  std::string Written(int ms = 100) {
    std::string out;
    for (;;) {
      pollfd p{m_master, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN)) return out;
      char buf[256];
      const ssize_t n = ::read(m_master, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, size_t(n));
      ms = 0;
    }
  }
  // The terminal's settings (the master side reads the slave's).
  termios Settings() const {
    termios t{};
    tcgetattr(m_master, &t);
    return t;
  }

 private:
  int m_master = -1;
  int m_hold = -1;
  int m_leaderFd = -1;
  pid_t m_leader = -1;
  std::string m_slavePath;
};
