/*
 * Builds request frames, carries out one request and reply on the serial line, and checks the
 * replies. The Make functions lay out a payload and BuildRequest wraps it in head, length,
 * checksum and end byte. RunAttempts calls Exchange repeatedly and asks the caller's judge about
 * each reply, while Exchange uses ExpectedReplyLength and a short quiet on the line to tell when a
 * reply is over. Two globals steer the waiting: g_replyWait is the default length of an attempt,
 * and g_fixedReplyWait turns off the early end.
 */
#include "link/frame.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/serial_port.h"
#include "res/texts.h"

int g_comPort = 1;
// Milliseconds for one attempt, used when a plan's waitMs is negative; a waitMs of 0 is taken as
// it is.
int g_replyWait = 1100;
// When true, Exchange sleeps through the whole wait and then reads once.
bool g_fixedReplyWait = false;

uint8_t Checksum8(const uint8_t* bytes, int count) {
  unsigned sum = 0;
  for (int i = 0; i < count; ++i) sum += bytes[i];
  return uint8_t(sum & 0xFF);
}

bool IsValidStatusReply(const uint8_t* reply, int n, uint8_t command) {
  if (n < 7) return false;
  // The length field, low byte first, counts what follows the first five bytes: a field of 3
  // belongs to a reply of 8.
  if (n != reply[3] + 256 * reply[4] + 5) return false;
  if (reply[2] != command) return false;
  // The checksum and 0xDD may close the reply or sit one byte earlier with a stray byte behind
  // them. For n = 10 they are at 8 and 9, or at 7 and 8 with byte 9 ignored. The minimum of 7
  // keeps both sets of indexes inside the reply.
  if (Checksum8(reply, n - 2) == reply[n - 2] && reply[n - 1] == 0xDD) return true;
  return Checksum8(reply, n - 3) == reply[n - 3] && reply[n - 2] == 0xDD;
}

bool IsValidAck(const uint8_t* reply, int n, uint8_t command) {
  return n == 8 && reply[2] == command && reply[5] == 1 && reply[6] == Checksum8(reply, 6) &&
         reply[7] == 0xDD;
}

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// Stop flags are looked at least this often while waiting.
constexpr Micros kStopPoll{50000};

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// Sleeps until `until` in slices, so that a stop is seen within 50 ms.
bool PauseUntil(Clock::time_point until, const std::atomic<bool>* stop) {
  for (;;) {
    if (Stopped(stop)) return false;
    const Clock::time_point now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kStopPoll));
  }
}

// Bytes that do not start with 0xBB count as no reply. That is why checks such as IsValidAck need
// not look at the first byte themselves.
int Finish(const uint8_t* reply, int stored) { return stored > 0 && reply[0] == 0xBB ? stored : 0; }

// How an exchange that ran to its end ended: the line gone, nothing, bytes
// that are no reply, or a reply.
ExchangeResult Ended(const SerialChannel& port, const uint8_t* reply, int stored) {
  const int count = Finish(reply, stored);
  // Bytes that begin like a reply are still returned for judging when the line goes away after
  // them; the loss is reported when there are none.
  if (count == 0 && port.HungUp()) return {0, ExchangeStatus::PortLost};
  if (count > 0) return {count, ExchangeStatus::Complete};
  return {0, stored > 0 ? ExchangeStatus::WrongReply : ExchangeStatus::NoReply};
}

}  // namespace

// Gives the full length of the reply, 0 while too little has come to tell, or -1 when it cannot be
// told. Exchange waits to its deadline on both 0 and -1.
int ExpectedReplyLength(const uint8_t* request, int requestLength, const uint8_t* reply,
                        int received, int replyLength) {
  if (requestLength < 8 || request[0] != 0x55 || request[1] != 0xAA) return -1;
  if (received < 1) return 0;
  if (reply[0] != 0xBB) return -1;
  // A length given by the caller goes before the rules per command and the reply's own length
  // field.
  if (replyLength > 0) return replyLength;
  switch (request[3]) {
    case CMD_STOP:
    case CMD_RESTART:
    case CMD_SET_PARAMETERS:
    case CMD_SET_ALARM:
    case CMD_WRITE_PHONES:
      return 8;  // acknowledgements, whatever their length field says
    case CMD_READ_PHONES:
      return 41;
    case CMD_HISTORY_INFO:
      return 20;  // a 21st byte comes within the quiet that follows
    default:
      if (received < 5) return 0;
      // For example, 0x10 and 0x02 in bytes 3 and 4 give 16 + 512 + 5 = 533.
      return reply[3] + 256 * reply[4] + 5;
  }
}

long ReplyQuietMicros(const SerialChannel& port) {
  // Three character times without a byte mean the reply is over, but never less than 1 ms. At 1041
  // µs a character that is 3123 µs; on a fast line the minimum takes over.
  return std::max(3 * port.CharacterMicros(), 1000L);
}

// Tests the shape alone. A refusal passes here as well, since the result byte 5 is left to
// IsWriteAccepted.
bool IsSetParametersReply(const uint8_t* reply, int n) {
  return n == 8 && reply[0] == 0xBB && reply[2] == CMD_SET_PARAMETERS && reply[3] == 0x03 &&
         reply[7] == 0xDD;
}

bool IsWriteAccepted(const uint8_t* reply, int n) { return n == 8 && reply[5] == 1; }

CurrentReplyForm CurrentReplyFormOf(const uint8_t* reply, int n, int channelCount) {
  if (channelCount < 0 || n != CurrentReplyLength(channelCount)) return CurrentReplyForm::Invalid;
  if (reply[2] != CMD_READ_CURRENT) return CurrentReplyForm::Invalid;
  // Readings take two bytes each from byte 5 on. With 8 channels the checksum is at 21 and 0xDD at
  // 22; in the OneEarly form they are at 20 and 21, so the checksum takes the place of the last
  // reading's second byte.
  const int sumAt = 5 + 2 * channelCount;
  if (Checksum8(reply, sumAt) == reply[sumAt] && reply[sumAt + 1] == 0xDD)
    return CurrentReplyForm::Full;
  if (Checksum8(reply, sumAt - 1) == reply[sumAt - 1] && reply[sumAt] == 0xDD)
    return CurrentReplyForm::OneEarly;
  return CurrentReplyForm::Invalid;
}

bool IsValidCurrentReply(const uint8_t* reply, int n, int channelCount) {
  return CurrentReplyFormOf(reply, n, channelCount) != CurrentReplyForm::Invalid;
}

ExchangeResult Exchange(SerialChannel& port, const uint8_t* request, int requestLength,
                        uint8_t* reply, int capacity, int waitMs, const std::atomic<bool>* stop,
                        int replyLength) {
  if (!port.IsOpen()) return {0, ExchangeStatus::NotOpened};
  // A late reply to an earlier request may still be waiting; left there, it would be read as the
  // start of this one.
  port.PurgeInput();
  port.Write(request, requestLength);
  // The wait starts after the write call returns, and a negative wait counts as 0.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));

  if (g_fixedReplyWait) {
    if (!PauseUntil(deadline, stop)) return {0, ExchangeStatus::Stopped};
    int waiting = port.InputCount();
    if (waiting <= 0 || capacity <= 0) return Ended(port, reply, 0);
    return Ended(port, reply, port.Read(reply, std::min(waiting, capacity)));
  }

  const Micros quiet{ReplyQuietMicros(port)};
  int stored = 0;    // bytes in `reply`
  int received = 0;  // bytes that came, the ones past `capacity` included
  Clock::time_point lastByte = Clock::now();
  uint8_t spill[512];
  for (;;) {
    if (Stopped(stop)) return {0, ExchangeStatus::Stopped};
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    // Works on the stored bytes, the ones actually in the buffer, while the test below compares
    // with all that came.
    const int expected =
        ExpectedReplyLength(request, requestLength, reply, stored, replyLength);
    // Waking at least every 50 ms lets the loop look at the stop flag even when the line is
    // silent.
    Clock::time_point until = std::min(deadline, now + kStopPoll);
    if (expected > 0 && received >= expected) {
      // Having enough bytes does not end the exchange by itself. The quiet must pass first, so
      // that a stray byte after the reply is still taken in and the judge sees the true length, as
      // far as the buffer reaches.
      if (now - lastByte >= quiet) return Ended(port, reply, stored);
      until = std::min(until, lastByte + quiet);
    }
    // The cast rounds down; the extra microsecond keeps the last fraction before `until` from
    // becoming a wait of 0.
    if (!port.WaitForInput(std::chrono::duration_cast<Micros>(until - now).count() + 1)) {
      // A line that is gone wakes every wait at once: nothing more will
      // come, so the wait ends here rather than spinning to its end.
      if (port.HungUp()) break;
      continue;
    }
    // Bytes past the buffer are read and dropped, as the next exchange's
    // purge would drop them, so that the quiet after them can be seen.
    int got = stored < capacity ? port.Read(reply + stored, capacity - stored)
                                : port.Read(spill, int(sizeof spill));
    if (got <= 0) {  // a hang-up wakes the wait without bytes: do not spin on it
      if (port.HungUp()) break;
      std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), Micros(1000)));
      continue;
    }
    // With a buffer of 8 and 9 bytes on the line, stored stays at 8 while received reaches 9, and
    // the quiet is counted from the ninth.
    if (stored < capacity) stored += got;
    received += got;
    lastByte = Clock::now();
  }
  // The wait is over: take what is waiting now, as the fixed pause would.
  if (stored < capacity) stored += std::max(0, port.Read(reply + stored, capacity - stored));
  return Ended(port, reply, stored);
}

// Drops the status, so a result of 0 may mean a closed port, a lost line, a stop, silence or bytes
// that are no reply.
int Transact(SerialChannel& port, const uint8_t* request, int requestLength, uint8_t* reply,
             int capacity, int waitMs, const std::atomic<bool>* stop, int replyLength) {
  return Exchange(port, request, requestLength, reply, capacity, waitMs, stop, replyLength).count;
}

AttemptLog RunAttempts(SerialChannel& port, const std::vector<uint8_t>& request, uint8_t* reply,
                       int capacity, const ReplyJudge& judge, const std::atomic<bool>* stop,
                       const AttemptPlan& plan) {
  AttemptLog log;
  const int wait = plan.waitMs < 0 ? g_replyWait : plan.waitMs;
  for (int a = 0; a < plan.attempts && !log.accepted; ++a) {
    // Looked at before the port, so a stop that is already set reports a cancel even when the port
    // never opened.
    if (StopAsked(stop)) {
      log.cancelled = true;
      break;
    }
    if (!port.IsOpen()) {
      log.notOpened = true;
      break;
    }
    // A line that is gone answers no attempt: the ones left would only wait.
    if (port.HungUp()) {
      log.portLost = true;
      break;
    }
    // Wipes what a rejected attempt left, so that the tail of a longer old reply does not stand
    // behind a shorter new one. `reply` must really have `capacity` bytes.
    std::memset(reply, 0, size_t(capacity));
    ++log.sent;
    const ExchangeResult r = Exchange(port, request.data(), int(request.size()), reply, capacity,
                                      wait, plan.stopWithin ? stop : nullptr, plan.replyLength);
    // Holds the count of the latest attempt, which after an accepted reply is the length the
    // callers decode with.
    log.received = r.count;
    if (r.status == ExchangeStatus::Stopped) {
      log.cancelled = true;
      break;
    }
    // The judge is also called with a count of 0 after silence, so it has to test the count before
    // it relies on any byte.
    const ReplyVerdict v = judge(reply, r.count);
    log.Note(r.count, v == ReplyVerdict::Accepted, v == ReplyVerdict::Refused);
    // Ends the loop at once, as a lost line would not answer the attempts that remain.
    if (!log.accepted && r.status == ExchangeStatus::PortLost) {
      log.portLost = true;
      break;
    }
  }
  return log;
}

ExchangeStatus PortStatusOf(AttemptsEnd end) {
  if (end == AttemptsEnd::NotOpened) return ExchangeStatus::NotOpened;
  if (end == AttemptsEnd::PortLost) return ExchangeStatus::PortLost;
  return ExchangeStatus::Complete;
}

std::string PortStatusText(ExchangeStatus status, const SerialChannel& port) {
  if (status == ExchangeStatus::PortLost) return txt::kConnectionLost;
  if (status != ExchangeStatus::NotOpened) return "";
  const char* why = txt::kOpenFailedOther;
  switch (port.LastFailure()) {
    case OpenFailure::NoSuchPort:
      why = txt::kOpenFailedNoSuchPort;
      break;
    case OpenFailure::NotALine:
      why = txt::kOpenFailedNotALine;
      break;
    case OpenFailure::Busy:
      why = txt::kOpenFailedBusy;
      break;
    case OpenFailure::Permission:
      why = txt::kOpenFailedPermission;
      break;
    case OpenFailure::Network:
      // Without a text of its own, a network failure keeps the general reason set before the
      // switch.
      if (!port.FailureText().empty()) why = port.FailureText().c_str();
      break;
    case OpenFailure::None:
    case OpenFailure::Other:
      break;
  }
  std::string text = txt::kPortNotOpened;
  text += "（COM" + std::to_string(port.PortNumber());
  if (!port.DeviceName().empty()) text += " " + port.DeviceName();
  return text + "：" + why + "）";
}

std::vector<uint8_t> BuildRequest(uint8_t address, uint8_t command, const uint8_t* payload,
                                  int payloadLength) {
  // Eight bytes surround the payload: two of head, address, command, two of length, checksum and
  // end byte. The length field counts the payload plus 2, so a request without payload carries 2.
  std::vector<uint8_t> f(size_t(8 + payloadLength));
  f[0] = 0x55;
  f[1] = 0xAA;
  f[2] = address;
  f[3] = command;
  int length = payloadLength + 2;
  f[4] = uint8_t(length & 0xFF);
  f[5] = uint8_t(length >> 8);
  if (payloadLength > 0) std::memcpy(&f[6], payload, size_t(payloadLength));
  // Taking 0x55 off leaves the first byte out of the sum. The bytes 55 AA 01 add up to 0x100, of
  // which 0x00 is kept; minus 0x55 that is 0xAB, the same as AA + 01.
  f[6 + payloadLength] = uint8_t(Checksum8(f.data(), 6 + payloadLength) - 0x55);
  f[7 + payloadLength] = 0xCC;
  return f;
}

std::vector<uint8_t> MakeStatusRequest() { return BuildRequest(0x00, CMD_READ_STATUS, nullptr, 0); }

std::vector<uint8_t> MakeStopRequest(uint8_t address) {
  return BuildRequest(address, CMD_STOP, nullptr, 0);
}

std::vector<uint8_t> MakeRestartRequest(uint8_t address, const std::tm& t) {
  // std::tm counts years from 1900 and months from 0: the year 2025 is stored as 125 and sent as
  // 25, and January is sent as 1.
  const uint8_t p[6] = {ToBcd((t.tm_year + 1900 - 2000) % 100), ToBcd(t.tm_mon + 1),
                        ToBcd(t.tm_mday), ToBcd(t.tm_hour), ToBcd(t.tm_min), ToBcd(t.tm_sec)};
  return BuildRequest(address, CMD_RESTART, p, 6);
}

std::vector<uint8_t> MakeReadCurrentRequest(uint8_t address) {
  return BuildRequest(address, CMD_READ_CURRENT, nullptr, 0);
}

std::vector<uint8_t> MakeSetAlarmRequest(uint8_t address, int channel, uint8_t lowLo,
                                         uint8_t lowHi, uint8_t highLo, uint8_t highHi,
                                         int alarmOn) {
  const uint8_t p[6] = {uint8_t(channel), lowLo, lowHi, highLo, highHi, uint8_t(alarmOn ? 1 : 0)};
  return BuildRequest(address, CMD_SET_ALARM, p, 6);
}

std::vector<uint8_t> MakeWritePhonesRequest(uint8_t address, uint8_t count,
                                            const uint8_t digits[33]) {
  uint8_t p[34];
  p[0] = count;
  // The whole digit field is sent whatever `count` says, so the payload is always 34 bytes.
  std::memcpy(p + 1, digits, 33);
  return BuildRequest(address, CMD_WRITE_PHONES, p, 34);
}

std::vector<uint8_t> MakeReadPhonesRequest(uint8_t address) {
  return BuildRequest(address, CMD_READ_PHONES, nullptr, 0);
}

std::vector<uint8_t> MakeHistoryInfoRequest(uint8_t address) {
  return BuildRequest(address, CMD_HISTORY_INFO, nullptr, 0);
}

std::vector<uint8_t> MakeReadBlockRequest(uint8_t address, int block) {
  // Low byte first: block 0x0123 goes out as 23 01. Bits above the lower 16 are dropped.
  const uint8_t p[2] = {uint8_t(block & 0xFF), uint8_t((block >> 8) & 0xFF)};
  return BuildRequest(address, CMD_READ_BLOCK, p, 2);
}

size_t Cp936FitLength(const std::vector<uint8_t>& text, size_t width) {
  size_t at = 0;
  while (at < text.size()) {
    // A lead byte 0x81..0xFE starts a two-byte character.
    const size_t step = (text[at] >= 0x81 && text[at] <= 0xFE && at + 1 < text.size()) ? 2 : 1;
    // Stops before a character that would be cut in half. With 19 single bytes and then a two-byte
    // character, a width of 20 gives 19.
    if (at + step > width) break;
    at += step;
  }
  return at;
}

std::vector<uint8_t> MakeSetParametersRequest(const ParameterPacket& in) {
  // The long form widens the name field by 20 bytes, and the fields behind it move along by as
  // much.
  const int nameWidth = in.longUserName ? 40 : 20;
  const int payloadLength = 84 + (nameWidth - 20);  // 84 normal, 104 long
  std::vector<uint8_t> p(size_t(payloadLength), 0);
  auto put32 = [&](int at, uint32_t v) {
    // Least significant byte first: 60 becomes 3C 00 00 00.
    for (int k = 0; k < 4; ++k) p[size_t(at + k)] = uint8_t(v >> (8 * k));
  };
  put32(0, in.startDelay);
  put32(4, in.interval);
  p[8] = in.startMode;
  p[9] = in.stopMode;
  p[10] = 1;
  p[11] = in.address;
  // Longer texts are cut to their field; the rest of a field stays zero.
  std::copy_n(in.userName.begin(), Cp936FitLength(in.userName, size_t(nameWidth)),
              p.begin() + 12);
  // The title starts at 32, or at 52 with a long name. The steps of 20, 10, 10 and 6 that follow
  // put the last field at 78 or 98, and its 6 bytes end exactly at the payload length of 84 or
  // 104.
  int at = 12 + nameWidth;
  std::copy_n(in.title.begin(), Cp936FitLength(in.title, 20), p.begin() + at);
  at += 20;
  std::memcpy(&p[size_t(at)], in.model, 10);
  at += 10;
  std::memcpy(&p[size_t(at)], in.serialNumber, 10);
  at += 10;
  std::memcpy(&p[size_t(at)], in.timedStart, 6);
  at += 6;
  std::memcpy(&p[size_t(at)], in.timedStop, 6);
  return BuildRequest(in.address, CMD_SET_PARAMETERS, p.data(), payloadLength);
}
