#pragma once
// Frames, checksum and the one request/reply transaction.
//
// Request: 55 AA addr cmd L(lo) L(hi) payload... sum CC, with L = payload + 2
// and sum = 8-bit sum of everything after the leading 0x55 up to the last
// payload byte. Reply: BB addr cmd L(lo) L(hi) payload... sum DD, where the
// sum covers the leading 0xBB. Some instruments put one extra byte after the
// DD-terminated frame; the framed reply check accepts that form too.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class SerialChannel;

enum : uint8_t {
  CMD_READ_STATUS = 0x01,
  CMD_STOP = 0x02,
  CMD_RESTART = 0x03,
  CMD_READ_CURRENT = 0x05,
  CMD_SET_PARAMETERS = 0x06,
  CMD_SET_ALARM = 0x0A,
  CMD_WRITE_PHONES = 0x0C,
  CMD_READ_PHONES = 0x0D,
  CMD_HISTORY_INFO = 0x11,
  CMD_READ_BLOCK = 0x12,
};

// Program-wide link settings: the serial port number, the reply wait (ms)
// and whether that wait is a fixed pause. Not stored between runs.
extern int g_comPort;     // 1 at start
extern int g_replyWait;   // 1100 at start
// false (at start): the reply wait is an upper bound; Transact returns as
// soon as the reply is complete. true: every exchange pauses the whole wait
// before it reads, for instruments that need the pause.
extern bool g_fixedReplyWait;

constexpr int STATUS_REPLY_SIZE = 533;  // holds 8 channels with the long user name
constexpr int MAX_ATTEMPTS = 5;
// The reply waits a user may set (ms): five attempts at the longest stay
// under a minute.
constexpr int MIN_REPLY_WAIT = 1;
constexpr int MAX_REPLY_WAIT = 11000;

uint8_t Checksum8(const uint8_t* bytes, int count);

// Framed reply check: n = L + 5, reply[2] = command, and the checksum and 0xDD
// either at n-2/n-1 or one byte earlier (the second reply form).
bool IsValidStatusReply(const uint8_t* reply, int n, uint8_t command);
// Acknowledgement: 8 bytes, command echoed, result byte 1, checksum, DD.
bool IsValidAck(const uint8_t* reply, int n, uint8_t command);
// Reply to the set-parameters packet: 8 bytes with BB, 06 (command) and 03
// (length) at 0, 2, 3 and DD at 7. The instrument's checksum of this reply is
// not relied on. Its result byte (5) is read as in every other
// acknowledgement: 1 is done, anything else a refusal.
bool IsSetParametersReply(const uint8_t* reply, int n);
inline bool IsSetParametersAccepted(const uint8_t* reply, int n) {
  return IsSetParametersReply(reply, n) && reply[5] == 1;
}
// Reply to a set-alarm or write-phones frame: 8 bytes with result byte 1;
// nothing else in it is relied on. 8 bytes with any other result byte are a
// refusal.
bool IsWriteAccepted(const uint8_t* reply, int n);
inline bool IsWriteRefused(const uint8_t* reply, int n) { return n == 8 && reply[5] != 1; }

// How one exchange ended on the line.
enum class ExchangeStatus {
  Complete,    // a reply came (whether it passes is its command's check)
  NoReply,     // not a byte came within the wait
  WrongReply,  // bytes came that are no reply (not starting with 0xBB)
  Stopped,     // the stop flag ended the wait
  PortLost,    // the line went away (an adapter pulled out, the far end closed)
  NotOpened,   // the port is not open: it could not be opened
};

// How the attempts of one request ended, for the messages that say what
// the instrument did with it, or that the port, not the instrument, failed.
enum class AttemptsEnd {
  Accepted,   // a reply passed its check
  Refused,    // none passed; well-formed replies said no (result byte other than 1)
  Unclear,    // none passed; bytes came back that were no refusal: the request may have been taken
  Silent,     // not a byte came back in any attempt
  Cancelled,  // stopped (at an attempt boundary) before any reply passed
  NotOpened,  // the port could not be opened: nothing was sent
  PortLost,   // the line went away before a reply passed; no further attempt was sent
};
// The exchange status a command's outcome carries for the faces:
// NotOpened or PortLost when the port failed the command, else Complete.
ExchangeStatus PortStatusOf(AttemptsEnd end);
// What the faces say when the port, not the instrument, failed a command
// (UTF-8, res/texts.h): "串口打不开！" with the reason the port layer knew,
// "连接已断开！"; "" for any other status. `port` is the port the command
// tried (its number and the reason its open failed).
std::string PortStatusText(ExchangeStatus status, const SerialChannel& port);
// A stop flag that is set: the attempt loops look at it before each attempt,
// so an attempt under way always gets its whole wait and its reply is known.
inline bool StopAsked(const std::atomic<bool>* stop) { return stop && stop->load(); }

// What the attempts of one request got back, noted attempt by attempt.
struct AttemptLog {
  bool accepted = false;
  bool refused = false;
  bool unclear = false;  // bytes came back that were neither an acceptance nor a refusal
  bool cancelled = false;
  bool notOpened = false;  // the port was not open: nothing was sent
  bool portLost = false;   // the line went away
  int sent = 0;            // attempts sent
  int received = 0;        // bytes stored by the last exchange (of the accepted reply, if one)
  void Note(int received, bool isAccepted, bool isRefused) {
    accepted |= isAccepted;
    refused |= isRefused;
    unclear |= received > 0 && !isAccepted && !isRefused;
  }
  AttemptsEnd End() const {
    if (accepted) return AttemptsEnd::Accepted;
    if (cancelled) return AttemptsEnd::Cancelled;
    if (notOpened) return AttemptsEnd::NotOpened;
    if (portLost) return AttemptsEnd::PortLost;
    // A reply that may have been an acceptance outweighs a refusal.
    if (unclear) return AttemptsEnd::Unclear;
    return refused ? AttemptsEnd::Refused : AttemptsEnd::Silent;
  }
};

// What one reply means to the request it answers.
enum class ReplyVerdict { Accepted, Refused, Other };
using ReplyJudge = std::function<ReplyVerdict(const uint8_t* reply, int n)>;

struct AttemptPlan {
  int attempts = MAX_ATTEMPTS;
  int waitMs = -1;          // the wait of each exchange; -1: g_replyWait
  int replyLength = 0;      // as Transact's
  bool stopWithin = false;  // the stop flag also ends an exchange under way
};

// The one attempt loop of every instrument command: sends `request` on the
// open `port` until `judge` accepts a reply or the attempts are used up,
// noting each reply (the reply buffer is cleared before each attempt; after
// an accepted reply it holds that reply, `log.received` bytes). Before each
// attempt it looks at the stop flag; a port that is not open, or a line that
// went away, ends the attempts at once: no further one could be heard.
AttemptLog RunAttempts(SerialChannel& port, const std::vector<uint8_t>& request, uint8_t* reply,
                       int capacity, const ReplyJudge& judge,
                       const std::atomic<bool>* stop = nullptr, const AttemptPlan& plan = {});

// Current-values reply for `channelCount` channels: exactly 2n + 7 bytes, the
// command echo 0x05, and the checksum (over everything before it, 0xBB
// included) and 0xDD at 5 + 2n / 6 + 2n, or one byte earlier with one
// trailing byte. The length field and the address are not checked; the
// readings sit at 5 + 2i in both forms. In the second form the checksum
// stands where the last channel's high byte would be, so that form carries
// one reading fewer: the last channel has no value.
inline int CurrentReplyLength(int channelCount) { return 2 * channelCount + 7; }
enum class CurrentReplyForm {
  Invalid,
  Full,       // checksum and 0xDD at 5 + 2n and 6 + 2n
  OneEarly,   // checksum and 0xDD at 4 + 2n and 5 + 2n, one trailing byte
};
CurrentReplyForm CurrentReplyFormOf(const uint8_t* reply, int n, int channelCount);
bool IsValidCurrentReply(const uint8_t* reply, int n, int channelCount);

// The length of a complete reply to `request`, judged from the first
// `received` bytes of it: the fixed sizes of the acknowledgements (8), the
// phone numbers (41) and the history information (20); `replyLength` when
// the caller knows it (the current readings: 2 x channels + 7); otherwise the
// frame's length field + 5. 0 while too few bytes have come to tell, -1 when
// it cannot be told (a reply that does not start with 0xBB, a request that is
// no frame).
int ExpectedReplyLength(const uint8_t* request, int requestLength, const uint8_t* reply,
                        int received, int replyLength = 0);

// Microseconds of quiet after a complete reply before Transact returns:
// three character times at the line's speed, at least a millisecond (the
// resolution of the system's timers and of USB adapters' transfers).
long ReplyQuietMicros(const SerialChannel& port);

// Purges the input, writes the request and reads the reply (never more than
// `capacity` bytes are stored). Returns the number of bytes stored when the
// first byte is 0xBB, else 0. Does not open or close the port.
//
// `waitMs` bounds the exchange: it returns as soon as a complete reply (see
// ExpectedReplyLength) has arrived and the line has then stayed quiet for
// ReplyQuietMicros, else when the wait is over, with what has arrived by
// then. The outcome is that of a fixed pause of `waitMs`: a byte more than
// the reply needs still comes in and fails the caller's check, a reply late
// for the wait still fails, and whatever arrives after the return is purged
// by the next exchange. With g_fixedReplyWait the whole wait is paused.
//
// A set `stop` flag ends the exchange within 50 ms; it then returns 0.
int Transact(SerialChannel& port, const uint8_t* request, int requestLength, uint8_t* reply,
             int capacity, int waitMs, const std::atomic<bool>* stop = nullptr,
             int replyLength = 0);
// The same exchange with how it ended (Transact returns its count).
struct ExchangeResult {
  int count = 0;  // bytes stored, as Transact returns them
  ExchangeStatus status = ExchangeStatus::NoReply;
};
ExchangeResult Exchange(SerialChannel& port, const uint8_t* request, int requestLength,
                        uint8_t* reply, int capacity, int waitMs,
                        const std::atomic<bool>* stop = nullptr, int replyLength = 0);

// --- request builders -------------------------------------------------------

// Any request frame: header, payload, checksum, CC.
std::vector<uint8_t> BuildRequest(uint8_t address, uint8_t command, const uint8_t* payload,
                                  int payloadLength);

// 55 AA 00 01 02 00 AD CC: the status request, always with address 0.
std::vector<uint8_t> MakeStatusRequest();
std::vector<uint8_t> MakeStopRequest(uint8_t address);
// The PC's date and time as six BCD bytes: year-2000, month, day, h, m, s.
std::vector<uint8_t> MakeRestartRequest(uint8_t address, const std::tm& localTime);
std::vector<uint8_t> MakeReadCurrentRequest(uint8_t address);
// One channel (1-based) with its two encoded limits (low byte, high byte with
// the sign in bit 7) and the alarm switch.
std::vector<uint8_t> MakeSetAlarmRequest(uint8_t address, int channel, uint8_t lowLo, uint8_t lowHi,
                                         uint8_t highLo, uint8_t highHi, int alarmOn);
// Count and 33 digit bytes (three numbers of 11 digits, '0'..'9' or 0x00).
std::vector<uint8_t> MakeWritePhonesRequest(uint8_t address, uint8_t count,
                                            const uint8_t digits[33]);
std::vector<uint8_t> MakeReadPhonesRequest(uint8_t address);
std::vector<uint8_t> MakeHistoryInfoRequest(uint8_t address);
std::vector<uint8_t> MakeReadBlockRequest(uint8_t address, int block);

// The longest front of a code page 936 text that fits `width` bytes without
// cutting a two-byte character in half.
size_t Cp936FitLength(const std::vector<uint8_t>& text, size_t width);

// Recording parameters (set-parameters packet). Texts are code page 936
// bytes; longer texts are cut to their field, never inside a character.
struct ParameterPacket {
  uint8_t address = 0;
  bool longUserName = false;          // 40-byte user name field
  uint32_t startDelay = 0;            // seconds to the timed start, 0 otherwise
  uint32_t interval = 0;              // seconds
  uint8_t startMode = 1;
  uint8_t stopMode = 1;
  std::vector<uint8_t> userName;
  std::vector<uint8_t> title;
  uint8_t model[10] = {};
  uint8_t serialNumber[10] = {};
  uint8_t timedStart[6] = {};         // BCD, zero unless timed start
  uint8_t timedStop[6] = {};          // BCD, zero unless timed stop
};
std::vector<uint8_t> MakeSetParametersRequest(const ParameterPacket& p);

// BCD helpers: (v / 10) * 16 + v % 10 and back.
inline uint8_t ToBcd(int v) { return uint8_t((v / 10) * 16 + (v % 10)); }
inline int FromBcd(uint8_t b) { return (b / 16) * 10 + (b % 16); }
