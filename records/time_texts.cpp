#include "records/time_texts.h"

#include <cstdio>
#include <ctime>

#include "records/time_filter.h"

namespace {

void Put2(char* p, int v) {
  if (v < 0) v = 0;
  p[0] = char('0' + (v / 10) % 10);
  p[1] = char('0' + v % 10);
}

}  // namespace

void FormatRecordTime(const struct tm& t, char out[19]) {
  int year2 = (t.tm_year + 1900) % 100;
  if (year2 < 0) year2 += 100;
  out[0] = '2';
  out[1] = '0';
  Put2(out + 2, year2);
  out[4] = '-';
  Put2(out + 5, t.tm_mon + 1);
  out[7] = '-';
  Put2(out + 8, t.tm_mday);
  out[10] = ' ';
  Put2(out + 11, t.tm_hour);
  out[13] = ':';
  Put2(out + 14, t.tm_min);
  out[16] = ':';
  Put2(out + 17, t.tm_sec);
}

std::string BcdRecordTime(const uint8_t bcd[6]) {
  auto v = [&](int i) { return (bcd[i] / 16) * 10 + (bcd[i] % 16); };
  char text[48];
  std::snprintf(text, sizeof text, "%d-%.2d-%.2d %.2d:%.2d:%.2d", v(0) + 2000, v(1), v(2), v(3),
                v(4), v(5));
  return text;
}

namespace {

// Local calendar time of many nearby instants: the system's conversion is
// asked once per hour of time covered, and the offset it gives is applied
// to every instant in that hour. Zones change their offset at most once in
// any hour; where it changes, each instant is converted on its own.
class LocalClock {
 public:
  bool Local(int64_t t, CalendarTime* out) {
    if (!(t >= m_from && t <= m_to)) Refresh(t);
    if (t >= m_from && t <= m_to) {
      *out = CalendarFromSeconds(t + m_offset);
      return true;
    }
    struct tm local = {};
    const std::time_t when = std::time_t(t);
    if (!localtime_r(&when, &local)) return false;
    *out = CalendarFromSeconds(t + local.tm_gmtoff);
    return true;
  }

 private:
  static bool Offset(int64_t t, long* offset) {
    struct tm local = {};
    const std::time_t when = std::time_t(t);
    if (!localtime_r(&when, &local)) return false;
    *offset = local.tm_gmtoff;
    return true;
  }
  void Refresh(int64_t t) {
    m_from = 1;
    m_to = 0;  // empty until proven
    long here = 0, before = 0, after = 0;
    if (!Offset(t, &here) || !Offset(t - kSpan, &before) || !Offset(t + kSpan, &after)) return;
    if (before != here || after != here) return;
    m_offset = here;
    m_from = t - kSpan;
    m_to = t + kSpan;
  }

  static constexpr int64_t kSpan = 1800;
  int64_t m_from = 1, m_to = 0;
  long m_offset = 0;
};

void WriteRecordTime(const CalendarTime& t, char* out) {
  out[0] = '2';
  out[1] = '0';
  Put2(out + 2, t.year % 100);
  out[4] = '-';
  Put2(out + 5, t.month);
  out[7] = '-';
  Put2(out + 8, t.day);
  out[10] = ' ';
  Put2(out + 11, t.hour);
  out[13] = ':';
  Put2(out + 14, t.minute);
  out[16] = ':';
  Put2(out + 17, t.second);
}

}  // namespace

void DeriveRecordTimes(std::string_view startTime, int overflowCount, int recordCount, int capacity,
                       int interval, int n, TimeTexts& out) {
  out.clear();
  if (n <= 0) return;

  int f[6] = {};
  const int fields = ReadTimeFields(startTime, f);
  struct tm start = {};
  start.tm_isdst = -1;  // daylight saving as the system says
  if (fields >= 5) {
    // Each field holds fewer than ten digits: no overflow here.
    start.tm_year = f[0] - 1900;
    start.tm_mon = f[1] - 1;
    start.tm_mday = f[2];
    start.tm_hour = f[3];
    start.tm_min = f[4];
    start.tm_sec = fields == 6 ? f[5] : 0;
  } else {
    start.tm_year = 100;
    start.tm_mday = 1;
  }
  std::time_t t = std::mktime(&start);
  if (t == std::time_t(-1)) {
    struct tm fallback = {};
    fallback.tm_year = 100;
    fallback.tm_mday = 1;
    fallback.tm_isdst = -1;
    t = std::mktime(&fallback);
  }

  // In 128 bits: counters and interval near their 32-bit limits give
  // offsets beyond 64 bits.
  using Wide = __int128;
  Wide first = Wide(t) + interval;
  if (overflowCount > 0) first += (Wide(recordCount) - capacity - 1) * interval;
  // Instants that cannot lie in 2000..2099 in any zone are not converted.
  constexpr int64_t kEarliest = 946684800 - 2 * 86400;  // 2000-01-01 UTC, less two days
  constexpr int64_t kLatest = 4102444800 + 2 * 86400;   // 2100-01-01 UTC, plus two days
  LocalClock clock;
  out.AppendEach(n, 19, [&](int k, char* text) -> size_t {
    const Wide at = first + Wide(k) * interval;
    if (at < kEarliest || at > kLatest) return 0;
    CalendarTime local;
    if (!clock.Local(int64_t(at), &local) || local.year < 2000 || local.year > 2099) return 0;
    WriteRecordTime(local, text);
    return 19;
  });
}
