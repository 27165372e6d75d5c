/*
 * Fetches the instrument's stored records over a serial port and fills the history buffer with
 * decoded values, times and statistics. DownloadHistory asks for the history information, reopens
 * the port at the speed for the data and requests the blocks in order; ParseHistoryBlock appends
 * the records of each, and FinishHistory adds derived times and the averages. Totals gather in the
 * stats across blocks and are copied into the history on every way out. The small functions before
 * these turn a result into a text or a port status, or tell whether it makes a document.
 */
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
    case DownloadResult::PortNotOpened:
      return txt::kPortNotOpened;
    case DownloadResult::Cancelled:
      return txt::kDownloadCancelled;
  }
  return "";
}

// Only the two results that come from the port itself map to a port status; all others, failures
// included, give Complete.
ExchangeStatus PortStatusOf(DownloadResult result) {
  if (result == DownloadResult::PortNotOpened) return ExchangeStatus::NotOpened;
  if (result == DownloadResult::Disconnected) return ExchangeStatus::PortLost;
  return ExchangeStatus::Complete;
}

std::string DownloadText(DownloadResult result, const SerialChannel& port) {
  // A lost line keeps the download's own words ("设备已断开！").
  const ExchangeStatus status = PortStatusOf(result);
  if (status == ExchangeStatus::NotOpened) return PortStatusText(status, port);
  return DownloadMessage(result);
}

// A download cut short by the record limit or by an oversized block keeps the records taken before
// that, so it makes a document too.
bool DownloadMakesDocument(DownloadResult result) {
  return result == DownloadResult::Success || result == DownloadResult::TooManyRecords ||
         result == DownloadResult::BlockTooLong;
}

// The length is tested first, so that bytes 18 and 19 exist before they are read. A 21st byte is
// accepted but not looked at.
bool IsValidHistoryInfo(const uint8_t* reply, int n) {
  return (n == 20 || n == 21) && reply[2] == CMD_HISTORY_INFO && reply[3] == 0x0F &&
         reply[18] == Checksum8(reply, 18) && reply[19] == 0xDD;
}

// Numbers come low byte first: 0x10 and 0x02 at bytes 5 and 6 give 0x0210 = 528 blocks. The reply
// must have passed IsValidHistoryInfo, as no length is checked here.
HistoryInfo DecodeHistoryInfo(const uint8_t* reply) {
  HistoryInfo h;
  h.blockCount = reply[5] | (reply[6] << 8);
  h.recordSize = reply[11];
  for (int i = 0; i < 4; ++i) h.recordCount |= uint32_t(reply[14 + i]) << (8 * i);
  return h;
}

// Appends one block's records and adds them to the running totals; false means that a further
// record met a full history. Records start at byte 7 and lie recordSize apart, so bytes of a
// record beyond the readings in use are skipped.
bool ParseHistoryBlock(const uint8_t* reply, int n, int recordSize, const InstrumentInfo& info,
                       HistoryBuffer& history, DownloadStats& stats) {
  if (recordSize <= 0 || n < 5) return true;
  const bool stamped = info.m_hasRecordTimes == 1;
  const int channels = ChannelsInUse(info);
  const int readingsAt = stamped ? 6 : 0;
  // Two bytes per reading, after a 6-byte time if there is one: 10 bytes for 2 channels with
  // times.
  const long long need = readingsAt + 2 * channels;
  const long long L = n - 5;
  for (long long j = 0;; ++j) {
    const long long at = 7 + j * recordSize;
    // L - 4 is n - 9, the reply without 7 bytes before the records and 2 after. For n = 29 it is
    // 20: untimed 4-byte records run from j = 0 to 4. With times the offset itself is compared, so
    // 10-byte records at 7 and 17 pass and 27 stops.
    if (stamped ? !(at < L - 4) : !(j * recordSize < L - 4)) break;
    if (at + need > n) break;  // a record cut off by the end of the reply
    // Tested only when another record is there, so a history filled exactly by the block's last
    // record still returns true.
    if (history.count >= MAX_RECORDS) return false;
    const uint8_t* record = reply + at;
    if (stamped) history.times.push_back(BcdRecordTime(record));
    const size_t base = history.values.size();
    history.values.resize(base + MAX_CHANNELS, 0.0f);
    for (int c = 0; c < channels; ++c) {
      const uint8_t* r = record + readingsAt + 2 * c;
      const float v = DecodeReading(r[0], r[1], info.m_decimals[c]);
      history.values[base + size_t(c)] = v;
      // Markers are counted apart and kept out of the sum, minimum and maximum, but stay in the
      // history as values.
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
                               DownloadStats& stats, DownloadObserver& observer,
                               const std::atomic<bool>* stop) {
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
  // Attempts that ended without a good reply: the port's part (not opened,
  // the line gone) and a stop are said as such, not as a bad reply.
  auto failed = [&](const AttemptLog& log, DownloadResult result) {
    switch (log.End()) {
      case AttemptsEnd::Cancelled:
        return finish(DownloadResult::Cancelled);
      case AttemptsEnd::NotOpened:
        return finish(DownloadResult::PortNotOpened);
      case AttemptsEnd::PortLost:
        return finish(DownloadResult::Disconnected);
      default:
        return finish(result);
    }
  };

  PortSession port(target, 9600, stop);  // closed whichever way the download ends
  uint8_t infoReply[HISTORY_INFO_REPLY_SIZE] = {};
  AttemptPlan once;
  once.attempts = 1;  // the information is asked once: the user tries again
  const AttemptLog infoLog = RunAttempts(
      port.Port(), MakeHistoryInfoRequest(info.m_address), infoReply, sizeof infoReply,
      [](const uint8_t* reply, int n) {
        return IsValidHistoryInfo(reply, n) ? ReplyVerdict::Accepted : ReplyVerdict::Other;
      },
      stop, once);
  if (!infoLog.accepted) return failed(infoLog, DownloadResult::InfoFailed);

  const HistoryInfo announcedInfo = DecodeHistoryInfo(infoReply);
  stats.blockCount = announcedInfo.blockCount;
  stats.recordSize = announcedInfo.recordSize;
  const uint32_t announced = announcedInfo.recordCount;
  observer.OnBlockCount(stats.blockCount);
  info.m_recordCount = int32_t(announced);

  // The information is asked at 9600 whatever the link; only link type 1 stays at that speed for
  // the blocks.
  port.Reopen(info.m_linkType == 1 ? 9600 : 115200);
  // Reached only after an accepted information reply, so an instrument that does not answer leaves
  // the earlier records in place.
  history.Clear();
  // A new record set: no view start or CSV mark of a file read earlier.
  static const uint8_t kFreshTag[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::memcpy(history.fileTag, kFreshTag, sizeof kFreshTag);
  if (stats.blockCount == 0) return finish(DownloadResult::NoData);
  // With a size of 0 ParseHistoryBlock would take nothing from any block, so the download ends
  // before asking for one.
  if (stats.recordSize == 0) return finish(DownloadResult::BadRecordSize);

  // The announced count comes from the reply, so it is capped before it sizes memory. How many
  // records there are is decided by the blocks themselves.
  const size_t expected = std::min<size_t>(announced, MAX_RECORDS);
  history.values.reserve(expected * MAX_CHANNELS);
  if (info.m_hasRecordTimes == 1) history.times.reserve(expected);

  AttemptPlan plan;
  // Links other than type 1 wait two fifths as long: 500 would become 200.
  plan.waitMs = info.m_linkType == 1 ? g_replyWait : g_replyWait * 2 / 5;
  DownloadResult result = DownloadResult::Success;
  uint8_t block[HISTORY_BLOCK_REPLY_SIZE];
  for (int b = 0; b < stats.blockCount; ++b) {
    // A block is whole when it is as long as its frame says. One longer
    // than the buffer is asked again like any other bad reply (a garbled
    // length field reads the same); only when no attempt brings it whole
    // does the download stop there and keep what came before.
    bool tooLong = false;
    const AttemptLog log = RunAttempts(
        port.Port(), MakeReadBlockRequest(info.m_address, b), block, sizeof block,
        [&tooLong](const uint8_t* reply, int n) {
          if (n < 5) return ReplyVerdict::Other;
          const int length = reply[3] | (reply[4] << 8);
          // The length field leaves out 5 bytes of the frame, so a length of 24 belongs to a reply
          // of 29 bytes.
          if (n == length + 5) return ReplyVerdict::Accepted;
          // The buffer filled and the frame says it is longer still.
          if (n == HISTORY_BLOCK_REPLY_SIZE && length + 5 > n) tooLong = true;
          return ReplyVerdict::Other;
        },
        stop, plan);
    if (!log.accepted) {
      // tooLong may stem from any of the attempts, so the way they ended is tested as well: a stop
      // or a lost line is still reported as such by failed.
      if (log.End() == AttemptsEnd::Unclear && tooLong) {
        result = DownloadResult::BlockTooLong;
        break;
      }
      return failed(log, DownloadResult::BlockFailed);
    }
    if (!ParseHistoryBlock(block, log.received, stats.recordSize, info, history, stats)) {
      result = DownloadResult::TooManyRecords;
      break;
    }
    observer.OnBlockDone(b + 1);
    // The history became full exactly at the end of a block, where ParseHistoryBlock had no
    // further record to refuse. Blocks that remain are not fetched.
    if (history.count >= MAX_RECORDS && b + 1 < stats.blockCount) {
      result = DownloadResult::TooManyRecords;
      break;
    }
  }

  // Also reached by the breaks above, so a partial download gets its times and averages too; the
  // returns through failed skip this.
  FinishHistory(info, history, stats);
  stats.succeeded = 1;
  return finish(result);
}

// To be called once after the last block, since it needs the final record count and totals.
void FinishHistory(const InstrumentInfo& info, HistoryBuffer& history, DownloadStats& stats) {
  // Records with times of their own got them in ParseHistoryBlock. For the others
  // info.m_recordCount must already be the announced count, which DownloadHistory stores before
  // the first block.
  if (info.m_hasRecordTimes != 1) {
    DeriveRecordTimes(info.m_startTime, info.m_overflowCount, info.m_recordCount, info.m_capacity,
                      info.m_interval, history.count, history.times);
  }
  for (int c = 0; c < ChannelsInUse(info); ++c) {
    // 100 records with 4 markers divide the sum by 96; a channel with markers only gets 0.
    const int valid = history.count - stats.invalid[c];
    stats.average[c] = valid == 0 ? 0.0f : float(stats.sum[c] / valid);
  }
}
