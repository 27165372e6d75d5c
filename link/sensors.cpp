/*
 * Converts between two-byte readings and floats, and turns floats and codes into display text.
 * Decoding maps the two marker byte pairs to floats far below zero, which FormatValue later
 * recognises by range, so those constants and its thresholds must stay in step. A decimals code
 * picks both the divisor and the printf format, so decoding and formatting need the same code for
 * a number to show with its own decimals. The only shared data are the constant name tables.
 */
#include "link/sensors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Stored as code page 936 bytes, exactly as the instrument family names them.
const char* const g_kindNames[KIND_COUNT + 1] = {
    "",
    "\xCE\xC2\xB6\xC8",                          // 1 温度
    "\xCA\xAA\xB6\xC8",                          // 2 湿度
    "\xD3\xEA\xC1\xBF",                          // 3 雨量
    "\xCD\xC1\xC8\xC0\xCB\xAE\xB7\xD6",          // 4 土壤水分
    "\xB5\xE7\xD1\xB9",                          // 5 电压
    "\xB5\xE7\xC1\xF7",                          // 6 电流
    "\xB9\xA6\xC2\xCA",                          // 7 功率
    "\xB9\xE2\xD5\xD5\xC7\xBF\xB6\xC8",          // 8 光照强度
    "\xB7\xE7\xCB\xD9",                          // 9 风速
    "\xB7\xE7\xCF\xF2",                          // 10 风向
    "CO2",                                       // 11
    "\xB4\xF3\xC6\xF8\xD1\xB9",                  // 12 大气压
    "O2",                                        // 13
    "\xB4\xCE\xCA\xFD",                          // 14 次数
    "\xCB\xAE\xCE\xBB",                          // 15 水位
    "\xD1\xB9\xC1\xA6",                          // 16 压力
    "PH",                                        // 17
    "\xB9\xE2\xBA\xCD\xD3\xD0\xD0\xA7\xB7\xF8\xC9\xE4",  // 18 光和有效辐射
    "  ",                                        // 19 (blank)
    "\xC9\xEE\xB6\xC8",                          // 20 深度
    "\xD7\xCF\xCD\xE2\xB7\xF8\xC9\xE4",          // 21 紫外辐射
    "VOC",                                       // 22
    "PM2.5\xD6\xB5",                             // 23 PM2.5值
    "\xBC\xD7\xC8\xA9",                          // 24 甲醛
    "\xBF\xE2\xC3\xC5\xBF\xAA\xB9\xD8",          // 25 库门开关
    "\xD1\xCC\xCE\xED",                          // 26 烟雾
    "\xCC\xAB\xD1\xF4\xB7\xF8\xC9\xE4",          // 27 太阳辐射
    "\xD5\xF4\xB7\xA2",                          // 28 蒸发
    "\xB0\xB1\xC6\xF8",                          // 29 氨气
    "\xC1\xF2\xBB\xAF\xC7\xE2",                  // 30 硫化氢
    "\xBC\xD7\xCD\xE9",                          // 31 甲烷
    "\xC1\xF7\xCB\xD9",                          // 32 流速
    "\xCB\xAE\xC9\xEE",                          // 33 水深
    "\xC9\xA2\xC9\xE4\xB7\xF8\xC9\xE4",          // 34 散射辐射
    "\xC1\xD1\xB7\xEC\xCE\xBB\xD2\xC6",          // 35 裂缝位移
    "\xBF\xAA\xC3\xC5\xB4\xCE\xCA\xFD",          // 36 开门次数
    "\xC3\xC5\xD7\xB4\xCC\xAC",                  // 37 门状态
    "\xD4\xCB\xD0\xD0\xD7\xB4\xCC\xAC",          // 38 运行状态
    "\xD2\xBA\xCE\xBB",                          // 39 液位
    "\xCB\xAE\xC1\xF7\xC1\xBF",                  // 40 水流量
    "\xD6\xD8\xC1\xBF",                          // 41 重量
    "\xD1\xB9\xB2\xEE",                          // 42 压差
    "\xD5\xF4\xC6\xFB\xBA\xAC\xC1\xBF",          // 43 蒸汽含量
    "\xD7\xDC\xB7\xF8\xC9\xE4\xB1\xED",          // 44 总辐射表
    "EC",                                        // 45
};

// The position is the unit code, so entries must not be moved or dropped, and blank ones hold
// their place: code 13 gives two spaces, code 0 an empty text. Characters outside ASCII are byte
// escapes, which keeps them code page 936 whatever the encoding of the source.
const char* const g_unitNames[UNIT_COUNT + 1] = {
    "",
    "\xA1\xE6",          // 1 ℃
    "%RH",               // 2
    "mm",                // 3
    "%",                 // 4
    "V",                 // 5
    "A",                 // 6
    "W",                 // 7
    "KLX",               // 8
    "m/s",               // 9
    "o",                 // 10 (used as the degree sign)
    "ppm",               // 11
    "pa",                // 12
    "  ",                // 13
    "\xB4\xCE",          // 14 次
    "  ",                // 15
    "10ppm",             // 16
    "10kpa",             // 17
    "kpa",               // 18
    "kw",                // 19
    "mv",                // 20
    "ph",                // 21
    "10umol/m2/s",       // 22
    "10mm",              // 23
    "M",                 // 24
    "LX",                // 25
    "UV",                // 26
    "ug/m3",             // 27
    "x10\xA1\xE3",       // 28 x10°
    "mg/m3",             // 29
    "x10ug_m3",          // 30
    "x10w/m2",           // 31
    "g/m3",              // 32
    "x10mA",             // 33
    "mA",                // 34
    "cm",                // 35
    "x3.14mL",           // 36
    "kg",                // 37
    "uW/cm2",            // 38
    "W/m2",              // 39
    "hpa",               // 40
    "x10uS/cm",          // 41
};

// The range test keeps an unknown code from reading past the table. If KIND_COUNT is raised
// without adding a name, the last slot becomes a null pointer, from which no std::string may be
// built.
std::string KindName(int k) { return (k >= 1 && k <= KIND_COUNT) ? g_kindNames[k] : ""; }
std::string UnitName(int u) { return (u >= 1 && u <= UNIT_COUNT) ? g_unitNames[u] : ""; }

int DecimalsDivisor(int d) {
  switch (d) {
    case 1: return 1;
    case 2: return 10;
    case 3: return 100;
    // 0 marks an unknown code and must not be divided by. The two callers handle it differently:
    // decoding returns 0, encoding goes on with 1.
    default: return 0;
  }
}

float DecodeReading(uint8_t low, uint8_t high, int decimalsCode) {
  // The markers are tested before the arithmetic. Otherwise FE FF would decode as -(127 * 256 +
  // 254) = -32766, which with two decimals is -327.66 and would pass for a reading.
  if (low == 0xFD && high == 0xFF) return VALUE_30FF;
  if (low == 0xFE && high == 0xFF) return VALUE_NULL;
  int divisor = DecimalsDivisor(decimalsCode);
  if (divisor == 0) return 0.0f;
  // Bit 7 of the high byte is a sign alone, not two's complement: low 0x2C and high 0x81 give 1 *
  // 256 + 44 = 300, negated to -300, which decimals code 2 turns into -30.0.
  int magnitude = (high & 0x7F) * 256 + low;
  int raw = (high & 0x80) ? -magnitude : magnitude;
  return float(raw) / float(divisor);
}

// With decimals code 2, -12.5 is scaled to 125 and gives low 0x7D and high 0x80.
void EncodeReading(float value, int decimalsCode, uint8_t* low, uint8_t* high) {
  int divisor = DecimalsDivisor(decimalsCode);
  if (divisor == 0) divisor = 1;
  // Scaled in single precision, as the limits are typed: 2.3 with two
  // decimals gives 230, 25.55 with one gives 255 (truncated, not rounded).
  float scaled = std::fabs(value * float(divisor));
  // The range is tested before the cast, because converting a NaN, an infinity or a float too
  // large for long is undefined. Such values become 32767, as does 400 with code 3: 40000 is over
  // the limit, so the magnitude bytes are FF 7F.
  long magnitude = (std::isfinite(scaled) && scaled < 32767.0f) ? long(scaled) : 32767;
  *low = uint8_t(magnitude & 0xFF);
  *high = uint8_t((magnitude >> 8) & 0x7F);
  // The sign goes in last, since the assignment above overwrites the whole high byte.
  if (value < 0) *high |= 0x80;
}

const char* NumberFormat(int d) {
  switch (d) {
    case 1: return "%.f";
    case 2: return "%.1f";
    default: return "%.2f";
  }
}

std::string FormatNumber(float value, int d) {
  char buf[64];
  // The largest finite float has 39 digits before the point, so with sign, point and two decimals
  // it still fits the 64 bytes.
  std::snprintf(buf, sizeof buf, NumberFormat(d), double(value));
  return buf;
}

// The order of the tests matters: VALUE_NULL lies below both limits and would show as "30FF" if
// that test came first. Exactly -2000 is still printed as a number.
std::string FormatValue(float value, int d) {
  if (value < -3000.0f) return "NULL";
  if (value < -2000.0f) return "30FF";
  return FormatNumber(value, d);
}

// Both ends go through FormatNumber, so a limit below -2000 shows as a number and not as a marker.
// 0 and 50 with code 2 give "0.0~50.0".
std::string FormatRange(float low, float high, int d) {
  return FormatNumber(low, d) + "~" + FormatNumber(high, d);
}
