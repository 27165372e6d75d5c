/*
 * Rebuilds a logged run as a record file's header and records. The newest readings are read back
 * first, then a copy of the instrument's header is fitted to them, and one pass over the rows
 * fills values, time texts and the sums behind the statistics. Saving turns away an empty log and
 * builds everything in memory before the writer is called, so a log that cannot be read never gets
 * as far as the file.
 */
#include "live/session_record.h"

#include <algorithm>

#include "link/sensors.h"
#include "records/record_file.h"
#include "records/time_texts.h"

namespace {

// Software versions from 140 on keep the record times in the file; the run's
// times are its own (gaps where polls failed), so they must be kept.
constexpr int kTimesVersion = 140;

}  // namespace

bool SessionRecord(const InstrumentInfo& info, const ReadingLog& log, int pollInterval,
                   InstrumentInfo* header, HistoryBuffer* records, int64_t* skipped) {
  const int64_t total = log.Count();
  // With MAX_RECORDS + 5 readings this is 5: readings 0 to 4 are left out and `skipped` becomes 5.
  // A shorter run starts at 0.
  const int64_t first = std::max<int64_t>(0, total - MAX_RECORDS);
  if (skipped) *skipped = first;
  std::vector<LoggedReading> readings;
  // A failed read returns before header and records are touched, though `skipped` is already set.
  if (!log.Read(first, total - first, &readings)) return false;
  const int n = int(readings.size());
  const int channels = std::clamp(info.m_channelCount, 0, MAX_CHANNELS);

  *header = info;
  header->m_recordCount = n;
  header->m_overflowCount = 0;
  header->m_interval = pollInterval;
  header->m_hasRecordTimes = 1;
  header->m_softwareVersion = std::max(info.m_softwareVersion, kTimesVersion);
  // The capacity is raised where needed so that the count never exceeds it.
  header->m_capacity = std::max(info.m_capacity, n);

  records->Clear();
  // Rows are MAX_CHANNELS wide whatever the channel count; the unused channels stay 0.
  records->values.assign(size_t(n) * MAX_CHANNELS, 0.0f);
  records->times.reserve(size_t(n));
  double sum[MAX_CHANNELS] = {};
  int valid[MAX_CHANNELS] = {};
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    // As a download leaves them for a channel without a reading.
    records->minimum[c] = 32765.0f;
    records->maximum[c] = -32765.0f;
    records->average[c] = 0;
  }
  for (int k = 0; k < n; ++k) {
    std::tm local{};
    localtime_r(&readings[size_t(k)].time, &local);
    char text[19];
    FormatRecordTime(local, text);
    records->times.push_back(std::string_view(text, sizeof text));
    for (int c = 0; c < channels; ++c) {
      const float v = readings[size_t(k)].values.values[c];
      // Stored before the marker test: a marker stays in the record but does not count in the
      // statistics. Readings of 20, marker, 22 average 42 / 2 = 21.
      records->values[size_t(k) * MAX_CHANNELS + size_t(c)] = v;
      if (IsMarker(v)) continue;
      sum[c] += v;
      ++valid[c];
      records->minimum[c] = std::min(records->minimum[c], v);
      records->maximum[c] = std::max(records->maximum[c], v);
    }
  }
  records->count = n;
  for (int c = 0; c < channels; ++c)
    records->average[c] = valid[c] == 0 ? 0.0f : float(sum[c] / valid[c]);
  header->m_startTime = n > 0 ? records->times[0] : info.m_startTime;
  return true;
}

std::string SessionSaveName(const InstrumentInfo& info, const std::tm& now) {
  CTalvoDoc named;
  named.m_title = info.m_title;
  return DefaultSaveName(named, now);
}

FileResult SaveSessionRecord(const std::string& path, const InstrumentInfo& info,
                             const ReadingLog& log, int pollInterval, int64_t* skipped) {
  if (log.Count() == 0) return MakeFileError(FileStatus::NothingToSave, path);
  InstrumentInfo header;
  HistoryBuffer records;
  if (!SessionRecord(info, log, pollInterval, &header, &records, skipped))
    return MakeFileError(FileStatus::WriteFailed, path, log.Error());
  return WriteRecordFile(path, LayoutForPath(path), header, records);
}
