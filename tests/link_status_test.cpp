// Decoding the status block into the instrument record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/frame.h"
#include "link/status.h"
#include "platform/cp936.h"

namespace {

// A status reply in the first form with the given flags byte and channel
// records; the channel count byte is written as BCD of `countByte`.
std::vector<uint8_t> StatusReply(uint8_t flags, const std::vector<std::vector<uint8_t>>& channels,
                                 uint8_t countByte) {
  bool longName = flags == 2 || flags == 6;
  // The user name starts at byte 40 and is 20 or 40 bytes wide, so everything from the title on is
  // placed relative to U.
  int U = longName ? 80 : 60;
  // 69 fixed bytes follow U, then 12 a channel, then checksum and end byte. The short form is thus
  // 131 bytes without channels and 155 with two.
  int n = U + 69 + 12 * int(channels.size()) + 2;
  std::vector<uint8_t> r(size_t(n), 0);
  r[0] = 0xBB, r[1] = 0x01, r[2] = 0x01;
  // The length field leaves out the first five bytes and is stored low byte first: a reply of 155
  // bytes carries 150.
  r[3] = uint8_t((n - 5) & 0xFF), r[4] = uint8_t((n - 5) >> 8);
  auto le32 = [&](int at, uint32_t v) {
    for (int k = 0; k < 4; ++k) r[size_t(at + k)] = uint8_t(v >> (8 * k));
  };
  le32(5, 400);                                   // record count
  r[13] = 0, r[14] = 1, r[15] = 3;                // overflow, recording, manual stop
  // The digits are BCD, so 0x24 is year 24 and 0x14 is 14 hours.
  const uint8_t start[6] = {0x24, 0x03, 0x05, 0x14, 0x07, 0x09};
  std::memcpy(&r[16], start, 6);
  r[27] = flags;
  le32(28, 0);
  le32(32, 60);                                   // interval
  r[36] = 1, r[37] = 4, r[38] = 1, r[39] = 0x07;  // modes, option byte, address
  std::memcpy(&r[40], "\xD3\xC3\xBB\xA7", 4);     // 用户
  std::memcpy(&r[size_t(U)], "Title", 5);
  // These ten characters run right up to the serial number at U + 30 with no zero between them, so
  // the decoder has to bound the model by its width and end the text itself.
  std::memcpy(&r[size_t(U + 20)], "PX-2000ABC", 10);
  std::memcpy(&r[size_t(U + 30)], "SN12345678", 10);
  le32(U + 52, 1000);                             // capacity
  r[size_t(U + 56)] = 0x21, r[size_t(U + 57)] = 0x8C, r[size_t(U + 58)] = 1;
  r[size_t(U + 60)] = 2, r[size_t(U + 64)] = 17;
  // Written as given and independent of the number of records, so a test can announce more
  // channels than it sends.
  r[size_t(U + 68)] = countByte;
  for (size_t i = 0; i < channels.size(); ++i)
    std::memcpy(&r[size_t(U + 69) + 12 * i], channels[i].data(), 12);
  // The checksum covers every byte before it, so it has to come after all the fields; a test that
  // changes a byte later must compute it again.
  r[size_t(n - 2)] = Checksum8(r.data(), n - 2);
  r[size_t(n - 1)] = 0xDD;
  return r;
}

// In order: alarm low 0x8064 = -10.0, alarm high 0x012C = 30.0, switch on, range low 0, range high
// 0x03E8 = 100.0, kind 1, unit 1, decimals code 2. The code that scales the four values comes
// last.
const std::vector<uint8_t> kTempChannel = {0x64, 0x80, 0x2C, 0x01, 0x01, 0x00,
                                           0x00, 0xE8, 0x03, 0x01, 0x01, 0x02};

}  // namespace

TEST(DecodeStatus, FieldsOfAShortNameReply) {
  auto r = StatusReply(4, {kTempChannel, kTempChannel}, 0x02);
  ASSERT_EQ(r.size(), 131u + 24u);
  ASSERT_TRUE(IsValidStatusReply(r.data(), int(r.size()), CMD_READ_STATUS));
  InstrumentInfo info;
  int notified = 0;
  // The callback is global and refers to a local counter, so it is cleared straight after the
  // decode, before a fatal check can leave the test.
  g_statusChanged = [&](const InstrumentInfo&) { ++notified; };
  DecodeStatus(r.data(), int(r.size()), info);
  g_statusChanged = nullptr;
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(info.m_recordCount, 400);
  EXPECT_EQ(info.m_workState, 1);
  EXPECT_EQ(info.m_stopReason, 3);
  EXPECT_EQ(info.m_startTime, "2024-03-05 14:07:09");
  EXPECT_EQ(info.m_longUserName, 0);
  EXPECT_EQ(info.m_hasRecordTimes, 1);
  EXPECT_EQ(info.m_interval, 60);
  EXPECT_EQ(info.m_stopMode, 4);
  EXPECT_EQ(info.m_address, 7);
  EXPECT_EQ(Cp936ToUtf8(info.m_userName), "用户");
  EXPECT_EQ(info.m_title, "Title");
  EXPECT_STREQ(info.m_model, "PX-2000ABC");
  EXPECT_STREQ(info.m_serialNumber, "SN12345678");
  EXPECT_EQ(info.m_capacity, 1000);
  // (1000 - 400) free records at 60 seconds each are 36000 seconds, which is 10 hours.
  EXPECT_EQ(Cp936ToUtf8(info.m_remainingTime), "0天10小时00分00秒");
  EXPECT_EQ(info.m_hardwareVersion, 0x21);
  EXPECT_EQ(info.m_softwareVersion, 0x8C);
  EXPECT_EQ(info.m_batteryLow, 1);
  EXPECT_EQ(info.m_linkType, 2);
  EXPECT_EQ(info.m_timeBaseMode, 17);
  // Fatal, because the checks below read index 1. They use the second channel to prove the 12-byte
  // step between records.
  ASSERT_EQ(info.m_channelCount, 2);
  EXPECT_FLOAT_EQ(info.m_alarmLow[1], -10.0f);
  EXPECT_FLOAT_EQ(info.m_alarmHigh[1], 30.0f);
  EXPECT_EQ(info.m_alarmSwitch[1], 1);
  EXPECT_FLOAT_EQ(info.m_rangeLow[1], 0.0f);
  EXPECT_FLOAT_EQ(info.m_rangeHigh[1], 100.0f);
  EXPECT_EQ(info.m_kind[1], 1);
  EXPECT_EQ(info.m_unit[1], 1);
  EXPECT_EQ(info.m_decimals[1], 2);
}

// The flags byte is compared as a whole, not bit by bit: 3 and 7 contain the bits of 2, and 7
// those of 6, yet both select the short name and no time stamps.
TEST(DecodeStatus, FlagsByteSelectsNameWidthAndTimeStamps) {
  struct Case {
    uint8_t flags;
    int longName, times;
  } cases[] = {{0, 0, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 1}, {6, 1, 1}, {7, 0, 0}};
  for (const Case& c : cases) {
    auto r = StatusReply(c.flags, {kTempChannel}, 0x01);
    InstrumentInfo info;
    DecodeStatus(r.data(), int(r.size()), info);
    EXPECT_EQ(info.m_longUserName, c.longName) << int(c.flags);
    EXPECT_EQ(info.m_hasRecordTimes, c.times) << int(c.flags);
    EXPECT_STREQ(info.m_model, "PX-2000ABC") << "title and model move with the name width";
    EXPECT_EQ(info.m_channelCount, 1);
    EXPECT_EQ(info.m_decimals[0], 2);
  }
}

TEST(DecodeStatus, ChannelCountIsBcdAndBoundedByTheReply) {
  std::vector<std::vector<uint8_t>> eight(8, kTempChannel);
  auto r = StatusReply(6, eight, 0x08);
  ASSERT_EQ(r.size(), 247u);
  InstrumentInfo info;
  DecodeStatus(r.data(), int(r.size()), info);
  EXPECT_EQ(info.m_channelCount, 8);

  // 0x10 means 10 channels; only 8 fit the record and only those received
  // are decoded.
  auto ten = StatusReply(0, eight, 0x10);
  DecodeStatus(ten.data(), int(ten.size()), info);
  EXPECT_EQ(info.m_channelCount, 8);
  auto claims = StatusReply(0, {kTempChannel, kTempChannel}, 0x08);
  DecodeStatus(claims.data(), int(claims.size()), info);
  EXPECT_EQ(info.m_channelCount, 2);

  // A reply cut inside the fixed tail is read only as far as it goes.
  std::vector<uint8_t> cut(r.begin(), r.begin() + 70);
  // This reply has the long name, so its count byte would be at 80 + 68 = 148, past the cut at 70.
  // The count must drop to 0, not keep the 2 from the decode before.
  DecodeStatus(cut.data(), int(cut.size()), info);
  EXPECT_EQ(info.m_channelCount, 0);
}

// Decoding twice into one record shows what survives: code 5 gives no scale, so limits and range
// keep their old values, while the code itself and the kind are still replaced.
TEST(DecodeStatus, UnknownDecimalsKeepsPreviousLimits) {
  InstrumentInfo info;
  auto r = StatusReply(0, {kTempChannel}, 0x01);
  DecodeStatus(r.data(), int(r.size()), info);
  auto odd = kTempChannel;
  odd[11] = 5;
  odd[9] = 2;
  auto r2 = StatusReply(0, {odd}, 0x01);
  DecodeStatus(r2.data(), int(r2.size()), info);
  EXPECT_EQ(info.m_decimals[0], 5);
  EXPECT_EQ(info.m_kind[0], 2);
  EXPECT_FLOAT_EQ(info.m_alarmLow[0], -10.0f);
  EXPECT_FLOAT_EQ(info.m_rangeHigh[0], 100.0f);
}

// Division truncates toward zero, so every part carries the sign: -3661 becomes 0 days, -1 hour,
// -1 minute and -1 second.
TEST(RemainingTime, FormatIncludingNegative) {
  EXPECT_EQ(Cp936ToUtf8(FormatRemainingTime(36000)), "0天10小时00分00秒");
  EXPECT_EQ(Cp936ToUtf8(FormatRemainingTime(90061)), "1天01小时01分01秒");
  EXPECT_EQ(Cp936ToUtf8(FormatRemainingTime(-3661)), "0天-01小时-01分-01秒");
}

// A frame that passes the framed check but stops before the fixed status
// fields end is no status: connecting to it must fail, not decode zeros.
TEST(StatusReply, TooShortForTheFixedFieldsIsNoStatus) {
  // The limits are 60 + 71 = 131 bytes and 80 + 71 = 151 bytes, so the same 131 bytes pass with
  // flags 0 and fail with flags 2.
  struct Case {
    uint8_t flags;
    int length;
    bool holds;
  } cases[] = {
      {0, 8, false},    {0, 39, false},  {0, 130, false}, {0, 131, true},
      {0, 143, true},   {2, 131, false}, {2, 150, false}, {2, 151, true},
      {6, 150, false},  {4, 131, true},
  };
  for (const Case& c : cases) {
    // At least 40 bytes are allocated so that the flags byte at 27 can be set even where the
    // length passed on is only 8.
    std::vector<uint8_t> r(size_t(std::max(c.length, 40)), 0);
    r[27] = c.flags;
    EXPECT_EQ(HoldsStatusFields(r.data(), c.length), c.holds) << int(c.flags) << " " << c.length;
  }
  // Every reply the full layout produces holds them.
  for (uint8_t flags : {0, 2, 4, 6})
    for (int channels : {0, 1, 8}) {
      auto r = StatusReply(flags, std::vector<std::vector<uint8_t>>(size_t(channels),
                                                                   std::vector<uint8_t>(12, 0)),
                           uint8_t(channels));
      EXPECT_TRUE(HoldsStatusFields(r.data(), int(r.size())));
    }
}

// Counters near the top of their 32-bit fields: the remaining time is the
// 32-bit wrap the instrument's own arithmetic gives, without undefined
// behaviour on the way (the sanitizer run checks that part).
TEST(RemainingTime, WrapsLikeTheInstrumentForHugeCounters) {
  // The expected texts follow (capacity * (overflow + 1) - recordCount) * interval modulo 2^32,
  // read as signed. In the second case 0x7FFFFFFF * 256 wraps to -256, and times 0x7FFFFFFF that
  // wraps to 256 seconds, or 4 minutes 16.
  struct Case {
    uint32_t capacity, recordCount;
    uint8_t overflow;
    uint32_t interval;
    const char* text;
  } cases[] = {
      {1000, 400, 0, 60, "0天10小时00分00秒"},
      {0x7FFFFFFF, 0, 255, 0x7FFFFFFF, "0天00小时04分16秒"},
      {0x7FFFFFFF, 0xFFFFFFFF, 255, 0x7FFFFFFF, "-24855天-03小时-09分-53秒"},
      {0xFFFFFFFF, 1, 255, 0xFFFFFFFF, "0天00小时04分17秒"},
      {0x80000000, 0x12345678, 255, 0x7FFFFFFF, "3534天22小时51分36秒"},
  };
  for (const Case& t : cases) {
    auto r = StatusReply(0, {}, 0x00);
    auto le32 = [&](int at, uint32_t v) {
      for (int k = 0; k < 4; ++k) r[size_t(at + k)] = uint8_t(v >> (8 * k));
    };
    le32(5, t.recordCount);
    r[13] = t.overflow;
    le32(32, t.interval);
    // With flags 0 the part after the name starts at 60, so the capacity is at 60 + 52.
    le32(60 + 52, t.capacity);
    // The fields patched above made the builder's checksum stale; without a new one the validity
    // check below would fail.
    r[r.size() - 2] = Checksum8(r.data(), int(r.size()) - 2);
    ASSERT_TRUE(IsValidStatusReply(r.data(), int(r.size()), CMD_READ_STATUS));
    InstrumentInfo info;
    DecodeStatus(r.data(), int(r.size()), info);
    EXPECT_EQ(Cp936ToUtf8(info.m_remainingTime), t.text) << t.capacity << " " << t.interval;
  }
}
