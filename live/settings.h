#pragma once
// The real-time settings: the day-file folder (path.txt) and the poll
// interval (sampletime.txt), both in the program's settings folder
// (ConfigDir()). Each file holds exactly the text chosen in the settings
// dialog, without a line end, and is read whole and used untrimmed.
#include <string>

inline constexpr const char* PATH_FILE = "path.txt";
inline constexpr const char* SAMPLE_TIME_FILE = "sampletime.txt";
inline constexpr int DEFAULT_POLL_INTERVAL = 10;  // seconds
// The longest interval a timer in milliseconds can hold.
inline constexpr int MAX_POLL_INTERVAL = 2147483;
// The interval texts the settings dialog offers ("2秒" ... "72小时"), then
// one empty text. UTF-8.
inline constexpr int INTERVAL_CHOICE_COUNT = 22;
extern const char* const kIntervalChoices[INTERVAL_CHOICE_COUNT];
inline constexpr const char* DEFAULT_INTERVAL_TEXT = "10秒";

// Full path of a settings file.
std::string SettingsFilePath(const char* name);
// The whole content of a settings file; false when it is absent or cannot
// be read.
bool ReadSettingsFile(const char* name, std::string* text);
// Creates or truncates a settings file (and the settings folder when it is
// missing) and writes `text`. False with the system's reason in `error`.
bool WriteSettingsFile(const char* name, const std::string& text, std::string* error);

// Seconds of an interval text: "N秒", "N分钟" (× 60) or "N小时" (× 3600),
// looked for in that order, the number read from the start of the text.
// UTF-8 and code page 936 texts are both understood. 0 when the text names
// none of the three, has no number in front, or gives no interval between 1
// second and MAX_POLL_INTERVAL.
int ParseIntervalText(const std::string& text);
// The interval of sampletime.txt; DEFAULT_POLL_INTERVAL when the file is
// absent or its text gives no interval.
int ReadPollInterval();
// The day-file folder of path.txt; the settings folder when it is absent.
std::string ReadLogFolder();
