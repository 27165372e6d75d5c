#pragma once
// Alarm limits: the limit texts, their conversion into set-alarm frames, and
// the exchange that writes every channel and re-reads the status.
//
// A limit travels as sign and 15-bit magnitude, low byte first, in units of
// 1, 0.1 or 0.01 of the channel's unit for decimals codes 1, 2 and 3. A
// typed limit is converted from its digits, never through a binary
// fraction, so every value the instrument reports reads back as the text the
// dialog shows and that text writes back the same bytes.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"

// One channel as the user left it: the two limit texts and the switch.
struct AlarmRow {
  std::string low;
  std::string high;
  bool on = false;
};

enum class LimitCheck {
  Ok,
  BadCharacter,     // a character other than '-', '.' or a digit
  OutOfRange,       // the scaled magnitude does not fit in 15 bits
  UnknownDecimals,  // a changed limit on a channel whose decimals code is not 1, 2 or 3
  LowAboveHigh,     // the lower limit is above the upper one
};

// The text a limit starts with: "%.f", "%.1f", "%.2f" by the decimals code.
std::string AlarmLimitText(float value, int decimalsCode);

// The exact text of an encoded limit: by decimals code 1, 2, 3 its digits
// with 0, 1 or 2 decimals (the same text AlarmLimitText gives for the
// decoded value; zero has no sign), for any other code the signed magnitude
// as it is (the program does not know its scale).
std::string RawLimitText(uint16_t raw, int decimalsCode);
// The signed number of steps of an encoding (00 80 is 0 like 00 00).
int RawLimitSteps(uint16_t raw);

// True when the channel's limits can be typed: decimals code 1, 2 or 3.
bool AlarmLimitsEditable(const InstrumentInfo& info, int channel);

// The rows as the dialog starts: the instrument's limits as texts (those of
// a channel with another decimals code as RawLimitText gives them) and the
// switches, one row per channel in use.
std::vector<AlarmRow> CurrentAlarmRows(const InstrumentInfo& info);

// Converts one limit text: its leading number (0 when there is none) taken
// digit by digit, with the digits past the channel's step dropped (toward
// zero: 25.55 at decimals code 2 is 255). A lower limit is negative when the
// number that is kept is; an upper limit when the typed number is (so -0.5
// at code 1 is 00 00 as a lower limit and 00 80 as an upper one).
LimitCheck EncodeAlarmLimit(const std::string& text, int decimalsCode, bool upper, uint8_t* low,
                            uint8_t* high);

// One channel's set-alarm frame and what it carries.
struct AlarmWrite {
  int channel = 0;   // 1-based
  uint16_t low = 0;  // encodings as sent (first byte | second byte << 8)
  uint16_t high = 0;
  bool on = false;
  std::vector<uint8_t> frame;
};

struct AlarmCheck {
  LimitCheck result = LimitCheck::Ok;
  int channel = 0;   // 1-based channel of the first refused text
  int decimals = 0;  // its decimals code
};

// Checks every text of every row before anything is sent, in channel order
// (lower limit, then upper limit, then their order), and builds one
// set-alarm frame per row for the instrument `info` describes (address,
// decimals codes). A text that is the exact text of the limit the
// instrument reported (RawLimitText) is sent as those very bytes, whatever
// the channel's decimals code. `writes` is filled only when every text
// passed.
AlarmCheck BuildAlarmFrames(const InstrumentInfo& info, const std::vector<AlarmRow>& rows,
                            std::vector<AlarmWrite>* writes);

// The message of a refused text (UTF-8), naming the channel where the
// message does; "" for Ok.
std::string AlarmCheckText(const AlarmCheck& check);

struct AlarmChannelOutcome {
  AlarmWrite written;
  bool tried = false;  // at least one attempt was sent
  // How its attempts ended; Cancelled: the user stopped the exchange before
  // it was accepted (it counts as not written).
  AttemptsEnd end = AttemptsEnd::Silent;
};

struct AlarmOutcome {
  std::vector<AlarmChannelOutcome> channels;  // in the order of the frames
  bool cancelled = false;                     // the user stopped the exchange
  bool instrumentGone = false;  // a channel got not a byte back: the others were not tried
  bool statusRead = false;      // the instrument record holds what the instrument reports now
  // The port's part: NotOpened or PortLost when the port ended the
  // exchange (the channels after it were not tried), else Complete.
  ExchangeStatus port = ExchangeStatus::Complete;
  // PortStatusText of `port` on the channel the limits were written on (""
  // when Complete).
  std::string portText;

  std::vector<int> Accepted() const;
  std::vector<int> Failed() const;    // tried, refused or answered unclearly
  std::vector<int> Silent() const;    // tried, not a byte back (or the line went away)
  std::vector<int> NotTried() const;  // never sent, or stopped before it was accepted
};

// Opens `port` and sends each frame with up to five attempts. A channel
// that is refused does not stop the others; one that gets no reply at all
// does (the instrument is gone), and so does the stop flag, at the next
// attempt boundary. Re-reads the status into `info` unless the exchange
// ended early that way, and closes the port.
AlarmOutcome WriteAlarmLimits(PortTarget port, const std::vector<AlarmWrite>& writes,
                              InstrumentInfo& info, uint8_t* statusReply,
                              const std::atomic<bool>* stop = nullptr);

// What the instrument now uses, one line per channel in use:
// "通道1 报警下限:-10.5 报警上限:50.0 报警开关:开" (UTF-8).
std::vector<std::string> AlarmValueLines(const InstrumentInfo& info);

// Accepted channels whose re-read limits or switch differ from what was
// written: "通道2报警上限: 写入40.00, 仪器为39.99" (UTF-8). Empty when the
// status was not read.
std::vector<std::string> AlarmDifferences(const AlarmOutcome& outcome, const InstrumentInfo& info);

// True when every channel was accepted, the status was read back and it
// holds what was written.
bool AlarmOutcomeOk(const AlarmOutcome& outcome, const InstrumentInfo& info);

// What went wrong, in lines (UTF-8): channels not accepted
// ("通道2,5的报警设置失败!"), an instrument that went silent, a
// cancellation, what was and was not written, a failed status read, values
// that differ. "" when AlarmOutcomeOk.
std::string AlarmProblemText(const AlarmOutcome& outcome, const InstrumentInfo& info);
