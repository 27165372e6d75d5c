/*
 * Speaks RFC 2217, serial port control over Telnet, as the client of a serial device server. Open
 * resolves the host, connects and negotiates the options; SetLine then sends the line settings and
 * waits until the server confirms them. All received bytes go through Pump and Take: the Decoder
 * splits them into data, which Keep stores for Read, and events, which Handle passes to the
 * Negotiation or counts as replies. WaitFor runs Pump until a condition holds, the time is up, the
 * stop flag is set or the connection is lost. No method takes a lock; only the stop flag is
 * atomic.
 */
#include "platform/rfc2217.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/error_text.h"

namespace rfc2217 {

// ---- the byte level ----

void EscapeData(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out) {
  // In Telnet the byte IAC starts a command, so one inside data is sent twice: 01 FF 02 goes out
  // as 01 FF FF 02. The reserved size is only a lower bound.
  out->reserve(out->size() + count);
  for (size_t i = 0; i < count; ++i) {
    out->push_back(bytes[i]);
    if (bytes[i] == IAC) out->push_back(IAC);
  }
}

std::vector<uint8_t> ComPortCommand(uint8_t command, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> out = {IAC, SB, OPT_COM_PORT};
  // The command and its value are escaped, but the framing IAC bytes are not: a doubled one would
  // read as data and the frame would never end.
  EscapeData(&command, 1, &out);
  EscapeData(value.data(), value.size(), &out);
  out.push_back(IAC);
  out.push_back(SE);
  return out;
}

std::vector<uint8_t> ComPortCommand(uint8_t command, uint8_t value) {
  return ComPortCommand(command, std::vector<uint8_t>{value});
}

std::vector<uint8_t> SetBaudRateCommand(uint32_t baud) {
  // The rate goes out as four bytes, highest first: 9600 is 0x2580 and becomes 00 00 25 80.
  return ComPortCommand(SET_BAUDRATE, {uint8_t(baud >> 24), uint8_t(baud >> 16),
                                       uint8_t(baud >> 8), uint8_t(baud)});
}

void Decoder::Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>* data,
                   std::vector<Event>* events) {
  // The state lives in the object, so a command may be cut at any byte between two calls and is
  // still read as one.
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    switch (m_state) {
      case State::Data:
        if (b == IAC)
          m_state = State::Iac;
        else
          data->push_back(b);
        break;
      case State::Iac:
        if (b == IAC) {
          data->push_back(IAC);
          m_state = State::Data;
        } else if (b >= WILL && b <= DONT) {
          // WILL, WONT, DO and DONT have consecutive codes, so the range test covers exactly these
          // four. The option byte follows and may come in the next call.
          m_verb = b;
          m_state = State::Verb;
        } else if (b == SB) {
          m_sb.clear();
          m_overlong = false;
          m_state = State::Sb;
        } else {
          m_state = State::Data;  // NOP, GA, a stray SE ...: nothing for us
        }
        break;
      case State::Verb: {
        Event e;
        e.kind = Event::Option;
        e.verb = m_verb;
        e.option = b;
        // Records how much data stood before this event, so that Take can handle data and events
        // in the order they arrived.
        e.at = data->size();
        events->push_back(std::move(e));
        m_state = State::Data;
        break;
      }
      case State::Sb:
        // Bytes beyond MAX_SUBNEGOTIATION are not stored but only noted, which bounds the memory a
        // server can make this use. Such a subnegotiation is dropped whole at its end.
        if (b == IAC)
          m_state = State::SbIac;
        else if (m_sb.size() < MAX_SUBNEGOTIATION)
          m_sb.push_back(b);
        else
          m_overlong = true;
        break;
      case State::SbIac:
        if (b == IAC) {
          // A doubled IAC inside a subnegotiation is one byte of its value and counts once towards
          // the limit.
          if (m_sb.size() < MAX_SUBNEGOTIATION)
            m_sb.push_back(IAC);
          else
            m_overlong = true;
          m_state = State::Sb;
        } else if (b == SE) {
          if (!m_sb.empty() && !m_overlong) {
            Event e;
            e.kind = Event::Subnegotiation;
            e.option = m_sb[0];
            // The first byte is the option; the payload is what follows it and may be empty.
            e.payload.assign(m_sb.begin() + 1, m_sb.end());
            e.at = data->size();
            events->push_back(std::move(e));
          }
          m_sb.clear();
          m_state = State::Data;
        } else {
          // IAC and a command inside a subnegotiation: the server cut it
          // short. Drop it and read the command as one.
          m_sb.clear();
          m_state = State::Iac;
          // Stepping back makes the loop read the same byte again, now as the command after IAC.
          --i;
        }
        break;
    }
  }
}

// ---- the option negotiation ----

Negotiation::Negotiation() {
  // Only these options are agreed to when the server proposes them; Receive turns down the others.
  for (uint8_t o : {OPT_BINARY, OPT_SGA, OPT_COM_PORT}) {
    m_usAccepts[o] = true;
    m_himAccepts[o] = true;
  }
}

std::vector<uint8_t> Negotiation::RequestWill(uint8_t option) {
  // Returns the bytes to send, or nothing when the option is already on or being negotiated, so a
  // repeated call sends no second request.
  if (m_us[option] != Q::No) return {};
  m_us[option] = Q::WantYes;
  m_usRefused[option] = false;
  return {IAC, WILL, option};
}

std::vector<uint8_t> Negotiation::RequestDo(uint8_t option) {
  if (m_him[option] != Q::No) return {};
  m_him[option] = Q::WantYes;
  return {IAC, DO, option};
}

std::vector<uint8_t> Negotiation::Receive(uint8_t verb, uint8_t option) {
  // WILL and WONT speak about the server's side, DO and DONT about ours. The reply uses the
  // opposite pair: WILL is answered with DO or DONT, DO with WILL or WONT.
  const bool aboutHim = verb == WILL || verb == WONT;
  const bool on = verb == WILL || verb == DO;
  Q& q = aboutHim ? m_him[option] : m_us[option];
  const bool accepts = aboutHim ? m_himAccepts[option] : m_usAccepts[option];
  const uint8_t yes = aboutHim ? DO : WILL;
  const uint8_t no = aboutHim ? DONT : WONT;
  if (on) {
    // An answer is sent only when a proposal changes the state or is refused. Confirming what is
    // already so would let both ends answer each other without end.
    switch (q) {
      case Q::No:
        if (!accepts) return {IAC, no, option};
        q = Q::Yes;
        return {IAC, yes, option};
      case Q::Yes:
        return {};
      case Q::WantNo:  // our "off" answered by "on": take it as off
        q = Q::No;
        return {};
      case Q::WantYes:  // our request acknowledged
        q = Q::Yes;
        return {};
    }
  } else {
    switch (q) {
      case Q::No:
        return {};
      case Q::Yes:
        q = Q::No;
        return {IAC, no, option};
      case Q::WantNo:
        q = Q::No;
        return {};
      case Q::WantYes:  // refused
        q = Q::No;
        // Kept for our side only: it tells a request that was refused from an option that was
        // never asked for, both of which have the state No.
        if (!aboutHim) m_usRefused[option] = true;
        return {};
    }
  }
  return {};
}

// ---- addresses ----

namespace {

// A text from outside as it may appear in a message: printable ASCII
// (which is all a host name or a signature should hold), anything else
// '?', cut at 64 bytes.
std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 64)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (text.size() > 64) out += "...";
  return out;
}

bool IsHostNameLabel(const std::string& label) {
  // 63 characters is the DNS limit for one label. The empty label is refused here, which is what
  // rejects "a..b".
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '-' || c == '_'))
      return false;
  return true;
}

bool ParsePort(const std::string& text, int* port) {
  // Five digits at most keep the sum far from overflow; the range is tested after the loop.
  // Leading zeros pass, so "02000" is 2000.
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  *port = v;
  return true;
}

const char* const kForm = "（rfc2217://主机:端口）";

}  // namespace

bool IsAddressText(const std::string& text) {
  const std::string scheme = SCHEME;
  if (text.size() < scheme.size()) return false;
  // Only the given text is lowered, so SCHEME must be in lower case. The cast is needed because
  // tolower() is undefined for negative char values.
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(uint8_t(text[i])) != scheme[i]) return false;
  return true;
}

bool CheckHostAndPort(const std::string& host, int port, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (host.empty()) return fail(std::string("网络串口地址缺少主机名") + kForm);
  if (host.size() > 253) return fail("主机名太长（最多 253 个字符）");
  // The form of the text decides how it is judged: a colon makes it IPv6, digits and dots alone
  // make it IPv4, the rest is a name. So "1.2.3" is refused as a bad IPv4 address and not looked
  // up as a name.
  if (host.find(':') != std::string::npos) {
    in6_addr a{};
    if (inet_pton(AF_INET6, host.c_str(), &a) != 1)
      return fail("IPv6 地址 '" + Shown(host) + "' 不合法");
  } else if (host.find_first_not_of("0123456789.") == std::string::npos) {
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1)
      return fail("IPv4 地址 '" + Shown(host) + "' 不合法");
  } else {
    std::string name = host;
    if (name.back() == '.') name.pop_back();  // a fully qualified name
    size_t start = 0;
    for (;;) {
      const size_t dot = name.find('.', start);
      if (!IsHostNameLabel(name.substr(start, dot == std::string::npos ? dot : dot - start)))
        return fail("主机名 '" + Shown(host) + "' 不合法（只能有字母、数字、'-'，以 '.' 分段）");
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  if (port < 1 || port > 65535)
    return fail("端口号 " + std::to_string(port) + " 不对：应为 1 到 65535 之间的整数");
  return true;
}

bool ParseAddress(const std::string& text, Address* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!IsAddressText(text)) return fail(std::string("网络串口地址要写成 rfc2217://主机:端口"));
  std::string rest = text.substr(std::strlen(SCHEME));
  // One closing slash is tolerated, as in a pasted URL; any other slash, user part or query is
  // refused below.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find('/') != std::string::npos || rest.find('@') != std::string::npos ||
      rest.find('?') != std::string::npos)
    return fail(std::string("网络串口地址只能写主机和端口") + kForm);
  std::string host, portText;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return fail("IPv6 地址缺少 ']'");
    // In "[fe80::1]:2000" the bracket closes at index 8, so the host is the 7 characters from
    // index 1 and the port starts at index 10.
    host = rest.substr(1, close - 1);
    if (close + 1 >= rest.size() || rest[close + 1] != ':')
      return fail(std::string("网络串口地址缺少端口号") + kForm);
    portText = rest.substr(close + 2);
    if (host.find(':') == std::string::npos)
      return fail("方括号里只能写 IPv6 地址，'" + Shown(host) + "' 不是");
  } else {
    // Splitting at the last colon leaves the others in the host, so a bare "fe80::1:2000" is
    // caught below and not misread as a name with a port.
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return fail(std::string("网络串口地址缺少端口号") + kForm);
    host = rest.substr(0, colon);
    portText = rest.substr(colon + 1);
    if (host.find(':') != std::string::npos)
      return fail("IPv6 地址要放在方括号里，例如 rfc2217://[fe80::1]:2000");
  }
  int port = 0;
  if (!ParsePort(portText, &port))
    return fail("端口号 '" + Shown(portText) + "' 不对：应为 1 到 65535 之间的整数");
  if (!CheckHostAndPort(host, port, error)) return false;
  // The result is written only when everything has passed; after a failure the caller's address is
  // unchanged.
  if (out) {
    out->host = host;
    out->port = port;
  }
  return true;
}

std::string AddressText(const std::string& host, int port) {
  // An IPv6 host gets its brackets back, so ParseAddress can read the text again.
  const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return SCHEME + shownHost + ":" + std::to_string(port);
}

// ---- one connection ----

namespace {

using Clock = std::chrono::steady_clock;

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

long MicrosUntil(Clock::time_point t) {
  // A time already past gives 0, so callers can use the result as a waiting time without a test
  // for negative values.
  const auto d = std::chrono::duration_cast<std::chrono::microseconds>(t - Clock::now()).count();
  return d > 0 ? long(d) : 0;
}

struct AddrInfoFree {
  void operator()(addrinfo* a) const {
    if (a) freeaddrinfo(a);
  }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

// A name look-up on a thread of its own, so that a name server that does
// not answer holds up neither the time-out nor the stop flag. A look-up
// given up on finishes on its own and frees its result.
struct Lookup {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  int status = 0;
  AddrInfoPtr result;
};

// The addresses of `host`, or a reason. Numeric addresses are read at once.
AddrInfoPtr Resolve(const std::string& host, int port, Clock::time_point deadline,
                    const std::atomic<bool>* stop, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  addrinfo numeric = hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  // With AI_NUMERICHOST no name server is asked, so this cannot block and spares numeric addresses
  // the thread.
  if (getaddrinfo(host.c_str(), service.c_str(), &numeric, &found) == 0) return AddrInfoPtr(found);

  // Shared by this function and the thread: whichever finishes last frees it. The thread captures
  // copies for the same reason, as this call may have returned before it ends.
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host, service, hints] {
      addrinfo* r = nullptr;
      const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &r);
      std::lock_guard<std::mutex> g(lookup->lock);
      lookup->status = status;
      lookup->result.reset(r);
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    *error = "无法查找主机 '" + Shown(host) + "'（系统资源不足）";
    return nullptr;
  }
  std::unique_lock<std::mutex> g(lookup->lock);
  // The flag is read under the lock and the wait is cut into 50 ms slices, so a cancel or the
  // deadline is noticed even when the thread never reports.
  while (!lookup->finished) {
    if (Stopped(stop)) {
      *error = "已取消";
      return nullptr;
    }
    if (Clock::now() >= deadline) {
      *error = "查找主机 '" + Shown(host) + "' 超时（名称服务器 " +
               std::to_string(Connection::CONNECT_TIMEOUT_MS / 1000) + " 秒内没有回答）";
      return nullptr;
    }
    lookup->done.wait_for(g, std::chrono::milliseconds(50));
  }
  if (lookup->status == 0) return std::move(lookup->result);
  switch (lookup->status) {
    // Not every system defines EAI_NODATA, hence the condition around the second case.
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      *error = "找不到主机 '" + Shown(host) + "'";
      break;
    case EAI_AGAIN:
      *error = "暂时无法查找主机 '" + Shown(host) + "'（名称服务器没有回答）";
      break;
    default:
      *error = "查找主机 '" + Shown(host) + "' 失败（" + gai_strerror(lookup->status) + "）";
      break;
  }
  return nullptr;
}

std::string ConnectErrorText(int error, const std::string& peer) {
  switch (error) {
    case ECONNREFUSED:
      return "连接 " + peer + " 被拒绝（那里没有服务器在这个端口上等候）";
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return "无法到达 " + peer + "（网络不通）";
    case ETIMEDOUT:
      return "连接 " + peer + " 超时";
    default:
      return "连接 " + peer + " 失败（" + ErrorText(error) + "）";
  }
}

// Settings of a connection to a box on the local network: no delay for
// small frames, and a peer that is gone is noticed within seconds, not the
// system's default of hours.
void TuneSocket(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // The first probe goes out after 5 quiet seconds and further ones 2 seconds apart. Results of
  // setsockopt() are ignored, since the connection works without these options, only less
  // promptly.
  int idle = 5, interval = 2, count = 3;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  unsigned userTimeout = 10000;  // ms an unacknowledged write may wait
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

}  // namespace

Connection::~Connection() { Close(); }

void Connection::Close() {
  // Everything is reset to its initial value, so that a later Open inherits no half-read command,
  // option state, reply count or unread input.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_state = State::Closed;
  m_peer.clear();
  m_lostReason.clear();
  m_decoder = Decoder();
  m_negotiation = Negotiation();
  m_input.clear();
  m_inputStart = 0;
  m_replies = {};
  m_replyValue = {};
  m_dropping = false;
  m_purgeUnconfirmed = false;
  m_baud = 0;
  m_bitsPerChar = 0;
  m_signature.clear();
}

void Connection::Lose(const std::string& reason) {
  // Unlike Close, this keeps the unread input and the peer name: Read can still deliver what
  // arrived before the loss, and messages can still name the server.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_state = State::Lost;
  m_lostReason = reason;
  m_dropping = false;
}

bool Connection::Open(const std::string& host, int port, const std::atomic<bool>* stop,
                      std::string* error) {
  std::string why;
  auto fail = [&](const std::string& reason) {
    // The reason text is complete before Close clears m_lostReason and m_peer, so messages may be
    // built from both.
    Close();
    if (error) *error = reason;
    return false;
  };
  Close();
  if (!CheckHostAndPort(host, port, &why)) return fail(why);
  const std::string peer = AddressText(host, port).substr(std::strlen(SCHEME));
  // One deadline covers the look-up and all addresses together; it does not start again for each
  // address.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(CONNECT_TIMEOUT_MS);
  AddrInfoPtr addresses = Resolve(host, port, deadline, stop, &why);
  if (!addresses) return fail(why);

  int lastError = ETIMEDOUT;
  for (addrinfo* a = addresses.get(); a && m_fd < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    // On a non-blocking socket EINPROGRESS is the normal answer and means the connection is still
    // being made.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      lastError = errno;
      ::close(fd);
      continue;
    }
    // Wait for the connection in slices, to see the stop flag.
    bool connected = false;
    for (;;) {
      if (Stopped(stop)) {
        ::close(fd);
        return fail("已取消");
      }
      const long left = MicrosUntil(deadline);
      if (left <= 0) {
        lastError = ETIMEDOUT;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      // The + 1 rounds up: with less than a millisecond left, poll() would otherwise get 0 and the
      // loop would spin. The cap of 50 ms bounds how late the stop flag is seen.
      const int r = ::poll(&p, 1, int(std::min(left / 1000 + 1, 50L)));
      if (r < 0 && errno != EINTR) {
        lastError = errno;
        break;
      }
      if (r <= 0) continue;
      // A socket also becomes writable when the connection fails, so only SO_ERROR tells success
      // from failure.
      int soError = 0;
      socklen_t len = sizeof soError;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
      if (soError == 0) connected = true;
      lastError = soError;
      break;
    }
    if (connected) {
      m_fd = fd;
    } else {
      ::close(fd);
      if (lastError == ETIMEDOUT) break;  // the time is up for every address
    }
  }
  if (m_fd < 0) {
    if (lastError == ETIMEDOUT)
      return fail("连接 " + peer + " 超时（" + std::to_string(CONNECT_TIMEOUT_MS / 1000) +
                  " 秒内没有连上）");
    return fail(ConnectErrorText(lastError, peer));
  }
  TuneSocket(m_fd);
  // Must be set before the negotiation, because WaitFor reports any state other than Open as a
  // lost connection.
  m_state = State::Open;
  m_peer = peer;

  // 8-bit data both ways, and the serial port control.
  std::vector<uint8_t> hello = m_negotiation.RequestWill(OPT_BINARY);
  for (const auto& part :
       {m_negotiation.RequestDo(OPT_BINARY), m_negotiation.RequestWill(OPT_COM_PORT)})
    hello.insert(hello.end(), part.begin(), part.end());
  if (!SendRaw(hello)) return fail("与串口服务器 " + peer + " 的连接断开（" + m_lostReason + "）");
  // Waits only for the answer about the serial port control. Answers about binary mode are handled
  // by Receive whenever they come.
  const Wait w = WaitFor([this] { return !m_negotiation.UsPending(OPT_COM_PORT); },
                         Clock::now() + std::chrono::milliseconds(REPLY_TIMEOUT_MS), stop);
  switch (w) {
    case Wait::Done:
      break;
    case Wait::Stopped:
      return fail("已取消");
    case Wait::Lost:
      return fail("串口服务器 " + peer + " 断开了连接（" + m_lostReason + "）");
    case Wait::TimedOut:
      return fail("串口服务器 " + peer +
                  " 没有回应串口控制协商（RFC 2217），它可能只转发数据、不能设置波特率");
  }
  // The wait also ends when the server answers with a refusal, so the outcome has to be looked at
  // separately.
  if (!m_negotiation.Us(OPT_COM_PORT))
    return fail("串口服务器 " + peer +
                " 拒绝了串口控制（RFC 2217 COM-PORT-OPTION），无法设置波特率");
  return true;
}

template <typename Done>
Connection::Wait Connection::WaitFor(Done done, Clock::time_point deadline,
                                     const std::atomic<bool>* stop) {
  for (;;) {
    // The condition is tested before the state, so an answer that arrived just ahead of a
    // disconnect still counts.
    if (done()) return Wait::Done;
    if (m_state != State::Open) return Wait::Lost;
    if (Stopped(stop)) return Wait::Stopped;
    const long left = MicrosUntil(deadline);
    if (left <= 0) return Wait::TimedOut;
    // Slices of at most 50 ms keep the stop flag responsive; data that arrives ends a slice early.
    Pump(std::min(left, 50000L));
  }
}

bool Connection::Pump(long micros) {
  if (m_fd < 0) return false;
  // ppoll() takes nanoseconds, so waits shorter than a millisecond are kept: 1250000 microseconds
  // become 1 s and 250000000 ns. The result true means the connection still stands, not that
  // something came.
  timespec t{micros / 1000000, (micros % 1000000) * 1000};
  pollfd p{m_fd, POLLIN, 0};
  const int r = ppoll(&p, 1, &t, nullptr);
  if (r <= 0) return true;  // nothing came (or a signal)
  uint8_t buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      Take(buffer, size_t(n));
      // Take may have to send an answer, and a failed send closes the socket through Lose.
      if (m_fd < 0) return false;  // an answer could not be sent
      // A read that did not fill the buffer has emptied the socket for now, so another recv() is
      // not needed.
      if (size_t(n) < sizeof buffer) return true;
      continue;
    }
    if (n == 0) {
      Lose("服务器关闭了连接");
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    Lose(ErrorText(errno));
    return false;
  }
}

void Connection::Take(const uint8_t* bytes, size_t count) {
  std::vector<uint8_t> data;
  std::vector<Decoder::Event> events;
  // For 10 data bytes with an event at 4, the first 4 are kept, the event is handled, then the
  // other 6 are kept. The order matters for purges: data ahead of the confirmation is dropped,
  // data after it is kept.
  m_decoder.Feed(bytes, count, &data, &events);
  size_t from = 0;
  for (const Decoder::Event& e : events) {
    Keep(data.data() + from, e.at - from);
    from = e.at;
    Handle(e);
  }
  Keep(data.data() + from, data.size() - from);
}

void Connection::Keep(const uint8_t* data, size_t count) {
  if (count == 0) return;
  if (m_dropping) {
    // After a purge, data is old until the server confirms or the time runs out.
    if (Clock::now() < m_dropUntil) return;
    m_dropping = false;  // this server does not confirm purges
    // A server that has never confirmed a purge is remembered, so that PurgeInput stops discarding
    // data for it.
    if (m_replies[PURGE_DATA] == 0) m_purgeUnconfirmed = true;
  }
  // Read only moves the start index. The used part is cut off once it makes up half of the buffer,
  // so bytes are not shifted on each small read.
  if (m_inputStart > 0 && m_inputStart >= m_input.size() / 2) {
    m_input.erase(m_input.begin(), m_input.begin() + long(m_inputStart));
    m_inputStart = 0;
  }
  // When INPUT_LIMIT is reached the newest bytes are dropped and the older ones stay.
  const size_t room = INPUT_LIMIT > Waiting() ? INPUT_LIMIT - Waiting() : 0;
  m_input.insert(m_input.end(), data, data + std::min(count, room));
}

void Connection::Handle(const Decoder::Event& e) {
  if (e.kind == Decoder::Event::Option) {
    const std::vector<uint8_t> answer = m_negotiation.Receive(e.verb, e.option);
    if (!answer.empty()) SendRaw(answer);
    return;
  }
  if (e.option != OPT_COM_PORT || e.payload.empty()) return;
  const uint8_t code = e.payload[0];
  // The server answers with the client's command code plus SERVER_OFFSET. The range test also
  // guards the index into m_replies and m_replyValue.
  if (code < SERVER_OFFSET || code >= SERVER_OFFSET + COMMAND_COUNT) return;
  const int command = code - SERVER_OFFSET;
  const std::vector<uint8_t> value(e.payload.begin() + 1, e.payload.end());
  if (command == SIGNATURE) {
    if (value.empty()) {  // the server asks for ours
      const std::string ours = SIGNATURE_TEXT;
      SendRaw(ComPortCommand(SIGNATURE, std::vector<uint8_t>(ours.begin(), ours.end())));
    } else {
      // The text comes from outside, so Shown replaces unprintable characters and cuts its length.
      m_signature = Shown(std::string(value.begin(), value.end()));
    }
    return;
  }
  // Line and modem state notices, flow control suspend and resume: this
  // program uses no flow control and looks at no modem lines.
  ++m_replies[command];
  // Only the latest value is kept. SetLine compares the counts to see that an answer is new and
  // then reads the value from here.
  m_replyValue[command] = value;
  if (command == PURGE_DATA) m_dropping = false;
}

bool Connection::SendRaw(const std::vector<uint8_t>& bytes) {
  if (m_fd < 0) return false;
  size_t done = 0;
  // The time limit is for the whole buffer, not for each piece sent.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(REPLY_TIMEOUT_MS);
  while (done < bytes.size()) {
    const ssize_t n =
        ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Lose(ErrorText(errno));
      return false;
    }
    // The socket's buffer is full: the server is not taking data.
    const long left = MicrosUntil(deadline);
    if (left <= 0) {
      // Part of a command may be out already, and what follows would be misread, so the connection
      // is given up.
      Lose("服务器不再接收数据");
      return false;
    }
    pollfd p{m_fd, POLLOUT, 0};
    ::poll(&p, 1, int(left / 1000 + 1));
  }
  return true;
}

bool Connection::SetLine(int baud, int dataBits, char parity, int stopBits,
                         const std::atomic<bool>* stop, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (m_state == State::Lost) return fail("与串口服务器的连接已断开（" + m_lostReason + "）");
  if (m_state != State::Open) return fail("没有连接串口服务器");
  if (!m_negotiation.Us(OPT_COM_PORT))
    return fail("串口服务器 " + m_peer + " 不接受串口控制（RFC 2217），无法设置波特率");
  if (baud <= 0) return fail("波特率 " + std::to_string(baud) + " 不对");
  // A size outside 5 to 8 is replaced by 8 and not refused.
  if (dataBits < 5 || dataBits > 8) dataBits = 8;
  uint8_t parityCode = PARITY_NONE;
  switch (parity) {
    case 'E': case 'e': parityCode = PARITY_EVEN; break;
    case 'O': case 'o': parityCode = PARITY_ODD; break;
    case 'M': case 'm': parityCode = PARITY_MARK; break;
    case 'S': case 's': parityCode = PARITY_SPACE; break;
    default: break;  // any other letter: no parity, as on a local line
  }
  const uint8_t stopCode = stopBits == 2 ? STOP_2 : STOP_1;
  // Indexed by command code, so the order must match the SET_ codes. The first two places are
  // fillers; the baud rate does not fit in a byte and is compared on its own.
  const uint8_t asked[COMMAND_COUNT] = {0, 0, uint8_t(dataBits), parityCode, stopCode,
                                         CONTROL_NO_FLOW};

  // Must be taken before sending: a setting counts as confirmed when its reply count differs from
  // this copy, so earlier replies do not count.
  const auto before = m_replies;
  std::vector<uint8_t> out = SetBaudRateCommand(uint32_t(baud));
  for (uint8_t command : {SET_DATASIZE, SET_PARITY, SET_STOPSIZE, SET_CONTROL}) {
    const std::vector<uint8_t> c = ComPortCommand(command, asked[command]);
    out.insert(out.end(), c.begin(), c.end());
  }
  // If any step below fails, the rate stays 0 and CharacterMicros gives 0 instead of the old
  // line's time.
  m_baud = 0;  // unknown until confirmed
  m_bitsPerChar = 0;
  if (!SendRaw(out)) return fail("与串口服务器的连接已断开（" + m_lostReason + "）");
  const uint8_t settings[] = {SET_BAUDRATE, SET_DATASIZE, SET_PARITY, SET_STOPSIZE, SET_CONTROL};
  auto confirmed = [&] {
    for (uint8_t c : settings)
      if (m_replies[c] == before[c]) return false;
    return true;
  };
  switch (WaitFor(confirmed, Clock::now() + std::chrono::milliseconds(REPLY_TIMEOUT_MS), stop)) {
    case Wait::Done:
      break;
    case Wait::Stopped:
      return fail("已取消");
    case Wait::Lost:
      return fail("与串口服务器的连接已断开（" + m_lostReason + "）");
    case Wait::TimedOut:
      return fail("串口服务器 " + m_peer + " 没有确认线路设置（" + std::to_string(baud) +
                  " 波特），" + std::to_string(REPLY_TIMEOUT_MS / 1000) + " 秒内没有回答");
  }
  // Four bytes, highest first, as in the request: 00 00 25 80 is 9600. Any other length gives -1,
  // which no valid rate equals.
  const std::vector<uint8_t>& b = m_replyValue[SET_BAUDRATE];
  const long got = b.size() == 4 ? long(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 |
                                        uint32_t(b[2]) << 8 | uint32_t(b[3]))
                                 : -1;
  // A reply alone is not agreement: the server reports the rate it really uses, which may be a
  // different one.
  if (got != baud)
    return fail("串口服务器不接受波特率 " + std::to_string(baud) + "（它回报 " +
                (got < 0 ? std::string("无效的值") : std::to_string(got)) + "）");
  for (uint8_t c : {SET_DATASIZE, SET_PARITY, SET_STOPSIZE, SET_CONTROL}) {
    const std::vector<uint8_t>& v = m_replyValue[c];
    if (v.size() != 1 || v[0] != asked[c]) {
      static const char* const kWhat[] = {"", "", "数据位", "校验", "停止位", "流控"};
      return fail(std::string("串口服务器没有按要求设置") + kWhat[c] + "（要 " +
                  std::to_string(asked[c]) + "，它回报 " +
                  (v.size() == 1 ? std::to_string(v[0]) : std::string("无效的值")) + "）");
    }
  }
  m_baud = baud;
  // Start bit, data bits, parity bit if any, and stop bits: 8N1 takes 1 + 8 + 0 + 1 = 10, and 8E2
  // takes 1 + 8 + 1 + 2 = 12.
  m_bitsPerChar = 1 + dataBits + (parityCode != PARITY_NONE ? 1 : 0) + (stopCode == STOP_2 ? 2 : 1);
  return true;
}

long Connection::CharacterMicros() const {
  if (m_baud <= 0) return 0;
  // Rounded up, so the time is never too short: 10 bits at 9600 baud take 1041.67 microseconds and
  // give 1042.
  return (long(m_bitsPerChar) * 1000000L + m_baud - 1) / m_baud;
}

int Connection::Write(const uint8_t* bytes, int count) {
  if (m_state != State::Open || count <= 0) return 0;
  std::vector<uint8_t> out;
  EscapeData(bytes, size_t(count), &out);
  // The count is that of the caller's bytes, without the doubled ones. It is all or 0; after 0
  // from a failed send the connection is lost, though part of the data may have gone out.
  return SendRaw(out) ? count : 0;
}

bool Connection::WaitForInput(long micros) {
  if (m_state == State::Closed) return false;
  if (micros < 0) micros = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(micros);
  for (;;) {
    // Input already stored is reported first, even when the connection has been lost since.
    if (Waiting() > 0) return true;
    if (m_state != State::Open) {
      // Nothing more can come: wait out the time as a silent line would.
      std::this_thread::sleep_for(std::chrono::microseconds(MicrosUntil(deadline)));
      return false;
    }
    const long left = MicrosUntil(deadline);
    // Runs once even with no time left, so a wait of 0 still collects what the socket holds. Pump
    // may also return for a bare command without data, hence the loop.
    Pump(left);
    if (Waiting() > 0) return true;
    if (left <= 0 || Clock::now() >= deadline) return false;
  }
}

int Connection::InputCount() {
  if (m_state == State::Open) Pump(0);
  // Capped so that the size fits the int result.
  return int(std::min<size_t>(Waiting(), INT32_MAX));
}

int Connection::Read(uint8_t* buffer, int maxCount) {
  if (maxCount <= 0) return 0;
  if (m_state == State::Open) Pump(0);
  // Returns what is there, up to `maxCount`, without waiting. After a loss the stored rest can
  // still be read.
  const size_t n = std::min(Waiting(), size_t(maxCount));
  if (n == 0) return 0;  // (an empty buffer has no data() to copy from)
  std::memcpy(buffer, m_input.data() + m_inputStart, n);
  m_inputStart += n;
  // Once everything is read the buffer starts again at 0, which spares Keep the shifting.
  if (m_inputStart == m_input.size()) {
    m_input.clear();
    m_inputStart = 0;
  }
  return int(n);
}

void Connection::PurgeInput() {
  // Takes in what the socket already holds so that it is cleared too. This can lose the
  // connection, so the state is tested again below.
  if (m_state == State::Open) Pump(0);
  m_input.clear();
  m_inputStart = 0;
  if (m_state != State::Open) return;
  // For a server that does not confirm, discarding would last the full time and swallow fresh
  // answers, so only the local input is cleared.
  if (!m_purgeUnconfirmed) {
    m_dropping = true;
    m_dropUntil = Clock::now() + std::chrono::milliseconds(PURGE_TIMEOUT_MS);
  }
  // Sent in either case. Data still on its way was sent before the server read this command, and
  // Keep drops it until the confirmation arrives.
  SendRaw(ComPortCommand(PURGE_DATA, PURGE_RECEIVE));
}

}  // namespace rfc2217
