// The history download's steps over reply bytes, as DownloadHistory takes
// them: the information reply's check and counts, then block replies (each
// accepted only at its framed length, at most the 533-byte buffer) parsed
// into the history buffer, then the record times (from the records, or
// derived from the start time and the counters) and the averages.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/status.h"
#include "records/download.h"
#include "records/time_texts.h"

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

// Input: 18 bytes of instrument record and link (channel count, flags and
// decimals codes, six BCD bytes of the start time, overflow count, capacity,
// interval, whether the information reply has its 21st byte), 21 bytes of
// information reply, then block replies,
// each preceded by two bytes of its received length (at most the 533-byte
// buffer).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 18 + HISTORY_INFO_REPLY_SIZE;
  if (size < kHeader) return 0;
  InstrumentInfo info;
  info.m_channelCount = data[0] % (MAX_CHANNELS + 1);
  info.m_hasRecordTimes = (data[1] & 1) ? 1 : 0;
  info.m_startTime = FormatBcdTime(data + 2);
  info.m_overflowCount = data[8];
  info.m_capacity = int32_t(Le32(data + 9));
  info.m_interval = int32_t(Le32(data + 13));
  for (int c = 0; c < MAX_CHANNELS; ++c) info.m_decimals[c] = (data[1] >> (c % 4)) & 3;

  const uint8_t* infoReply = data + 18;
  const int infoLength = 20 + (data[17] & 1);
  if (!IsValidHistoryInfo(infoReply, infoLength)) return 0;
  const HistoryInfo announced = DecodeHistoryInfo(infoReply);
  info.m_recordCount = int32_t(announced.recordCount);
  if (announced.blockCount == 0 || announced.recordSize == 0) return 0;

  HistoryBuffer history;
  DownloadStats stats;
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    stats.minimum[c] = 32765.0f;
    stats.maximum[c] = -32765.0f;
  }
  size_t at = kHeader;
  int blocks = 0;
  while (size - at >= 2 && blocks < announced.blockCount) {
    size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    if (length > size_t(HISTORY_BLOCK_REPLY_SIZE)) length = HISTORY_BLOCK_REPLY_SIZE;
    if (length > size - at) length = size - at;
    // The block buffer holds what was received, exactly: a read past the
    // reply is a read past the allocation.
    const std::vector<uint8_t> block(data + at, data + at + length);
    at += length;
    const int n = int(block.size());
    if (n < 5 || n != (block[3] | (block[4] << 8)) + 5) continue;  // retried
    ++blocks;
    const int before = history.count;
    const bool room =
        ParseHistoryBlock(block.data(), n, announced.recordSize, info, history, stats);
    FUZZ_CHECK(history.count >= before && history.count <= MAX_RECORDS);
    FUZZ_CHECK(history.values.size() == size_t(history.count) * MAX_CHANNELS);
    if (!room) break;
  }
  FinishHistory(info, history, stats);

  FUZZ_CHECK(history.times.size() == history.count);
  for (int c = 0; c < MAX_CHANNELS; ++c) FUZZ_CHECK(stats.invalid[c] <= history.count);
  history.times.ForEach(0, history.times.size(), [&](int, std::string_view t) {
    if (info.m_hasRecordTimes == 1) {
      FUZZ_CHECK(t.size() >= 19 && t.size() <= 24);  // BCD bytes read up to 165
    } else {
      FUZZ_CHECK(t.empty() || (t.size() == 19 && t.substr(0, 2) == "20"));
    }
  });
  return 0;
}
