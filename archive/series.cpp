/*
 * Ranks the downloads by the number of records they hold, then indexes their records by time text
 * and by the occurrence of that text within its own download. The sorted index removes duplicates
 * and also fixes the output order. The result starts as a copy of the fullest download, whose
 * times, values and statistics are then filled again from the index.
 */
#include "archive/series.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "link/sensors.h"

namespace {
const uint8_t kFreshFileTag[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
}  // namespace

CTalvoDoc MergeSeries(const std::vector<CTalvoDoc>& docs) {
  if (docs.empty()) return {};
  // The fullest download first: its values win where downloads overlap.
  std::vector<size_t> order(docs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return HeldRecords(docs[a]) > HeldRecords(docs[b]);
  });
  const CTalvoDoc& base = docs[order.front()];

  // (time text, occurrence of that text in its download) -> (download, record)
  std::map<std::pair<std::string, int>, std::pair<size_t, int>> records;
  // emplace leaves a key that is already there alone, so the fuller download visited first wins.
  // If one download has 10:00, 10:01, 10:01 and a shorter one 10:00, 10:01, the keys are
  // (10:00,0), (10:01,0), (10:01,1): three records, all from the first.
  for (size_t d : order) {
    const CTalvoDoc& doc = docs[d];
    const int held = std::min(HeldRecords(doc), doc.m_times.size());
    std::map<std::string, int> seen;
    for (int k = 0; k < held; ++k) {
      std::string t = doc.m_times[k];
      const int occurrence = seen[t]++;
      records.emplace(std::make_pair(std::move(t), occurrence), std::make_pair(d, k));
    }
  }

  CTalvoDoc out = base;  // header, channel settings and login flags
  out.m_times.clear();
  std::memcpy(out.m_fileTag, kFreshFileTag, sizeof out.m_fileTag);
  // The merged records keep their own times: derived ones would start again
  // from the start time.
  out.m_hasRecordTimes = 1;
  // Past MAX_RECORDS the map's last keys, the latest time texts, are the ones left out.
  const int n = int(std::min<size_t>(records.size(), MAX_RECORDS));
  out.m_values.assign(size_t(n) * MAX_CHANNELS, 0.0f);
  out.m_times.reserve(size_t(n));
  const int channels = std::clamp(base.m_channelCount, 0, MAX_CHANNELS);
  double sum[MAX_CHANNELS] = {};
  int valid[MAX_CHANNELS] = {};
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    out.m_minimum[c] = 32765.0f;
    out.m_maximum[c] = -32765.0f;
  }
  int k = 0;
  for (const auto& [key, from] : records) {
    if (k >= n) break;
    const CTalvoDoc& doc = docs[from.first];
    out.m_times.push_back(key.first);
    for (int c = 0; c < channels && c < std::clamp(doc.m_channelCount, 0, MAX_CHANNELS); ++c) {
      const float v = doc.Value(from.second, c);
      out.m_values[size_t(k) * MAX_CHANNELS + size_t(c)] = v;
      // Markers stay among the values but take no part in the statistics.
      if (IsMarker(v)) continue;
      sum[c] += v;
      ++valid[c];
      out.m_minimum[c] = std::min(out.m_minimum[c], v);
      out.m_maximum[c] = std::max(out.m_maximum[c], v);
    }
    ++k;
  }
  for (int c = 0; c < MAX_CHANNELS; ++c)
    out.m_average[c] = valid[c] == 0 ? 0.0f : float(sum[c] / valid[c]);
  out.m_count = n;
  out.m_rangeStart = 0;
  out.m_rangeEnd = n;
  return out;
}
