#pragma once
// The instrument record: the decoded status block.
//
// Offsets are from the start of the reply frame (byte 0 is 0xBB). U is 60
// with the 20-byte user name and 80 with the 40-byte one; everything after
// the user name moves with it. A full reply is 131 + 12n bytes (151 + 12n
// with the long name), plus one in the second reply form.
#include <cstdint>
#include <functional>
#include <string>

constexpr int MAX_CHANNELS = 8;

struct InstrumentInfo {
  int32_t m_recordCount = 0;
  int m_overflowCount = 0;
  int m_workState = 0;      // 0 stopped, 1 recording
  int m_stopReason = 0;     // 0..5
  std::string m_startTime;  // "2024-03-05 14:07:09"
  int m_longUserName = 0;
  int m_hasRecordTimes = 0;
  int32_t m_startDelay = 0;
  int32_t m_interval = 0;   // seconds
  int m_startMode = 0;      // 1 immediate, 2 timed, 3 manual
  int m_stopMode = 0;       // 1 when full, 2 timed, 3 FIFO, 4 manual
  int m_optionByte = 0;
  uint8_t m_address = 0;
  std::string m_userName;   // code page 936 bytes
  std::string m_title;
  char m_model[11] = {};
  char m_serialNumber[11] = {};
  std::string m_timedStartTime;
  std::string m_timedStopTime;
  int32_t m_capacity = 0;
  std::string m_remainingTime;
  int m_hardwareVersion = 0;
  int m_softwareVersion = 0;
  int m_batteryLow = 0;
  int m_linkType = 0;       // 1: history at 9600 baud, otherwise 115200
  int m_timeBaseMode = 0;
  int m_channelCount = 0;
  float m_alarmLow[MAX_CHANNELS] = {};
  float m_alarmHigh[MAX_CHANNELS] = {};
  int m_alarmSwitch[MAX_CHANNELS] = {};
  float m_rangeLow[MAX_CHANNELS] = {};
  float m_rangeHigh[MAX_CHANNELS] = {};
  int m_kind[MAX_CHANNELS] = {};
  int m_unit[MAX_CHANNELS] = {};
  int m_decimals[MAX_CHANNELS] = {};
  // Per channel: the two alarm limits exactly as the instrument sent them
  // (16-bit sign and magnitude, first byte low: byte0 | byte1 << 8), kept
  // whatever the decimals code, so a limit nobody changed goes back as it
  // came. Only a status decode sets them.
  uint16_t m_alarmLowRaw[MAX_CHANNELS] = {};
  uint16_t m_alarmHighRaw[MAX_CHANNELS] = {};
};

// Told after every status decode (the main frame rebuilds its information
// bar). Called on the thread that decoded.
using StatusChangedHook = std::function<void(const InstrumentInfo&)>;
extern StatusChangedHook g_statusChanged;

// True when a status reply (already through the framed reply check) holds
// every fixed field of the status block: everything up to the channel count,
// then its checksum and 0xDD. A shorter frame is no status, however well
// framed.
bool HoldsStatusFields(const uint8_t* reply, int n);

// Decodes a reply that passed the framed reply check. `length` bounds every
// read: a channel count above 8, or channel records that reach past the
// received bytes, decode only the channels that are there (at most 8); the
// count stored is the number of channels decoded.
void DecodeStatus(const uint8_t* reply, int length, InstrumentInfo& info);

// The text of a fixed, zero-padded field such as m_model (up to its first
// zero byte, never past the field).
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::string(field, n);
}

// "%d-%.2d-%.2d %.2d:%.2d:%.2d" of six BCD bytes (year - 2000 first).
std::string FormatBcdTime(const uint8_t* bcd);
// "%d天%.2d小时%.2d分%.2d秒" of a signed number of seconds.
std::string FormatRemainingTime(int32_t seconds);
// Status block length for a channel count and name width (first reply form).
inline int StatusReplyLength(int channels, bool longUserName) {
  return (longUserName ? 151 : 131) + 12 * channels;
}
