/*
 * Keeps the extremes of a record table's readings per block of 16, 256, 4096 and more records,
 * with sums and counts from 256 up, so that a range query need not read every record. Extend fills
 * the two finest levels from the records and folds coarser ones from the level below; Build clears
 * and then extends from zero. Queries cross a range in the largest aligned whole blocks and read
 * the ragged ends from the same value table the summary was built from. SummaryBuilder moves Build
 * to a thread for large tables and raises a ready flag on success.
 */
#include "records/record_summary.h"

#include <algorithm>
#include <system_error>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr int64_t FINE = 16;     // records per block of the first level
constexpr int64_t COARSE = 256;  // records per block of the second level
// Records read between two looks at the stop flag.
constexpr int64_t CHUNK = 4096;

inline float At(const float* values, int64_t k, int c) {
  return values[k * MAX_CHANNELS + int64_t(c)];
}

// A reading is linked when the record just before it also holds a reading, so record 0 is never
// linked.
inline bool LinkedAt(const float* values, int64_t k, int c) {
  return k > 0 && IsReading(At(values, k, c)) && IsReading(At(values, k - 1, c));
}

// Levels with at least one whole block among `records` records.
int TopLevelFor(int64_t records) {
  // Each level is 16 times the one below: 100 records give level 1, 5000 give level 3 (4096 <=
  // 5000 < 65536), fewer than 16 give 0.
  int level = 0;
  while (level < 7 && (int64_t(1) << (RecordSummary::FANOUT_BITS * (level + 1))) <= records)
    ++level;
  return level;
}

}  // namespace

void RecordSummary::Clear() {
  m_channels.clear();
  m_records = 0;
}

int RecordSummary::TopLevel() const { return TopLevelFor(m_records); }

bool RecordSummary::Covers(int channels, int end) const {
  return channels >= 0 && channels <= Channels() && end >= 0 && end <= m_records;
}

size_t RecordSummary::MemoryBytes() const {
  size_t n = m_channels.capacity() * sizeof(Channel);
  for (const Channel& ch : m_channels) {
    n += ch.linkLow.capacity() * sizeof(float) + ch.linkHigh.capacity() * sizeof(float) +
         ch.linkHighFirst.capacity() * sizeof(uint64_t) + ch.coarse.capacity() * sizeof(Coarse);
    for (const Coarse& lv : ch.coarse) {
      n += lv.low.capacity() * sizeof(float) + lv.high.capacity() * sizeof(float) +
           lv.sum.capacity() * sizeof(double) + lv.meta.capacity() * sizeof(uint32_t);
    }
  }
  return n;
}

// Clears first, so a refused call leaves an empty summary, not the previous one. Zero records with
// null values succeed, because Extend returns before it looks at the pointer.
bool RecordSummary::Build(const float* values, int records, int channels,
                          const std::atomic<bool>* stop) {
  Clear();
  if (records < 0 || records > MAX_RECORDS_SUMMARISED || (!values && records > 0)) return false;
  m_channels.resize(size_t(std::clamp(channels, 0, MAX_CHANNELS)));
  // Exactly the room the blocks take, so nothing is held twice.
  const int top = TopLevelFor(records);
  for (Channel& ch : m_channels) {
    const size_t fine = size_t(records / FINE);
    ch.linkLow.reserve(fine);
    ch.linkHigh.reserve(fine);
    ch.linkHighFirst.reserve((fine + 63) / 64);
    // Level 1 lives in the link vectors, so coarse[0] is level 2 and a top of 3 needs two entries.
    ch.coarse.resize(size_t(std::max(0, top - 1)));
    for (int level = 2; level <= top; ++level) {
      Coarse& lv = ch.coarse[size_t(level - 2)];
      const size_t blocks = size_t(records / BlockSize(level));
      lv.low.reserve(blocks);
      lv.high.reserve(blocks);
      lv.sum.reserve(blocks);
      lv.meta.reserve(blocks);
    }
  }
  return Extend(values, records, stop);
}

// `values` points at record 0, not at the first new record, and the records summarised earlier
// must be unchanged: blocks left incomplete last time are read again from their start. A smaller
// count is refused and an equal one changes nothing.
bool RecordSummary::Extend(const float* values, int records, const std::atomic<bool>* stop) {
  if (records < m_records || records > MAX_RECORDS_SUMMARISED) return false;
  if (records == m_records) return true;
  if (!values) return false;
  const int64_t from = m_records;
  const int64_t to = records;
  const int top = TopLevelFor(to);
  for (Channel& ch : m_channels) {
    if (ch.coarse.size() < size_t(std::max(0, top - 1))) ch.coarse.resize(size_t(top - 1));
  }
  // Blocks of 16 and 256 from the records, a chunk at a time for every
  // channel while the chunk is in the cache. Only whole blocks are made;
  // the records after the last one wait for the next extension.
  const int64_t fineFrom = from / FINE, fineTo = to / FINE;
  // New blocks begin where the old whole ones ended: going from 1000 to 5000 records adds fine
  // blocks 62 to 311 and coarse blocks 3 to 18.
  const int64_t coarseFrom = from / COARSE, coarseTo = to / COARSE;
  // CHUNK must stay a multiple of COARSE. A chunk ending inside a block would append that block
  // twice, since the end index rounds up and the next start index rounds down.
  for (int64_t s = coarseFrom * COARSE; s < to; s += CHUNK) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      // The vectors may already hold blocks beyond m_records, so a stopped extension drops
      // everything, including the blocks of earlier calls.
      Clear();
      return false;
    }
    const int64_t e = std::min(to, s + CHUNK);
    for (int c = 0; c < Channels(); ++c) {
      Channel& ch = m_channels[size_t(c)];
      const int64_t fineEnd = std::min(fineTo, (e + FINE - 1) / FINE);
      for (int64_t i = std::max(fineFrom, s / FINE); i < fineEnd; ++i) {
        const int64_t k0 = i * FINE;
        // The record before the block decides whether its first reading is linked, so links across
        // block borders count.
        bool prev = k0 > 0 && IsReading(At(values, k0 - 1, c));
        // These stay at INF and -INF when nothing is linked; low above high is how the queries
        // recognise such a block.
        float lo = INF, hi = -INF;
        int loAt = int(FINE), hiAt = int(FINE);
        for (int j = 0; j < int(FINE); ++j) {
          const float v = At(values, k0 + j, c);
          const bool reading = IsReading(v);
          if (reading && prev) {
            if (v < lo) lo = v, loAt = j;
            if (v > hi) hi = v, hiAt = j;
          }
          prev = reading;
        }
        ch.linkLow.push_back(lo);
        ch.linkHigh.push_back(hi);
        if ((i & 63) == 0) ch.linkHighFirst.push_back(0);
        // Linked values 5, 9, 2 at j = 1, 2, 3 give hiAt 2 and loAt 3, so the high came first.
        // Equal positions, as in a constant block, also set the bit.
        if (hiAt <= loAt) ch.linkHighFirst[size_t(i >> 6)] |= uint64_t(1) << (i & 63);
      }
      if (top < 2) continue;
      Coarse& lv = ch.coarse[0];
      const int64_t coarseEnd = std::min(coarseTo, (e + COARSE - 1) / COARSE);
      for (int64_t i = std::max(coarseFrom, s / COARSE); i < coarseEnd; ++i) {
        const int64_t k0 = i * COARSE;
        bool prev = k0 > 0 && IsReading(At(values, k0 - 1, c));
        float lo = INF, hi = -INF;
        int loAt = int(COARSE), hiAt = int(COARSE);
        double sum = 0;
        uint32_t count = 0;
        bool unlinked = false;
        for (int j = 0; j < int(COARSE); ++j) {
          const float v = At(values, k0 + j, c);
          const bool reading = IsReading(v);
          // Unlike level 1, the extremes here include unlinked readings; the UNLINKED flag tells
          // Linked when it cannot use them as they are. A reading in record 0 sets it, as nothing
          // precedes that record.
          if (reading) {
            unlinked |= !prev;
            if (v < lo) lo = v, loAt = j;
            if (v > hi) hi = v, hiAt = j;
            sum += v;
            ++count;
          }
          prev = reading;
        }
        lv.low.push_back(lo);
        lv.high.push_back(hi);
        lv.sum.push_back(sum);
        lv.meta.push_back(count | (unlinked ? UNLINKED : 0) | (hiAt <= loAt ? HIGH_FIRST : 0));
      }
    }
  }
  // Coarser blocks from the 16 blocks below them.
  for (Channel& ch : m_channels) {
    // Levels go upwards because each reads the one below, which must be extended already. A level
    // appearing for the first time has from < size, so it starts at block 0.
    for (int level = 3; level <= top; ++level) {
      const Coarse& below = ch.coarse[size_t(level - 3)];
      Coarse& lv = ch.coarse[size_t(level - 2)];
      const int64_t size = BlockSize(level);
      for (int64_t i = from / size; i < to / size; ++i) {
        float lo = INF, hi = -INF;
        int loChild = -1, hiChild = -1;
        bool highFirstOfHigh = true;
        double sum = 0;
        uint32_t count = 0;
        bool unlinked = false;
        for (int j = 0; j < (1 << FANOUT_BITS); ++j) {
          const size_t b = size_t(i * (1 << FANOUT_BITS) + j);
          const uint32_t meta = below.meta[b];
          if ((meta & COUNT_MASK) == 0) continue;
          if (below.low[b] < lo) lo = below.low[b], loChild = j;
          if (below.high[b] > hi) {
            hi = below.high[b];
            hiChild = j;
            highFirstOfHigh = meta & HIGH_FIRST;
          }
          sum += below.sum[b];
          count += meta & COUNT_MASK;
          unlinked |= (meta & UNLINKED) != 0;
        }
        // Highest and lowest from one block: that block knows their order.
        const bool highFirst = hiChild != loChild ? hiChild < loChild : highFirstOfHigh;
        lv.low.push_back(lo);
        lv.high.push_back(hi);
        lv.sum.push_back(sum);
        lv.meta.push_back(count | (unlinked ? UNLINKED : 0) | (highFirst ? HIGH_FIRST : 0));
      }
    }
  }
  m_records = records;
  return true;
}

// Level 1 is passed over because it knows only linked readings and has no sums. With 1000 records
// held, [200, 1000) is taken as records 200 to 255, the blocks at 256 and 512, then records 768 to
// 999, since the block at 768 would pass the end.
ReadingStats RecordSummary::Readings(const float* values, int channel, int first, int end) const {
  ReadingStats s;
  if (!values || channel < 0 || channel >= Channels()) return s;
  const Channel& ch = m_channels[size_t(channel)];
  const int top = TopLevel();
  int64_t k = std::max(first, 0);
  const int64_t b = std::min(end, m_records);
  while (k < b) {
    int level = 0;
    for (int l = top; l >= 2 && !level; --l) {
      if (k % BlockSize(l) == 0 && k + BlockSize(l) <= b) level = l;
    }
    if (level) {
      const Coarse& lv = ch.coarse[size_t(level - 2)];
      const size_t i = size_t(k / BlockSize(level));
      if (const uint32_t count = lv.meta[i] & COUNT_MASK) {
        s.low = std::min(s.low, lv.low[i]);
        s.high = std::max(s.high, lv.high[i]);
        s.sum += lv.sum[i];
        s.count += int(count);
      }
      k += BlockSize(level);
      continue;
    }
    // The records up to the next block of 256, or to the end.
    const int64_t stop = std::min(b, (k / COARSE + 1) * COARSE);
    for (; k < stop; ++k) {
      const float v = At(values, k, channel);
      if (!IsReading(v)) continue;
      s.low = std::min(s.low, v);
      s.high = std::max(s.high, v);
      s.sum += v;
      ++s.count;
    }
  }
  return s;
}

// Skips only blocks whose count is zero; elsewhere it tests record by record and tries to skip
// again at the next aligned position. Returns -1 for null values, a bad channel or no reading.
int RecordSummary::FirstReading(const float* values, int channel, int first, int end) const {
  if (!values || channel < 0 || channel >= Channels()) return -1;
  const Channel& ch = m_channels[size_t(channel)];
  const int top = TopLevel();
  int64_t k = std::max(first, 0);
  const int64_t b = std::min(end, m_records);
  while (k < b) {
    int64_t skip = 0;
    for (int l = top; l >= 2 && !skip; --l) {
      const int64_t size = BlockSize(l);
      if (k % size == 0 && k + size <= b && (ch.coarse[size_t(l - 2)].meta[size_t(k / size)] &
                                             COUNT_MASK) == 0)
        skip = size;
    }
    if (skip) {
      k += skip;
      continue;
    }
    if (IsReading(At(values, k, channel))) return int(k);
    ++k;
  }
  return -1;
}

// True is certain. False at level 2 and above only makes the callers look further down, which
// costs time but not correctness.
bool RecordSummary::BlockHasNoLinked(const Channel& ch, int level, int64_t block) const {
  if (level == 1) return !(ch.linkLow[size_t(block)] <= ch.linkHigh[size_t(block)]);
  // A block with readings but an unlinked one among them may still have
  // none linked; only the blocks below can tell.
  return (ch.coarse[size_t(level - 2)].meta[size_t(block)] & COUNT_MASK) == 0;
}

// Tests neither pointer, channel nor range; Linked has done so before it calls this and
// LastLinked.
int RecordSummary::FirstLinked(const float* values, int channel, int first, int end) const {
  const Channel& ch = m_channels[size_t(channel)];
  const int top = TopLevel();
  int64_t k = first;
  while (k < end) {
    int64_t skip = 0;
    for (int l = top; l >= 1 && !skip; --l) {
      const int64_t size = BlockSize(l);
      if (k % size == 0 && k + size <= end && BlockHasNoLinked(ch, l, k / size)) skip = size;
    }
    if (skip) {
      k += skip;
      continue;
    }
    if (LinkedAt(values, k, channel)) return int(k);
    ++k;
  }
  return -1;
}

int RecordSummary::LastLinked(const float* values, int channel, int first, int end) const {
  const Channel& ch = m_channels[size_t(channel)];
  const int top = TopLevel();
  int64_t e = end;
  while (e > first) {
    int64_t skip = 0;
    for (int l = top; l >= 1 && !skip; --l) {
      const int64_t size = BlockSize(l);
      // The block ending at e has index e / size - 1: for e = 512 and size 256 that is block 1,
      // records 256 to 511.
      if (e % size == 0 && e - size >= first && BlockHasNoLinked(ch, l, e / size - 1)) skip = size;
    }
    if (skip) {
      e -= skip;
      continue;
    }
    if (LinkedAt(values, e - 1, channel)) return int(e - 1);
    --e;
  }
  return -1;
}

LinkedExtremes RecordSummary::Linked(const float* values, int channel, int first, int end) const {
  LinkedExtremes out;
  if (!values || channel < 0 || channel >= Channels()) return out;
  const Channel& ch = m_channels[size_t(channel)];
  const int top = TopLevel();
  int64_t k = std::max(first, 0);
  const int64_t b = std::min(end, m_records);

  // Pieces (blocks or single records) in record order; the extremes keep
  // their first occurrence, so only a strictly lower or higher value of a
  // later piece replaces them.
  int pieces = 0, lowPiece = 0, highPiece = 0;
  bool highFirstOfHigh = true;
  int64_t firstBegin = -1, firstEnd = -1, lastBegin = -1, lastEnd = -1;
  // Piece numbers start at 1 and grow in record order, so comparing highPiece with lowPiece tells
  // which extreme came first. Only pieces that hold a linked reading are folded.
  auto fold = [&](float lo, float hi, bool highFirst, int64_t begin, int64_t stop) {
    ++pieces;
    if (lo < out.low) out.low = lo, lowPiece = pieces;
    if (hi > out.high) out.high = hi, highPiece = pieces, highFirstOfHigh = highFirst;
    if (firstBegin < 0) firstBegin = begin, firstEnd = stop;
    lastBegin = begin;
    lastEnd = stop;
  };
  // A block whose readings are all linked counts whole; one with an
  // unlinked reading is taken through the blocks below it.
  auto visit = [&](auto& self, int level, int64_t block) -> void {
    const int64_t size = BlockSize(level);
    const int64_t begin = block * size;
    if (level == 1) {
      const size_t i = size_t(block);
      if (ch.linkLow[i] <= ch.linkHigh[i])
        fold(ch.linkLow[i], ch.linkHigh[i], (ch.linkHighFirst[i >> 6] >> (i & 63)) & 1, begin,
             begin + size);
      return;
    }
    const Coarse& lv = ch.coarse[size_t(level - 2)];
    const uint32_t meta = lv.meta[size_t(block)];
    if ((meta & COUNT_MASK) == 0) return;
    if (!(meta & UNLINKED)) {
      fold(lv.low[size_t(block)], lv.high[size_t(block)], meta & HIGH_FIRST, begin, begin + size);
      return;
    }
    for (int j = 0; j < (1 << FANOUT_BITS); ++j)
      self(self, level - 1, block * (1 << FANOUT_BITS) + j);
  };

  while (k < b) {
    int level = 0;
    for (int l = top; l >= 1 && !level; --l) {
      if (k % BlockSize(l) == 0 && k + BlockSize(l) <= b) level = l;
    }
    if (level) {
      visit(visit, level, k / BlockSize(level));
      k += BlockSize(level);
      continue;
    }
    // The records up to the next block of 16, or to the end.
    const int64_t stop = std::min(b, (k / FINE + 1) * FINE);
    // The record before the range counts too: a reading at `first` is linked if record first - 1
    // holds one, which matches how the blocks were made.
    bool prev = k > 0 && IsReading(At(values, k - 1, channel));
    for (; k < stop; ++k) {
      const float v = At(values, k, channel);
      const bool reading = IsReading(v);
      if (reading && prev) fold(v, v, true, k, k + 1);
      prev = reading;
    }
  }
  if (pieces == 0) return LinkedExtremes{};
  out.highFirst = highPiece != lowPiece ? highPiece < lowPiece : highFirstOfHigh;
  // The first and last folded pieces each hold a linked reading, so searching just those two gives
  // the exact positions.
  out.firstAt = FirstLinked(values, channel, int(firstBegin), int(firstEnd));
  out.lastAt = LastLinked(values, channel, int(lastBegin), int(lastEnd));
  return out;
}

// The thread works on the caller's values and on this object, so both must stay in place until it
// has finished.
SummaryBuilder::SummaryBuilder(const float* values, int records, int channels) {
  if (int64_t(std::max(records, 0)) * std::clamp(channels, 0, MAX_CHANNELS) >= THREAD_VALUES) {
    try {
      m_thread = std::thread([this, values, records, channels] {
        // The release store publishes the finished summary to a thread that sees the flag through
        // an acquire load. The flag stays false when Build refuses or is stopped.
        if (m_summary.Build(values, records, channels, &m_stop))
          m_ready.store(true, std::memory_order_release);
      });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: build here instead.
    }
  }
  if (m_summary.Build(values, records, channels)) m_ready.store(true, std::memory_order_release);
}

// The flag goes first so that the build can give up at its next chunk. The join must follow, as
// destroying a joinable std::thread terminates the program.
SummaryBuilder::~SummaryBuilder() {
  m_stop.store(true, std::memory_order_relaxed);
  Wait();
}

void SummaryBuilder::Wait() {
  if (m_thread.joinable()) m_thread.join();
}
