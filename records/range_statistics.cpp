/*
 * Gathers each channel's count, extremes and mean in a single pass over the rows, which lie
 * MAX_CHANNELS values apart however many channels are in use.
 */
#include "records/range_statistics.h"

#include <algorithm>
#include <cmath>

#include "link/sensors.h"
#include "records/document.h"

RangeStatistics ComputeRangeStatistics(const CTalvoDoc& doc, int first, int end) {
  RangeStatistics out;
  const int held = HeldRecords(doc);
  out.first = std::clamp(first, 0, held);
  // The lower bound is the clamped start, so a reversed range becomes empty: with 100 records, 90
  // to 50 gives [90, 90).
  out.end = std::clamp(end, out.first, held);
  const int n = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  double sum[MAX_CHANNELS] = {};
  for (int k = out.first; k < out.end; ++k) {
    const float* row = doc.m_values.data() + size_t(k) * MAX_CHANNELS;
    for (int c = 0; c < n; ++c) {
      const float v = row[c];
      ChannelStatistics& s = out.channels[c];
      if (IsMarker(v) || !std::isfinite(v)) {
        ++s.missing;
        // NaN and the infinities count as missing but fail this range test.
        if (v >= -3000.0f && v < VALUE_MARKER_LIMIT) ++s.faults;
        continue;
      }
      if (s.readings == 0) {
        s.maximum = s.minimum = v;
      } else {
        s.maximum = std::max(s.maximum, v);
        s.minimum = std::min(s.minimum, v);
      }
      ++s.readings;
      sum[c] += v;
    }
  }
  for (int c = 0; c < n; ++c)
    if (out.channels[c].readings > 0) out.channels[c].mean = sum[c] / out.channels[c].readings;
  return out;
}
