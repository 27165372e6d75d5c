// instrument-sim: the simulated recorder on a pseudo-terminal.
//
// The master side is ours; the slave is what the program opens through the
// port table. One slave handle stays open for the whole run so that the
// master never reads EIO when a client closes the port.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "platform/port_table.h"
#include "sim/instrument.h"
#include "sim/options.h"

namespace {

volatile sig_atomic_t s_stop = 0;

void OnSignal(int) { s_stop = 1; }

using Clock = std::chrono::steady_clock;

struct Pending {
  Clock::time_point due;
  std::vector<uint8_t> bytes;
};

// Longest request the program sends is the long set-parameters packet (112
// bytes); anything claiming far more is noise.
constexpr int kMaxRequest = 1024;
// A partial request that sees no further byte for this long is dropped, so a
// stray byte cannot block the line.
constexpr auto kStaleRequest = std::chrono::milliseconds(300);

// Cuts complete request frames off the front of `buffer`.
std::vector<std::vector<uint8_t>> CutFrames(std::vector<uint8_t>& buffer) {
  std::vector<std::vector<uint8_t>> frames;
  for (;;) {
    size_t start = 0;
    while (start < buffer.size() &&
           !(buffer[start] == 0x55 && (start + 1 == buffer.size() || buffer[start + 1] == 0xAA)))
      ++start;
    buffer.erase(buffer.begin(), buffer.begin() + long(start));
    if (buffer.size() < 6) return frames;
    const int length = buffer[4] | buffer[5] << 8;
    if (length < 2 || length + 6 > kMaxRequest) {
      buffer.erase(buffer.begin());  // not a frame after all: resynchronise
      continue;
    }
    const size_t total = size_t(length + 6);
    if (buffer.size() < total) return frames;
    frames.emplace_back(buffer.begin(), buffer.begin() + long(total));
    buffer.erase(buffer.begin(), buffer.begin() + long(total));
  }
}

// Writes a reply. When nobody drains the line (replies to a client that has
// gone) the terminal's input queue fills up; then the oldest unread bytes are
// thrown away, as a real line would lose them, instead of blocking.
bool WriteAll(int master, int slave, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  int stalls = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && stalls < 10) {
        if (++stalls == 5) tcflush(slave, TCIFLUSH);
        pollfd p{master, POLLOUT, 0};
        poll(&p, 1, 50);
        continue;
      }
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sim::Instrument instrument;
  sim::Options options;
  std::string error;
  if (!sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &instrument, &options,
                         &error)) {
    std::cerr << "instrument-sim: " << error << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << sim::HelpText();
    return 0;
  }

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::cerr << "instrument-sim: no pseudo-terminal: " << std::strerror(errno) << "\n";
    return 1;
  }
  const char* name = ptsname(master);
  if (!name) {
    std::cerr << "instrument-sim: no pseudo-terminal name\n";
    return 1;
  }
  const std::string slavePath = name;
  int keep = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  if (keep < 0) {
    std::cerr << "instrument-sim: cannot open " << slavePath << ": " << std::strerror(errno)
              << "\n";
    return 1;
  }
  termios tio{};
  if (tcgetattr(keep, &tio) == 0) {
    cfmakeraw(&tio);  // no echo, no line editing: the client must see only our replies
    tcsetattr(keep, TCSANOW, &tio);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The entry names our own descriptor of the line, not the device: it
  // dangles the moment this process ends, however it ends, so a stale entry
  // can never lead the program to a terminal the system has since given to
  // someone else.
  const std::string tableTarget =
      "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(keep);
  if (!PortTable::Register(options.port, tableTarget, &error)) {
    std::cerr << "instrument-sim: " << error << "\n";
    return 1;
  }
  std::printf("ready COM%d %s\n", options.port, slavePath.c_str());
  std::fflush(stdout);

  std::vector<uint8_t> buffer;
  Clock::time_point lastByte = Clock::now();
  std::deque<Pending> outgoing;  // in due order (delays only ever lengthen)
  int status = 0;
  while (!s_stop) {
    int timeout = 100;
    const Clock::time_point now = Clock::now();
    if (!outgoing.empty()) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(outgoing.front().due - now);
      timeout = std::max<int>(0, std::min<int>(timeout, int(wait.count())));
    }
    pollfd p{master, POLLIN, 0};
    int r = poll(&p, 1, timeout);
    if (r < 0 && errno != EINTR) {
      std::cerr << "instrument-sim: poll: " << std::strerror(errno) << "\n";
      status = 1;
      break;
    }
    if (r > 0 && (p.revents & POLLIN)) {
      uint8_t chunk[4096];
      ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n > 0) {
        buffer.insert(buffer.end(), chunk, chunk + n);
        lastByte = Clock::now();
        for (const std::vector<uint8_t>& request : CutFrames(buffer)) {
          sim::Reply reply = instrument.Answer(request);
          if (reply.bytes.empty()) continue;
          Clock::time_point due = Clock::now() + std::chrono::milliseconds(reply.delayMs);
          if (!outgoing.empty() && due < outgoing.back().due) due = outgoing.back().due;
          outgoing.push_back({due, std::move(reply.bytes)});
        }
      }
    }
    if (!buffer.empty() && Clock::now() - lastByte > kStaleRequest) buffer.clear();
    while (!outgoing.empty() && outgoing.front().due <= Clock::now()) {
      WriteAll(master, keep, outgoing.front().bytes);
      outgoing.pop_front();
    }
  }

  PortTable::Unregister(options.port, tableTarget);
  ::close(keep);
  ::close(master);
  return status;
}
