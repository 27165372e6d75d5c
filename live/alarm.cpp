/*
 * Turns polled readings into alarm start and end events, and those events into text and
 * environment variables. ChannelAlarmsOf copies switches and limits out of a decoded status, and
 * AlarmWatch::Update compares the side of a new reading with the side remembered for its channel.
 * The text functions then take the event together with the alarm settings, which supply decimals
 * and unit. The watch holds its own copy of the settings, so a later status decode does not change
 * a running watch.
 */
#include "live/alarm.h"

#include <algorithm>

#include "link/sensors.h"
#include "live/day_file.h"
#include "platform/cp936.h"
#include "res/texts.h"

ChannelAlarms ChannelAlarmsOf(const InstrumentInfo& info) {
  ChannelAlarms a;
  // The count bounds the loops over the fixed arrays here and in AlarmWatch, so it must stay
  // within 0 to MAX_CHANNELS.
  a.channelCount = std::clamp(info.m_channelCount, 0, MAX_CHANNELS);
  for (int i = 0; i < a.channelCount; ++i) {
    a.on[i] = info.m_alarmSwitch[i] == 1;
    a.low[i] = info.m_alarmLow[i];
    a.high[i] = info.m_alarmHigh[i];
    a.decimals[i] = info.m_decimals[i];
    a.unit[i] = info.m_unit[i];
  }
  return a;
}

AlarmSide AlarmSideOf(const ChannelAlarms& alarms, int channel, float value) {
  if (channel < 0 || channel >= alarms.channelCount || !alarms.on[channel] || IsMarker(value))
    return AlarmSide::None;
  // A reading equal to a limit counts as beyond it. If the limits are crossed, high 10 and low 20,
  // a reading of 15 is High because this test comes first.
  if (value >= alarms.high[channel]) return AlarmSide::High;
  if (value <= alarms.low[channel]) return AlarmSide::Low;
  return AlarmSide::None;
}

std::vector<AlarmEvent> AlarmWatch::Update(const PollValues& values, std::time_t time) {
  std::vector<AlarmEvent> events;
  for (int i = 0; i < m_alarms.channelCount; ++i) {
    const float v = values.values[i];
    // AlarmSideOf gives None for a marker, so without this skip a sensor fault would end a running
    // excursion.
    if (IsMarker(v)) continue;
    const AlarmSide now = AlarmSideOf(m_alarms, i, v);
    const AlarmSide was = m_side[i];
    if (now == was) continue;
    // An end event names the side being left and its limit. With limits 10 and 40, a fall from 41
    // to 5 gives an end at limit 40, then a start at limit 10.
    if (was != AlarmSide::None)
      events.push_back({false, i, was, v,
                        was == AlarmSide::High ? m_alarms.high[i] : m_alarms.low[i], time});
    if (now != AlarmSide::None) {
      events.push_back({true, i, now, v,
                        now == AlarmSide::High ? m_alarms.high[i] : m_alarms.low[i], time});
      m_startValue[i] = v;
    }
    m_side[i] = now;
  }
  return events;
}

bool AlarmWatch::Any() const {
  return std::any_of(m_side, m_side + m_alarms.channelCount,
                     [](AlarmSide s) { return s != AlarmSide::None; });
}

std::string AlarmStateText(int channel, AlarmSide side) {
  return std::string(txt::kChannelPrefix) + std::to_string(channel + 1) + " " +
         (side == AlarmSide::Low ? txt::kAlarmBelowLow : txt::kAlarmAboveHigh);
}

namespace {

std::string Amount(float value, int channel, const ChannelAlarms& alarms) {
  const std::string unit = Cp936ToUtf8(UnitName(alarms.unit[channel]));
  std::string text = FormatValue(value, alarms.decimals[channel]);
  // A marker stands for no measured amount, so it gets no unit.
  if (!IsMarker(value) && !unit.empty()) text += " " + unit;
  return text;
}

}  // namespace

std::string AlarmEventText(const AlarmEvent& e, const ChannelAlarms& alarms) {
  if (!e.start)
    return std::string(txt::kChannelPrefix) + std::to_string(e.channel + 1) + " " +
           txt::kAlarmEnded + txt::kReasonSeparator + Amount(e.value, e.channel, alarms);
  return AlarmStateText(e.channel, e.side) + txt::kReasonSeparator +
         Amount(e.value, e.channel, alarms) + "（" +
         (e.side == AlarmSide::Low ? txt::kLowLimit : txt::kHighLimit) + " " +
         Amount(e.limit, e.channel, alarms) + "）";
}

std::vector<std::pair<std::string, std::string>> AlarmEnvironment(
    const AlarmEvent& e, const ChannelAlarms& alarms, const std::string& instrument) {
  const int d = alarms.decimals[e.channel];
  return {
      {"PELLIX_ALARM_EVENT", e.start ? "start" : "end"},
      {"PELLIX_ALARM_CHANNEL", std::to_string(e.channel + 1)},
      {"PELLIX_ALARM_SIDE", e.side == AlarmSide::Low ? "low" : "high"},
      {"PELLIX_ALARM_VALUE", FormatValue(e.value, d)},
      {"PELLIX_ALARM_LIMIT", FormatNumber(e.limit, d)},
      {"PELLIX_ALARM_UNIT", Cp936ToUtf8(UnitName(alarms.unit[e.channel]))},
      {"PELLIX_ALARM_TIME", FormatLocalTime(e.time)},
      {"PELLIX_ALARM_TEXT", AlarmEventText(e, alarms)},
      {"PELLIX_INSTRUMENT", instrument},
  };
}
