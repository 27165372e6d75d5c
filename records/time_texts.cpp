#include "records/time_texts.h"

#include <cstdio>
#include <ctime>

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

void DeriveRecordTimes(std::string_view startTime, int overflowCount, int recordCount, int capacity,
                       int interval, int n, TimeTexts& out) {
  out.clear();
  if (n <= 0) return;
  out.reserve(size_t(n));

  std::string text(startTime.substr(0, 64));
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  struct tm start = {};
  start.tm_isdst = -1;  // daylight saving as the system says
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute,
                  &second) == 6) {
    start.tm_year = year - 1900;
    start.tm_mon = month - 1;
    start.tm_mday = day;
    start.tm_hour = hour;
    start.tm_min = minute;
    start.tm_sec = second;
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

  const long long step = interval;
  long long at = (long long)t;
  if (overflowCount > 0) at += ((long long)recordCount - capacity - 1) * step;

  char buffer[19];
  for (int k = 0; k < n; ++k) {
    at += step;
    std::time_t now = std::time_t(at);
    struct tm local = {};
    if (!localtime_r(&now, &local)) local = {};
    FormatRecordTime(local, buffer);
    out.push_back(std::string_view(buffer, sizeof buffer));
  }
}
