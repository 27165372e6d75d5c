/*
 * Turns edited limit texts into the instrument's encodings, sends them channel by channel, and
 * puts the result into words. CurrentAlarmRows gives the starting texts from an InstrumentInfo,
 * and BuildAlarmFrames takes the edited rows with that same record, because it compares each text
 * with the raw limits held there. WriteAlarmLimits sends the resulting AlarmWrite entries and
 * refreshes the record by reading the status again. The functions that take an AlarmOutcome
 * therefore come after it and need the refreshed record, since they compare what was sent with
 * what the record now holds.
 */
#include "link/alarm_limits.h"

#include <algorithm>
#include <cstdio>

#include "link/commands.h"
#include "link/info_tree.h"
#include "link/sensors.h"
#include "link/session.h"
#include "platform/cp936.h"
#include "platform/serial_port.h"
#include "res/texts.h"

namespace {

// Serves both as the mask for the 15 magnitude bits and as the largest magnitude that can be sent;
// bit 15 holds the sign.
constexpr int MAX_MAGNITUDE = 0x7FFF;

// Looks at the characters only, not at their order: "", "-" and "1-2" all pass, and
// EncodeAlarmLimit then settles which number they stand for.
bool AllowedCharacters(const std::string& text) {
  for (char c : text)
    if (c != '-' && c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

// Decimal places of a decimals code: 0, 1, 2; -1 for any other code.
int Places(int decimalsCode) {
  return decimalsCode >= 1 && decimalsCode <= 3 ? decimalsCode - 1 : -1;
}

// Low byte first: bytes 2C 81 give 0x812C, which is sign plus 300, or -300 steps.
uint16_t Encoding(uint8_t low, uint8_t high) { return uint16_t(low | high << 8); }

std::string ChannelList(const std::vector<int>& channels) {
  std::string list;
  for (int c : channels) {
    if (!list.empty()) list += ",";
    list += std::to_string(c);
  }
  return list;
}

// `format` must hold exactly one %s. Text that does not fit the buffer is cut at 511 bytes.
std::string Format(const char* format, const std::string& text) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, text.c_str());
  return buf;
}

// As Format, for a message with one %d that takes the 1-based channel number.
std::string FormatChannel(const char* format, int channel) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, channel);
  return buf;
}

// The text of one limit as the instrument record holds it.
std::string LimitOf(const InstrumentInfo& info, int i, bool upper) {
  // Without a known scale the decoded value cannot be shown, so the raw text is used. It is also
  // the text BuildAlarmFrames recognises as unchanged, which lets such a channel be sent back
  // untouched.
  if (!AlarmLimitsEditable(info, i))
    return RawLimitText(upper ? info.m_alarmHighRaw[i] : info.m_alarmLowRaw[i], info.m_decimals[i]);
  return AlarmLimitText(upper ? info.m_alarmHigh[i] : info.m_alarmLow[i], info.m_decimals[i]);
}

}  // namespace

std::string AlarmLimitText(float value, int decimalsCode) {
  return FormatNumber(value, decimalsCode);
}

// Works on the decimal digits alone. 0x8005 at code 3 has magnitude 5 and two places: "5" is
// padded to "005", the point goes in before the last two digits, and the result is "-0.05".
std::string RawLimitText(uint16_t raw, int decimalsCode) {
  const int magnitude = raw & MAX_MAGNITUDE;
  // 0x8000 and 0x0000 both read as zero without a sign, so the text alone cannot tell which of the
  // two was reported.
  const bool negative = (raw & 0x8000) != 0 && magnitude != 0;
  const int places = Places(decimalsCode);
  std::string digits = std::to_string(magnitude);
  if (places > 0) {
    if (digits.size() <= size_t(places)) digits.insert(0, size_t(places) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(places), ".");
  }
  return negative ? "-" + digits : digits;
}

// Encodings must be ordered through this and not as plain integers: 0x8005 is larger than 0x0005
// as a uint16_t but stands for -5.
int RawLimitSteps(uint16_t raw) {
  const int magnitude = raw & MAX_MAGNITUDE;
  return (raw & 0x8000) ? -magnitude : magnitude;
}

// `channel` counts from 0 here, unlike AlarmWrite::channel. The range is tested first so that
// m_decimals is not indexed outside its bounds.
bool AlarmLimitsEditable(const InstrumentInfo& info, int channel) {
  return channel >= 0 && channel < MAX_CHANNELS && Places(info.m_decimals[channel]) >= 0;
}

std::vector<AlarmRow> CurrentAlarmRows(const InstrumentInfo& info) {
  // The count comes from the instrument record and indexes arrays of MAX_CHANNELS, so it is
  // clamped before use.
  const int n = std::clamp(info.m_channelCount, 0, MAX_CHANNELS);
  std::vector<AlarmRow> rows(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    rows[size_t(i)].low = LimitOf(info, i, false);
    rows[size_t(i)].high = LimitOf(info, i, true);
    rows[size_t(i)].on = info.m_alarmSwitch[i] != 0;
  }
  return rows;
}

// Writes *low and *high only when it returns Ok. For "-25.55" as a lower limit at code 2, the
// digits 2, 5, 5 build 255, the last 5 is dropped, and the sign is set, which gives the bytes FF
// 80.
LimitCheck EncodeAlarmLimit(const std::string& text, int decimalsCode, bool upper, uint8_t* low,
                            uint8_t* high) {
  if (!AllowedCharacters(text)) return LimitCheck::BadCharacter;
  const int places = Places(decimalsCode);
  if (places < 0) return LimitCheck::UnknownDecimals;
  // The leading number: an optional '-', digits, an optional '.' and digits
  // ("1-2" is 1, "-" and "" are 0). Only its digits count: 2.1 at two
  // decimals is 210 exactly, as 1.05 is 105.
  size_t at = 0;
  const bool minus = at < text.size() && text[at] == '-';
  if (minus) ++at;
  long magnitude = 0;
  bool anyNonzero = false;  // the typed number is not zero, dropped digits included
  // The cap at 32768 keeps the next product at 327689 or less, so a text of any length cannot
  // overflow the long.
  auto take = [&](char c) {
    magnitude = magnitude * 10 + (c - '0');
    // Appending digits never makes it smaller: stop counting once too large.
    if (magnitude > MAX_MAGNITUDE) magnitude = MAX_MAGNITUDE + 1;
  };
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    anyNonzero |= text[at] != '0';
    take(text[at]);
  }
  int kept = 0;  // decimals taken into the magnitude
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      anyNonzero |= text[at] != '0';
      if (kept < places) {
        take(text[at]);
        ++kept;
      }  // digits past the channel's step are dropped: toward zero
    }
  }
  // Fills the missing decimals so that the magnitude is in the channel's steps: "5" at code 3
  // becomes 500, where an unpadded 5 would mean 0.05.
  for (; kept < places; ++kept) take('0');
  // Past 15 bits the instrument would read another number: refuse it.
  if (magnitude > MAX_MAGNITUDE) return LimitCheck::OutOfRange;
  // A lower limit of "-0.004" at code 3 keeps magnitude 0 and loses its sign, while the same text
  // as an upper limit keeps it. "-0" has no sign in either case.
  const bool negative = minus && (upper ? anyNonzero : magnitude > 0);
  *low = uint8_t(magnitude & 0xFF);
  *high = uint8_t(((magnitude >> 8) & 0x7F) | (negative ? 0x80 : 0));
  return LimitCheck::Ok;
}

// Rows match the record by position, and rows past MAX_CHANNELS are ignored. Frames gather in a
// local list, so a refused text leaves *writes as it was.
AlarmCheck BuildAlarmFrames(const InstrumentInfo& info, const std::vector<AlarmRow>& rows,
                            std::vector<AlarmWrite>* writes) {
  std::vector<AlarmWrite> built;
  const size_t n = std::min(rows.size(), size_t(MAX_CHANNELS));
  for (size_t i = 0; i < n; ++i) {
    const int channel = int(i) + 1;
    const int decimals = info.m_decimals[i];
    AlarmWrite w;
    w.channel = channel;
    w.on = rows[i].on;
    // The order of the two limits is checked only if at least one was typed. A pair the instrument
    // itself reported goes back as it is, even with the lower limit above the upper.
    bool typed = false;  // a limit was converted from its text
    for (bool upper : {false, true}) {
      const std::string& text = upper ? rows[i].high : rows[i].low;
      const uint16_t reported = upper ? info.m_alarmHighRaw[i] : info.m_alarmLowRaw[i];
      uint16_t& out = upper ? w.high : w.low;
      // The limit as the instrument reported it goes back as it came: the
      // same value in the same bytes, whatever the decimals code.
      if (text == RawLimitText(reported, decimals)) {
        // Skipping the conversion matters in two cases: a reported 0x8000 would come back from its
        // text "0" as 0x0000, and a channel with another decimals code would be refused although
        // nothing was changed.
        out = reported;
        continue;
      }
      uint8_t lo = 0, hi = 0;
      const LimitCheck r = EncodeAlarmLimit(text, decimals, upper, &lo, &hi);
      if (r != LimitCheck::Ok) return {r, channel, decimals};
      out = Encoding(lo, hi);
      typed = true;
    }
    // Compared in signed steps: a low of 0x8064 is -100 and lies below a high of 0x0032, which is
    // 50, though its raw value is larger. Equal limits pass.
    if (typed && RawLimitSteps(w.low) > RawLimitSteps(w.high))
      return {LimitCheck::LowAboveHigh, channel, decimals};
    w.frame =
        MakeSetAlarmRequest(info.m_address, channel, uint8_t(w.low & 0xFF), uint8_t(w.low >> 8),
                            uint8_t(w.high & 0xFF), uint8_t(w.high >> 8), w.on ? 1 : 0);
    built.push_back(std::move(w));
  }
  *writes = std::move(built);
  return {};
}

std::string AlarmCheckText(const AlarmCheck& check) {
  char buf[256];
  switch (check.result) {
    case LimitCheck::Ok:
      return {};
    case LimitCheck::BadCharacter:
      return txt::kAlarmBadCharacter;
    case LimitCheck::OutOfRange:
      return FormatChannel(txt::kAlarmOutOfRange, check.channel);
    case LimitCheck::LowAboveHigh:
      return FormatChannel(txt::kAlarmLowAboveHigh, check.channel);
    case LimitCheck::UnknownDecimals:
      std::snprintf(buf, sizeof buf, txt::kAlarmUnknownDecimals, check.channel, check.decimals);
      return buf;
  }
  return {};
}

std::vector<int> AlarmOutcome::Accepted() const {
  std::vector<int> list;
  for (const AlarmChannelOutcome& c : channels)
    if (c.tried && c.end == AttemptsEnd::Accepted) list.push_back(c.written.channel);
  return list;
}

std::vector<int> AlarmOutcome::Failed() const {
  std::vector<int> list;
  for (const AlarmChannelOutcome& c : channels)
    if (c.tried && (c.end == AttemptsEnd::Refused || c.end == AttemptsEnd::Unclear))
      list.push_back(c.written.channel);
  return list;
}

// The test of `tried` is needed because each entry starts with `end` set to Silent; without it,
// channels that were never reached would be listed here.
std::vector<int> AlarmOutcome::Silent() const {
  std::vector<int> list;
  for (const AlarmChannelOutcome& c : channels)
    if (c.tried && (c.end == AttemptsEnd::Silent || c.end == AttemptsEnd::PortLost))
      list.push_back(c.written.channel);
  return list;
}

// A cancelled channel is listed here even if an attempt was already sent, so the instrument may
// still have received its frame.
std::vector<int> AlarmOutcome::NotTried() const {
  std::vector<int> list;
  for (const AlarmChannelOutcome& c : channels)
    if (!c.tried || c.end == AttemptsEnd::Cancelled) list.push_back(c.written.channel);
  return list;
}

AlarmOutcome WriteAlarmLimits(PortTarget port, const std::vector<AlarmWrite>& writes,
                              InstrumentInfo& info, uint8_t* statusReply,
                              const std::atomic<bool>* stop) {
  AlarmOutcome out;
  // Every channel gets its entry before the first send, so those the loop never reaches still show
  // up in NotTried().
  for (const AlarmWrite& w : writes) out.channels.push_back({w, false, AttemptsEnd::Silent});
  PortSession session(port, 9600, stop);
  for (AlarmChannelOutcome& c : out.channels) {
    if (out.cancelled || out.instrumentGone) break;
    uint8_t reply[8] = {};
    const AttemptLog log = RunAttempts(
        session.Port(), c.written.frame, reply, sizeof reply,
        [](const uint8_t* r, int n) {
          if (IsWriteAccepted(r, n)) return ReplyVerdict::Accepted;
          return IsWriteRefused(r, n) ? ReplyVerdict::Refused : ReplyVerdict::Other;
        },
        stop);
    c.end = log.End();
    c.tried = log.sent > 0;
    out.cancelled = c.end == AttemptsEnd::Cancelled;
    out.port = PortStatusOf(c.end);
    // A port failure sets this flag too, so one test ends the loop and also skips the status read
    // below. It depends on out.port, which must be assigned first.
    out.instrumentGone = c.end == AttemptsEnd::Silent || out.port != ExchangeStatus::Complete;
  }
  // Read back what the instrument now uses, unless the user asked to stop or
  // the instrument is gone (five more silent waits would tell nothing).
  if (!out.cancelled && !out.instrumentGone)
    out.statusRead = RereadStatus(session.Port(), info, statusReply, stop);
  // Built while the session still exists, because the text is made from its port.
  out.portText = PortStatusText(out.port, session.Port());
  return out;
}

std::vector<std::string> AlarmValueLines(const InstrumentInfo& info) {
  std::vector<std::string> lines;
  for (int i = 0; i < std::clamp(info.m_channelCount, 0, MAX_CHANNELS); ++i) {
    const std::string low = LimitOf(info, i, false), high = LimitOf(info, i, true);
    // AlarmSwitchText gives CP936 text, which is converted because the rest of the line is UTF-8.
    lines.push_back("通道" + std::to_string(i + 1) + " 报警下限:" + low + " 报警上限:" + high +
                    " 报警开关:" + Cp936ToUtf8(AlarmSwitchText(info.m_alarmSwitch[i])));
  }
  return lines;
}

std::vector<std::string> AlarmDifferences(const AlarmOutcome& outcome, const InstrumentInfo& info) {
  std::vector<std::string> lines;
  // An empty list therefore does not prove that the values match; AlarmOutcomeOk tests statusRead
  // separately.
  if (!outcome.statusRead) return lines;
  const int n = std::clamp(info.m_channelCount, 0, MAX_CHANNELS);
  for (const AlarmChannelOutcome& c : outcome.channels) {
    if (!c.tried || c.end != AttemptsEnd::Accepted) continue;
    const int i = c.written.channel - 1;
    const std::string name = "通道" + std::to_string(c.written.channel);
    // The status read back may announce fewer channels than were written. Such a channel has
    // nothing to compare with, so it is reported and skipped.
    if (i >= n) {
      lines.push_back(name + ": 仪器读回的状态中没有这个通道");
      continue;
    }
    // Both numbers are shown at the decimals code `info` holds now, so they share one scale in the
    // message.
    const int d = info.m_decimals[i];
    // Compared as values: 00 80 and 00 00 are both zero.
    auto compare = [&](const char* what, uint16_t sent, uint16_t now) {
      if (RawLimitSteps(sent) != RawLimitSteps(now))
        lines.push_back(name + what + ": 写入" + RawLimitText(sent, d) + ", 仪器为" +
                        RawLimitText(now, d));
    };
    compare("报警下限", c.written.low, info.m_alarmLowRaw[i]);
    compare("报警上限", c.written.high, info.m_alarmHighRaw[i]);
    if (c.written.on != (info.m_alarmSwitch[i] != 0))
      lines.push_back(name + "报警开关: 写入" + Cp936ToUtf8(AlarmSwitchText(c.written.on ? 1 : 0)) +
                      ", 仪器为" + Cp936ToUtf8(AlarmSwitchText(info.m_alarmSwitch[i])));
  }
  return lines;
}

// With no channels at all, the first test holds as 0 == 0 and the result rests on the status read.
bool AlarmOutcomeOk(const AlarmOutcome& outcome, const InstrumentInfo& info) {
  return outcome.Accepted().size() == outcome.channels.size() && outcome.statusRead &&
         AlarmDifferences(outcome, info).empty();
}

std::string AlarmProblemText(const AlarmOutcome& outcome, const InstrumentInfo& info) {
  if (AlarmOutcomeOk(outcome, info)) return {};
  std::vector<std::string> lines;
  const std::vector<int> accepted = outcome.Accepted(), failed = outcome.Failed(),
                         silent = outcome.Silent(), notTried = outcome.NotTried();
  // The port, not the instrument, failed: said first, in the port's words.
  if (outcome.port != ExchangeStatus::Complete) lines.push_back(outcome.portText);
  if (!failed.empty()) lines.push_back(Format(txt::kAlarmChannelsFailed, ChannelList(failed)));
  if (!silent.empty()) lines.push_back(Format(txt::kAlarmSilent, ChannelList(silent)));
  if (outcome.cancelled) lines.push_back(txt::kCancelled);
  // Once something went wrong, say plainly what was and was not written.
  if (!accepted.empty() && accepted.size() != outcome.channels.size())
    lines.push_back(Format(txt::kAlarmWritten, ChannelList(accepted)));
  if (!notTried.empty()) lines.push_back(Format(txt::kAlarmNotTried, ChannelList(notTried)));
  // Tells a status read that was skipped, after a cancellation or a lost instrument, from one that
  // was tried and failed. It is mentioned only if some channel was accepted, as only then is there
  // a written value left unconfirmed.
  if (!outcome.statusRead && !accepted.empty())
    lines.push_back(outcome.cancelled || outcome.instrumentGone ? txt::kAlarmStatusNotReread
                                                                : txt::kStatusNotRead);
  const std::vector<std::string> differ = AlarmDifferences(outcome, info);
  if (!differ.empty()) {
    lines.push_back(txt::kAlarmDiffer);
    lines.insert(lines.end(), differ.begin(), differ.end());
  }
  std::string text;
  // The newline goes before each line but the first, so the text has no trailing break.
  for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
  return text;
}
