#include "link/status.h"

#include <cstdio>
#include <cstring>

#include "link/frame.h"
#include "link/sensors.h"

StatusChangedHook g_statusChanged;

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string ZeroPaddedText(const uint8_t* p, int width) {
  int n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), size_t(n));
}

// 16-bit sign and magnitude, first byte low.
float SignMagnitude(const uint8_t* p, int divisor) {
  int magnitude = (p[1] & 0x7F) * 256 + p[0];
  int raw = (p[1] & 0x80) ? -magnitude : magnitude;
  return float(raw) / float(divisor);
}

}  // namespace

std::string FormatBcdTime(const uint8_t* b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d-%.2d-%.2d %.2d:%.2d:%.2d", FromBcd(b[0]) + 2000, FromBcd(b[1]),
                FromBcd(b[2]), FromBcd(b[3]), FromBcd(b[4]), FromBcd(b[5]));
  return buf;
}

std::string FormatRemainingTime(int32_t s) {
  char buf[96];
  // 天 小时 分 秒 in code page 936.
  std::snprintf(buf, sizeof buf, "%d\xCC\xEC%.2d\xD0\xA1\xCA\xB1%.2d\xB7\xD6%.2d\xC3\xEB", s / 86400,
                (s / 3600) % 24, (s / 60) % 60, s % 60);
  return buf;
}

bool HoldsStatusFields(const uint8_t* r, int n) {
  if (n < 40) return false;  // the flags byte at 27 says how wide the user name is
  const uint8_t flags = r[27];
  return n >= StatusReplyLength(0, flags == 2 || flags == 6);
}

void DecodeStatus(const uint8_t* r, int length, InstrumentInfo& info) {
  // Fixed part up to the user name; a reply too short for it (which the
  // framed check cannot produce for this command) is ignored.
  if (length < 40) return;
  info.m_recordCount = int32_t(Le32(r + 5));
  info.m_overflowCount = r[13];
  info.m_workState = r[14];
  info.m_stopReason = r[15];
  info.m_startTime = FormatBcdTime(r + 16);
  const uint8_t flags = r[27];
  info.m_longUserName = (flags == 2 || flags == 6) ? 1 : 0;
  info.m_hasRecordTimes = (flags == 4 || flags == 6) ? 1 : 0;
  info.m_startDelay = int32_t(Le32(r + 28));
  info.m_interval = int32_t(Le32(r + 32));
  info.m_startMode = r[36];
  info.m_stopMode = r[37];
  info.m_optionByte = r[38];
  info.m_address = r[39];

  const int nameWidth = info.m_longUserName ? 40 : 20;
  const int U = 40 + nameWidth;
  // Everything from here on is read only where the reply reaches; the fixed
  // tail ends at U + 69 (the channel count at U + 68).
  uint8_t tail[69 + 40] = {};
  int have = length - 40;
  if (have > nameWidth + 69) have = nameWidth + 69;
  std::memcpy(tail, r + 40, size_t(have));

  info.m_userName = ZeroPaddedText(tail, nameWidth);
  const uint8_t* t = tail + nameWidth;  // offset U
  info.m_title = ZeroPaddedText(t, 20);
  std::memset(info.m_model, 0, sizeof info.m_model);
  std::memset(info.m_serialNumber, 0, sizeof info.m_serialNumber);
  std::memcpy(info.m_model, t + 20, 10);
  std::memcpy(info.m_serialNumber, t + 30, 10);
  info.m_timedStartTime = FormatBcdTime(t + 40);
  info.m_timedStopTime = FormatBcdTime(t + 46);
  info.m_capacity = int32_t(Le32(t + 52));

  // Remaining recording time in 32-bit arithmetic, wrapping like the
  // instrument's own counter. Unsigned arithmetic wraps by definition (a
  // wide signed product can overflow even 64 bits: capacity and interval
  // near 2^31 with 255 overflows); the bits are then read as signed.
  const uint32_t capacity = uint32_t(info.m_capacity);
  const uint32_t s32 =
      (capacity - uint32_t(info.m_recordCount) + capacity * uint32_t(info.m_overflowCount)) *
      uint32_t(info.m_interval);
  info.m_remainingTime = FormatRemainingTime(int32_t(s32));

  info.m_hardwareVersion = t[56];
  info.m_softwareVersion = t[57];
  info.m_batteryLow = t[58];
  info.m_linkType = t[60];
  info.m_timeBaseMode = t[64];
  int count = FromBcd(t[68]);

  // Only channels whose 12 bytes were received, and at most 8.
  int available = (length - (U + 69)) / 12;
  if (available < 0) available = 0;
  if (count > available) count = available;
  if (count > MAX_CHANNELS) count = MAX_CHANNELS;
  info.m_channelCount = count;

  for (int i = 0; i < count; ++i) {
    const uint8_t* c = r + U + 69 + 12 * i;
    info.m_alarmSwitch[i] = c[4];
    info.m_kind[i] = c[9];
    info.m_unit[i] = c[10];
    info.m_decimals[i] = c[11];
    info.m_alarmLowRaw[i] = uint16_t(c[0] | c[1] << 8);
    info.m_alarmHighRaw[i] = uint16_t(c[2] | c[3] << 8);
    int divisor = DecimalsDivisor(c[11]);
    if (divisor == 0) continue;  // the four limits keep their previous values
    info.m_alarmLow[i] = SignMagnitude(c + 0, divisor);
    info.m_alarmHigh[i] = SignMagnitude(c + 2, divisor);
    info.m_rangeLow[i] = SignMagnitude(c + 5, divisor);
    info.m_rangeHigh[i] = SignMagnitude(c + 7, divisor);
  }

  if (g_statusChanged) g_statusChanged(info);
}
