// The simulated instrument against the link's own checks and decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "link/frame.h"
#include "link/sensors.h"
#include "link/status.h"
#include "platform/cp936.h"
#include "sim/instrument.h"
#include "sim/options.h"

namespace {

// Sends request packets to a simulated instrument and checks what comes back, mostly by running
// the replies through the link's own validators and decoders. Settings enter as option strings
// that are parsed into an instrument, or are set on a default one. A request then goes in through
// Respond, or through Answer where the delay matters, and the reply bytes are decoded and compared
// with the settings. An instrument keeps its state between requests, so stops, parameter writes
// and used-up fault counts carry over, and the order of calls within a test matters. The last
// tests compare replies with literal bytes, so an error shared by encoder and decoder would still
// show.
sim::Instrument Configured(const std::vector<std::string>& args) {
  sim::Instrument in;
  sim::Options options;
  std::string error;
  EXPECT_TRUE(sim::ParseOptions(args, &in, &options, &error)) << error;
  return in;
}

// Sends a real status request, so a call here also uses up a counted fault that applies to status.
// The validity check is an EXPECT and does not stop the helper: decoding goes on even after a bad
// reply, and the caller's own checks may then fail as well.
InstrumentInfo ReadStatus(sim::Instrument& in) {
  std::vector<uint8_t> r = in.Respond(MakeStatusRequest());
  EXPECT_TRUE(IsValidStatusReply(r.data(), int(r.size()), CMD_READ_STATUS));
  InstrumentInfo info;
  DecodeStatus(r.data(), int(r.size()), info);
  return info;
}

// False covers both a refusal and a reply that is not a valid acknowledgement. Tests that must
// tell a refusal from the rest look at the bytes themselves: 8 bytes long, with 0 at offset 5.
bool Acked(const std::vector<uint8_t>& r, uint8_t command) {
  return IsValidAck(r.data(), int(r.size()), command);
}

TEST(SimStatus, LayoutsDecodeToTheConfiguredState) {
  struct Case {
    std::vector<std::string> args;
    int channels;
    bool longName;
    bool stamps;
  };
  // The names sit near the field limits. In CP936 a Chinese character takes two bytes, so the name
  // with the single A is 9 * 2 + 1 = 19 bytes and fits the short 20-byte field, while the
  // twenty-character one is 40 bytes and needs --long-name.
  const Case cases[] = {
      {{"--channels", "0"}, 0, false, false},
      {{}, 2, false, false},
      {{"--channels", "8", "--long-name", "--time-stamps", "--kinds", "1,2,3,4,5,11,17,45",
        "--units", "1,2,3,4,5,11,21,41", "--decimals", "1,2,3,1,2,3,1,2", "--ranges", "-50:150",
        "--limits", "-12.5:30.25", "--alarms", "0,1,0,1,0,1,0,1"},
       8,
       true,
       true},
      {{"--channels", "3", "--time-stamps", "--user-name", "仓库A区温湿度记录仪", "--title",
        "第二车间", "--address", "7"},
       3,
       false,
       true},
      {{"--channels", "1", "--long-name", "--user-name",
        "一二三四五六七八九十一二三四五六七八九十"},
       1,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    sim::Instrument in = Configured(c.args);
    std::vector<uint8_t> r = in.Respond(MakeStatusRequest());
    // Channel count and name width alone set the length; time stamps do not change it. A wrong
    // length ends the test here, before the decoder reads fields at shifted offsets.
    ASSERT_EQ(int(r.size()), StatusReplyLength(c.channels, c.longName));
    InstrumentInfo info = ReadStatus(in);
    EXPECT_EQ(info.m_channelCount, c.channels);
    EXPECT_EQ(info.m_longUserName, c.longName ? 1 : 0);
    EXPECT_EQ(info.m_hasRecordTimes, c.stamps ? 1 : 0);
    // The status request carries no address of the caller's choosing, yet the instrument at
    // address 7 answers it. Its address is reported twice, in the reply header and in the decoded
    // field.
    EXPECT_EQ(info.m_address, in.address);
    EXPECT_EQ(r[1], in.address);
    // Both sides are still CP936 bytes here, so no conversion takes part in the comparison.
    EXPECT_EQ(info.m_userName, in.userName);
    EXPECT_EQ(info.m_title, in.title);
    EXPECT_STREQ(info.m_model, "PX-200");
    EXPECT_STREQ(info.m_serialNumber, "2403050001");
    EXPECT_EQ(info.m_recordCount, 1000);
    EXPECT_EQ(info.m_capacity, 32000);
    EXPECT_EQ(info.m_interval, 60);
    EXPECT_EQ(info.m_startTime, "2024-03-05 14:07:09");
    EXPECT_EQ(info.m_workState, 1);
    EXPECT_EQ(info.m_hardwareVersion, 0x12);
    EXPECT_EQ(info.m_softwareVersion, 0x21);
    EXPECT_EQ(info.m_linkType, 1);
    for (int i = 0; i < c.channels; ++i) {
      const sim::Channel& ch = in.channels[size_t(i)];
      EXPECT_EQ(info.m_kind[i], ch.kind);
      EXPECT_EQ(info.m_unit[i], ch.unit);
      EXPECT_EQ(info.m_decimals[i], ch.decimals);
      EXPECT_EQ(info.m_alarmSwitch[i], ch.alarmSwitch);
      // Values travel in units of the channel's last decimal.
      const double step = ch.decimals == 3 ? 0.01 : ch.decimals == 2 ? 0.1 : 1;
      // Rounding to the nearest step can move a value by half a step, and the extra 1e-4 absorbs
      // float error. With decimals 1 the step is 1, so a limit of -12.5 may come back up to 0.5
      // away; with decimals 3 the allowance is 0.0051.
      EXPECT_NEAR(info.m_rangeLow[i], ch.rangeLow, step / 2 + 1e-4);
      EXPECT_NEAR(info.m_rangeHigh[i], ch.rangeHigh, step / 2 + 1e-4);
      EXPECT_NEAR(info.m_alarmLow[i], ch.alarmLow, step / 2 + 1e-4);
      EXPECT_NEAR(info.m_alarmHigh[i], ch.alarmHigh, step / 2 + 1e-4);
    }
  }
}

TEST(SimStatus, MiscellaneousFieldsAndUserNameFromUtf8) {
  sim::Instrument in = Configured({"--user-name",
                                   "张三",
                                   "--battery-low",
                                   "--link-type",
                                   "2",
                                   "--overflow",
                                   "3",
                                   "--capacity",
                                   "1000",
                                   "--records",
                                   "400",
                                   "--work-state",
                                   "0",
                                   "--stop-reason",
                                   "3",
                                   "--start-mode",
                                   "2",
                                   "--stop-mode",
                                   "4",
                                   "--timed-start",
                                   "2025-01-02 03:04:05",
                                   "--timed-stop",
                                   "2025-12-31 23:59:58",
                                   "--start-delay",
                                   "3600",
                                   "--option-byte",
                                   "9",
                                   "--time-base",
                                   "5",
                                   "--hw-version",
                                   "0x21",
                                   "--model",
                                   "TH-8",
                                   "--serial",
                                   "0000000042"});
  InstrumentInfo info = ReadStatus(in);
  // Converting back to UTF-8 closes the circle: the option was given in UTF-8, while the field
  // holds CP936.
  EXPECT_EQ(Cp936ToUtf8(info.m_userName), "张三");
  EXPECT_EQ(info.m_batteryLow, 1);
  EXPECT_EQ(info.m_linkType, 2);
  EXPECT_EQ(info.m_overflowCount, 3);
  EXPECT_EQ(info.m_workState, 0);
  EXPECT_EQ(info.m_stopReason, 3);
  EXPECT_EQ(info.m_startMode, 2);
  EXPECT_EQ(info.m_stopMode, 4);
  EXPECT_EQ(info.m_timedStartTime, "2025-01-02 03:04:05");
  EXPECT_EQ(info.m_timedStopTime, "2025-12-31 23:59:58");
  EXPECT_EQ(info.m_startDelay, 3600);
  EXPECT_EQ(info.m_optionByte, 9);
  EXPECT_EQ(info.m_timeBaseMode, 5);
  EXPECT_EQ(info.m_hardwareVersion, 0x21);
  EXPECT_STREQ(info.m_model, "TH-8");
  EXPECT_STREQ(info.m_serialNumber, "0000000042");
}

TEST(SimOptions, BadConfigurationsAreRefused) {
  // Each entry breaks one rule: too many channels, a list whose length differs from the channel
  // count, text too long for its field, an impossible date, an option without its value, a phone
  // number of 10 digits instead of 11. The block limit follows from the history information reply,
  // which has two bytes for the block count.
  const std::vector<std::vector<std::string>> bad = {
      {"--channels", "9"},
      {"--channels", "2", "--kinds", "1,2,3"},
      {"--channels", "0", "--kinds", "1"},
      {"--ranges", "5"},
      {"--user-name", "一二三四五六七八九十一"},  // 22 bytes in a 20-byte field
      {"--title", "abcdefghijklmnopqrstu"},
      {"--model", "ABCDEFGHIJK"},
      {"--start-time", "2024-13-01 00:00:00"},
      {"--records", "-1"},
      {"--records", "99999999", "--record-size", "512"},  // more than 65535 blocks
      {"--interval"},
      {"--fault", "sometimes"},
      {"--phones", "1380013800"},
      {"--bogus"},
  };
  for (const auto& args : bad) {
    // A fresh instrument for each entry keeps settings accepted before the bad option from
    // reaching the next case.
    sim::Instrument in;
    sim::Options options;
    std::string error;
    EXPECT_FALSE(sim::ParseOptions(args, &in, &options, &error)) << testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
}

// The form is kind:count:command:after. A count that is left out or given as "all" becomes -1, and
// so does a missing command. For block-fail the third part is a block number instead of a command.
TEST(SimOptions, FaultSyntax) {
  struct Case {
    const char* text;
    sim::Fault::Kind kind;
    int count;
    int command;
  };
  const Case cases[] = {
      {"no-reply", sim::Fault::NoReply, -1, -1},
      {"no-reply:3", sim::Fault::NoReply, 3, -1},
      {"no-reply:3:0x02", sim::Fault::NoReply, 3, 2},
      {"second-form:all:1", sim::Fault::SecondForm, -1, 1},
      {"block-fail:4:300", sim::Fault::BlockFail, 4, 300},
      {"refuse:0", sim::Fault::Refuse, 0, -1},
      {"no-reply:5:1:1", sim::Fault::NoReply, 5, 1},
      {"alter:all:0x0A", sim::Fault::Alter, -1, 10},
  };
  for (const Case& c : cases) {
    sim::Fault f;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(c.text, &f, &error)) << c.text << ": " << error;
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.count, c.count) << c.text;
    EXPECT_EQ(f.command, c.command) << c.text;
  }
  // The fourth part is checked apart from the table: it is the number of matching requests let
  // through before the fault begins.
  sim::Fault after;
  std::string why;
  ASSERT_TRUE(sim::ParseFault("no-reply:5:1:2", &after, &why)) << why;
  EXPECT_EQ(after.after, 2);
  // The third part has a range that depends on the kind: 256 is too large for a command byte,
  // though block-fail took 300 above, and 70000 is beyond a 16-bit block number.
  for (const char* bad : {"late:x", "no-reply:1:256", "no-reply:1:2:3:4", "no-reply:1:2:x",
                          "no-reply:1:2:-1", "block-fail:1:70000", ""}) {
    sim::Fault f;
    std::string error;
    EXPECT_FALSE(sim::ParseFault(bad, &f, &error)) << bad;
  }
}

TEST(SimCommands, StopRestartAndStatusFollow) {
  sim::Instrument in;
  ASSERT_TRUE(Acked(in.Respond(MakeStopRequest(1)), CMD_STOP));
  InstrumentInfo info = ReadStatus(in);
  EXPECT_EQ(info.m_workState, 0);
  // Reason 4 is what a stop by command leaves behind; the restart below must clear it to 0.
  EXPECT_EQ(info.m_stopReason, 4);

  // std::tm counts years from 1900 and months from 0, so 125 and 11 mean December 2025.
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  ASSERT_TRUE(Acked(in.Respond(MakeRestartRequest(1, t)), CMD_RESTART));
  info = ReadStatus(in);
  EXPECT_EQ(info.m_workState, 1);
  EXPECT_EQ(info.m_stopReason, 0);
  // A restart empties the memory: the record count and the number of blocks both go to 0, and the
  // start time is the one sent with the request.
  EXPECT_EQ(info.m_recordCount, 0);
  EXPECT_EQ(info.m_startTime, "2025-12-31 23:59:58");
  EXPECT_EQ(in.BlockCount(), 0);
}

TEST(SimCommands, RequestsForAnotherAddressOrMalformedGoUnanswered) {
  sim::Instrument in;
  // A default instrument has address 1, so a stop for address 2 is met with silence, not with a
  // refusal.
  EXPECT_TRUE(in.Respond(MakeStopRequest(2)).empty());
  std::vector<uint8_t> bad = MakeStopRequest(1);
  bad[6] ^= 1;  // checksum
  EXPECT_TRUE(in.Respond(bad).empty());
  EXPECT_TRUE(in.Respond({0x55, 0xAA, 0x01}).empty());
  // BuildRequest frames this one properly, so it is the command byte alone that keeps it from
  // being answered.
  EXPECT_TRUE(in.Respond(BuildRequest(1, 0x7E, nullptr, 0)).empty());  // unknown command
  // Still recording, which shows that neither the stop for address 2 nor the one with the damaged
  // checksum was carried out.
  EXPECT_EQ(ReadStatus(in).m_workState, 1);
}

TEST(SimCommands, ParametersAlarmAndPhonesAreKept) {
  for (bool longName : {false, true}) {
    sim::Instrument in;
    in.longUserName = longName;
    ParameterPacket p;
    p.address = 1;
    p.longUserName = longName;
    p.interval = 300;
    p.startMode = 2;
    p.stopMode = 3;
    p.startDelay = 120;
    // Fifteen characters make 30 bytes, more than the short field holds, so the long pass fails if
    // the name is cut to the short width.
    const std::string name = Utf8ToCp936(longName ? "一二三四五六七八九十一二三四五" : "李四");
    p.userName.assign(name.begin(), name.end());
    p.title = {'T', '1'};
    // The date is BCD, one byte each for year, month, day, hour, minute and second, with the
    // century left out: 0x26 is read back as 2026.
    const uint8_t start[6] = {0x26, 0x01, 0x02, 0x03, 0x04, 0x05};
    std::memcpy(p.timedStart, start, 6);
    std::vector<uint8_t> r = in.Respond(MakeSetParametersRequest(p));
    ASSERT_EQ(r.size(), 8u);
    // Byte 3 is the low byte of the length, 3 for the result, checksum and end byte. Byte 5 is the
    // result, 1 for accepted and 0 for refused.
    EXPECT_EQ(r[3], 0x03);
    EXPECT_EQ(r[5], 1);
    InstrumentInfo info = ReadStatus(in);
    EXPECT_EQ(info.m_interval, 300);
    EXPECT_EQ(info.m_startMode, 2);
    EXPECT_EQ(info.m_stopMode, 3);
    EXPECT_EQ(info.m_startDelay, 120);
    EXPECT_EQ(info.m_userName, name);
    EXPECT_EQ(info.m_title, "T1");
    EXPECT_EQ(info.m_timedStartTime, "2026-01-02 03:04:05");
    EXPECT_STREQ(info.m_model, "PX-200");  // the instrument keeps its own identity
    // A packet of the other width is refused and changes nothing.
    p.longUserName = !longName;
    // The interval is changed along with the width so that a refused packet that was stored after
    // all would show up as 7 instead of 300.
    p.interval = 7;
    r = in.Respond(MakeSetParametersRequest(p));
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[5], 0);
    EXPECT_EQ(ReadStatus(in).m_interval, 300);
    // Restarting an instrument with a timed start leaves it waiting.
    ASSERT_TRUE(Acked(in.Respond(MakeRestartRequest(1, std::tm{})), CMD_RESTART));
    // Start mode 2 is still in force from the accepted packet; an instrument in start mode 1 would
    // have reason 0 after its restart.
    EXPECT_EQ(ReadStatus(in).m_stopReason, 5);
  }

  sim::Instrument in;
  uint8_t lo0, lo1, hi0, hi1;
  // With decimals 2 a reading travels in tenths, so -10.5 is sent as -105 and comes back exactly.
  EncodeReading(-10.5f, 2, &lo0, &lo1);
  EncodeReading(50.0f, 2, &hi0, &hi1);
  // Channels are numbered from 1 in the request, so channel 2 lands at index 1 of the decoded
  // arrays, and channel 3 is refused by an instrument that has two.
  ASSERT_TRUE(Acked(in.Respond(MakeSetAlarmRequest(1, 2, lo0, lo1, hi0, hi1, 0)), CMD_SET_ALARM));
  EXPECT_FALSE(Acked(in.Respond(MakeSetAlarmRequest(1, 3, 0, 0, 0, 0, 0)), CMD_SET_ALARM));
  InstrumentInfo info = ReadStatus(in);
  EXPECT_FLOAT_EQ(info.m_alarmLow[1], -10.5f);
  EXPECT_FLOAT_EQ(info.m_alarmHigh[1], 50.0f);
  EXPECT_EQ(info.m_alarmSwitch[1], 0);
  EXPECT_FLOAT_EQ(info.m_alarmLow[0], -10.0f);  // the other channel is untouched

  // Three slots of 11 digits, filled from the front; a slot that is not used stays zero.
  uint8_t digits[33] = {};
  std::memcpy(digits, "1380013800013900139000", 22);
  ASSERT_TRUE(Acked(in.Respond(MakeWritePhonesRequest(1, 2, digits)), CMD_WRITE_PHONES));
  std::vector<uint8_t> r = in.Respond(MakeReadPhonesRequest(1));
  // 41 bytes are 5 of header, the count, 33 of digits, the checksum and the end byte. All 33 digit
  // bytes are compared, so the empty third slot must come back as zeros too.
  ASSERT_EQ(r.size(), 41u);
  EXPECT_EQ(r[5], 2);
  EXPECT_EQ(std::memcmp(&r[6], digits, 33), 0);
  EXPECT_TRUE(IsValidStatusReply(r.data(), 41, CMD_READ_PHONES));
}

TEST(SimCommands, WritesItCannotKeepAreRefusedAndChangeNothing) {
  sim::Instrument in;
  uint8_t digits[33] = {};
  std::memcpy(digits, "13800138000", 11);
  // One good number is stored first, so that the reading at the end can tell whether a refused
  // write left a trace.
  ASSERT_TRUE(Acked(in.Respond(MakeWritePhonesRequest(1, 1, digits)), CMD_WRITE_PHONES));
  uint8_t shortSecond[33] = {};
  std::memcpy(shortSecond, "138001380001390013900", 21);  // second number one digit short
  struct Case {
    const char* name;
    std::vector<uint8_t> request;
  } cases[] = {
      {"count 0", MakeWritePhonesRequest(1, 0, digits)},
      {"count 4", MakeWritePhonesRequest(1, 4, digits)},
      {"a zero byte inside a number that is counted", MakeWritePhonesRequest(1, 2, shortSecond)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = in.Respond(c.request);
    // A refusal is a complete 8-byte reply with result 0, unlike the silence that meets a
    // malformed request.
    ASSERT_EQ(r.size(), 8u) << c.name;
    EXPECT_EQ(r[5], 0) << c.name;
  }
  std::vector<uint8_t> r = in.Respond(MakeReadPhonesRequest(1));
  ASSERT_EQ(r.size(), 41u);
  EXPECT_EQ(r[5], 1);
  EXPECT_EQ(std::memcmp(&r[6], "13800138000", 11), 0);

  // A timed start or stop without a real time is refused.
  for (int mode : {0, 1}) {
    ParameterPacket p;
    p.address = 1;
    p.interval = 60;
    // Mode 2 is the timed one for both start and stop. Each pass sets it on one side and leaves
    // the other at 1, so the refusal can come from just the one bad time.
    p.startMode = mode == 0 ? 2 : 1;
    p.stopMode = mode == 0 ? 1 : 2;
    const uint8_t bad[6] = {0x30, 0x13, 0x01, 0x00, 0x00, 0x00};  // month 13
    std::memcpy(mode == 0 ? p.timedStart : p.timedStop, bad, 6);
    r = in.Respond(MakeSetParametersRequest(p));
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[5], 0) << mode;
  }
  EXPECT_EQ(ReadStatus(in).m_startMode, 1);
  EXPECT_EQ(ReadStatus(in).m_stopMode, 1);
}

TEST(SimCommands, CurrentReadingsHaveOneReadingPerChannel) {
  for (int n : {0, 1, 8}) {
    sim::Instrument in = Configured({"--channels", std::to_string(n)});
    std::vector<uint8_t> r = in.Respond(MakeReadCurrentRequest(1));
    // Five header bytes, two per channel, then checksum and end byte: 7 for no channels and 23 for
    // eight. The checksum therefore moves with the channel count, to offset 5 + 2n, and covers all
    // bytes before it.
    ASSERT_EQ(int(r.size()), 2 * n + 7);
    EXPECT_EQ(r[2], CMD_READ_CURRENT);
    EXPECT_EQ(r[size_t(5 + 2 * n)], Checksum8(r.data(), 5 + 2 * n));
    EXPECT_EQ(r[size_t(6 + 2 * n)], 0xDD);
  }
}

// --readings: the current values in turn, for tests that need a reading on
// a given side of a limit.
TEST(SimCommands, ReadingsGivenAreAnsweredInTurn) {
  sim::Instrument in = Configured({"--channels", "2", "--decimals", "2,3", "--readings",
                                   "41.5,60/-3.25,-0.5"});
  // Sets are separated by a slash and start again after the last, hence the third row equals the
  // first. At decimals 2 the step is 0.1, so -3.25 comes back as -3.3.
  const float want[3][2] = {{41.5f, 60.0f}, {-3.3f, -0.5f}, {41.5f, 60.0f}};
  for (const auto& w : want) {
    const std::vector<uint8_t> r = in.Respond(MakeReadCurrentRequest(1));
    ASSERT_TRUE(IsValidCurrentReply(r.data(), int(r.size()), 2));
    EXPECT_FLOAT_EQ(DecodeReading(r[5], r[6], 2), w[0]);
    EXPECT_FLOAT_EQ(DecodeReading(r[7], r[8], 3), w[1]);
  }
  sim::Instrument bad;
  sim::Options options;
  std::string error;
  // The second set has one value for two channels, and the message must name the option at fault.
  EXPECT_FALSE(sim::ParseOptions({"--channels", "2", "--readings", "1,2/3"}, &bad, &options, &error));
  EXPECT_NE(error.find("--readings"), std::string::npos) << error;
  EXPECT_FALSE(sim::ParseOptions({"--readings", "1,x"}, &bad, &options, &error));
}

// Decodes every record of the history the way a download does.
struct Download {
  // Bytes per record, as the instrument reports it.
  int size = 0;
  // Records reported, which after a wrap is more than the number of rows read: 1500 against 1000.
  int count = 0;
  // One row per record, oldest block first, with one value per channel.
  std::vector<std::vector<float>> values;
  // The raw 6-byte BCD times; stays empty when the instrument does not stamp its records.
  std::vector<std::vector<uint8_t>> stamps;
};

// Asks for the history information first, since it gives the number of blocks and the record size,
// then reads the blocks from 0 upward. The channel count, the decimals and the presence of stamps
// are taken from the instrument object, not from a reply.
Download ReadHistory(sim::Instrument& in) {
  Download d;
  std::vector<uint8_t> info = in.Respond(MakeHistoryInfoRequest(in.address));
  EXPECT_EQ(info.size(), 20u);
  EXPECT_EQ(info[2], 0x11);
  EXPECT_EQ(info[3], 0x0F);
  EXPECT_EQ(info[18], Checksum8(info.data(), 18));
  EXPECT_EQ(info[19], 0xDD);
  const int blocks = info[5] | info[6] << 8;
  d.size = info[11];
  // The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved up
  // 24 places does not fit an int.
  d.count = int(info[14] | info[15] << 8 | info[16] << 16 | uint32_t(info[17]) << 24);
  const int n = int(in.channels.size());
  for (int b = 0; b < blocks; ++b) {
    std::vector<uint8_t> r = in.Respond(MakeReadBlockRequest(in.address, b));
    EXPECT_LE(int(r.size()), sim::kMaxBlockReply);
    // The length counts what follows the 5-byte header: block number, records, checksum and end
    // byte. Taking off the 4 bytes that are not records leaves the record data, so 128 records of
    // 4 bytes give 516, and an empty block gives 4 and no pass through the loop below.
    const int length = r[3] | r[4] << 8;
    EXPECT_EQ(int(r.size()), length + 5);
    EXPECT_EQ(r[5] | r[6] << 8, b);
    EXPECT_EQ(r[r.size() - 2], Checksum8(r.data(), int(r.size()) - 2));
    for (int j = 0; j * d.size < length - 4; ++j) {
      // Records begin at offset 7, after the header and the two-byte block number.
      const uint8_t* rec = &r[size_t(7 + j * d.size)];
      // A stamp comes before the readings of its record, so this is both the offset of the first
      // reading and the flag for having a stamp.
      const int at = in.hasRecordTimes ? 6 : 0;
      std::vector<float> row;
      for (int c = 0; c < n; ++c)
        row.push_back(
            DecodeReading(rec[at + 2 * c], rec[at + 2 * c + 1], in.channels[size_t(c)].decimals));
      d.values.push_back(row);
      // Copies the six bytes, as rec points into a reply that is gone once this block is done.
      if (at) d.stamps.emplace_back(rec, rec + 6);
    }
  }
  return d;
}

TEST(SimHistory, BlocksCarryEveryRecordWithBelievableValues) {
  // At the default interval of 60 s, 5000 records span a little over 83 hours, enough for several
  // daily swings.
  sim::Instrument in = Configured({"--records", "5000", "--seed", "7"});
  Download d = ReadHistory(in);
  EXPECT_EQ(d.count, 5000);
  EXPECT_EQ(d.size, 4);
  ASSERT_EQ(d.values.size(), 5000u);
  int markers = 0;
  float tMin = 1e9f, tMax = -1e9f;
  for (const auto& row : d.values) {
    for (int c = 0; c < 2; ++c) {
      // Markers stand in for missing readings, so they are counted and kept out of the extremes
      // and the 0 to 100 check.
      if (IsMarker(row[size_t(c)])) {
        ++markers;
        EXPECT_TRUE(row[size_t(c)] == VALUE_NULL || row[size_t(c)] == VALUE_30FF);
        continue;
      }
      if (c == 0) {
        tMin = std::min(tMin, row[0]);
        tMax = std::max(tMax, row[0]);
      } else {
        EXPECT_GE(row[1], 0.0f);
        EXPECT_LE(row[1], 100.0f);
      }
    }
  }
  // A few days of minutes: a daily swing, and now and then a marker.
  EXPECT_GT(tMax - tMin, 8.0f);
  EXPECT_LT(tMax - tMin, 30.0f);
  EXPECT_GT(markers, 5);
  EXPECT_LT(markers, 100);

  // The same seed gives the same history; another seed another one.
  sim::Instrument again = Configured({"--records", "5000", "--seed", "7"});
  // The values are compared exactly, markers included; this works because a marker is an ordinary
  // float that equals itself.
  EXPECT_EQ(ReadHistory(again).values, d.values);
  sim::Instrument other = Configured({"--records", "5000", "--seed", "8"});
  EXPECT_NE(ReadHistory(other).values, d.values);
}

TEST(SimHistory, TimeStampsAdvanceByTheIntervalAcrossBlocks) {
  sim::Instrument in = Configured({"--channels", "3", "--time-stamps", "--records", "300",
                                   "--interval", "600", "--start-time", "2024-12-31 22:00:00"});
  Download d = ReadHistory(in);
  ASSERT_EQ(d.stamps.size(), 300u);
  // 6 bytes of stamp and 3 readings of 2 bytes.
  EXPECT_EQ(d.size, 12);
  EXPECT_GT(in.BlockCount(), 1);
  // Record 0 is taken one interval after the start, so record i is at start + (i + 1) * 600 s.
  // Index 11 is two hours on, at midnight, and index 299 is 50 hours on. The three dates cross the
  // year end and block borders.
  EXPECT_EQ(FormatBcdTime(d.stamps[0].data()), "2024-12-31 22:10:00");
  EXPECT_EQ(FormatBcdTime(d.stamps[11].data()), "2025-01-01 00:00:00");
  EXPECT_EQ(FormatBcdTime(d.stamps[299].data()), "2025-01-03 00:00:00");
}

TEST(SimHistory, WrappedMemoryHoldsItsCapacity) {
  sim::Instrument in = Configured({"--records", "1500", "--capacity", "1000", "--overflow", "1",
                                   "--time-stamps", "--start-time", "2024-01-01 00:00:00"});
  Download d = ReadHistory(in);
  // The count goes on past the capacity, but the blocks hold just the 1000 records kept. The
  // oldest of these is placed 1500 - 1000 = 500 intervals of 60 s after the start, 8 h 20 min,
  // without the extra interval that a history that has not wrapped begins with.
  EXPECT_EQ(d.count, 1500);
  ASSERT_EQ(d.stamps.size(), 1000u);
  // start + (record count - capacity) intervals, as the program derives it
  EXPECT_EQ(FormatBcdTime(d.stamps[0].data()), "2024-01-01 08:20:00");
}

TEST(SimHistory, LargestHistoryFitsTheBlockReplies) {
  sim::Instrument in = Configured({"--channels", "8", "--time-stamps", "--records", "200000"});
  EXPECT_EQ(in.RecordSize(), 22);
  const int blocks = in.BlockCount();
  // 23 records of 22 bytes go into a block, and the division rounds up: 8696 blocks. The last
  // holds 200000 - 23 * 8695 = 15 records, so its reply is 9 + 15 * 22 = 339 bytes, the 9 being
  // header, block number, checksum and end byte.
  EXPECT_EQ(blocks, (200000 + 23 - 1) / 23);
  std::vector<uint8_t> last = in.Respond(MakeReadBlockRequest(1, blocks - 1));
  EXPECT_EQ(int(last.size()), 9 + (200000 - 23 * (blocks - 1)) * 22);
  std::vector<uint8_t> beyond = in.Respond(MakeReadBlockRequest(1, blocks));
  EXPECT_EQ(beyond.size(), 9u);  // an empty block
}

// Each case builds its own instrument, because a counted fault is used up as it acts and would
// otherwise run into the next case.
TEST(SimFaults, EachFaultDoesWhatItSays) {
  auto status = [](sim::Instrument& in) { return in.Respond(MakeStatusRequest()); };
  auto statusOk = [](const std::vector<uint8_t>& r) {
    return IsValidStatusReply(r.data(), int(r.size()), CMD_READ_STATUS);
  };
  {
    sim::Instrument in = Configured({"--fault", "no-reply:2"});
    EXPECT_TRUE(status(in).empty());
    EXPECT_TRUE(status(in).empty());
    EXPECT_TRUE(statusOk(status(in)));
  }
  {
    sim::Instrument in = Configured({"--fault", "bad-checksum:1"});
    EXPECT_FALSE(statusOk(status(in)));
    EXPECT_TRUE(statusOk(status(in)));
  }
  {
    sim::Instrument in =
        Configured({"--fault", "second-form:all:1", "--long-name", "--channels", "8"});
    std::vector<uint8_t> r = status(in);
    // The plain reply is 131 + 8 * 12 + 20 for the long name = 247 bytes with length 242. The
    // second form raises the length by one and adds a byte after the end byte, which stays at
    // offset 246.
    EXPECT_EQ(r.size(), 248u);  // 247 + the trailing byte
    EXPECT_EQ(r[3] | r[4] << 8, 243);
    EXPECT_EQ(r[246], 0xDD);
    EXPECT_TRUE(statusOk(r));
    EXPECT_TRUE(Acked(in.Respond(MakeStopRequest(1)), CMD_STOP));  // restricted to status
  }
  {
    sim::Instrument in = Configured({"--fault", "second-form:all:0x11"});
    std::vector<uint8_t> r = in.Respond(MakeHistoryInfoRequest(1));
    EXPECT_EQ(r.size(), 21u);
    // The checksum keeps its place and is worked out over the raised length.
    EXPECT_EQ(r[18], Checksum8(r.data(), 18));
    EXPECT_EQ(r[19], 0xDD);
  }
  for (const char* fault : {"short", "long", "bad-checksum", "second-form"}) {
    sim::Instrument in = Configured({"--fault", fault});
    // The status validator accepts the second form, so that fault is exempt here; the
    // acknowledgement check below rejects all four.
    EXPECT_FALSE(statusOk(status(in)) && std::string(fault) != "second-form") << fault;
    EXPECT_FALSE(Acked(in.Respond(MakeStopRequest(1)), CMD_STOP)) << fault;
  }
  {
    sim::Instrument in = Configured({"--fault", "refuse:1"});
    // A request the fault does not apply to leaves its count alone, so the one refusal is still
    // there for the stop.
    EXPECT_TRUE(statusOk(status(in)));  // not an acknowledged command: untouched
    std::vector<uint8_t> r = in.Respond(MakeStopRequest(1));
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[5], 0);
    EXPECT_EQ(r[6], Checksum8(r.data(), 6));
    EXPECT_EQ(ReadStatus(in).m_workState, 1);  // refused: still recording
    EXPECT_TRUE(Acked(in.Respond(MakeStopRequest(1)), CMD_STOP));
  }
  {
    sim::Instrument in = Configured({"--fault", "late:1", "--late", "250"});
    sim::Reply r = in.Answer(MakeStatusRequest());
    // Answer hands the delay back as a number beside the bytes, so the test does not have to wait
    // it out.
    EXPECT_EQ(r.delayMs, 250);
    EXPECT_TRUE(statusOk(r.bytes));
    EXPECT_EQ(in.Answer(MakeStatusRequest()).delayMs, 0);
  }
  {
    sim::Instrument in = Configured({"--fault", "no-reply:1:0x02"});
    EXPECT_TRUE(statusOk(status(in)));
    EXPECT_TRUE(in.Respond(MakeStopRequest(1)).empty());
    EXPECT_EQ(ReadStatus(in).m_workState, 1);  // unheard: no change
    EXPECT_TRUE(Acked(in.Respond(MakeStopRequest(1)), CMD_STOP));
  }
  {
    sim::Instrument in = Configured({"--records", "1000", "--fault", "block-fail:2:1"});
    auto blockOk = [&](int b) {
      std::vector<uint8_t> r = in.Respond(MakeReadBlockRequest(1, b));
      // The size is tested first, since a failed block may come back too short to have length
      // bytes.
      return r.size() >= 5 && int(r.size()) == (r[3] | r[4] << 8) + 5;
    };
    // Blocks 0 and 2 are read around the failing one to show that the fault stays with block 1 and
    // that its two failures are not spent on others.
    EXPECT_TRUE(blockOk(0));
    EXPECT_FALSE(blockOk(1));
    EXPECT_FALSE(blockOk(1));
    EXPECT_TRUE(blockOk(1));
    EXPECT_TRUE(blockOk(2));
  }
  {
    // The first status request passes (a connect), the next two go unheard.
    sim::Instrument in = Configured({"--fault", "no-reply:2:1:1"});
    EXPECT_TRUE(statusOk(status(in)));
    EXPECT_TRUE(status(in).empty());
    EXPECT_TRUE(status(in).empty());
    EXPECT_TRUE(statusOk(status(in)));
  }
  {
    // Acknowledged, but kept otherwise: the upper limit a step lower, the
    // interval a second longer.
    sim::Instrument in = Configured({"--fault", "alter", "--decimals", "3"});
    ASSERT_TRUE(
        Acked(in.Respond(MakeSetAlarmRequest(1, 1, 0x0A, 0x00, 0xF4, 0x01, 1)), CMD_SET_ALARM));
    InstrumentInfo info = ReadStatus(in);
    EXPECT_EQ(info.m_alarmLowRaw[0], 10);
    // The limit was sent low byte first as F4 01, which is 500, and is kept as 499; the lower
    // limit stays at 10.
    EXPECT_EQ(info.m_alarmHighRaw[0], 499);
    ParameterPacket p;
    p.address = 1;
    p.interval = 600;
    ASSERT_TRUE(Acked(in.Respond(MakeSetParametersRequest(p)), CMD_SET_PARAMETERS));
    EXPECT_EQ(ReadStatus(in).m_interval, 601);
    EXPECT_TRUE(statusOk(status(in)));  // reads are untouched
  }
}

}  // namespace

// ---- replies against fixed bytes (not the program's own decoder) -------------

using Bytes = std::vector<uint8_t>;

TEST(SimBytes, AcknowledgementsAndTheirFaults) {
  // In a request the checksum leaves out the leading 0x55: AA + 01 + 02 + 02 = AF. In a reply it
  // starts with the first byte: BB + 01 + 02 + 03 + 00 + 01 = C2.
  const Bytes stop = {0x55, 0xAA, 0x01, 0x02, 0x02, 0x00, 0xAF, 0xCC};
  struct Case {
    const char* fault;
    Bytes want;
  } cases[] = {
      {nullptr, {0xBB, 0x01, 0x02, 0x03, 0x00, 0x01, 0xC2, 0xDD}},
      {"refuse", {0xBB, 0x01, 0x02, 0x03, 0x00, 0x00, 0xC1, 0xDD}},
      {"bad-checksum", {0xBB, 0x01, 0x02, 0x03, 0x00, 0x01, 0xC3, 0xDD}},
      {"second-form", {0xBB, 0x01, 0x02, 0x04, 0x00, 0x01, 0xC3, 0xDD, 0x00}},
      {"short", {0xBB, 0x01, 0x02, 0x03, 0x00, 0x01, 0xC2}},
      {"long", {0xBB, 0x01, 0x02, 0x03, 0x00, 0x01, 0xC2, 0xDD, 0x00}},
      {"no-reply", {}},
  };
  for (const Case& c : cases) {
    sim::Instrument in;
    if (c.fault) {
      sim::Fault f;
      std::string error;
      ASSERT_TRUE(sim::ParseFault(c.fault, &f, &error)) << error;
      in.faults.push_back(f);
    }
    // "short" drops the end byte and "long" adds a byte, both with length 3 unchanged;
    // "second-form" also adds a byte but raises the length to 4, which moves the checksum to C3.
    EXPECT_EQ(in.Respond(stop), c.want) << (c.fault ? c.fault : "plain");
  }
}

TEST(SimBytes, HistoryInformationAndStatusFields) {
  sim::Instrument in;  // 1000 records of 2 channels, 4 bytes each: 8 blocks of 128
  const Bytes info = {0x55, 0xAA, 0x01, 0x11, 0x02, 0x00, 0xBE, 0xCC};
  EXPECT_EQ(in.Respond(info), (Bytes{0xBB, 0x01, 0x11, 0x0F, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x04, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xD3, 0xDD}));

  // Sent to address 0 and answered by an instrument at address 1, whose own address is in the
  // reply header.
  const Bytes status = {0x55, 0xAA, 0x00, 0x01, 0x02, 0x00, 0xAD, 0xCC};
  const Bytes r = in.Respond(status);
  ASSERT_EQ(r.size(), 155u);  // 131 + 12 per channel
  // Pairs of offset and expected bytes; numbers are low byte first, so 00 7D is 32000. Offsets
  // that are not listed are not compared. The size check above keeps the ranges inside the reply.
  const std::pair<int, Bytes> fields[] = {
      {0, {0xBB, 0x01, 0x01, 0x96, 0x00}},                   // header, length 150
      {5, {0xE8, 0x03, 0x00, 0x00}},                         // 1000 records
      {13, {0x00, 0x01, 0x00}},                              // overflow, recording, reason
      {16, {0x24, 0x03, 0x05, 0x14, 0x07, 0x09}},            // start time, BCD
      {27, {0x00}},                                          // short name, no time stamps
      {32, {0x3C, 0x00, 0x00, 0x00}},                        // interval 60 s
      {36, {0x01, 0x01, 0x01, 0x01}},                        // modes, option byte, address
      {80, {'P', 'X', '-', '2', '0', '0', 0, 0, 0, 0}},      // model
      {90, {'2', '4', '0', '3', '0', '5', '0', '0', '0', '1'}},
      {112, {0x00, 0x7D, 0x00, 0x00}},                       // capacity 32000
      {116, {0x12, 0x21}},                                   // versions
      {120, {0x01}},                                         // slow link
      {128, {0x02}},                                         // channel count, BCD
  };
  for (const auto& [at, bytes] : fields)
    EXPECT_EQ(Bytes(r.begin() + at, r.begin() + at + long(bytes.size())), bytes) << "offset " << at;
  // Summed by hand instead of with Checksum8, so that function is not checked against itself. The
  // last two bytes are left out, and the cast keeps the low 8 bits.
  unsigned sum = 0;
  for (size_t i = 0; i + 2 < r.size(); ++i) sum += r[i];
  EXPECT_EQ(r[r.size() - 2], uint8_t(sum));
  EXPECT_EQ(r.back(), 0xDD);
}
