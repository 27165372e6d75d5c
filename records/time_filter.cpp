/*
 * Turns time texts into calendar fields and seconds and back, and finds the records that lie in a
 * time span. Spans are compared as text, not as numbers: FormatTimeText pads its fields with
 * zeros, so text order is time order for four-digit years. A TimeFilter must be opened before
 * Preset or Apply, which work from the first and last times that Open reads.
 */
#include "records/time_filter.h"

#include <algorithm>
#include <cstdio>

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969 with
  // doy 306, era 4 and doe 135080, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Compares `record`, cut to the length of `key`, with `key`: a record text
// that ends early is smaller.
int ComparePrefix(std::string_view record, std::string_view key) {
  return record.substr(0, key.size()).compare(key);
}

}  // namespace

bool ParseTimeText(std::string_view text, CalendarTime* out) {
  char buf[64];
  // sscanf needs a terminated string, which a string_view does not promise, so at most 63
  // characters are copied. Text after the seconds is ignored.
  const size_t n = std::min(text.size(), sizeof(buf) - 1);
  std::copy_n(text.data(), n, buf);
  buf[n] = '\0';
  CalendarTime t;
  if (std::sscanf(buf, "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                  &t.second) != 6) {
    return false;
  }
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59) {
    return false;
  }
  *out = t;
  return true;
}

// Returns how many leading fields were read, leaving the rest of `fields` untouched: "2024-03-05
// 14:07" gives 5. Blanks may follow a separator but not precede '-' or ':'. Ranges are left to the
// caller.
int ReadTimeFields(std::string_view s, int fields[6]) {
  static const char kSeparator[6] = {0, '-', '-', ' ', ':', ':'};
  auto blank = [&](size_t i) {
    return i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'));
  };
  size_t i = 0;
  for (int k = 0; k < 6; ++k) {
    if (kSeparator[k] == ' ') {
      while (blank(i)) ++i;
    } else if (kSeparator[k] != 0) {
      if (i >= s.size() || s[i] != kSeparator[k]) return k;
      ++i;
    }
    while (blank(i)) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t digits = i;
    int value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // A tenth digit ends the reading, so `value` cannot overflow an int.
      if (i - digits >= 9) return k;
      value = value * 10 + (s[i++] - '0');
    }
    if (i == digits) return k;
    fields[k] = negative ? -value : value;
  }
  return 6;
}

bool ReadStartTime(std::string_view text, CalendarTime* out) {
  int f[6] = {};
  const int n = ReadTimeFields(text, f);
  // Seconds may be missing or unreadable and then count as 0; the other five fields are required.
  if (n < 5) return false;
  CalendarTime t{f[0], f[1], f[2], f[3], f[4], n == 6 ? f[5] : 0};
  if (t.year < 2000 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59) {
    return false;
  }
  *out = t;
  return true;
}

std::string FormatTimeText(const CalendarTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

int64_t CalendarSeconds(const CalendarTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

CalendarTime CalendarFromSeconds(int64_t s) {
  int64_t days = s / 86400;
  int64_t rem = s % 86400;
  // Division truncates towards zero, so times before 1970 need a step back: -1 gives day -1 and
  // 86399 seconds, which is 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Inverse of DaysFromCivil.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  CalendarTime t;
  t.day = int(doy - (153 * mp + 2) / 5 + 1);
  t.month = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  t.year = int(yoe + era * 400 + (t.month <= 2));
  t.hour = int(rem / 3600);
  t.minute = int(rem / 60 % 60);
  t.second = int(rem % 60);
  return t;
}

// Keeps a pointer to `times`, which must outlive the filter. Only the first and last texts are
// parsed.
TimeFilterStatus TimeFilter::Open(const TimeTexts& times, int count) {
  m_times = &times;
  m_count = std::clamp(count, 0, times.size());
  if (m_count == 0) return TimeFilterStatus::NoRecords;
  if (!ParseTimeText(times[0], &m_first) || !ParseTimeText(times[m_count - 1], &m_last)) {
    return TimeFilterStatus::UnreadableTimes;
  }
  return TimeFilterStatus::Ok;
}

TimeSpan TimeFilter::Preset(TimePreset preset) const {
  int days = 0;
  switch (preset) {
    case TimePreset::All:
      return {m_first, m_last};
    case TimePreset::Day:
      days = 1;
      break;
    case TimePreset::Week:
      days = 7;
      break;
    case TimePreset::Month:
      days = 30;
      break;
    case TimePreset::Year:
      days = 365;
      break;
  }
  // A month is a fixed 30 days and a year 365, counted back from the last record: from 2024-03-31,
  // Month starts at 2024-03-01 with the same time of day.
  CalendarTime start = CalendarFromSeconds(CalendarSeconds(m_last) - int64_t(days) * 86400);
  if (start < m_first) start = m_first;
  return {start, m_last};
}

TimeFilterResult TimeFilter::Apply(const CalendarTime& start, const CalendarTime& end) const {
  TimeFilterResult r;
  if (!m_times || m_count == 0) return r;
  const std::string startText = FormatTimeText(start < m_first ? m_first : start);
  const std::string endText = FormatTimeText(m_last < end ? m_last : end);
  // Equal times are refused as well, so a recording whose first and last times are the same gives
  // EndNotAfterStart.
  if (startText.compare(0, startText.size(), endText, 0, startText.size()) >= 0) {
    r.status = TimeFilterStatus::EndNotAfterStart;
    return r;
  }
  m_times->ForEach(0, m_count, [&](int k, std::string_view t) {
    // `first` is the first record at or after the start, and `last` the first at or after the end.
    // With records at seconds 0, 10 and 20, a span from 5 to 20 gives 1 and 2.
    if (r.first == -1 && ComparePrefix(t, startText) >= 0) r.first = k;
    if (ComparePrefix(t, endText) < 0) return true;
    r.last = k;
    return false;
  });
  // Texts out of order (an edited file) can put the end before the start or
  // leave either unfound: nothing sensible to show then.
  r.status =
      r.first >= 0 && r.last >= r.first ? TimeFilterStatus::Ok : TimeFilterStatus::NoRecordInSpan;
  if (r.status != TimeFilterStatus::Ok) r.first = r.last = -1;
  return r;
}

// A null `from` or `to` leaves that side open, and both limits are inclusive. The result is
// half-open, or 0 and 0 when nothing matches. If texts are out of order, it runs from the first
// match to the last and can include records between them that do not match.
void RecordsBetween(const TimeTexts& times, int count, const CalendarTime* from,
                    const CalendarTime* to, int* first, int* end) {
  count = std::clamp(count, 0, times.size());
  const std::string fromText = from ? FormatTimeText(*from) : std::string();
  const std::string toText = to ? FormatTimeText(*to) : std::string();
  int lo = -1, hi = -1;
  times.ForEach(0, count, [&](int k, std::string_view t) {
    const bool afterFrom = !from || ComparePrefix(t, fromText) >= 0;
    // Cutting the record text to the limit's length lets one with extra characters after the
    // seconds still equal the limit.
    const bool beforeTo = !to || t.substr(0, toText.size()).compare(toText) <= 0;
    if (afterFrom && beforeTo) {
      if (lo < 0) lo = k;
      hi = k;
    }
  });
  *first = lo < 0 ? 0 : lo;
  *end = lo < 0 ? 0 : hi + 1;
}
