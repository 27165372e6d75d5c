#pragma once
// SMS phone numbers: up to three numbers of 11 digits, each digit one byte
// '0'..'9'. Reading and writing them.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/session.h"

constexpr int PHONE_DIGITS = 11;
constexpr int MAX_PHONES = 3;
constexpr int PHONES_REPLY_SIZE = 41;

struct PhoneBook {
  int count = 0;                    // the count byte as the instrument sent it
  std::string numbers[MAX_PHONES];  // only the first min(count, 3) are filled
};

// The text of one stored number: each byte minus '0' written "%x", so a digit
// byte gives its digit and 0xFF gives "cf".
std::string PhoneDigitsText(const uint8_t* digits);

// The read reply: exactly 41 bytes; count at 5, the numbers from 6 on.
bool DecodePhonesReply(const uint8_t* reply, int n, PhoneBook* out);

// Opens `port`, asks up to five times (a set `stop` flag ends the
// attempts at the next boundary), closes. False when no attempt got a reply
// of 41 bytes; `end`, when given, says how the attempts ended (NotOpened and
// PortLost when the port failed: PortStatusText).
bool ReadPhones(PortTarget port, uint8_t address, PhoneBook* out,
                const std::atomic<bool>* stop = nullptr, AttemptsEnd* end = nullptr);

// "3个": the number at the front (0 when there is none).
int PhoneCountFromText(const std::string& utf8);

enum class PhoneCheck {
  Ok,
  BadCount,     // not 1, 2 or 3
  BadNumber,    // a number that is sent is not exactly 11 digits
  CannotClear,  // no number at all: the instrument keeps one to three, it cannot be emptied
};

// The fixed message of a refused write (UTF-8); "" for Ok.
const char* PhoneCheckText(PhoneCheck check);
// The full message: for BadNumber it names the first number at fault.
std::string PhoneCheckMessage(PhoneCheck check, int count, const std::string numbers[MAX_PHONES]);

// The write frame for the first `count` numbers; the places of the others
// are zero bytes. A count of 0, or only empty numbers to send, is a wish to
// clear them, which the instrument does not take (it stores one to three).
PhoneCheck BuildWritePhones(uint8_t address, int count, const std::string numbers[MAX_PHONES],
                            std::vector<uint8_t>* frame);

// Opens `port`, sends the frame up to five times (a set `stop` flag ends
// the attempts at the next boundary), closes. Accepted at the first reply of
// 8 bytes with result byte 1.
AttemptsEnd WritePhones(PortTarget port, const std::vector<uint8_t>& frame,
                        const std::atomic<bool>* stop = nullptr);
