// The CSV import over a record file of 0 to 8 channels, with or without
// record times. Whatever the text, the conversion ends; when it converts,
// the copy it writes reopens with the same records, times and statistics.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "records/csv_import.h"
#include "records/record_file.h"

namespace {

void SourceRecordFile(uint8_t selector, InstrumentInfo& info, HistoryBuffer& history) {
  info.m_channelCount = selector % 9;
  info.m_hasRecordTimes = (selector & 0x10) ? 1 : 0;
  info.m_overflowCount = (selector & 0x20) ? 2 : 0;
  info.m_softwareVersion = 0x8C;
  info.m_startTime = "2024-03-05 14:07:09";
  info.m_interval = 60;
  info.m_recordCount = 3;
  info.m_capacity = 32000;
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    info.m_kind[c] = 1 + c % 2;
    info.m_unit[c] = 1 + c % 2;
    info.m_decimals[c] = 1 + c % 3;
  }
  history.Clear();
  history.values.assign(3 * MAX_CHANNELS, 1.5f);
  for (int k = 0; k < 3; ++k) history.times.push_back("2024-03-05 14:08:09");
  history.count = 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the source record file and the copy's layout.
  if (size < 1) return 0;
  const RecordLayout layout = (data[0] & 0x40) ? RecordLayout::Pellixx : RecordLayout::Pellix;
  const std::string_view csv(reinterpret_cast<const char*>(data + 1), size - 1);
  InstrumentInfo info;
  HistoryBuffer history;
  SourceRecordFile(data[0], info, history);

  const CsvConversion converted = ConvertCsv(csv, info, history);
  if (converted == CsvConversion::BadStartTime) return 0;
  FUZZ_CHECK(history.count >= 0 && history.count <= MAX_RECORDS);
  FUZZ_CHECK(history.values.size() == size_t(history.count) * MAX_CHANNELS);
  FUZZ_CHECK(history.times.size() == history.count);

  // The copy, written and read back.
  const std::string copy = StoreRecordFile(info, history, layout);
  InstrumentInfo backInfo;
  HistoryBuffer back;
  FUZZ_CHECK(LoadRecordFile(copy, layout, backInfo, back).ok());
  FUZZ_CHECK(back.count == history.count);
  FUZZ_CHECK(back.values.size() == history.values.size());
  const int channels = info.m_channelCount;
  for (int k = 0; k < history.count; ++k)
    FUZZ_CHECK(std::memcmp(&back.values[size_t(k) * MAX_CHANNELS],
                           &history.values[size_t(k) * MAX_CHANNELS], size_t(channels) * 4) == 0);
  FUZZ_CHECK(std::memcmp(back.average, history.average, size_t(channels) * 4) == 0);
  FUZZ_CHECK(std::memcmp(back.minimum, history.minimum, size_t(channels) * 4) == 0);
  FUZZ_CHECK(std::memcmp(back.maximum, history.maximum, size_t(channels) * 4) == 0);
  FUZZ_CHECK(backInfo.m_startTime == info.m_startTime);
  FUZZ_CHECK(backInfo.m_interval == info.m_interval);
  FUZZ_CHECK(back.times.size() == history.count);
  if (info.m_hasRecordTimes == 1) {
    // The CSV's own time column.
    FUZZ_CHECK(back.times == history.times);
  } else {
    // Times derived from the CSV's start time and interval: every one of
    // them a full time text or none.
    TimeTexts derived;
    DeriveRecordTimes(info.m_startTime, info.m_overflowCount, info.m_recordCount, info.m_capacity,
                      info.m_interval, history.count, derived);
    FUZZ_CHECK(back.times == derived);
    derived.ForEach(0, history.count, [](int, std::string_view t) {
      FUZZ_CHECK(t.size() == 19 || t.empty());
    });
  }
  return 0;
}
