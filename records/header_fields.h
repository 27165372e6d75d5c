/*
 * Copies record header and channel settings between two types that spell their members alike,
 * matched by name at compile time, so a listed member missing on either side stops the build. A
 * field not listed here is silently left as it was in the target.
 */
#pragma once
// The header fields and channel settings that the instrument record and the
// record document share under the same names. Internal to records/.
#include <algorithm>
#include <cstring>

#include "link/status.h"

template <class From, class To>
void CopyHeaderFields(const From& f, To& t) {
  t.m_address = f.m_address;
  t.m_channelCount = f.m_channelCount;
  t.m_overflowCount = f.m_overflowCount;
  t.m_hardwareVersion = f.m_hardwareVersion;
  t.m_optionByte = f.m_optionByte;
  t.m_interval = f.m_interval;
  t.m_userName = f.m_userName;
  t.m_recordCount = f.m_recordCount;
  t.m_startDelay = f.m_startDelay;
  t.m_softwareVersion = f.m_softwareVersion;
  t.m_startMode = f.m_startMode;
  t.m_startTime = f.m_startTime;
  t.m_workState = f.m_workState;
  t.m_stopMode = f.m_stopMode;
  t.m_stopReason = f.m_stopReason;
  t.m_remainingTime = f.m_remainingTime;
  t.m_timedStartTime = f.m_timedStartTime;
  t.m_timedStopTime = f.m_timedStopTime;
  t.m_title = f.m_title;
  t.m_capacity = f.m_capacity;
  t.m_batteryLow = f.m_batteryLow;
  t.m_linkType = f.m_linkType;
  // The target's size sets the length, so the source array must be at least as long; the last byte
  // then becomes 0, whatever was copied there.
  std::memcpy(t.m_model, f.m_model, sizeof t.m_model);
  std::memcpy(t.m_serialNumber, f.m_serialNumber, sizeof t.m_serialNumber);
  t.m_model[sizeof t.m_model - 1] = 0;
  t.m_serialNumber[sizeof t.m_serialNumber - 1] = 0;
  t.m_timeBaseMode = f.m_timeBaseMode;
  t.m_longUserName = f.m_longUserName;
  t.m_hasRecordTimes = f.m_hasRecordTimes;
  // All slots are copied, also those past m_channelCount, which is itself copied unclamped.
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    t.m_kind[c] = f.m_kind[c];
    t.m_unit[c] = f.m_unit[c];
    t.m_rangeLow[c] = f.m_rangeLow[c];
    t.m_rangeHigh[c] = f.m_rangeHigh[c];
    t.m_decimals[c] = f.m_decimals[c];
    t.m_alarmLow[c] = f.m_alarmLow[c];
    t.m_alarmHigh[c] = f.m_alarmHigh[c];
    t.m_alarmSwitch[c] = f.m_alarmSwitch[c];
  }
}

// Channels whose values exist, whatever the count field says.
template <class H>
int ChannelsInUse(const H& h) {
  // A count of -1 gives 0 and one above MAX_CHANNELS gives MAX_CHANNELS.
  return std::clamp(h.m_channelCount, 0, MAX_CHANNELS);
}
