#pragma once
// The client side of a serial device server: a recorder hangs on a serial
// port of a small box on the network, and the program reaches it over TCP,
// speaking Telnet with the COM-PORT-OPTION (RFC 2217) to set the far line's
// speed and format.
//
// Three pieces, each usable on its own:
//   - the byte level: the data path escapes 0xFF (IAC) on the way out
//     (EscapeData) and the Decoder takes it apart on the way in (data
//     unescaped, Telnet commands as events), one place each;
//   - the option negotiation (Negotiation): a small state machine kept
//     apart from the data path (RFC 1143, without the queue: the program
//     never changes its mind while a request is open);
//   - Connection: one TCP connection to a server, with the line settings
//     confirmed by the server before they are relied on.
// Nothing here knows of the instrument or of frames.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rfc2217 {

// Telnet (RFC 854).
constexpr uint8_t IAC = 255;
constexpr uint8_t DONT = 254;
constexpr uint8_t DO = 253;
constexpr uint8_t WONT = 252;
constexpr uint8_t WILL = 251;
constexpr uint8_t SB = 250;
constexpr uint8_t SE = 240;

// Options.
constexpr uint8_t OPT_BINARY = 0;  // RFC 856: 8-bit data, no CR NUL
constexpr uint8_t OPT_ECHO = 1;
constexpr uint8_t OPT_SGA = 3;  // suppress go-ahead
constexpr uint8_t OPT_COM_PORT = 44;

// COM-PORT-OPTION commands, client to server. The server answers each with
// the same command code plus SERVER_OFFSET, carrying the value now in force.
enum Command : uint8_t {
  SIGNATURE = 0,
  SET_BAUDRATE = 1,  // 4 bytes, network order
  SET_DATASIZE = 2,  // 5..8
  SET_PARITY = 3,    // PARITY_*
  SET_STOPSIZE = 4,  // STOP_*
  SET_CONTROL = 5,   // CONTROL_*
  NOTIFY_LINESTATE = 6,
  NOTIFY_MODEMSTATE = 7,
  FLOWCONTROL_SUSPEND = 8,
  FLOWCONTROL_RESUME = 9,
  SET_LINESTATE_MASK = 10,
  SET_MODEMSTATE_MASK = 11,
  PURGE_DATA = 12,  // PURGE_*
  COMMAND_COUNT = 13,
};
constexpr uint8_t SERVER_OFFSET = 100;

constexpr uint8_t PARITY_NONE = 1;
constexpr uint8_t PARITY_ODD = 2;
constexpr uint8_t PARITY_EVEN = 3;
constexpr uint8_t PARITY_MARK = 4;
constexpr uint8_t PARITY_SPACE = 5;
constexpr uint8_t STOP_1 = 1;
constexpr uint8_t STOP_2 = 2;
constexpr uint8_t CONTROL_NO_FLOW = 1;  // no flow control, both ways
// The server's buffer of bytes it received from the serial line, not yet
// sent to us.
constexpr uint8_t PURGE_RECEIVE = 1;

// ---- the byte level ----

// Appends `bytes` to `out` as Telnet data: every 0xFF doubled.
void EscapeData(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out);

// IAC SB COM-PORT-OPTION <command> <value, 0xFF doubled> IAC SE.
std::vector<uint8_t> ComPortCommand(uint8_t command, const std::vector<uint8_t>& value);
std::vector<uint8_t> SetBaudRateCommand(uint32_t baud);
// One-byte commands (data size, parity, stop size, control, purge).
std::vector<uint8_t> ComPortCommand(uint8_t command, uint8_t value);

// Takes the server's byte stream apart. A command may be cut anywhere
// between two reads; the decoder keeps its place.
class Decoder {
 public:
  struct Event {
    enum Kind { Option, Subnegotiation } kind = Option;
    uint8_t verb = 0;    // Option: WILL, WONT, DO or DONT
    uint8_t option = 0;  // the option (Subnegotiation: the option it is about)
    std::vector<uint8_t> payload;  // Subnegotiation: the bytes after the option, unescaped
    size_t at = 0;  // how many of this Feed's data bytes came before it
  };
  // A server could send an endless subnegotiation; one longer than this is
  // dropped (a COM-PORT-OPTION one is a few bytes, a signature a few dozen).
  static constexpr size_t MAX_SUBNEGOTIATION = 512;

  // Appends the data bytes among `bytes` to `data` and the commands to
  // `events`, in the order they came.
  void Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>* data,
            std::vector<Event>* events);

 private:
  enum class State : uint8_t { Data, Iac, Verb, Sb, SbIac };
  State m_state = State::Data;
  uint8_t m_verb = 0;
  bool m_overlong = false;
  std::vector<uint8_t> m_sb;
};

// ---- the option negotiation ----

class Negotiation {
 public:
  // Options this program agrees to: on its own side BINARY, SGA and
  // COM-PORT-OPTION; on the server's side BINARY, SGA and COM-PORT-OPTION.
  // Never the server's ECHO: it would send our own frames back to us.
  Negotiation();

  // Asks for an option on our side (WILL) or on the server's (DO); the
  // bytes to send, empty when it is on or asked for already.
  std::vector<uint8_t> RequestWill(uint8_t option);
  std::vector<uint8_t> RequestDo(uint8_t option);
  // A WILL, WONT, DO or DONT from the server; the answer to send, empty
  // when none is due (an acknowledgement is never answered, so the two
  // sides cannot loop).
  std::vector<uint8_t> Receive(uint8_t verb, uint8_t option);

  bool Us(uint8_t option) const { return m_us[option] == Q::Yes; }
  bool Him(uint8_t option) const { return m_him[option] == Q::Yes; }
  // Whether our WILL is still unanswered.
  bool UsPending(uint8_t option) const { return m_us[option] == Q::WantYes; }
  // We asked for the option on our side and the server said DONT.
  bool UsRefused(uint8_t option) const { return m_usRefused[option]; }

 private:
  enum class Q : uint8_t { No, Yes, WantNo, WantYes };
  std::array<Q, 256> m_us{};
  std::array<Q, 256> m_him{};
  std::array<bool, 256> m_usRefused{};
  std::array<bool, 256> m_usAccepts{};
  std::array<bool, 256> m_himAccepts{};
};

// ---- addresses ----

// "rfc2217://HOST:PORT": a host name, an IPv4 address or an IPv6 address in
// brackets, and a TCP port 1..65535.
struct Address {
  std::string host;  // without brackets
  int port = 0;
};
constexpr const char* SCHEME = "rfc2217://";

// Whether `text` is meant as a network port (it starts with the scheme, in
// any case); it may still be a bad one.
bool IsAddressText(const std::string& text);
// Reads an address; false with a Chinese reason in `error` when it is not
// one.
bool ParseAddress(const std::string& text, Address* out, std::string* error);
// Checks a host name or address and a port as Open is given them.
bool CheckHostAndPort(const std::string& host, int port, std::string* error);
// The address as an entry names it: rfc2217://host:port ([v6]:port).
std::string AddressText(const std::string& host, int port);

// ---- one connection ----

class Connection {
 public:
  enum class State { Closed, Open, Lost };
  // How long the connect (name look-up included) and each wait for the
  // server's confirmation may take.
  static constexpr int CONNECT_TIMEOUT_MS = 3000;
  static constexpr int REPLY_TIMEOUT_MS = 3000;
  // How long data is dropped after a purge when the server does not
  // confirm it (a server that has confirmed one purge is waited for).
  static constexpr int PURGE_TIMEOUT_MS = 500;
  // Data kept for the reader at most; more is dropped, as a serial driver
  // drops what overflows its buffer, so that the server's commands are
  // always seen.
  static constexpr size_t INPUT_LIMIT = 1 << 20;
  // Our signature, sent when the server asks for it.
  static constexpr const char* SIGNATURE_TEXT = "PELLIX";

  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects and negotiates the COM-PORT-OPTION. False with a Chinese
  // reason in `error` when the address is bad, the host unknown, the
  // connection refused or not made within CONNECT_TIMEOUT_MS, the server
  // refuses the option or does not answer, or `stop` was set (checked at
  // least every 50 ms).
  bool Open(const std::string& host, int port, const std::atomic<bool>* stop,
            std::string* error);
  bool Open(const Address& address, const std::atomic<bool>* stop, std::string* error) {
    return Open(address.host, address.port, stop, error);
  }
  void Close();

  // Sets the far line (speed, data bits, parity letter N/E/O/M/S, stop bits
  // 1 or 2, no flow control) and returns once the server has confirmed
  // every setting, so that nothing is sent before the line is at the new
  // speed. False with a reason when the server reports other values, does
  // not confirm within REPLY_TIMEOUT_MS, the connection is lost or `stop`
  // was set.
  bool SetLine(int baud, int dataBits, char parity, int stopBits, const std::atomic<bool>* stop,
               std::string* error);

  // Sends data (0xFF escaped). Returns the number of data bytes sent; fewer
  // than `count` when the connection was lost.
  int Write(const uint8_t* bytes, int count);
  // Waits until data is waiting or `micros` have passed. Telnet commands
  // that come meanwhile are handled and do not count as input. False at
  // once when closed; a lost connection waits out the time like a silent
  // line (no busy loop for a caller that keeps asking) and tells through
  // IsLost.
  bool WaitForInput(long micros);
  // Data bytes waiting now (what has arrived is taken in first).
  int InputCount();
  // Takes up to `maxCount` waiting data bytes, unescaped.
  int Read(uint8_t* buffer, int maxCount);
  // Drops waiting data, here and in the server's buffer: bytes that arrive
  // before the server's confirmation of the purge are dropped too, since
  // TCP keeps their order.
  void PurgeInput();

  State GetState() const { return m_state; }
  bool IsOpen() const { return m_state == State::Open; }
  bool IsLost() const { return m_state == State::Lost; }
  // Why the connection was lost ("" while it is not).
  const std::string& LostReason() const { return m_lostReason; }
  // The line as the server last confirmed it (0 before SetLine).
  int BaudRate() const { return m_baud; }
  int BitsPerCharacter() const { return m_bitsPerChar; }
  // Microseconds one character takes on the far line (0 before SetLine).
  long CharacterMicros() const;
  // The server's own description, when it sent one ("ser2net", ...).
  const std::string& ServerSignature() const { return m_signature; }
  // "host:port" of the server ("" when closed).
  const std::string& Peer() const { return m_peer; }

 private:
  using Clock = std::chrono::steady_clock;
  // Takes in what the socket holds, waiting up to `micros` for the first
  // byte. False when the connection is closed or lost.
  bool Pump(long micros);
  void Take(const uint8_t* bytes, size_t count);
  void Keep(const uint8_t* data, size_t count);
  size_t Waiting() const { return m_input.size() - m_inputStart; }
  void Handle(const Decoder::Event& event);
  bool SendRaw(const std::vector<uint8_t>& bytes);
  void Lose(const std::string& reason);
  enum class Wait { Done, Stopped, Lost, TimedOut };
  // Waits until `done` holds, the deadline passes, the connection is lost
  // or `stop` is set, taking in what the server sends meanwhile.
  template <typename Done>
  Wait WaitFor(Done done, Clock::time_point deadline, const std::atomic<bool>* stop);

  int m_fd = -1;
  State m_state = State::Closed;
  std::string m_peer;
  std::string m_lostReason;
  Decoder m_decoder;
  Negotiation m_negotiation;
  std::vector<uint8_t> m_input;  // data not yet read, from m_inputStart
  size_t m_inputStart = 0;
  // Replies by command: how many came, and the value of the last.
  std::array<unsigned, COMMAND_COUNT> m_replies{};
  std::array<std::vector<uint8_t>, COMMAND_COUNT> m_replyValue{};
  // After a purge, data is dropped until the server confirms it (or, for a
  // server that never confirms, until the time is up).
  bool m_dropping = false;
  Clock::time_point m_dropUntil{};
  bool m_purgeUnconfirmed = false;
  int m_baud = 0;
  int m_bitsPerChar = 0;
  std::string m_signature;
};

}  // namespace rfc2217
