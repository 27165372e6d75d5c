#include "records/time_texts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "records/time_filter.h"

namespace {

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The last two digits of v (00 for a negative v).
void Put2(char* p, int v) {
  if (v < 0) v = 0;
  std::memcpy(p, kTwoDigits + 2 * (v % 100), 2);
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

// Local time of many nearby instants: the system's conversion is asked once
// per hour of time covered, and the offset it gives is applied to every
// instant in that hour. Zones change their offset at most once in any hour;
// where it changes, each instant is converted on its own.
class LocalClock {
 public:
  // A clock for one instant asks the system once, not for an hour around it.
  explicit LocalClock(bool many) : m_many(many) {}
  // Seconds of `t` on the local clock, counted like UTC seconds.
  bool LocalSeconds(int64_t t, int64_t* out) {
    if (m_many && !(t >= m_from && t <= m_to)) Refresh(t);
    if (t >= m_from && t <= m_to) {
      *out = t + m_offset;
      return true;
    }
    long offset = 0;
    if (!Offset(t, &offset)) return false;
    *out = t + offset;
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
  bool m_many;
  int64_t m_from = 1, m_to = 0;
  long m_offset = 0;
};

// Instants that cannot lie in 2000..2099 in any zone are never converted.
constexpr int64_t kEarliest = 946684800 - 2 * 86400;  // 2000-01-01 UTC, less two days
constexpr int64_t kLatest = 4102444800 + 2 * 86400;   // 2100-01-01 UTC, plus two days

// The first k in [0, n) for which `past(k)` holds, `past` being false and
// then true along k; n when it never holds.
template <class Past>
int FirstPast(int n, Past past) {
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (past(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace

void TimeTexts::MakeDerived(int k, int n, char* texts, uint8_t* lengths) const {
  LocalClock clock(n > 1);
  // The date part is made once per local day.
  int64_t day = INT64_MIN;
  bool dayShown = false;
  char date[11];
  for (int i = 0; i < n; ++i, texts += kWidth) {
    lengths[i] = 0;
    const int r = k + i;
    if (r < m_steps.lo || r >= m_steps.hi) continue;
    // Within [lo, hi) the instant lies between kEarliest and kLatest.
    const int64_t at = m_steps.first + int64_t(r - m_steps.lo) * m_steps.interval;
    int64_t local;
    if (!clock.LocalSeconds(at, &local)) continue;
    // Instants from kEarliest on are far from zero on any local clock.
    const int64_t d = local / 86400;
    if (d != day) {
      day = d;
      const CalendarTime c = CalendarFromSeconds(d * 86400);
      dayShown = c.year >= 2000 && c.year <= 2099;
      if (dayShown) {
        date[0] = '2';
        date[1] = '0';
        Put2(date + 2, c.year % 100);
        date[4] = '-';
        Put2(date + 5, c.month);
        date[7] = '-';
        Put2(date + 8, c.day);
        date[10] = ' ';
      }
    }
    if (!dayShown) continue;
    const int second = int(local - d * 86400);
    std::memcpy(texts, date, 11);
    Put2(texts + 11, second / 3600);
    texts[13] = ':';
    Put2(texts + 14, second / 60 % 60);
    texts[16] = ':';
    Put2(texts + 17, second % 60);
    lengths[i] = uint8_t(kWidth);
  }
}

TimeTexts TimeTexts::Held() const {
  TimeTexts t;
  const int n = size();
  t.m_ends.reserve(size_t(n));
  t.m_chars.reserve(size_t(n) * kWidth);
  ForEach(0, n, [&](int, std::string_view text) {
    t.m_chars.insert(t.m_chars.end(), text.begin(), text.end());
    t.m_ends.push_back(uint32_t(t.m_chars.size()));
  });
  return t;
}

TimeTexts TimeTexts::Slice(int first, int end) const {
  TimeTexts t;
  first = std::clamp(first, 0, size());
  end = std::clamp(end, first, size());
  if (end == first) return t;
  if (m_derived) {
    t.m_derived = true;
    t.m_count = end - first;
    const int lo = std::clamp(m_steps.lo - first, 0, t.m_count);
    const int hi = std::clamp(m_steps.hi - first, lo, t.m_count);
    if (lo < hi) {
      t.m_steps.first = m_steps.first + int64_t(first + lo - m_steps.lo) * m_steps.interval;
      t.m_steps.interval = m_steps.interval;
      t.m_steps.lo = lo;
      t.m_steps.hi = hi;
    }
    return t;
  }
  const uint32_t from = first == 0 ? 0 : m_ends[size_t(first - 1)];
  const uint32_t to = m_ends[size_t(end - 1)];
  t.m_chars.assign(m_chars.begin() + from, m_chars.begin() + to);
  t.m_ends.resize(size_t(end - first));
  for (int k = first; k < end; ++k) t.m_ends[size_t(k - first)] = m_ends[size_t(k)] - from;
  return t;
}

bool TimeTexts::operator==(const TimeTexts& other) const {
  if (size() != other.size()) return false;
  // The same instants give the same texts.
  if (m_derived && other.m_derived && m_steps == other.m_steps) return true;
  if (m_derived || other.m_derived) return Held() == other.Held();
  return std::ranges::equal(m_ends, other.m_ends) && std::ranges::equal(m_chars, other.m_chars);
}

std::time_t DerivationStart(std::string_view startTime) {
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
  return t;
}

void DeriveRecordTimes(std::string_view startTime, int overflowCount, int recordCount, int capacity,
                       int interval, int n, TimeTexts& out) {
  out.clear();
  if (n <= 0) return;
  const std::time_t t = DerivationStart(startTime);

  // In 128 bits: counters and interval near their 32-bit limits give
  // offsets beyond 64 bits.
  using Wide = __int128;
  Wide first = Wide(t) + interval;
  if (overflowCount > 0) first += (Wide(recordCount) - capacity - 1) * interval;
  auto at = [&](int k) { return first + Wide(k) * interval; };
  // The records whose instants lie between kEarliest and kLatest: one run,
  // the instants being in step.
  int lo = 0, hi = n;
  if (interval > 0) {
    lo = FirstPast(n, [&](int k) { return at(k) >= kEarliest; });
    hi = FirstPast(n, [&](int k) { return at(k) > kLatest; });
  } else if (interval < 0) {
    lo = FirstPast(n, [&](int k) { return at(k) <= kLatest; });
    hi = FirstPast(n, [&](int k) { return at(k) < kEarliest; });
  } else if (first < kEarliest || first > kLatest) {
    lo = hi = 0;
  }
  out.m_derived = true;
  out.m_count = n;
  if (lo < hi) out.m_steps = {int64_t(at(lo)), interval, lo, hi};
}
