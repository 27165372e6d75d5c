#pragma once
// Sensor kinds, units and the reading encoding.
//
// A reading is 16-bit sign and magnitude, low byte first: magnitude =
// (high & 0x7F) * 256 + low, negative when bit 7 of high is set, divided by
// 1, 10 or 100 for decimals code 1, 2 or 3. Two byte pairs are markers the
// instrument sends instead of a reading: FE FF (no value, shown "NULL") and
// FD FF (sensor fault, shown "30FF"). All texts are code page 936 bytes.
#include <cmath>
#include <cstdint>
#include <string>

constexpr float VALUE_NULL = -3456.7f;
constexpr float VALUE_30FF = -2345.6f;

// Anything below this is a marker, not a reading: it never enters statistics
// or curves.
constexpr float VALUE_MARKER_LIMIT = -2000.0f;
inline bool IsMarker(float v) { return v < VALUE_MARKER_LIMIT; }
// A reading that counts (the view's statistics and curves, the analysis):
// not a marker and a real number.
inline bool IsReading(float v) { return std::isfinite(v) && !IsMarker(v); }

constexpr int KIND_COUNT = 45;
constexpr int UNIT_COUNT = 41;
// 1-based: entry 0 is unused and empty.
extern const char* const g_kindNames[KIND_COUNT + 1];
extern const char* const g_unitNames[UNIT_COUNT + 1];

// Name of a 1-based code, "" outside the table.
std::string KindName(int kindCode);
std::string UnitName(int unitCode);

// Divisor for decimals code 1, 2, 3; 0 for any other code.
int DecimalsDivisor(int decimalsCode);

float DecodeReading(uint8_t low, uint8_t high, int decimalsCode);

// Inverse, for limits: magnitude = |v| * divisor truncated toward zero; a
// magnitude above 32767 is sent as 32767 with its sign.
void EncodeReading(float value, int decimalsCode, uint8_t* low, uint8_t* high);

// Value text of a reading: "NULL" below -3000, "30FF" below -2000, otherwise
// the number by its decimals code ("%.f", "%.1f", "%.2f"). A channel whose
// decimals code is not 1, 2 or 3 shows its value with two decimals.
std::string FormatValue(float value, int decimalsCode);
// The number alone, without the marker rule (limits, statistics).
std::string FormatNumber(float value, int decimalsCode);
// "%.f~%.f" and its variants.
std::string FormatRange(float low, float high, int decimalsCode);
// printf format of a decimals code: "%.f", "%.1f", "%.2f" ("%.2f" otherwise).
const char* NumberFormat(int decimalsCode);
