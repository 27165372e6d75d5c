// instrument-sim: the simulated recorder on a pseudo-terminal.
//
// The master side is ours; the slave is what the program opens through the
// port table. One slave handle stays open for the whole run so that the
// master never reads EIO when a client closes the port.
//
// The line behaves like a serial line (sim/line.h): requests sent at a
// speed the instrument does not listen at go unheard, and replies leave one
// character time per byte at the speed the program set, after the request
// itself has had its time on the line. --no-pace sends every reply at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/port_table.h"
#include "sim/instrument.h"
#include "sim/line.h"
#include "sim/options.h"

namespace {

std::string g_program = "instrument-sim";

volatile sig_atomic_t s_stop = 0;

void OnSignal(int) { s_stop = 1; }

using Clock = std::chrono::steady_clock;

struct Pending {
  Clock::time_point due;  // when its first byte may start
  std::vector<uint8_t> bytes;
  long long charNanos = 0;  // 0: all at once
};

// The reply on the line now: byte k is complete at start + (k + 1) chars.
struct Sending {
  Pending reply;
  Clock::time_point start;
  size_t sent = 0;
  Clock::time_point ByteDue(size_t k) const {
    return start + std::chrono::nanoseconds(reply.charNanos * (long long)(k + 1));
  }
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
  // Installed as pellix-instrument-sim, built as instrument-sim: say the
  // name it was called by.
  if (argc > 0 && argv[0] && *argv[0]) {
    const char* slash = std::strrchr(argv[0], '/');
    g_program = slash ? slash + 1 : argv[0];
  }
  sim::Instrument instrument;
  sim::Options options;
  std::string error;
  if (!sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &instrument, &options,
                         &error)) {
    std::cerr << g_program << ": " << error << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << sim::HelpText(g_program);
    return 0;
  }
  if (options.version) {
    std::cout << g_program << " " << PELLIX_VERSION << "\n";
    return 0;
  }

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::cerr << g_program << ": no pseudo-terminal: " << std::strerror(errno) << "\n";
    return 1;
  }
  const char* name = ptsname(master);
  if (!name) {
    std::cerr << g_program << ": no pseudo-terminal name\n";
    return 1;
  }
  const std::string slavePath = name;
  int keep = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  if (keep < 0) {
    std::cerr << g_program << ": cannot open " << slavePath << ": " << std::strerror(errno) << "\n";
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
    std::cerr << g_program << ": " << error << "\n";
    return 1;
  }
  std::printf("ready COM%d %s\n", options.port, slavePath.c_str());
  std::fflush(stdout);

  std::vector<uint8_t> buffer;
  Clock::time_point lastByte = Clock::now();
  // Replies waiting for their time; the line carries one at a time, and a
  // late one does not hold back those that are due before it.
  std::vector<Pending> outgoing;
  std::optional<Sending> sending;
  Clock::time_point lineFree = Clock::now();
  int status = 0;
  while (!s_stop) {
    Clock::time_point next = Clock::now() + std::chrono::milliseconds(100);
    if (sending) {
      next = std::min(next, sending->ByteDue(sending->sent));
    } else {
      for (const Pending& p : outgoing) next = std::min(next, p.due);
    }
    const auto wait = std::max<Clock::duration>(next - Clock::now(), Clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
    pollfd p{master, POLLIN, 0};
    int r = ppoll(&p, 1, &t, nullptr);
    if (r < 0 && errno != EINTR) {
      std::cerr << g_program << ": poll: " << std::strerror(errno) << "\n";
      status = 1;
      break;
    }
    if (r > 0 && (p.revents & POLLIN)) {
      uint8_t chunk[4096];
      ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n > 0) {
        // The settings the bytes were sent with (the program sets them
        // before it writes).
        termios tio{};
        tcgetattr(keep, &tio);
        const sim::LineSettings line = sim::ReadLineSettings(tio);
        buffer.insert(buffer.end(), chunk, chunk + n);
        lastByte = Clock::now();
        for (const std::vector<uint8_t>& request : CutFrames(buffer)) {
          if (!sim::Heard(instrument, request[3], line)) continue;  // garbled on the line
          sim::Reply reply = instrument.Answer(request);
          if (reply.bytes.empty()) continue;
          Pending out;
          out.charNanos = options.pace ? line.CharacterNanos() : 0;
          // The request's own time on the line comes before the answer.
          out.due = Clock::now() +
                    std::chrono::nanoseconds(out.charNanos * (long long)request.size()) +
                    std::chrono::milliseconds(reply.delayMs);
          out.bytes = std::move(reply.bytes);
          outgoing.push_back(std::move(out));
        }
      }
    }
    if (!buffer.empty() && Clock::now() - lastByte > kStaleRequest) buffer.clear();
    if (!sending && !outgoing.empty()) {
      auto first = std::min_element(outgoing.begin(), outgoing.end(),
                                    [](const Pending& a, const Pending& b) { return a.due < b.due; });
      if (first->due <= Clock::now()) {
        // Its bytes are timed from when the line was free for them, not
        // from when this loop got round to them.
        const Clock::time_point start = std::max(first->due, lineFree);
        sending = Sending{std::move(*first), start};
        outgoing.erase(first);
      }
    }
    if (sending) {
      const Clock::time_point now = Clock::now();
      size_t upTo = sending->reply.bytes.size();
      if (sending->reply.charNanos > 0) {
        upTo = sending->sent;
        while (upTo < sending->reply.bytes.size() && sending->ByteDue(upTo) <= now) ++upTo;
      }
      if (upTo > sending->sent) {
        WriteAll(master, keep,
                 std::vector<uint8_t>(sending->reply.bytes.begin() + long(sending->sent),
                                      sending->reply.bytes.begin() + long(upTo)));
        sending->sent = upTo;
      }
      if (sending->sent >= sending->reply.bytes.size()) {
        lineFree = sending->reply.charNanos > 0 ? sending->ByteDue(sending->sent - 1) : now;
        sending.reset();
      }
    }
  }

  PortTable::Unregister(options.port, tableTarget);
  ::close(keep);
  ::close(master);
  return status;
}
