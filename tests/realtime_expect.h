#pragma once
// What the simulator's current values give as day-file lines, for the
// end-to-end tests of the real-time view and of pellix-cli realtime.
#include <ctime>
#include <string>
#include <vector>

#include "link/current.h"
#include "live/day_file.h"
#include "sim/instrument.h"
#include "sim/options.h"

// The line the simulator's readings give for a day-file line's time stamp:
// the simulator reads its clock when it answers, at most a second or two
// after the tick began.
inline bool LineMatchesSimulator(const std::string& cp936Line,
                                 const std::vector<std::string>& simArgs) {
  sim::Instrument instrument;
  sim::Options options;
  std::string error;
  if (!sim::ParseOptions(simArgs, &instrument, &options, &error)) return false;
  uint8_t bcd[6];
  if (!sim::ParseTimeText(cp936Line.substr(0, 19), bcd)) return false;
  std::tm tm{};
  if (!strptime(cp936Line.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return false;
  tm.tm_isdst = -1;
  const std::time_t stamp = std::mktime(&tm);
  PollChannels ch;
  ch.channelCount = int(instrument.channels.size());
  for (int i = 0; i < ch.channelCount; ++i) {
    ch.decimals[i] = instrument.channels[size_t(i)].decimals;
    ch.unit[i] = instrument.channels[size_t(i)].unit;
  }
  for (int late = 0; late <= 2; ++late) {
    std::vector<uint8_t> reply = instrument.CurrentReadings(sim::BcdToSeconds(bcd) + late);
    if (FormatDayLine(stamp, DecodeCurrentReply(reply.data(), ch), ch) == cp936Line + "\r\n")
      return true;
    // The second reply form: checksum and DD one byte early, where the last
    // reading's high byte would be, so the last channel has no value.
    const int n = int(reply.size());
    reply[size_t(n - 3)] = Checksum8(reply.data(), n - 3);
    reply[size_t(n - 2)] = 0xDD;
    reply[size_t(n - 1)] = 0x00;
    if (FormatDayLine(stamp, DecodeCurrentReply(reply.data(), ch, CurrentReplyForm::OneEarly),
                      ch) == cp936Line + "\r\n")
      return true;
  }
  return false;
}
