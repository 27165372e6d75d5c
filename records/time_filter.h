#pragma once
// The time range filter of a record document: from a start and an end time
// to the indices of the records between them.
//
// Record times are texts of the fixed form "2024-03-15 08:30:00" with
// zero-padded fields, so comparing texts byte by byte orders them in time;
// the filter works on the texts and never on parsed times of every record.
#include <cstdint>
#include <string>
#include <string_view>

#include "records/time_texts.h"

// A wall-clock time as the record texts hold it. Arithmetic on it is plain
// calendar arithmetic: the instrument's clock knows no time zone.
struct CalendarTime {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads "%d-%d-%d %d:%d:%d"; false unless it is a real date and time of day.
bool ParseTimeText(std::string_view text, CalendarTime* out);

// Reads up to six numbers laid out as "%d-%d-%d %d:%d:%d" (blanks before a
// number and between date and time are skipped, a sign is allowed) into
// fields[0..5] and returns how many were read, stopping at the first that
// is missing. A number of ten digits or more ends the reading: no field of
// a time has one, and it could not be held.
int ReadTimeFields(std::string_view text, int fields[6]);

// Start times that record times can be derived from: year, month, day, hour
// and minute, with seconds when given (0 when the field is missing, as
// spreadsheets write "2024/3/5 14:07" once the "/" are read as "-"); false
// unless it is a real date and time of day between 2000-01-01 00:00:00 and
// 2099-12-31 23:59:59, the span the record time form "20yy-..." can show.
bool ReadStartTime(std::string_view text, CalendarTime* out);
// "2024-03-05 08:05:00": four-digit year, every other field two digits.
std::string FormatTimeText(const CalendarTime& t);
// Seconds since 1970-01-01 00:00:00 of the same calendar, and back.
int64_t CalendarSeconds(const CalendarTime& t);
CalendarTime CalendarFromSeconds(int64_t seconds);
inline bool operator<(const CalendarTime& a, const CalendarTime& b) {
  return CalendarSeconds(a) < CalendarSeconds(b);
}

// The presets of the time dialog: all records, or the last day, week, month
// (30 days) or year (365 days) before the last record.
enum class TimePreset { All, Day, Week, Month, Year };

enum class TimeFilterStatus {
  Ok,
  NoRecords,         // the document holds no record
  UnreadableTimes,   // the first or last time text is not a time
  EndNotAfterStart,  // the end time is not after the start time
  NoRecordInSpan,    // no record lies between start and end
};

struct TimeSpan {
  CalendarTime start;
  CalendarTime end;
};

struct TimeFilterResult {
  TimeFilterStatus status = TimeFilterStatus::NoRecords;
  int first = -1;  // index of the first record shown
  int last = -1;   // index of the last record shown (inclusive)
};

class TimeFilter {
 public:
  // Takes the first `count` time texts (never more than `times` holds) and
  // reads the first and the last of them. `times` must outlive the filter.
  TimeFilterStatus Open(const TimeTexts& times, int count);

  const CalendarTime& First() const { return m_first; }
  const CalendarTime& Last() const { return m_last; }

  // Start and end a preset puts into the pickers; the start never lies
  // before the first record.
  TimeSpan Preset(TimePreset preset) const;

  // Clamps the span to the records' times, refuses an end that is not after
  // the start, and finds the first record at or after the start and the
  // first record at or after the end (which is shown too).
  TimeFilterResult Apply(const CalendarTime& start, const CalendarTime& end) const;

 private:
  const TimeTexts* m_times = nullptr;
  int m_count = 0;
  CalendarTime m_first;
  CalendarTime m_last;
};

// Records [*first, *end) of the first `count` whose time lies within
// [from, to], both inclusive; a missing bound (null) leaves that side open.
// Record times run forward, so the range runs from the first record at or
// after `from` to the last at or before `to`; it is empty (*first == *end)
// when no record lies within them.
void RecordsBetween(const TimeTexts& times, int count, const CalendarTime* from,
                    const CalendarTime* to, int* first, int* end);
