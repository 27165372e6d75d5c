/*
 * Generates a record document from the options alone, with nothing random in it. MakeDemoDocument
 * resets the document, fills the header and channel settings, computes times and values record by
 * record, and then scans those values for each channel's statistics, so that scan must come last.
 * FullDemoDocument goes through the same steps.
 */
#include "examples/demo_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/time_filter.h"

void MakeDemoDocument(CTalvoDoc& doc, const DemoDocumentOptions& o) {
  // Options out of range are clamped, not refused: -5 records give an empty document.
  const int n = std::clamp(o.records, 0, MAX_RECORDS);
  const int channels = std::clamp(o.channels, 0, MAX_CHANNELS);
  doc = CTalvoDoc();
  doc.m_channelCount = channels;
  doc.m_interval = o.intervalSeconds;
  doc.m_recordCount = n;
  doc.m_capacity = n;
  doc.m_startTime = "2024-03-05 08:00:00";
  doc.m_workState = 0;
  doc.m_stopReason = 3;
  doc.m_startMode = 1;
  doc.m_stopMode = 4;
  doc.m_hardwareVersion = 0x13;
  doc.m_softwareVersion = 0x8C;
  doc.m_hasRecordTimes = 1;
  doc.m_userName = Utf8ToCp936("演示用户");
  doc.m_title = Utf8ToCp936("冷库温湿度记录");
  std::snprintf(doc.m_model, sizeof doc.m_model, "PX-8");
  std::snprintf(doc.m_serialNumber, sizeof doc.m_serialNumber, "2403050001");

  // Kind, unit, decimals, centre, swing, alarm low, alarm high.
  struct Channel {
    int kind, unit, decimals;
    float centre, swing, low, high;
  };
  static const Channel kChannels[MAX_CHANNELS] = {
      {1, 1, 2, 18, 6, 10, 25},  {2, 2, 2, 60, 15, 40, 80},         {1, 1, 2, 4, 3, 0, 8},
      {2, 2, 1, 45, 10, 30, 70}, {11, 11, 1, 600, 150, 300, 900},   {12, 40, 2, 1010, 8, 990, 1030},
      {8, 8, 3, 12, 9, 0, 30},   {5, 5, 3, 3.6f, 0.3f, 3.0f, 4.2f},
  };
  for (int c = 0; c < channels; ++c) {
    const Channel& k = kChannels[c];
    doc.m_kind[c] = k.kind;
    doc.m_unit[c] = k.unit;
    doc.m_decimals[c] = k.decimals;
    // Values stay within 1.3 swings of the centre, well inside this range: channel 0 has -6 to 42
    // and stays between 10.2 and 25.8.
    doc.m_rangeLow[c] = k.centre - 4 * k.swing;
    doc.m_rangeHigh[c] = k.centre + 4 * k.swing;
    doc.m_alarmLow[c] = k.low;
    doc.m_alarmHigh[c] = k.high;
    doc.m_alarmSwitch[c] = 1;
  }

  // Each record takes MAX_CHANNELS slots however many channels are used; unused ones stay 0.
  doc.m_values.assign(size_t(n) * MAX_CHANNELS, 0.0f);
  doc.m_times.clear();
  doc.m_times.reserve(size_t(n));
  CalendarTime start;
  ParseTimeText(doc.m_startTime, &start);
  const int64_t t0 = CalendarSeconds(start);
  for (int k = 0; k < n; ++k) {
    doc.m_times.push_back(FormatTimeText(CalendarFromSeconds(t0 + int64_t(k) * o.intervalSeconds)));
    for (int c = 0; c < channels; ++c) {
      const Channel& ch = kChannels[c];
      // One wave lasts 1440 records, a day at 60 seconds; adding c shifts the channels against
      // each other.
      const double phase = double(k) / 1440.0 * 2 * M_PI + c;
      double v = ch.centre + ch.swing * std::sin(phase) + 0.3 * ch.swing * std::sin(phase * 7.3);
      // Setting 1 rounds to whole numbers, 2 to tenths, others to hundredths: 17.46 under 2
      // becomes 17.5.
      const double scale = ch.decimals == 1 ? 1 : ch.decimals == 2 ? 10 : 100;
      float value = float(std::round(v * scale) / scale);
      if (o.gaps && n > 50) {
        // Channel 0 loses records 0 to 4, and again 997 to 1001; the shift of 131 puts channel 1's
        // first gap at 866 to 870.
        const int at = (k + c * 131) % 997;
        if (at < 5) value = VALUE_NULL;
        if (at == 500) value = VALUE_30FF;
      }
      doc.m_values[size_t(k) * MAX_CHANNELS + size_t(c)] = value;
    }
  }
  doc.m_count = n;
  for (int c = 0; c < channels; ++c) {
    double sum = 0;
    int valid = 0;
    // A channel without a valid reading keeps these start values, with an average of 0.
    float lo = 65535, hi = -65535;
    for (int k = 0; k < n; ++k) {
      const float v = doc.Value(k, c);
      if (IsMarker(v)) continue;
      sum += v;
      ++valid;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    doc.m_minimum[c] = lo;
    doc.m_maximum[c] = hi;
    doc.m_average[c] = valid ? float(sum / valid) : 0.0f;
  }
  doc.m_rangeStart = 0;
  doc.m_rangeEnd = n;
}

const CTalvoDoc& FullDemoDocument() {
  // Built once, so the returned reference stays valid until the program exits.
  static const CTalvoDoc doc = [] {
    CTalvoDoc d;
    DemoDocumentOptions o;
    o.records = MAX_RECORDS;
    o.channels = 8;
    MakeDemoDocument(d, o);
    return d;
  }();
  return doc;
}
