#pragma once
// The real-time day file: one text file per day on which acquisition
// started, one line per valid poll, code page 936 with CR LF:
//
//   2024-05-01 10:00:00  21 ℃  45.5 %RH  -3.25 ℃  \r\n
//
// The time, two blanks, then per channel "NULL  ", "30FF  " or the value by
// its decimals code and the unit name, each followed by two blanks.
#include <ctime>
#include <string>

#include "link/current.h"

// The time stamp on the newest day-file line of this run (0 before the
// first): the local time at which that line's poll tick began.
extern std::time_t s_lineClock;

// "2024-05-01.txt" for the given local date.
std::string DayFileName(const std::tm& day);
// "2024-05-01 10:00:00" of a local time.
std::string FormatLocalTime(std::time_t t);
// One line, code page 936 bytes, ending in CR LF.
std::string FormatDayLine(std::time_t stamp, const PollValues& values,
                          const PollChannels& channels);

// What a write changed about the file's health, so that a face reports a
// failing file once and clears the report when writing works again.
enum class DayFileEvent {
  None,       // as before (written, or still failing)
  Failed,     // it worked (or had not been tried) and now failed
  Recovered,  // it failed before and now worked
};

class DayFile {
 public:
  // Names the file in `folder` by the date `opened` and creates it when
  // absent (existing content is kept).
  DayFileEvent Open(const std::string& folder, const std::tm& opened);
  // Appends one line (opened and closed around the write). A write that
  // cannot be completed is cut back off, so the file never keeps half a line.
  DayFileEvent Append(const std::string& line);

  const std::string& Path() const { return m_path; }
  bool Failing() const { return m_failing; }
  // The reason of the latest failure, in the program's words (ErrorText).
  const std::string& Error() const { return m_error; }
  // Lines that could not be written so far.
  int LostLines() const { return m_lost; }

 private:
  DayFileEvent Outcome(bool ok, int errorCode);

  std::string m_path;
  bool m_failing = false;
  std::string m_error;
  int m_lost = 0;
};
