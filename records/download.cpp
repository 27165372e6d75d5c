#include "records/download.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/frame.h"
#include "link/sensors.h"
#include "link/session.h"
#include "records/header_fields.h"
#include "records/record_texts.h"
#include "res/texts.h"

const char* DownloadMessage(DownloadResult result) {
  switch (result) {
    case DownloadResult::Success:
      return "";
    case DownloadResult::InfoFailed:
      return txt::kHistoryInfoFailed;
    case DownloadResult::NoData:
      return txt::kNoData;
    case DownloadResult::BadRecordSize:
      return txt::kBadRecordSize;
    case DownloadResult::BlockFailed:
      return txt::kBlockFailed;
    case DownloadResult::TooManyRecords:
      return txt::kTooManyRecords;
    case DownloadResult::BlockTooLong:
      return txt::kBlockTooLong;
    case DownloadResult::Disconnected:
      return txt::kDeviceRemoved;
  }
  return "";
}

bool DownloadMakesDocument(DownloadResult result) {
  return result == DownloadResult::Success || result == DownloadResult::TooManyRecords ||
         result == DownloadResult::BlockTooLong;
}

bool IsValidHistoryInfo(const uint8_t* reply, int n) {
  return (n == 20 || n == 21) && reply[2] == CMD_HISTORY_INFO && reply[3] == 0x0F &&
         reply[18] == Checksum8(reply, 18) && reply[19] == 0xDD;
}

HistoryInfo DecodeHistoryInfo(const uint8_t* reply) {
  HistoryInfo h;
  h.blockCount = reply[5] | (reply[6] << 8);
  h.recordSize = reply[11];
  for (int i = 0; i < 4; ++i) h.recordCount |= uint32_t(reply[14 + i]) << (8 * i);
  return h;
}

bool ParseHistoryBlock(const uint8_t* reply, int n, int recordSize, const InstrumentInfo& info,
                       HistoryBuffer& history, DownloadStats& stats) {
  if (recordSize <= 0 || n < 5) return true;
  const bool stamped = info.m_hasRecordTimes == 1;
  const int channels = ChannelsInUse(info);
  const int readingsAt = stamped ? 6 : 0;
  const long long need = readingsAt + 2 * channels;
  const long long L = n - 5;
  for (long long j = 0;; ++j) {
    const long long at = 7 + j * recordSize;
    if (stamped ? !(at < L - 4) : !(j * recordSize < L - 4)) break;
    if (at + need > n) break;  // a record cut off by the end of the reply
    if (history.count >= MAX_RECORDS) return false;
    const uint8_t* record = reply + at;
    if (stamped) history.times.push_back(BcdRecordTime(record));
    const size_t base = history.values.size();
    history.values.resize(base + MAX_CHANNELS, 0.0f);
    for (int c = 0; c < channels; ++c) {
      const uint8_t* r = record + readingsAt + 2 * c;
      const float v = DecodeReading(r[0], r[1], info.m_decimals[c]);
      history.values[base + size_t(c)] = v;
      if (v < VALUE_MARKER_LIMIT) {
        ++stats.invalid[c];
      } else {
        stats.sum[c] += v;
        if (v < stats.minimum[c]) stats.minimum[c] = v;
        if (v > stats.maximum[c]) stats.maximum[c] = v;
      }
    }
    ++history.count;
  }
  return true;
}

DownloadResult DownloadHistory(PortTarget target, InstrumentInfo& info, HistoryBuffer& history,
                               DownloadStats& stats, DownloadObserver& observer) {
  stats = DownloadStats();
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    stats.minimum[c] = 32765.0f;
    stats.maximum[c] = -32765.0f;
  }
  const int channels = ChannelsInUse(info);
  auto finish = [&](DownloadResult result) {
    for (int c = 0; c < channels; ++c) {
      history.average[c] = stats.average[c];
      history.minimum[c] = stats.minimum[c];
      history.maximum[c] = stats.maximum[c];
    }
    return result;
  };
  // A failure on a port that went away (or would not open again at the
  // block speed) is said as such, not as a bad reply.
  PortSession port(target);  // closed whichever way the download ends
  auto failed = [&](DownloadResult result) {
    return finish(!port.IsOpen() || port.Port().HungUp() ? DownloadResult::Disconnected : result);
  };

  const std::vector<uint8_t> infoRequest = MakeHistoryInfoRequest(info.m_address);
  uint8_t infoReply[HISTORY_INFO_REPLY_SIZE] = {};
  int n = Transact(port.Port(), infoRequest.data(), int(infoRequest.size()), infoReply,
                   sizeof infoReply, g_replyWait);
  if (!IsValidHistoryInfo(infoReply, n)) return failed(DownloadResult::InfoFailed);

  const HistoryInfo announcedInfo = DecodeHistoryInfo(infoReply);
  stats.blockCount = announcedInfo.blockCount;
  stats.recordSize = announcedInfo.recordSize;
  const uint32_t announced = announcedInfo.recordCount;
  observer.OnBlockCount(stats.blockCount);
  info.m_recordCount = int32_t(announced);

  port.Reopen(info.m_linkType == 1 ? 9600 : 115200);
  history.Clear();
  // A new record set: no view start or CSV mark of a file read earlier.
  static const uint8_t kFreshTag[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::memcpy(history.fileTag, kFreshTag, sizeof kFreshTag);
  if (stats.blockCount == 0) return finish(DownloadResult::NoData);
  if (stats.recordSize == 0) return finish(DownloadResult::BadRecordSize);

  const size_t expected = std::min<size_t>(announced, MAX_RECORDS);
  history.values.reserve(expected * MAX_CHANNELS);
  if (info.m_hasRecordTimes == 1) history.times.reserve(expected);

  const int wait = info.m_linkType == 1 ? g_replyWait : g_replyWait * 2 / 5;
  DownloadResult result = DownloadResult::Success;
  uint8_t block[HISTORY_BLOCK_REPLY_SIZE];
  for (int b = 0; b < stats.blockCount; ++b) {
    const std::vector<uint8_t> request = MakeReadBlockRequest(info.m_address, b);
    int got = 0;
    bool tooLong = false;
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
      std::memset(block, 0, sizeof block);
      n = Transact(port.Port(), request.data(), int(request.size()), block, sizeof block, wait);
      if (n < 5) continue;
      const int length = block[3] | (block[4] << 8);
      if (n == length + 5) {
        got = n;
        break;
      }
      // The buffer filled and the frame says it is longer still: asking
      // again brings the same block.
      if (n == int(sizeof block) && length + 5 > n) {
        tooLong = true;
        break;
      }
    }
    if (tooLong) {
      result = DownloadResult::BlockTooLong;
      break;
    }
    if (got == 0) return failed(DownloadResult::BlockFailed);
    if (!ParseHistoryBlock(block, got, stats.recordSize, info, history, stats)) {
      result = DownloadResult::TooManyRecords;
      break;
    }
    observer.OnBlockDone(b + 1);
    if (history.count >= MAX_RECORDS && b + 1 < stats.blockCount) {
      result = DownloadResult::TooManyRecords;
      break;
    }
  }

  FinishHistory(info, history, stats);
  stats.succeeded = 1;
  return finish(result);
}

void FinishHistory(const InstrumentInfo& info, HistoryBuffer& history, DownloadStats& stats) {
  if (info.m_hasRecordTimes != 1) {
    DeriveRecordTimes(info.m_startTime, info.m_overflowCount, info.m_recordCount, info.m_capacity,
                      info.m_interval, history.count, history.times);
  }
  for (int c = 0; c < ChannelsInUse(info); ++c) {
    const int valid = history.count - stats.invalid[c];
    stats.average[c] = valid == 0 ? 0.0f : float(stats.sum[c] / valid);
  }
}
