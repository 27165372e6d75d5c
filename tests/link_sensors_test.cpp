// Reading decode and encode, the display rule and the name tables.
#include <gtest/gtest.h>

#include <cmath>

#include "link/sensors.h"
#include "platform/cp936.h"

// The top bit of the high byte is the sign and the other 15 bits the magnitude: 0x05 0x80 with
// code 2 is -(5 / 10) = -0.5. The two marker patterns are recognised before any scaling, whatever
// the decimals code, and codes 0 and 4 give 0.
TEST(DecodeReading, Table) {
  struct Case {
    uint8_t low, high;
    int d;
    float want;
  } cases[] = {
      {0xFE, 0xFF, 1, VALUE_NULL}, {0xFE, 0xFF, 3, VALUE_NULL}, {0xFD, 0xFF, 2, VALUE_30FF},
      {0xFF, 0xFF, 3, -327.67f},   {0x00, 0x80, 2, 0.0f},       {0x05, 0x80, 2, -0.5f},
      {0x80, 0x00, 1, 128.0f},     {0xE8, 0x03, 2, 100.0f},     {0x10, 0x00, 4, 0.0f},
      {0x10, 0x00, 0, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(DecodeReading(c.low, c.high, c.d), c.want)
        << int(c.low) << " " << int(c.high) << " d=" << c.d;
}

// Digits beyond the scale are cut off: 25.55 with code 2 is 255.5 and is stored as 255. -0.5 with
// code 1 keeps its sign bit over a magnitude of 0, and 400 with code 3 would be 40000, so it is
// held at 32767.
TEST(EncodeReading, SignMagnitudeAndClamp) {
  struct Case {
    float v;
    int d;
    uint8_t low, high;
  } cases[] = {
      {-10.5f, 2, 0x69, 0x80}, {50.0f, 2, 0xF4, 0x01}, {2.3f, 3, 0xE6, 0x00}, {25.55f, 2, 0xFF, 0x00},
      {-0.5f, 1, 0x00, 0x80},  {400.0f, 3, 0xFF, 0x7F}, {-400.0f, 3, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    uint8_t lo = 0, hi = 0;
    EncodeReading(c.v, c.d, &lo, &hi);
    EXPECT_EQ(lo, c.low) << c.v;
    EXPECT_EQ(hi, c.high) << c.v;
  }
}

// Values below -3000 read "NULL", those from -3000 up to but not including -2000 read "30FF", and
// -2000 itself is a number again. An unknown decimals code falls back to two digits.
TEST(DisplayRule, ThresholdsAndFormats) {
  struct Case {
    float v;
    int d;
    const char* want;
  } cases[] = {
      {VALUE_NULL, 2, "NULL"}, {VALUE_30FF, 2, "30FF"}, {-3000.5f, 1, "NULL"},
      {-3000.0f, 1, "30FF"},   {-2500.0f, 3, "30FF"},   {-2000.0f, 1, "-2000"},
      {-1999.9f, 2, "-1999.9"}, {21.456f, 1, "21"},     {21.456f, 2, "21.5"},
      {21.456f, 3, "21.46"},   {-0.0f, 2, "-0.0"},      {7.0f, 9, "7.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatValue(c.v, c.d), c.want) << c.v << " d=" << c.d;
  EXPECT_EQ(FormatRange(0, 100, 2), "0.0~100.0");
  EXPECT_EQ(FormatNumber(-20, 2), "-20.0");
}

TEST(NameTables, CodesAreOneBasedAndOutOfRangeIsEmpty) {
  EXPECT_EQ(Cp936ToUtf8(KindName(1)), "温度");
  EXPECT_EQ(Cp936ToUtf8(KindName(18)), "光和有效辐射");
  // Some codes inside the tables hold two blanks, which differs from the empty string for a code
  // outside them.
  EXPECT_EQ(KindName(19), "  ");
  EXPECT_EQ(Cp936ToUtf8(KindName(45)), "EC");
  EXPECT_EQ(Cp936ToUtf8(UnitName(1)), "℃");
  EXPECT_EQ(UnitName(13), "  ");
  EXPECT_EQ(UnitName(15), "  ");
  EXPECT_EQ(Cp936ToUtf8(UnitName(28)), "x10°");
  EXPECT_EQ(UnitName(41), "x10uS/cm");
  for (int bad : {0, 46, -1, 255}) EXPECT_EQ(KindName(bad), "") << bad;
  for (int bad : {0, 42, -1}) EXPECT_EQ(UnitName(bad), "") << bad;
}
