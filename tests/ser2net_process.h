#pragma once
// A real serial device server for end-to-end tests: ser2net (Debian's
// ser2net 4) serving one serial device, instrument-sim's pseudo-terminal,
// with RFC 2217 on a free loopback port.
//
//   SimProcess sim({});
//   Ser2netProcess server(sim.device());      // the line starts at 4800 8N1
//   ASSERT_TRUE(server.ok()) << server.error();
//   ... connect to 127.0.0.1:server.port() (server.address()) ...
//                                             // stopped on destruction
//
// The configuration is written to a folder of its own and removed with it.
// The server is stopped when the object ends (a failed ASSERT included) and,
// should the test program itself die, by the kernel (parent-death signal).
// Header only, POSIX only.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

class Ser2netProcess {
 public:
  // `line` is ser2net's setting of the device until a client sets it
  // ("4800n81": a speed the simulator never listens at, so that a request
  // sent before the client set the speed goes unheard). `port` > 0 asks for
  // that port (a server coming back where it was), else a free one is taken.
  explicit Ser2netProcess(const std::string& device, const std::string& line = "4800n81",
                          int port = 0) {
    char pattern[] = "/tmp/pellix-ser2net-XXXXXX";
    if (!mkdtemp(pattern)) {
      m_error = "no temporary folder";
      return;
    }
    m_folder = pattern;
    if (access(Binary(), X_OK) != 0) {
      m_error = std::string(Binary()) + " is not installed (scripts/deps.sh installs ser2net)";
      return;
    }
    // A port that is free now may be taken before ser2net binds it: try
    // a few.
    for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt)
      Start(device, line, port > 0 ? port : FreePort());
  }
  ~Ser2netProcess() {
    Stop();
    std::error_code ec;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
  }
  Ser2netProcess(const Ser2netProcess&) = delete;
  Ser2netProcess& operator=(const Ser2netProcess&) = delete;

  bool ok() const { return m_port > 0; }
  const std::string& error() const { return m_error; }
  int port() const { return m_port; }
  std::string address() const { return "rfc2217://127.0.0.1:" + std::to_string(m_port); }
  pid_t pid() const { return m_pid; }

  // SIGTERM, then SIGKILL after two seconds.
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

  static const char* Binary() { return "/usr/sbin/ser2net"; }

 private:
  static int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(fd);
    return port;
  }

  // Whether something listens on 127.0.0.1:port, read from the kernel's
  // table (a test connection would make ser2net open the device).
  static bool Listening(int port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    while (std::getline(tcp, line)) {
      std::istringstream fields(line);
      std::string slot, address, remote, state;
      if (fields >> slot >> address >> remote >> state && address == local && state == "0A")
        return true;
    }
    return false;
  }

  void Start(const std::string& device, const std::string& line, int port) {
    if (port <= 0) return;
    const std::string config = m_folder + "/ser2net.yaml";
    {
      std::ofstream f(config, std::ios::trunc);
      f << "%YAML 1.1\n---\n"
        << "connection: &recorder\n"
        << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
        << "    connector: serialdev," << device << "," << line << ",local\n"
        << "    options:\n"
        << "      kickolduser: true\n";
    }
    const std::string log = m_folder + "/ser2net.log";
    const std::string pidFile = m_folder + "/ser2net.pid";
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
      }
      // -n: stay in the foreground; -u: no UUCP lock files left behind.
      execl(Binary(), Binary(), "-n", "-u", "-c", config.c_str(), "-P", pidFile.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (m_pid < 0) {
      m_error = "fork failed";
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      if (Listening(port)) {
        m_port = port;
        return;
      }
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {  // it gave up (port taken?)
        m_pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    std::ifstream f(log);
    std::stringstream text;
    text << f.rdbuf();
    m_error = "ser2net did not listen on port " + std::to_string(port) + ": " + text.str();
  }

  std::string m_folder;
  std::string m_error;
  int m_port = 0;
  pid_t m_pid = -1;
};
