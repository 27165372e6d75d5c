#pragma once
// A pseudo-terminal with a scripted peer on its master side, for tests of
// the serial channel and the transaction below the instrument simulator.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"

class PtyPair {
 public:
  PtyPair() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(m_master);
    unlockpt(m_master);
    m_slavePath = ptsname(m_master);
    // Keep one slave handle so the master never sees a hang-up.
    m_keep = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
    m_thread = std::thread([this] { Run(); });
  }
  ~PtyPair() {
    m_stop = true;
    m_thread.join();
    m_client.Close();
    ::close(m_keep);
    ::close(m_master);
  }

  bool OpenClient() { return m_client.OpenPath(tablePath(), 7, 9600, 'N', 8, 1) == 1; }
  // The client through a serial device server that serves this
  // pseudo-terminal (rfc2217://HOST:PORT), as a network port entry opens.
  bool OpenClientAt(const std::string& address) {
    return m_client.OpenAddress(address, 7, 9600, 'N', 8, 1) == 1;
  }
  CSerialPort& client() { return m_client; }
  const std::string& slavePath() const { return m_slavePath; }
  int keptHandle() const { return m_keep; }
  // The pseudo-terminal through this process's own descriptor, as the
  // simulator enters itself in the port table (an entry that dangles once
  // the process has ended).
  std::string tablePath() const {
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(m_keep);
  }

  // The reply the peer sends after the next request it receives.
  void AnswerNext(std::vector<uint8_t> reply) { AnswerNextInPieces({{0, std::move(reply)}}); }
  // The same in pieces, each sent the given milliseconds after the one
  // before it (the first after the request).
  using Piece = std::pair<int, std::vector<uint8_t>>;
  void AnswerNextInPieces(std::vector<Piece> pieces) {
    std::lock_guard<std::mutex> g(m_lock);
    m_replies.push_back(std::move(pieces));
  }
  std::vector<uint8_t> LastRequest() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_last;
  }
  // Writes bytes to the client right now, unasked.
  void Send(const std::vector<uint8_t>& bytes) {
    if (::write(m_master, bytes.data(), bytes.size()) < 0) {
    }
  }

 private:
  void Run() {
    std::vector<uint8_t> pending;
    while (!m_stop) {
      pollfd p{m_master, POLLIN, 0};
      int r = poll(&p, 1, 5);
      if (r > 0 && (p.revents & POLLIN)) {
        uint8_t buf[1024];
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) pending.insert(pending.end(), buf, buf + n);
        continue;
      }
      if (!pending.empty()) {  // a quiet moment ends a request
        std::vector<Piece> reply;
        {
          std::lock_guard<std::mutex> g(m_lock);
          m_last = pending;
          if (!m_replies.empty()) {
            reply = std::move(m_replies.front());
            m_replies.pop_front();
          }
        }
        pending.clear();
        for (const Piece& piece : reply) {
          if (piece.first > 0) std::this_thread::sleep_for(std::chrono::milliseconds(piece.first));
          if (!piece.second.empty()) Send(piece.second);
        }
      }
    }
  }

  int m_master = -1;
  int m_keep = -1;
  std::string m_slavePath;
  CSerialPort m_client;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::deque<std::vector<Piece>> m_replies;
  std::vector<uint8_t> m_last;
};
