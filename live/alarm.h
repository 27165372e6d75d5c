#pragma once
// Alarms while watching: a reading at or beyond its channel's alarm limit,
// when that channel's alarm is switched on, starts an excursion; the first
// reading back inside the limits ends it. A reading that is no value or a
// sensor fault says nothing either way and changes nothing.
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "link/current.h"
#include "link/status.h"

// The alarm settings of the channels, as the last status read left them.
struct ChannelAlarms {
  int channelCount = 0;
  bool on[MAX_CHANNELS] = {};
  float low[MAX_CHANNELS] = {};
  float high[MAX_CHANNELS] = {};
  int decimals[MAX_CHANNELS] = {};
  int unit[MAX_CHANNELS] = {};
};
ChannelAlarms ChannelAlarmsOf(const InstrumentInfo& info);

enum class AlarmSide { None, High, Low };

// High at or above the upper limit, Low at or below the lower one (the upper
// limit is looked at first), None inside them, for a marker, or when the
// channel's alarm is off.
AlarmSide AlarmSideOf(const ChannelAlarms& alarms, int channel, float value);

struct AlarmEvent {
  bool start = true;  // false: the excursion ended
  int channel = 0;    // 0-based
  AlarmSide side = AlarmSide::High;
  float value = 0;  // the reading that started or ended it
  float limit = 0;  // the limit it crossed
  std::time_t time = 0;
};

class AlarmWatch {
 public:
  explicit AlarmWatch(const ChannelAlarms& alarms) : m_alarms(alarms) {}
  // The readings of one valid poll taken at `time`: the excursions that
  // started or ended with it, in channel order (an end before a start on
  // the same channel, for a reading that jumps from one side to the other).
  std::vector<AlarmEvent> Update(const PollValues& values, std::time_t time);
  AlarmSide Side(int channel) const { return m_side[channel]; }
  // The reading that started the channel's excursion.
  float StartValue(int channel) const { return m_startValue[channel]; }
  bool Any() const;
  const ChannelAlarms& Alarms() const { return m_alarms; }

 private:
  ChannelAlarms m_alarms;
  AlarmSide m_side[MAX_CHANNELS] = {};
  float m_startValue[MAX_CHANNELS] = {};
};

// "通道1 超上限" (UTF-8): a channel's state in a caption or a list.
std::string AlarmStateText(int channel, AlarmSide side);
// "通道1 超上限：41.2 ℃（上限 40.0 ℃）" at a start, "通道1 报警解除：38.5 ℃"
// at an end (UTF-8), values by the channel's decimals code.
std::string AlarmEventText(const AlarmEvent& event, const ChannelAlarms& alarms);
// The environment a site's alarm command gets (names and UTF-8 values):
// PELLIX_ALARM_EVENT start|end, PELLIX_ALARM_CHANNEL (from 1),
// PELLIX_ALARM_SIDE high|low, PELLIX_ALARM_VALUE, PELLIX_ALARM_LIMIT,
// PELLIX_ALARM_UNIT, PELLIX_ALARM_TIME ("2024-05-01 10:00:00"),
// PELLIX_ALARM_TEXT (AlarmEventText) and PELLIX_INSTRUMENT (the serial
// number).
std::vector<std::pair<std::string, std::string>> AlarmEnvironment(
    const AlarmEvent& event, const ChannelAlarms& alarms, const std::string& instrument);
