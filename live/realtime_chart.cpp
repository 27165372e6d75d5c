#include "live/realtime_chart.h"

#include <algorithm>

#include "link/sensors.h"

RealtimeRange RealtimeValueRange(const ReadingBuffer& buffer, int channelCount, const bool* ticked,
                                 const float* alarmLow, const float* alarmHigh) {
  RealtimeRange r{-50, 100};
  for (int i = 0; i < std::min(channelCount, MAX_CHANNELS); ++i) {
    if (!ticked[i]) continue;
    float hi = std::max(-50.0f, alarmHigh[i]);
    float lo = std::min(100.0f, alarmLow[i]);
    // Extremes of the readings held; an empty buffer has none.
    float dataHi = hi, dataLo = lo;
    if (buffer.m_lastRow >= 0 && !IsMarker(buffer.Value(0, i)))
      dataHi = dataLo = buffer.Value(0, i);
    for (int j = 0; j <= buffer.m_lastRow; ++j) {
      const float v = buffer.Value(j, i);
      if (IsMarker(v)) continue;
      dataHi = std::max(dataHi, v);
      dataLo = std::min(dataLo, v);
    }
    hi = std::max(hi, dataHi);
    lo = std::min(lo, dataLo);
    if (i == 0) {
      r.top = hi;
      r.bottom = lo;
    } else {
      r.top = std::max(r.top, hi);
      r.bottom = std::min(r.bottom, lo);
    }
  }
  r.top += 5;
  r.bottom -= 5;
  return r;
}

RealtimeGrid RealtimeGridOf(const RealtimeRange& range) {
  RealtimeGrid g;
  const float span = range.top - range.bottom;
  g.step = 5;
  g.count = int(span / 5 + 0.5f);
  if (g.count < 10) {
    g.step = span / 15;
    g.count = int(span / g.step);
  }
  return g;
}

int RealtimeCursorRow(int cursorX, int lastRow) {
  if (lastRow <= 0) return 0;
  return std::clamp((cursorX - 20) / 2, 0, POLL_ROWS - 2);
}
