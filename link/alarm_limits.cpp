#include "link/alarm_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "link/commands.h"
#include "link/frame.h"
#include "link/sensors.h"
#include "platform/serial_port.h"
#include "res/texts.h"

namespace {

bool AllowedCharacters(const std::string& text) {
  for (char c : text)
    if (c != '-' && c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

// The leading number of a text ("1-2" is 1, "-" and "" are 0), read the same
// whatever the process locale says about decimal separators.
double LeadingNumber(const std::string& text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc()) return v;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large for a double (or too small to differ from 0): only digits,
    // '-' and '.' get here, so a nonzero digit before the point means large.
    const size_t point = std::min(text.find('.'), text.size());
    if (text.find_first_of("123456789") < point) return text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  return 0.0;
}

}  // namespace

std::string AlarmLimitText(float value, int decimalsCode) {
  return FormatNumber(value, decimalsCode);
}

LimitCheck EncodeAlarmLimit(const std::string& text, int decimalsCode, bool upper, uint8_t* low,
                            uint8_t* high) {
  if (!AllowedCharacters(text)) return LimitCheck::BadCharacter;
  const float value = float(LeadingNumber(text));
  float scaled = value;
  if (decimalsCode == 2) scaled = value * 10.0f;
  if (decimalsCode == 3) scaled = value * 100.0f;
  // Past 15 bits the instrument would read another number: refuse it.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 32768.0f) return LimitCheck::OutOfRange;
  const int whole = int(scaled);  // toward zero
  const bool negative = upper ? scaled < 0 : whole < 0;
  const int magnitude = whole < 0 ? -whole : whole;
  *low = uint8_t(magnitude & 0xFF);
  *high = uint8_t(((magnitude >> 8) & 0x7F) | (negative ? 0x80 : 0));
  return LimitCheck::Ok;
}

AlarmCheck BuildAlarmFrames(uint8_t address, const std::vector<AlarmRow>& rows, const int* decimals,
                            std::vector<std::vector<uint8_t>>* frames) {
  std::vector<std::vector<uint8_t>> built;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int channel = int(i) + 1;
    uint8_t lowLo = 0, lowHi = 0, highLo = 0, highHi = 0;
    LimitCheck r = EncodeAlarmLimit(rows[i].low, decimals[i], false, &lowLo, &lowHi);
    if (r == LimitCheck::Ok)
      r = EncodeAlarmLimit(rows[i].high, decimals[i], true, &highLo, &highHi);
    if (r != LimitCheck::Ok) return {r, channel};
    built.push_back(
        MakeSetAlarmRequest(address, channel, lowLo, lowHi, highLo, highHi, rows[i].on ? 1 : 0));
  }
  *frames = std::move(built);
  return {};
}

AlarmOutcome WriteAlarmLimits(const std::vector<std::vector<uint8_t>>& frames, InstrumentInfo& info,
                              uint8_t* statusReply) {
  AlarmOutcome out;
  g_serialPort.Open(g_comPort, 9600, 'N', 8, 1);
  for (size_t i = 0; i < frames.size(); ++i) {
    bool accepted = false;
    for (int a = 0; a < MAX_ATTEMPTS && !accepted; ++a) {
      uint8_t reply[8] = {};
      const int n =
          Transact(frames[i].data(), int(frames[i].size()), reply, sizeof reply, g_replyWait);
      accepted = IsWriteAccepted(reply, n);
    }
    if (!accepted) out.failedChannels.push_back(frames[i][6]);
  }
  out.statusRead = RereadStatus(info, statusReply);
  g_serialPort.Close();
  return out;
}

std::string AlarmCheckText(const AlarmCheck& check) {
  switch (check.result) {
    case LimitCheck::Ok:
      return {};
    case LimitCheck::BadCharacter:
      return txt::kAlarmBadCharacter;
    case LimitCheck::OutOfRange: {
      char buf[160];
      std::snprintf(buf, sizeof buf, txt::kAlarmOutOfRange, check.channel);
      return buf;
    }
  }
  return {};
}

std::string AlarmFailureText(const AlarmOutcome& outcome) {
  if (outcome.failedChannels.empty()) return {};
  std::string list;
  for (int c : outcome.failedChannels) {
    if (!list.empty()) list += ",";
    list += std::to_string(c);
  }
  char buf[200];
  std::snprintf(buf, sizeof buf, txt::kAlarmChannelsFailed, list.c_str());
  return buf;
}
