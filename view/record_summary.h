#pragma once
// Summaries of the readings of a record table (plain C++, the record
// view's chart core), built once, so that the
// statistics of any range and the chart's pixel columns cost time in
// proportion to the blocks they span rather than to the records.
//
// Per channel there are levels of blocks of 16, 256, 4096, ... records, each
// level 16 times coarser than the one below; only whole blocks are kept.
//
// - A block of 16 holds the lowest and the highest linked reading and which
//   of the two comes first. A linked reading is one whose previous record is
//   a reading too: the chart draws a segment only between two readings, so
//   these are the points its segments end at.
// - A block of 256 or more holds the lowest and the highest reading and
//   which comes first, the count and the sum of its readings, and whether it
//   holds an unlinked reading (one right after a marker, or the very first
//   record). Where it holds none, its linked readings are its readings.
//
// A query takes the coarsest whole blocks that fit in its range and reads
// the records left at the edges, so it touches at most 15 blocks of a level
// (or 15 records, 255 for the statistics) on each side of the range.
//
// Memory: 8 bytes and a bit for every 16 value slots of a record (the
// table keeps MAX_CHANNELS slots a record, used or not), 20 bytes for every
// 256 values of a channel in use and 1/16 of that for every further level:
// at most about 14.8 % of the 4 bytes a value slot takes.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "link/sensors.h"  // IsReading: not a marker (no value, sensor fault), a real number
#include "link/status.h"

// Readings of one channel over a range.
struct ReadingStats {
  float low = std::numeric_limits<float>::infinity();  // +inf when there is none
  float high = -std::numeric_limits<float>::infinity();
  double sum = 0;
  int count = 0;
};

// Linked readings of one channel over a range: the lowest and the highest,
// whether the first occurrence of the highest comes no later than that of
// the lowest, and the records of the first and the last linked reading.
struct LinkedExtremes {
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  bool highFirst = true;
  int firstAt = -1;  // -1: no linked reading in the range
  int lastAt = -1;
};

class RecordSummary {
 public:
  static constexpr int FANOUT_BITS = 4;  // 16 blocks (or records) per block above
  // The counts of a block share 32 bits with two flags.
  static constexpr int MAX_RECORDS_SUMMARISED = 1 << 30;

  // Summaries of records [0, records) of `values` (record-major,
  // MAX_CHANNELS slots per record) for channels [0, channels). `stop`, when
  // given, is polled between blocks: once it is set, the summary is left
  // empty and the result is false. False too for more records than
  // MAX_RECORDS_SUMMARISED (nothing is summarised then).
  bool Build(const float* values, int records, int channels,
             const std::atomic<bool>* stop = nullptr);
  // Takes in records [Records(), records) of the same table, for readings
  // that arrive one by one; the earlier records must be unchanged. The
  // result is the same as building over all of them at once.
  bool Extend(const float* values, int records, const std::atomic<bool>* stop = nullptr);
  void Clear();

  int Records() const { return m_records; }
  int Channels() const { return int(m_channels.size()); }
  // Whether queries of channels [0, channels) over ranges ending at or
  // before `end` can use this summary.
  bool Covers(int channels, int end) const;
  // Bytes the summary holds.
  size_t MemoryBytes() const;

  // Queries over [first, end) of `channel`, clamped to the records
  // summarised; `values` is the table the summary was built from.
  ReadingStats Readings(const float* values, int channel, int first, int end) const;
  // The first reading of the range; -1 when there is none.
  int FirstReading(const float* values, int channel, int first, int end) const;
  // Linked readings: record k is linked when k and k - 1 are both readings
  // (record first - 1 is looked at for k = first; record 0 is never linked).
  LinkedExtremes Linked(const float* values, int channel, int first, int end) const;
  // The same for every channel at once (channels not summarised get none),
  // reading the records at the range's edges once for all of them.
  void LinkedAll(const float* values, int first, int end, LinkedExtremes out[MAX_CHANNELS]) const;

 private:
  // Blocks of 256, 4096, ... records.
  struct Coarse {
    std::vector<float> low, high;
    std::vector<double> sum;
    std::vector<uint32_t> meta;  // count | UNLINKED | HIGH_FIRST
  };
  struct Channel {
    std::vector<Coarse> coarse;  // [0]: blocks of 256, [1]: 4096, ...
  };
  static constexpr uint32_t COUNT_MASK = (1u << 30) - 1;
  static constexpr uint32_t UNLINKED = 1u << 30;
  static constexpr uint32_t HIGH_FIRST = 1u << 31;

  static int64_t BlockSize(int level) { return int64_t(1) << (FANOUT_BITS * level); }
  // Levels with whole blocks: 1 for blocks of 16, 2 for 256, ...
  int TopLevel() const;
  bool BlockHasNoLinked(int channel, int level, int64_t block) const;
  // The lowest linked reading of each channel in a block of 16, then the
  // highest.
  const float* FineLow(int64_t block) const { return &m_fine[size_t(block) * 2 * MAX_CHANNELS]; }
  const float* FineHigh(int64_t block) const { return FineLow(block) + MAX_CHANNELS; }
  int FirstLinked(const float* values, int channel, int first, int end) const;
  int LastLinked(const float* values, int channel, int first, int end) const;

  std::vector<Channel> m_channels;
  // Blocks of 16, every channel slot of a block side by side (64 bytes), as
  // a column walks them: the lowest linked readings, the highest ones (low
  // > high when there is none), and a bit per channel for their order.
  std::vector<float> m_fine;
  std::vector<uint8_t> m_fineHighFirst;
  int m_records = 0;
};

// A summary built on a thread of its own, so a large document's window
// shows at once; smaller ones are built right away. The values must stay
// as they are, where they are, as long as the builder lives.
class SummaryBuilder {
 public:
  // Tables of at least this many values (records times channels) are
  // built on a thread.
  static constexpr int64_t THREAD_VALUES = 1 << 16;

  SummaryBuilder(const float* values, int records, int channels);
  ~SummaryBuilder();  // stops a build that is still running and waits for it
  SummaryBuilder(const SummaryBuilder&) = delete;
  SummaryBuilder& operator=(const SummaryBuilder&) = delete;

  // The summary once it is complete; null until then (and for a table too
  // large to summarise).
  const RecordSummary* Ready() const {
    return m_ready.load(std::memory_order_acquire) ? &m_summary : nullptr;
  }
  // Blocks until the build has ended (for tests and benchmarks).
  void Wait();

 private:
  RecordSummary m_summary;
  std::atomic<bool> m_ready{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
