#pragma once
// Alarm limits: the limit texts, their conversion into set-alarm frames, and
// the exchange that writes every channel and re-reads the status.
//
// A limit travels as sign and 15-bit magnitude, low byte first, in units of
// 1, 0.1 or 0.01 of the channel's unit for decimals codes 1, 2 and 3 (other
// codes are sent unscaled).
#include <cstdint>
#include <string>
#include <vector>

#include "link/status.h"

// One channel as the user left it: the two limit texts and the switch.
struct AlarmRow {
  std::string low;
  std::string high;
  bool on = false;
};

enum class LimitCheck {
  Ok,
  BadCharacter,  // a character other than '-', '.' or a digit
  OutOfRange,    // the scaled magnitude does not fit in 15 bits
};

// The text a limit starts with: "%.f", "%.1f", "%.2f" by the decimals code.
std::string AlarmLimitText(float value, int decimalsCode);

// Converts one limit text: its leading number (0 when there is none), in
// single precision, times 10 or 100 for decimals code 2 or 3, truncated
// toward zero. A lower limit is negative when the truncated number is; an
// upper limit when the scaled number is (so -0.5 at code 1 is 00 00 as a
// lower limit and 00 80 as an upper one).
LimitCheck EncodeAlarmLimit(const std::string& text, int decimalsCode, bool upper, uint8_t* low,
                            uint8_t* high);

struct AlarmCheck {
  LimitCheck result = LimitCheck::Ok;
  int channel = 0;  // 1-based channel of the first refused text
};

// Checks every text of every row before anything is sent, in channel order
// (lower limit, then upper limit), and builds one set-alarm frame per row
// (channel i + 1, decimals code decimals[i]). `frames` is filled only when
// every text passed.
AlarmCheck BuildAlarmFrames(uint8_t address, const std::vector<AlarmRow>& rows, const int* decimals,
                            std::vector<std::vector<uint8_t>>* frames);

// The message of a refused text (UTF-8), naming the channel where the
// message does; "" for Ok.
std::string AlarmCheckText(const AlarmCheck& check);

struct AlarmOutcome {
  std::vector<int> failedChannels;  // 1-based: not accepted after five attempts
  bool statusRead = false;
};

// Opens g_comPort, sends each frame with up to five attempts (a channel that
// fails does not stop the others), re-reads the status into `info` and
// closes the port.
AlarmOutcome WriteAlarmLimits(const std::vector<std::vector<uint8_t>>& frames, InstrumentInfo& info,
                              uint8_t* statusReply);

// "通道2,5的报警设置失败!" for channels that were not accepted; "" when
// every channel was.
std::string AlarmFailureText(const AlarmOutcome& outcome);
