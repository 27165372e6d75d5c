/*
 * Turns the instrument's mode codes and intervals into the Chinese words shown to the user, and
 * reads such words back. Both directions of the mode functions use the same tables, at index code
 * minus one. FormatInterval divides by a unit of INTERVAL_UNITS and ParseIntervalText multiplies
 * by one; the combo box lists spell the unit words out again and must be kept in step by hand.
 */
#include "res/words.h"

namespace {

constexpr const char* START_WORDS[3] = {"立即启动", "定时启动", "手动启动"};
constexpr const char* STOP_WORDS[4] = {"存满停止", "定时停止", "先进先出", "手动停止"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* UnitWord(int seconds) {
  for (const IntervalUnit& u : INTERVAL_UNITS)
    if (u.seconds == seconds) return u.word;
  return "";
}

std::string InUnit(int64_t seconds, int unit) {
  return std::to_string(seconds / unit) + UnitWord(unit);
}

}  // namespace

// Made of the words above at compile time, so that no static object of
// another file can see them before they are set.
const char* const START_MODE_ITEMS[3] = {START_WORDS[0], START_WORDS[1], START_WORDS[2]};
// The rows hold codes 1, 3, 4, 2, so row 1 means code 3.
const char* const STOP_MODE_ITEMS[4] = {STOP_WORDS[0], STOP_WORDS[2], STOP_WORDS[3],
                                        STOP_WORDS[1]};

const IntervalUnit INTERVAL_UNITS[3] = {{"小时", 3600}, {"分钟", 60}, {"秒", 1}};

const char* const INTERVAL_ITEMS[24] = {"2秒",    "5秒",    "10秒",   "20秒",   "30秒",   "1分钟",
                                        "2分钟",  "5分钟",  "10分钟", "20分钟", "30分钟", "1小时",
                                        "2小时",  "3小时",  "4小时",  "5小时",  "6小时",  "8小时",
                                        "10小时", "12小时", "24小时", "36小时", "48小时", "72小时"};

// Lacks the 3, 4 and 36 hour entries of INTERVAL_ITEMS, so from row 13 on the same row means
// another interval in each list.
const char* const kIntervalChoices[INTERVAL_CHOICE_COUNT] = {
    "2秒",    "5秒",    "10秒",   "20秒",   "30秒",   "1分钟", "2分钟", "5分钟",
    "10分钟", "20分钟", "30分钟", "1小时",  "2小时",  "5小时", "6小时", "8小时",
    "10小时", "12小时", "24小时", "48小时", "72小时", "",
};

const char* StartModeWord(int code) { return code >= 1 && code <= 3 ? START_WORDS[code - 1] : ""; }

const char* StopModeWord(int code) { return code >= 1 && code <= 4 ? STOP_WORDS[code - 1] : ""; }

int StartModeFromText(const std::string& text) {
  for (int code = 1; code <= 3; ++code)
    if (text == START_WORDS[code - 1]) return code;
  return 0;
}

int StopModeFromText(const std::string& text, int current) {
  for (int code = 1; code <= 4; ++code)
    if (text == STOP_WORDS[code - 1]) return code;
  return current;
}

std::string FormatInterval(int64_t s, IntervalForm form) {
  switch (form) {
    case IntervalForm::Exact:
      if (s < 60) return InUnit(s, 1);
      // 1800 s stays "30分钟", 3600 s gives "1小时", and 5400 s, no whole number of hours, falls
      // through to "90分钟".
      if (s > 1800 && s % 3600 == 0) return InUnit(s, 3600);
      if (s % 60 == 0) return InUnit(s, 60);
      return InUnit(s, 1);
    case IntervalForm::Export:
      if (s >= 3600) return InUnit(s, 3600);
      if (s >= 61) return InUnit(s, 60);
      return InUnit(s, 1);
    // Differs from Export only at exactly 3600 s, which reads "60分钟" here and "1小时" there.
    case IntervalForm::InfoBar:
      if (s > 3600) return InUnit(s, 3600);
      if (s > 60) return InUnit(s, 60);
      return InUnit(s, 1);
  }
  return InUnit(s, 1);
}

bool ParseIntervalText(const std::string& text, uint32_t* seconds) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  uint64_t number = 0;
  size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    number = number * 10 + uint64_t(text[at] - '0');
    // Checked after each digit, so a long run of digits cannot overflow the 64-bit number, nor can
    // the multiplication by the unit below.
    if (number > MAX_INTERVAL) return false;
    ++at;
    ++digits;
  }
  if (digits == 0) return false;
  while (at < text.size() && IsBlank(text[at])) ++at;
  size_t end = text.size();
  while (end > at && IsBlank(text[end - 1])) --end;
  const std::string unit = text.substr(at, end - at);
  for (const IntervalUnit& u : INTERVAL_UNITS) {
    if (unit != u.word) continue;
    const uint64_t v = number * uint64_t(u.seconds);
    // 596523 hours (2147482800 s) still pass, 596524 do not. *seconds is written only on success.
    if (v == 0 || v > MAX_INTERVAL) return false;
    *seconds = uint32_t(v);
    return true;
  }
  return false;
}
