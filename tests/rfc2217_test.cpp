// The serial device server client: the byte level, the option negotiation
// and one connection against a server scripted byte for byte.
#include "platform/rfc2217.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace rfc2217;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string Hex(const Bytes& b) {
  std::string out;
  char x[4];
  for (uint8_t c : b) {
    std::snprintf(x, sizeof x, "%02X ", c);
    out += x;
  }
  return out;
}

long MsSince(Clock::time_point t) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// What the client says when it connects: 8-bit data both ways, then the
// serial port control.
const Bytes kHello = {IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY, IAC, WILL, OPT_COM_PORT};
// The server's agreement to all three.
const Bytes kAgree = {IAC, DO, OPT_BINARY, IAC, WILL, OPT_BINARY, IAC, DO, OPT_COM_PORT};

// SetLine(9600, 8, 'N', 1) and the server's confirmations.
const Bytes kSet9600 = {IAC, SB, 44, 1, 0x00, 0x00, 0x25, 0x80, IAC, SE,  // baud rate
                        IAC, SB, 44, 2, 8, IAC, SE,                       // 8 data bits
                        IAC, SB, 44, 3, 1, IAC, SE,                       // no parity
                        IAC, SB, 44, 4, 1, IAC, SE,                       // 1 stop bit
                        IAC, SB, 44, 5, 1, IAC, SE};                      // no flow control
Bytes Confirm(uint32_t baud, uint8_t data = 8, uint8_t parity = 1, uint8_t stop = 1) {
  return Cat({{IAC, SB, 44, 101, uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8),
               uint8_t(baud), IAC, SE},
              {IAC, SB, 44, 102, data, IAC, SE},
              {IAC, SB, 44, 103, parity, IAC, SE},
              {IAC, SB, 44, 104, stop, IAC, SE},
              {IAC, SB, 44, 105, 1, IAC, SE}});
}

// A loopback server that plays its side of the conversation from a script:
// each step waits for the bytes the client must send, then (after a pause
// in which nothing more may arrive, when asked) sends its own. Whatever
// differs is noted for the test to report.
class ScriptedServer {
 public:
  struct Step {
    Bytes expect;
    Bytes send;
    int pauseMs = 0;        // before sending
    bool quiet = false;     // nothing may arrive during the pause
    bool close = false;     // close the connection after sending
  };

  explicit ScriptedServer(std::vector<Step> script) : m_script(std::move(script)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 4) != 0)
      return;
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_client >= 0) ::close(m_client);
    ::close(m_listen);
  }
  int port() const { return m_port; }
  // Waits for the script to be played out; the differences found.
  std::vector<std::string> Finish(int timeoutMs = 5000) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_done && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::string> out = m_faults;
    if (!m_done) out.push_back("the script did not finish");
    return out;
  }
  // Bytes that came after the script's last step.
  Bytes Rest(int waitMs = 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    std::lock_guard<std::mutex> g(m_lock);
    return m_rest;
  }

 private:
  void Fault(const std::string& f) {
    std::lock_guard<std::mutex> g(m_lock);
    m_faults.push_back(f);
  }
  // Reads until `n` bytes are in `buffer` or the time is up.
  void ReadInto(Bytes* buffer, size_t n, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (buffer->size() < n && !m_stop && Clock::now() < until) {
      pollfd p{m_client, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      uint8_t b[256];
      const ssize_t got = ::recv(m_client, b, std::min(sizeof b, n - buffer->size()), 0);
      if (got <= 0) return;
      buffer->insert(buffer->end(), b, b + got);
    }
  }
  void Run() {
    pollfd p{m_listen, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) {
      Fault("no connection");
      m_done = true;
      return;
    }
    m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    for (size_t i = 0; i < m_script.size() && !m_stop; ++i) {
      const Step& s = m_script[i];
      Bytes got;
      ReadInto(&got, s.expect.size(), 3000);
      if (got != s.expect)
        Fault("step " + std::to_string(i) + ": got " + Hex(got) + "want " + Hex(s.expect));
      if (s.pauseMs > 0) {
        Bytes early;
        if (s.quiet) {
          ReadInto(&early, 1, s.pauseMs);
          if (!early.empty()) Fault("step " + std::to_string(i) + ": bytes came too early: " + Hex(early));
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(s.pauseMs));
        }
      }
      if (!s.send.empty() && ::send(m_client, s.send.data(), s.send.size(), MSG_NOSIGNAL) < 0)
        Fault("step " + std::to_string(i) + ": send failed");
      if (s.close) {
        ::close(m_client);
        m_client = -1;
        break;
      }
    }
    m_done = true;
    while (!m_stop && m_client >= 0) {
      Bytes more;
      ReadInto(&more, 1, 20);
      std::lock_guard<std::mutex> g(m_lock);
      m_rest.insert(m_rest.end(), more.begin(), more.end());
    }
  }

  std::vector<Step> m_script;
  int m_listen = -1;
  int m_client = -1;
  int m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_done{false};
  std::mutex m_lock;
  std::vector<std::string> m_faults;
  Bytes m_rest;
};

// A port on loopback where nobody listens.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

// ---- the byte level ----

TEST(Rfc2217Bytes, EscapingAndCommands) {
  Bytes out;
  const Bytes data = {0x55, 0xAA, 0xFF, 0x00, 0xFF, 0xFF, 0xDD};
  EscapeData(data.data(), data.size(), &out);
  EXPECT_EQ(out, (Bytes{0x55, 0xAA, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xDD}));

  const struct {
    Bytes command;
    Bytes bytes;
  } cases[] = {
      {SetBaudRateCommand(9600), {IAC, SB, 44, 1, 0x00, 0x00, 0x25, 0x80, IAC, SE}},
      {SetBaudRateCommand(115200), {IAC, SB, 44, 1, 0x00, 0x01, 0xC2, 0x00, IAC, SE}},
      // A value byte 0xFF is doubled inside the subnegotiation too.
      {SetBaudRateCommand(0x0001FFFF), {IAC, SB, 44, 1, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, IAC, SE}},
      {ComPortCommand(SET_DATASIZE, 8), {IAC, SB, 44, 2, 8, IAC, SE}},
      {ComPortCommand(SET_PARITY, PARITY_EVEN), {IAC, SB, 44, 3, 3, IAC, SE}},
      {ComPortCommand(SET_STOPSIZE, STOP_2), {IAC, SB, 44, 4, 2, IAC, SE}},
      {ComPortCommand(SET_CONTROL, CONTROL_NO_FLOW), {IAC, SB, 44, 5, 1, IAC, SE}},
      {ComPortCommand(PURGE_DATA, PURGE_RECEIVE), {IAC, SB, 44, 12, 1, IAC, SE}},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.command), Hex(c.bytes));
}

// The server's stream taken apart: data unescaped, commands as events in
// their place, whatever the reads cut it into.
TEST(Rfc2217Bytes, DecoderSplitsDataAndCommandsAtAnyCut) {
  const Bytes stream = Cat({
      {0x01, IAC, IAC, 0x02},                 // data with an escaped 0xFF
      {IAC, WILL, OPT_SGA},                   // an option
      {0x03},                                 //
      {IAC, SB, 44, 101, 0x00, 0x00, 0x25, 0x80, IAC, SE},  // a confirmation
      {IAC, 241},                             // NOP: nothing
      {IAC, SB, 44, 101, 0x00, 0x01, IAC, IAC, IAC, IAC, IAC, SE},  // 0xFF in a value
      {0x04, IAC, DONT, OPT_ECHO, 0x05},
      {IAC, SB, 44, 102, 7, IAC, WONT, OPT_SGA},  // cut short by a command
      {0x06},
  });
  const Bytes wantData = {0x01, 0xFF, 0x02, 0x03, 0x04, 0x05, 0x06};
  auto check = [&](const std::vector<Decoder::Event>& events, const std::string& how) {
    ASSERT_EQ(events.size(), 5u) << how;
    EXPECT_EQ(events[0].kind, Decoder::Event::Option) << how;
    EXPECT_EQ(events[0].verb, WILL);
    EXPECT_EQ(events[0].option, OPT_SGA);
    EXPECT_EQ(events[0].at, 3u) << how;
    EXPECT_EQ(events[1].kind, Decoder::Event::Subnegotiation);
    EXPECT_EQ(events[1].option, 44);
    EXPECT_EQ(events[1].payload, (Bytes{101, 0x00, 0x00, 0x25, 0x80}));
    EXPECT_EQ(events[1].at, 4u) << how;
    EXPECT_EQ(events[2].payload, (Bytes{101, 0x00, 0x01, 0xFF, 0xFF}));
    EXPECT_EQ(events[3].verb, DONT);
    EXPECT_EQ(events[3].at, 5u) << how;
    EXPECT_EQ(events[4].verb, WONT) << how;
    EXPECT_EQ(events[4].option, OPT_SGA);
    EXPECT_EQ(events[4].at, 6u) << how;
  };
  {
    Decoder d;
    Bytes data;
    std::vector<Decoder::Event> events;
    d.Feed(stream.data(), stream.size(), &data, &events);
    EXPECT_EQ(data, wantData);
    check(events, "whole");
  }
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    Decoder d;
    Bytes data;
    std::vector<Decoder::Event> events, more;
    d.Feed(stream.data(), cut, &data, &events);
    const size_t first = data.size();
    Bytes rest;
    d.Feed(stream.data() + cut, stream.size() - cut, &rest, &more);
    for (Decoder::Event& e : more) e.at += first;  // `at` counts within one feed
    data.insert(data.end(), rest.begin(), rest.end());
    events.insert(events.end(), more.begin(), more.end());
    EXPECT_EQ(data, wantData) << "cut at " << cut;
    check(events, "cut at " + std::to_string(cut));
  }
  // An endless subnegotiation is dropped, and the stream goes on after it.
  Decoder d;
  Bytes data;
  std::vector<Decoder::Event> events;
  Bytes flood = {IAC, SB, 44};
  flood.resize(Decoder::MAX_SUBNEGOTIATION + 100, 0x41);
  flood.insert(flood.end(), {IAC, SE, 0x07});
  d.Feed(flood.data(), flood.size(), &data, &events);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(data, Bytes{0x07});
}

// ---- the option negotiation ----

TEST(Rfc2217Negotiation, AnswersEachOfferOnceAndNeverLoops) {
  // A refusal is repeated for a repeated offer (the server does not answer
  // it, so that cannot loop); an option agreed to is settled and the same
  // offer again gets no answer.
  const struct {
    uint8_t verb, option;
    Bytes answer;
    bool agreed;
  } fresh[] = {
      {WILL, OPT_SGA, {IAC, DO, OPT_SGA}, true},
      {DO, OPT_SGA, {IAC, WILL, OPT_SGA}, true},
      {WILL, OPT_BINARY, {IAC, DO, OPT_BINARY}, true},
      {DO, OPT_BINARY, {IAC, WILL, OPT_BINARY}, true},
      {DO, OPT_COM_PORT, {IAC, WILL, OPT_COM_PORT}, true},
      {WILL, OPT_ECHO, {IAC, DONT, OPT_ECHO}, false},  // our frames must not come back
      {DO, OPT_ECHO, {IAC, WONT, OPT_ECHO}, false},
      {DO, 24, {IAC, WONT, 24}, false},  // terminal type: not ours
      {WILL, 31, {IAC, DONT, 31}, false},
      {WONT, OPT_SGA, {}, false},  // already off: no answer
      {DONT, OPT_BINARY, {}, false},
  };
  for (const auto& c : fresh) {
    Negotiation n;
    EXPECT_EQ(Hex(n.Receive(c.verb, c.option)), Hex(c.answer))
        << int(c.verb) << " " << int(c.option);
    EXPECT_EQ(Hex(n.Receive(c.verb, c.option)), c.agreed ? "" : Hex(c.answer))
        << "again: " << int(c.verb) << " " << int(c.option);
  }

  // Our own request: sent once, acknowledged without an answer.
  Negotiation n;
  EXPECT_EQ(n.RequestWill(OPT_COM_PORT), (Bytes{IAC, WILL, OPT_COM_PORT}));
  EXPECT_TRUE(n.RequestWill(OPT_COM_PORT).empty());
  EXPECT_TRUE(n.UsPending(OPT_COM_PORT));
  EXPECT_TRUE(n.Receive(DO, OPT_COM_PORT).empty());
  EXPECT_TRUE(n.Us(OPT_COM_PORT));
  EXPECT_FALSE(n.UsPending(OPT_COM_PORT));
  // Switched off later by the server: agreed to, once.
  EXPECT_EQ(n.Receive(DONT, OPT_COM_PORT), (Bytes{IAC, WONT, OPT_COM_PORT}));
  EXPECT_FALSE(n.Us(OPT_COM_PORT));
  EXPECT_FALSE(n.UsRefused(OPT_COM_PORT));

  // Refused: DONT to our WILL is no reason to answer, and is remembered.
  Negotiation r;
  r.RequestWill(OPT_COM_PORT);
  EXPECT_TRUE(r.Receive(DONT, OPT_COM_PORT).empty());
  EXPECT_TRUE(r.UsRefused(OPT_COM_PORT));
  EXPECT_FALSE(r.Us(OPT_COM_PORT));

  // DO for the server's side asked and agreed.
  Negotiation h;
  EXPECT_EQ(h.RequestDo(OPT_BINARY), (Bytes{IAC, DO, OPT_BINARY}));
  EXPECT_TRUE(h.Receive(WILL, OPT_BINARY).empty());
  EXPECT_TRUE(h.Him(OPT_BINARY));
}

// ---- addresses ----

TEST(Rfc2217Address, ReadAndChecked) {
  const struct {
    std::string text;
    std::string host;
    int port;
    std::string error;  // a part of the reason, "" when it is an address
  } cases[] = {
      {"rfc2217://192.168.1.20:4001", "192.168.1.20", 4001, ""},
      {"RFC2217://Box-7.lab.example:2217", "Box-7.lab.example", 2217, ""},
      {"rfc2217://localhost:1/", "localhost", 1, ""},
      {"rfc2217://[fe80::1]:65535", "fe80::1", 65535, ""},
      {"rfc2217://box.example.:7000", "box.example.", 7000, ""},
      {"rfc2217://host", "", 0, "缺少端口号"},
      {"rfc2217://host:", "", 0, "端口号 ''"},
      {"rfc2217://host:0", "", 0, "端口号 '0'"},
      {"rfc2217://host:65536", "", 0, "端口号 '65536'"},
      {"rfc2217://host:80a", "", 0, "端口号 '80a'"},
      {"rfc2217://host:-1", "", 0, "端口号"},
      {"rfc2217://:4001", "", 0, "缺少主机名"},
      {"rfc2217://bad_host!:4001", "", 0, "主机名 'bad_host!' 不合法"},
      {"rfc2217://-lead.example:4001", "", 0, "不合法"},
      {"rfc2217://a..b:4001", "", 0, "不合法"},
      {"rfc2217://999.1.1.1:4001", "", 0, "IPv4 地址"},
      {"rfc2217://fe80::1:4001", "", 0, "方括号"},
      {"rfc2217://[fe80::1:4001", "", 0, "']'"},
      {"rfc2217://[host]:4001", "", 0, "只能写 IPv6"},
      {"rfc2217://host:4001/x", "", 0, "只能写主机和端口"},
      {"rfc2217://user@host:4001", "", 0, "只能写主机和端口"},
      {"rfc2217://ho\nst:4001", "", 0, "'ho?st'"},
      {"tcp://host:4001", "", 0, "rfc2217://主机:端口"},
      {"/dev/ttyUSB0", "", 0, "rfc2217://主机:端口"},
      {"rfc2217://" + std::string(300, 'a') + ":1", "", 0, "太长"},
  };
  for (const auto& c : cases) {
    Address a;
    std::string error;
    EXPECT_EQ(ParseAddress(c.text, &a, &error), c.error.empty()) << c.text << ": " << error;
    if (c.error.empty()) {
      EXPECT_EQ(a.host, c.host) << c.text;
      EXPECT_EQ(a.port, c.port) << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
  }
  EXPECT_EQ(AddressText("fe80::1", 4001), "rfc2217://[fe80::1]:4001");
  EXPECT_EQ(AddressText("box", 7), "rfc2217://box:7");
  EXPECT_TRUE(IsAddressText("Rfc2217://x"));
  EXPECT_FALSE(IsAddressText("rfc2217:/x"));
}

// ---- one connection against a scripted server ----

TEST(Rfc2217Connection, OpensSetsTheLineAndCarriesData) {
  const Bytes request = {0x55, 0xAA, 0x01, 0xFF, 0x02, 0x00};  // a 0xFF among the data
  const Bytes reply = {0xBB, 0xFF, 0x03, 0xDD};
  ScriptedServer server({
      // The client speaks first; the server's own offers, as ser2net makes
      // them, are answered once each.
      {kHello,
       {IAC, WILL, OPT_SGA, IAC, DO, OPT_SGA, IAC, WILL, OPT_ECHO, IAC, DONT, OPT_ECHO, IAC, DO,
        OPT_BINARY, IAC, WILL, OPT_BINARY, IAC, DO, OPT_COM_PORT,
        // The server asks for the client's signature and gives its own.
        IAC, SB, 44, 100, IAC, SE, IAC, SB, 44, 100, 'b', 'o', 'x', IAC, SE}},
      {Cat({{IAC, DO, OPT_SGA, IAC, WILL, OPT_SGA, IAC, DONT, OPT_ECHO},
            {IAC, SB, 44, 0, 'P', 'E', 'L', 'L', 'I', 'X', IAC, SE}}),
       {}},
      // The speed is confirmed only after a pause, in which the client must
      // not send.
      {kSet9600, Confirm(9600), 300, true},
      {{0x55, 0xAA, 0x01, 0xFF, 0xFF, 0x02, 0x00},
       // The reply, its 0xFF doubled, with a line state notice in the middle.
       {0xBB, 0xFF, 0xFF, IAC, SB, 44, 106, 0x60, IAC, SE, 0x03, 0xDD}},
  });
  Connection c;
  std::string error;
  ASSERT_TRUE(c.Open("127.0.0.1", server.port(), nullptr, &error)) << error;
  EXPECT_TRUE(c.IsOpen());
  EXPECT_EQ(c.Peer(), "127.0.0.1:" + std::to_string(server.port()));
  const auto asked = Clock::now();
  ASSERT_TRUE(c.SetLine(9600, 8, 'N', 1, nullptr, &error)) << error;
  EXPECT_GE(MsSince(asked), 290) << "returned before the server confirmed the speed";
  EXPECT_EQ(c.BaudRate(), 9600);
  EXPECT_EQ(c.CharacterMicros(), 1042);
  EXPECT_EQ(c.Write(request.data(), int(request.size())), int(request.size()));
  Bytes got;
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (got.size() < reply.size() && Clock::now() < until) {
    if (!c.WaitForInput(50000)) continue;
    uint8_t b[64];
    const int n = c.Read(b, sizeof b);
    got.insert(got.end(), b, b + n);
  }
  EXPECT_EQ(Hex(got), Hex(reply));
  EXPECT_EQ(c.ServerSignature(), "box");
  for (const std::string& f : server.Finish()) ADD_FAILURE() << f;
  EXPECT_EQ(Hex(server.Rest()), "") << "nothing more was due";
}

// Every speed change waits for its confirmation, and a server that sets
// another value than asked is not taken at its word.
TEST(Rfc2217Connection, SpeedChangesAreConfirmedBeforeUse) {
  const Bytes set115200 = {IAC, SB, 44, 1, 0x00, 0x01, 0xC2, 0x00, IAC, SE,
                           IAC, SB, 44, 2, 8,    IAC,  SE,
                           IAC, SB, 44, 3, 3,    IAC,  SE,  // even parity
                           IAC, SB, 44, 4, 2,    IAC,  SE,  // 2 stop bits
                           IAC, SB, 44, 5, 1,    IAC,  SE};
  ScriptedServer server({
      {kHello, kAgree},
      {kSet9600, Confirm(9600)},
      {set115200, Confirm(115200, 8, 3, 2), 200, true},
      {{0x11}, {}},
      // Asked for 9600 again, the server stays at 4800.
      {kSet9600, Confirm(4800)},
  });
  Connection c;
  std::string error;
  ASSERT_TRUE(c.Open("127.0.0.1", server.port(), nullptr, &error)) << error;
  ASSERT_TRUE(c.SetLine(9600, 8, 'N', 1, nullptr, &error)) << error;
  const auto asked = Clock::now();
  ASSERT_TRUE(c.SetLine(115200, 8, 'E', 2, nullptr, &error)) << error;
  EXPECT_GE(MsSince(asked), 190);
  EXPECT_EQ(c.BaudRate(), 115200);
  EXPECT_EQ(c.BitsPerCharacter(), 12);
  const uint8_t one = 0x11;
  EXPECT_EQ(c.Write(&one, 1), 1);
  EXPECT_FALSE(c.SetLine(9600, 8, 'N', 1, nullptr, &error));
  EXPECT_NE(error.find("不接受波特率 9600（它回报 4800）"), std::string::npos) << error;
  EXPECT_EQ(c.BaudRate(), 0) << "an unconfirmed speed is no speed";
  for (const std::string& f : server.Finish()) ADD_FAILURE() << f;
}

// A purge drops what waits here and what the server sends before its
// confirmation of the purge; what comes after it is kept.
TEST(Rfc2217Connection, PurgeDropsEverythingBeforeItsConfirmation) {
  ScriptedServer server({
      {kHello, Cat({kAgree, {0x01, 0x02}})},  // stale bytes waiting here
      {{IAC, SB, 44, 12, 1, IAC, SE},
       // Bytes the server had sent before it saw the purge, then its
       // confirmation.
       {0x03, 0x04, IAC, SB, 44, 112, 1, IAC, SE}},
      // The next request and its answer: the answer is sent only once the
      // request is in, so nothing after the purge can be counted too soon.
      {{0x10}, {0x05}},
  });
  Connection c;
  std::string error;
  ASSERT_TRUE(c.Open("127.0.0.1", server.port(), nullptr, &error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  c.PurgeInput();
  EXPECT_EQ(c.InputCount(), 0);
  // Whatever of the dropped bytes and the confirmation is still on its way
  // must not become input either.
  EXPECT_FALSE(c.WaitForInput(200000));
  const uint8_t request = 0x10;
  ASSERT_EQ(c.Write(&request, 1), 1);
  Bytes got;
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (got.empty() && Clock::now() < until)
    if (c.WaitForInput(50000)) {
      uint8_t b[16];
      got.insert(got.end(), b, b + c.Read(b, sizeof b));
    }
  EXPECT_EQ(Hex(got), Hex({0x05}));
  for (const std::string& f : server.Finish()) ADD_FAILURE() << f;
}

// A server that does not offer the serial port control says so, and the
// connection is not kept as if it could set a speed.
TEST(Rfc2217Connection, AServerRefusingTheOptionIsReportedAsSuch) {
  ScriptedServer server({{kHello, {IAC, WONT, OPT_BINARY, IAC, DONT, OPT_BINARY, IAC, DONT,
                                   OPT_COM_PORT}}});
  Connection c;
  std::string error;
  EXPECT_FALSE(c.Open("127.0.0.1", server.port(), nullptr, &error));
  EXPECT_NE(error.find("拒绝了串口控制"), std::string::npos) << error;
  EXPECT_FALSE(c.IsOpen());
  std::string again;
  EXPECT_FALSE(c.SetLine(9600, 8, 'N', 1, nullptr, &again));
  const uint8_t b = 0x55;
  EXPECT_EQ(c.Write(&b, 1), 0);
  for (const std::string& f : server.Finish()) ADD_FAILURE() << f;
}

// Sets a stop flag after `ms` from another thread, as a user pressing
// 取消 would, and tells how long after that the wait ended.
class DelayedStop {
 public:
  explicit DelayedStop(int ms)
      : m_thread([this, ms] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          m_at = Clock::now();
          m_flag = true;
        }) {}
  ~DelayedStop() {
    if (m_thread.joinable()) m_thread.join();
  }
  const std::atomic<bool>* flag() const { return &m_flag; }
  long MsAfterStop(Clock::time_point end) {
    m_thread.join();
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(end - m_at).count());
  }

 private:
  std::atomic<bool> m_flag{false};
  Clock::time_point m_at;
  std::thread m_thread;
};

// A server that never answers (a plain TCP forwarder, say): no hang. The
// stop flag ends the wait (it is looked at every 50 ms; the bound leaves a
// busy machine room but stays far below the time-out), and without it the
// time-out does.
TEST(Rfc2217Connection, SilentServerStopFlagAndTimeOut) {
  {
    ScriptedServer server({{kHello, {}}});
    DelayedStop stop(300);
    Connection c;
    std::string error;
    EXPECT_FALSE(c.Open("127.0.0.1", server.port(), stop.flag(), &error));
    const long late = stop.MsAfterStop(Clock::now());
    EXPECT_EQ(error, "已取消");
    EXPECT_LT(late, 1000);
  }
  ScriptedServer server({{kHello, {}}});
  Connection c;
  std::string error;
  const auto start = Clock::now();
  EXPECT_FALSE(c.Open("127.0.0.1", server.port(), nullptr, &error));
  const long took = MsSince(start);
  EXPECT_NE(error.find("没有回应串口控制协商"), std::string::npos) << error;
  EXPECT_GE(took, Connection::REPLY_TIMEOUT_MS - 50);
  EXPECT_LT(took, Connection::REPLY_TIMEOUT_MS + 1000);
}

// The server going away is a lost connection: the waits do not spin, the
// writes fail, and the reason is kept.
TEST(Rfc2217Connection, ALostConnectionIsSeenAndSaid) {
  ScriptedServer server({{kHello, kAgree}, {kSet9600, Cat({Confirm(9600), {0x42}}), 0, false, true}});
  Connection c;
  std::string error;
  ASSERT_TRUE(c.Open("127.0.0.1", server.port(), nullptr, &error)) << error;
  ASSERT_TRUE(c.SetLine(9600, 8, 'N', 1, nullptr, &error)) << error;
  for (const std::string& f : server.Finish()) ADD_FAILURE() << f;
  // What came before the end is still read.
  uint8_t b[8];
  ASSERT_TRUE(c.WaitForInput(1000000));
  EXPECT_EQ(c.Read(b, sizeof b), 1);
  EXPECT_EQ(b[0], 0x42);
  const auto start = Clock::now();
  EXPECT_FALSE(c.WaitForInput(200000));
  EXPECT_GE(MsSince(start), 190) << "a lost connection must not make its caller spin";
  EXPECT_TRUE(c.IsLost());
  EXPECT_NE(c.LostReason(), "");
  EXPECT_EQ(c.Write(b, 1), 0);
  EXPECT_FALSE(c.SetLine(9600, 8, 'N', 1, nullptr, &error));
  EXPECT_NE(error.find("断开"), std::string::npos) << error;
  c.Close();
  EXPECT_FALSE(c.WaitForInput(100000));
  EXPECT_EQ(c.GetState(), Connection::State::Closed);
}

TEST(Rfc2217Connection, BadAddressesAndRefusedConnections) {
  const struct {
    std::string host;
    int port;
    std::string error;
  } cases[] = {
      {"bad host", 4001, "不合法"},
      {"", 4001, "缺少主机名"},
      {"127.0.0.1", 0, "端口号 0"},
      {"127.0.0.1", 70000, "端口号 70000"},
      {"127.0.0.1", ClosedPort(), "被拒绝"},
      {"nonexistent.invalid", 4001, "主机"},
  };
  for (const auto& k : cases) {
    Connection c;
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(c.Open(k.host, k.port, nullptr, &error)) << k.host;
    EXPECT_NE(error.find(k.error), std::string::npos) << k.host << ": " << error;
    EXPECT_LT(MsSince(start), Connection::CONNECT_TIMEOUT_MS + 500) << k.host;
    EXPECT_FALSE(c.IsOpen());
  }
}

// A server whose queue of connections is full never answers a connect: the
// connect gives up after its time-out, or within 50 ms of the stop flag.
TEST(Rfc2217Connection, ConnectTimeOutAndStopFlag) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> waiting;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    waiting.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int port = ntohs(a.sin_port);
  {
    DelayedStop stop(200);
    Connection c;
    std::string error;
    EXPECT_FALSE(c.Open("127.0.0.1", port, stop.flag(), &error));
    const long late = stop.MsAfterStop(Clock::now());
    EXPECT_EQ(error, "已取消");
    EXPECT_LT(late, 1000);
  }
  Connection c;
  std::string error;
  const auto start = Clock::now();
  EXPECT_FALSE(c.Open("127.0.0.1", port, nullptr, &error));
  const long took = MsSince(start);
  EXPECT_NE(error.find("超时（3 秒内没有连上）"), std::string::npos) << error;
  EXPECT_GE(took, Connection::CONNECT_TIMEOUT_MS - 50);
  EXPECT_LT(took, Connection::CONNECT_TIMEOUT_MS + 500);
  for (int fd : waiting) ::close(fd);
  ::close(listener);
}
