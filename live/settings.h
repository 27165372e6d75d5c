#pragma once
// The real-time settings: the day-file folder (path.txt) and the poll
// interval (sampletime.txt), both in the program's settings folder
// (ConfigDir()). Each file holds the text chosen in the settings dialog,
// without a line end; blanks and line ends around it are not part of it.
#include <string>

#include "res/words.h"  // kIntervalChoices, the settings dialog's list

inline constexpr const char* PATH_FILE = "path.txt";
inline constexpr const char* SAMPLE_TIME_FILE = "sampletime.txt";
inline constexpr int DEFAULT_POLL_INTERVAL = 10;  // seconds
// The longest interval a timer in milliseconds can hold.
inline constexpr int MAX_POLL_INTERVAL = 2147483;
inline constexpr const char* DEFAULT_INTERVAL_TEXT = "10秒";

// Full path of a settings file.
std::string SettingsFilePath(const char* name);
// The whole content of a settings file; false when it is absent or cannot
// be read.
bool ReadSettingsFile(const char* name, std::string* text);
// Makes `text` the content of a settings file (and the settings folder when
// it is missing): written beside it and renamed over it, so a failed write
// leaves the old file as it was. False with the reason (Chinese, UTF-8) in
// `error`.
bool WriteSettingsFile(const char* name, const std::string& text, std::string* error);

// Seconds of a poll interval text, read as the recording interval is
// (ParseIntervalText of res/words.h: "<number>秒", "<number>分钟" or
// "<number>小时" and nothing else, blanks around the parts allowed); a text
// kept in code page 936 is understood too. 0 when the text gives no
// interval or one longer than MAX_POLL_INTERVAL.
int PollIntervalOf(const std::string& text);
// The interval of sampletime.txt; DEFAULT_POLL_INTERVAL when the file is
// absent or its text gives no interval.
int ReadPollInterval();

// Where the day files go without a folder of the user's: "realtime" in the
// program's data folder (DataDir()).
std::string DefaultLogFolder();
// The day-file folder of path.txt, without the blanks and line ends around
// it; DefaultLogFolder() (made when missing) when the file is absent or
// holds nothing else.
std::string ReadLogFolder();

// The settings dialog's choice before it is written.
enum class RealtimeSettingsCheck {
  Ok,
  EmptyFolder,  // no folder given
  BadInterval,  // the interval text gives no poll interval
};
RealtimeSettingsCheck CheckRealtimeSettings(const std::string& folder,
                                            const std::string& interval);
// The message of a refused choice (UTF-8, res/texts.h); "" for Ok.
const char* RealtimeSettingsCheckText(RealtimeSettingsCheck check);

// Writes path.txt and sampletime.txt together: both are written or neither
// is changed. False with the message to show (UTF-8: the file and the
// reason) in `error`.
bool SaveRealtimeSettings(const std::string& folder, const std::string& interval,
                          std::string* error);
