#pragma once
// The history download: one history information request that tells how many
// blocks and records there are, then one block request per block (up to
// five attempts each, through the one attempt loop RunAttempts), the
// readings decoded into the history buffer, the record times read from the
// records or derived from the start time, and per-channel statistics.
//
// DownloadHistory runs the whole transfer on the calling thread (the desktop
// program calls it from a worker behind its progress dialog, the
// command-line tool directly). It opens the port it is given itself and
// closes it at the end, whatever the outcome.
#include <atomic>
#include <cstdint>
#include <string>

#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"
#include "records/document.h"

enum class DownloadResult {
  Success,         // every block read
  InfoFailed,      // no valid history information reply
  NoData,          // the instrument holds no blocks
  BadRecordSize,   // the information reply gives a record size of 0
  BlockFailed,     // a block failed five times; no document
  TooManyRecords,  // more records than MAX_RECORDS: the first ones are kept
  BlockTooLong,    // no attempt brought a block whole, one brought a block
                   // longer than the 533-byte reply buffer: stopped, the
                   // records before it are kept
  Disconnected,    // the port went away (an adapter pulled out, the
                   // connection to a serial device server lost); no document
  PortNotOpened,   // the port could not be opened (at the start, or again at
                   // the block speed); the channel keeps why; no document
  Cancelled,       // stopped by the user before a block; no document
};

// The message to show (UTF-8), "" for Success. A port that could not be
// opened is said by DownloadText, which knows the port.
const char* DownloadMessage(DownloadResult result);
// The exchange status the result carries: NotOpened, PortLost or Complete.
ExchangeStatus PortStatusOf(DownloadResult result);
// What the faces say (UTF-8): for a port that could not be opened
// PortStatusText on the channel the download tried ("串口打不开！（COM6
// /dev/ttyUSB0：正被其他程序占用）"), else DownloadMessage.
std::string DownloadText(DownloadResult result, const SerialChannel& port);
// Whether a record document is made from the history buffer afterwards.
bool DownloadMakesDocument(DownloadResult result);

struct DownloadStats {
  double sum[MAX_CHANNELS] = {};
  float average[MAX_CHANNELS] = {};
  float minimum[MAX_CHANNELS] = {};
  float maximum[MAX_CHANNELS] = {};
  int invalid[MAX_CHANNELS] = {};
  int blockCount = 0;
  int recordSize = 0;
  int succeeded = 0;
};

// Progress, told on the downloading thread.
class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  // The information reply was good: the blocks bar runs 0..blockCount.
  virtual void OnBlockCount(int blockCount) {}
  // Block `blocksDone` - 1 was stored.
  virtual void OnBlockDone(int blocksDone) {}
};

constexpr int HISTORY_INFO_REPLY_SIZE = 21;
constexpr int HISTORY_BLOCK_REPLY_SIZE = 533;

// The information reply check: 20 or 21 bytes, 0x11 0x0F at bytes 2 and 3,
// plain 8-bit sum of bytes 0..17 at 18, 0xDD at 19.
bool IsValidHistoryInfo(const uint8_t* reply, int n);

// The counts of an information reply that passed IsValidHistoryInfo.
struct HistoryInfo {
  int blockCount = 0;        // bytes 5..6
  int recordSize = 0;        // byte 11
  uint32_t recordCount = 0;  // bytes 14..17, replaces the instrument's record count
};
HistoryInfo DecodeHistoryInfo(const uint8_t* reply);

// Stores the records of one block reply of `n` bytes (already checked to be
// L + 5 long) into the history buffer and the statistics. Records are read
// only where their bytes lie inside the reply. Returns false when the buffer
// became full while records were left.
bool ParseHistoryBlock(const uint8_t* reply, int n, int recordSize, const InstrumentInfo& info,
                       HistoryBuffer& history, DownloadStats& stats);

// The end of a transfer: record times derived from the start time when the
// records carry none, and the averages of the valid readings.
void FinishHistory(const InstrumentInfo& info, HistoryBuffer& history, DownloadStats& stats);

// The whole transfer on `port`. Replaces info.m_recordCount by the count the
// instrument reports and refills `history`; its statistics receive the
// channels' average, minimum and maximum whatever the outcome. A set `stop`
// flag ends it before the next attempt (Cancelled).
DownloadResult DownloadHistory(PortTarget port, InstrumentInfo& info, HistoryBuffer& history,
                               DownloadStats& stats, DownloadObserver& observer,
                               const std::atomic<bool>* stop = nullptr);
