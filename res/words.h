#pragma once
// The words the program shows for the instrument's settings, in one place
// each: the start and stop modes, the recording interval's units and the
// interval lists of the dialogs, with the one reader of an interval text.
//
// Everything here is UTF-8. Where a text is kept or written in code page
// 936 (the information bar, the export, the record files) it is converted
// there, at the point it is shown or written.
#include <cstdint>
#include <string>

// ---- start and stop modes --------------------------------------------------

// The mode words by code: start 1 "立即启动", 2 "定时启动", 3 "手动启动";
// stop 1 "存满停止", 2 "定时停止", 3 "先进先出", 4 "手动停止". "" outside.
const char* StartModeWord(int code);
const char* StopModeWord(int code);
// The lists of the parameter dialog's combo boxes, in their order (the stop
// list is not in code order: codes always come from the word, never the
// position).
extern const char* const START_MODE_ITEMS[3];
extern const char* const STOP_MODE_ITEMS[4];
// The code of a start word: "立即启动" 1, "定时启动" 2, "手动启动" 3; 0 for
// any other text.
int StartModeFromText(const std::string& utf8);
// The code of a stop word; any other text keeps `current`.
int StopModeFromText(const std::string& utf8, int current);

// ---- recording and poll intervals -----------------------------------------

// The unit words with their seconds, largest first.
struct IntervalUnit {
  const char* word;
  int seconds;
};
extern const IntervalUnit INTERVAL_UNITS[3];  // 小时 3600, 分钟 60, 秒 1

// The recording intervals the parameter dialog offers ("2秒" ... "72小时").
extern const char* const INTERVAL_ITEMS[24];
// The poll intervals the real-time settings dialog offers ("2秒" ...
// "72小时"), then one empty text.
inline constexpr int INTERVAL_CHOICE_COUNT = 22;
extern const char* const kIntervalChoices[INTERVAL_CHOICE_COUNT];

// How an interval is written where it is shown. Each place keeps the form
// its users know; all of them are whole numbers of one unit.
enum class IntervalForm {
  // Below 60 s in seconds, up to 1800 s in minutes, above in hours, each
  // only where that unit holds the interval exactly; otherwise the next
  // smaller unit that does (2700 s is "45分钟", 90 s "90秒"), so the text
  // reads back to the same seconds. The parameter dialog, the printed
  // report, the workbook, the parameter lines of pellix-cli.
  Exact,
  // Hours from 3600 s, minutes from 61 s, else seconds, rounded down (the
  // CSV and text export, `pellix-cli show`, the analysis text).
  Export,
  // Hours above 3600 s, minutes above 60 s, else seconds, rounded down
  // (the information bar).
  InfoBar,
};
std::string FormatInterval(int64_t seconds, IntervalForm form);
inline std::string IntervalEditText(int64_t seconds) {
  return FormatInterval(seconds, IntervalForm::Exact);
}

// The one reader of an interval text: "<number>秒", "<number>分钟" or
// "<number>小时" (blanks around the parts allowed). False for anything
// else, for 0 and for more than MAX_INTERVAL seconds.
constexpr uint32_t MAX_INTERVAL = 0x7FFFFFFF;
bool ParseIntervalText(const std::string& utf8, uint32_t* seconds);
