#include "link/phones.h"

#include <cstdio>

#include "link/frame.h"
#include "platform/serial_port.h"
#include "res/texts.h"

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
  for (int p = 0; p < book.count && p < MAX_PHONES; ++p)
    book.numbers[p] = PhoneDigitsText(reply + 6 + PHONE_DIGITS * p);
  *out = book;
  return true;
}

bool ReadPhones(uint8_t address, PhoneBook* out) {
  const std::vector<uint8_t> request = MakeReadPhonesRequest(address);
  g_serialPort.Open(g_comPort, 9600, 'N', 8, 1);
  bool done = false;
  for (int a = 0; a < MAX_ATTEMPTS && !done; ++a) {
    uint8_t reply[44] = {};
    const int n = Transact(request.data(), int(request.size()), reply, sizeof reply, g_replyWait);
    done = DecodePhonesReply(reply, n, out);
  }
  g_serialPort.Close();
  return done;
}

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
  }
  return "";
}

PhoneCheck BuildWritePhones(uint8_t address, int count, const std::string numbers[MAX_PHONES],
                            std::vector<uint8_t>* frame) {
  if (count < 1 || count > MAX_PHONES) return PhoneCheck::BadCount;
  uint8_t digits[PHONE_DIGITS * MAX_PHONES] = {};
  for (int p = 0; p < count; ++p) {
    // Every number sent must be whole: padding or cutting one would send
    // another person's number.
    const std::string& n = numbers[p];
    if (n.size() != size_t(PHONE_DIGITS)) return PhoneCheck::BadNumber;
    for (int k = 0; k < PHONE_DIGITS; ++k) {
      if (n[size_t(k)] < '0' || n[size_t(k)] > '9') return PhoneCheck::BadNumber;
      digits[PHONE_DIGITS * p + k] = uint8_t(n[size_t(k)]);
    }
  }
  *frame = MakeWritePhonesRequest(address, uint8_t(count), digits);
  return PhoneCheck::Ok;
}

bool WritePhones(const std::vector<uint8_t>& frame) {
  g_serialPort.Open(g_comPort, 9600, 'N', 8, 1);
  bool accepted = false;
  for (int a = 0; a < MAX_ATTEMPTS && !accepted; ++a) {
    uint8_t reply[8] = {};
    const int n = Transact(frame.data(), int(frame.size()), reply, sizeof reply, g_replyWait);
    accepted = IsWriteAccepted(reply, n);
  }
  g_serialPort.Close();
  return accepted;
}
