/*
 * Turns the instrument's stored phone numbers into text and back, and carries both directions over
 * the serial link. Reading keeps a reply only when its length fits, so the caller's book changes
 * on success alone. Writing takes two steps: BuildWritePhones checks the numbers and makes the
 * frame, which needs no port, and WritePhones then sends that frame as it is. The message for a
 * wrong number uses the same digit test as the build.
 */
#include "link/phones.h"

#include <cstdio>

#include "link/frame.h"
#include "link/session.h"
#include "platform/serial_port.h"
#include "res/texts.h"

// A digit byte 0x35 gives "5", but a zero byte gives "d0". A stored byte that is no digit
// therefore makes a text that WholeNumber refuses if it is written back.
std::string PhoneDigitsText(const uint8_t* digits) {
  std::string text;
  for (int k = 0; k < PHONE_DIGITS; ++k) {
    char buf[8];
    // Bytes below '0' wrap within the byte, as bytes above '9' show as hex.
    std::snprintf(buf, sizeof buf, "%x", unsigned(uint8_t(digits[k] - 0x30)));
    text += buf;
  }
  return text;
}

bool DecodePhonesReply(const uint8_t* reply, int n, PhoneBook* out) {
  if (n != PHONES_REPLY_SIZE) return false;
  PhoneBook book;
  book.count = reply[5];
  // The count byte can be as high as 255 and is kept as sent. The bound at MAX_PHONES keeps the
  // loop inside the array and the reply: 6 + 11 * 3 = 39 of 41 bytes.
  for (int p = 0; p < book.count && p < MAX_PHONES; ++p)
    book.numbers[p] = PhoneDigitsText(reply + 6 + PHONE_DIGITS * p);
  *out = book;
  return true;
}

bool ReadPhones(PortTarget port, uint8_t address, PhoneBook* out, const std::atomic<bool>* stop,
                AttemptsEnd* end) {
  PortSession session(port, 9600, stop);
  uint8_t reply[44] = {};
  const AttemptLog log = RunAttempts(
      session.Port(), MakeReadPhonesRequest(address), reply, sizeof reply,
      [out](const uint8_t* r, int n) {
        return DecodePhonesReply(r, n, out) ? ReplyVerdict::Accepted : ReplyVerdict::Other;
      },
      stop);
  if (end) *end = log.End();
  return log.accepted;
}

// Skips blanks, takes one optional sign, then reads digits up to the first other character, so "
// -2x" gives -2. The cap applies after each digit: "5000" passes 500, becomes 5000 and is cut to
// 1000, which BuildWritePhones still refuses as BadCount.
int PhoneCountFromText(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  long count = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    count = count * 10 + (text[at] - '0');
    if (count > 1000) count = 1000;  // far beyond any count; no overflow
    ++at;
  }
  return int(negative ? -count : count);
}

const char* PhoneCheckText(PhoneCheck check) {
  switch (check) {
    case PhoneCheck::Ok:
      return "";
    case PhoneCheck::BadCount:
      return txt::kPhoneCountWrong;
    case PhoneCheck::BadNumber:
      return txt::kPhoneWrong;
    case PhoneCheck::CannotClear:
      return txt::kPhoneCannotClear;
  }
  return "";
}

namespace {

bool WholeNumber(const std::string& n) {
  if (n.size() != size_t(PHONE_DIGITS)) return false;
  for (char c : n)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string PhoneCheckMessage(PhoneCheck check, int count, const std::string numbers[MAX_PHONES]) {
  if (check != PhoneCheck::BadNumber) return PhoneCheckText(check);
  // Goes through the numbers in the same order as BuildWritePhones, so the one named here, counted
  // from 1, is the one that stopped the build.
  for (int p = 0; p < count && p < MAX_PHONES; ++p) {
    if (WholeNumber(numbers[p])) continue;
    char buf[256];
    std::snprintf(buf, sizeof buf, txt::kPhoneWrongWhich, p + 1, numbers[p].c_str());
    return std::string(txt::kPhoneWrong) + buf;
  }
  return txt::kPhoneWrong;
}

PhoneCheck BuildWritePhones(uint8_t address, int count, const std::string numbers[MAX_PHONES],
                            std::vector<uint8_t>* frame) {
  if (count < 0 || count > MAX_PHONES) return PhoneCheck::BadCount;
  // Must come before the digit test: with two empty numbers the user learns that clearing is
  // impossible, not that a number is wrong. A count of 0 ends here too. One empty number beside a
  // filled one passes and becomes BadNumber.
  bool anyNumber = false;
  for (int p = 0; p < count; ++p) anyNumber |= !numbers[p].empty();
  if (!anyNumber) return PhoneCheck::CannotClear;
  uint8_t digits[PHONE_DIGITS * MAX_PHONES] = {};
  for (int p = 0; p < count; ++p) {
    // Every number sent must be whole: padding or cutting one would send
    // another person's number.
    const std::string& n = numbers[p];
    if (!WholeNumber(n)) return PhoneCheck::BadNumber;
    for (int k = 0; k < PHONE_DIGITS; ++k) digits[PHONE_DIGITS * p + k] = uint8_t(n[size_t(k)]);
  }
  *frame = MakeWritePhonesRequest(address, uint8_t(count), digits);
  return PhoneCheck::Ok;
}

AttemptsEnd WritePhones(PortTarget port, const std::vector<uint8_t>& frame,
                        const std::atomic<bool>* stop) {
  PortSession session(port, 9600, stop);
  uint8_t reply[8] = {};
  return RunAttempts(
             session.Port(), frame, reply, sizeof reply,
             [](const uint8_t* r, int n) {
               // A reply that matches neither test is Other, so a garbled one is not taken for the
               // instrument's refusal.
               if (IsWriteAccepted(r, n)) return ReplyVerdict::Accepted;
               return IsWriteRefused(r, n) ? ReplyVerdict::Refused : ReplyVerdict::Other;
             },
             stop)
      .End();
}
