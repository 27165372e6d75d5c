#include "view/record_summary.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <system_error>

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr int64_t FINE = 16;     // records per block of the first level
constexpr int64_t COARSE = 256;  // records per block of the second level
// Records read between two looks at the stop flag.
constexpr int64_t CHUNK = 4096;

// Four channel slots at a time. Work on all slots of a record or a block
// runs as vector code in a few instructions, with or without AVX.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
constexpr int HALVES = MAX_CHANNELS / 4;
static_assert(MAX_CHANNELS == 8, "the block of 16 keeps a byte of order bits, two halves of slots");

inline F4 Load4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline I4 Splat(int32_t v) { return I4{v, v, v, v}; }
inline I4 Pick(I4 mask, I4 a, I4 b) { return (a & mask) | (b & ~mask); }
inline F4 Pick(I4 mask, F4 a, F4 b) { return (F4)Pick(mask, (I4)a, (I4)b); }
// IsReading, lane by lane: a value that is no number fails both comparisons.
inline I4 Readings4(F4 v) {
  return (v >= F4{-2000.0f, -2000.0f, -2000.0f, -2000.0f}) &
         (v <= F4{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX});
}

inline float At(const float* values, int64_t k, int c) {
  return values[k * MAX_CHANNELS + int64_t(c)];
}

inline bool LinkedAt(const float* values, int64_t k, int c) {
  return k > 0 && IsReading(At(values, k, c)) && IsReading(At(values, k - 1, c));
}

// The coarsest level, from `lowest` up to `top`, whose block starts at
// record k and ends by `end`; 0 when there is none.
inline int LevelAt(int64_t k, int64_t end, int top, int lowest) {
  int level =
      k == 0 ? top : std::min(top, __builtin_ctzll(uint64_t(k)) / RecordSummary::FANOUT_BITS);
  while (level >= lowest && k + (int64_t(1) << (RecordSummary::FANOUT_BITS * level)) > end) --level;
  return level >= lowest ? level : 0;
}

// The same for the block that ends at record e (exclusive) and starts at
// or after `first`.
inline int LevelBefore(int64_t e, int64_t first, int top, int lowest) {
  int level = e == 0 ? 0 : std::min(top, __builtin_ctzll(uint64_t(e)) / RecordSummary::FANOUT_BITS);
  while (level >= lowest && e - (int64_t(1) << (RecordSummary::FANOUT_BITS * level)) < first)
    --level;
  return level >= lowest ? level : 0;
}

// Levels with at least one whole block among `records` records.
int TopLevelFor(int64_t records) {
  int level = 0;
  while (level < 7 && (int64_t(1) << (RecordSummary::FANOUT_BITS * (level + 1))) <= records)
    ++level;
  return level;
}

}  // namespace

void RecordSummary::Clear() {
  m_channels.clear();
  m_fine.clear();
  m_fineHighFirst.clear();
  m_records = 0;
}

int RecordSummary::TopLevel() const { return TopLevelFor(m_records); }

bool RecordSummary::Covers(int channels, int end) const {
  return channels >= 0 && channels <= Channels() && end >= 0 && end <= m_records;
}

size_t RecordSummary::MemoryBytes() const {
  size_t n = m_channels.capacity() * sizeof(Channel) + m_fine.capacity() * sizeof(float) +
             m_fineHighFirst.capacity();
  for (const Channel& ch : m_channels) {
    n += ch.coarse.capacity() * sizeof(Coarse);
    for (const Coarse& lv : ch.coarse) {
      n += lv.low.capacity() * sizeof(float) + lv.high.capacity() * sizeof(float) +
           lv.sum.capacity() * sizeof(double) + lv.meta.capacity() * sizeof(uint32_t);
    }
  }
  return n;
}

bool RecordSummary::Build(const float* values, int records, int channels,
                          const std::atomic<bool>* stop) {
  Clear();
  if (records < 0 || records > MAX_RECORDS_SUMMARISED || (!values && records > 0)) return false;
  m_channels.resize(size_t(std::clamp(channels, 0, MAX_CHANNELS)));
  // Exactly the room the blocks take, so nothing is held twice.
  const int top = TopLevelFor(records);
  m_fine.reserve(size_t(records / FINE) * 2 * MAX_CHANNELS);
  m_fineHighFirst.reserve(size_t(records / FINE));
  for (Channel& ch : m_channels) {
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
  const int64_t coarseFrom = from / COARSE, coarseTo = to / COARSE;
  // Slots of channels not summarised stay empty.
  m_fine.resize(size_t(fineTo) * 2 * MAX_CHANNELS);
  for (int64_t i = fineFrom; i < fineTo; ++i) {
    std::fill_n(&m_fine[size_t(i) * 2 * MAX_CHANNELS], MAX_CHANNELS, INF);
    std::fill_n(&m_fine[size_t(i) * 2 * MAX_CHANNELS + MAX_CHANNELS], MAX_CHANNELS, -INF);
  }
  m_fineHighFirst.resize(size_t(fineTo), 0);
  for (int64_t s = coarseFrom * COARSE; s < to; s += CHUNK) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      Clear();
      return false;
    }
    const int64_t e = std::min(to, s + CHUNK);
    for (int c = 0; c < Channels(); ++c) {
      Channel& ch = m_channels[size_t(c)];
      const int64_t fineEnd = std::min(fineTo, (e + FINE - 1) / FINE);
      for (int64_t i = std::max(fineFrom, s / FINE); i < fineEnd; ++i) {
        const int64_t k0 = i * FINE;
        bool prev = k0 > 0 && IsReading(At(values, k0 - 1, c));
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
        m_fine[size_t(i) * 2 * MAX_CHANNELS + size_t(c)] = lo;
        m_fine[size_t(i) * 2 * MAX_CHANNELS + MAX_CHANNELS + size_t(c)] = hi;
        if (hiAt <= loAt) m_fineHighFirst[size_t(i)] |= uint8_t(1u << c);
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

ReadingStats RecordSummary::Readings(const float* values, int channel, int first, int end) const {
  ReadingStats s;
  if (!values || channel < 0 || channel >= Channels()) return s;
  const Channel& ch = m_channels[size_t(channel)];
  const int top = TopLevel();
  int64_t k = std::max(first, 0);
  const int64_t b = std::min(end, m_records);
  while (k < b) {
    if (const int level = LevelAt(k, b, top, 2)) {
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

int RecordSummary::FirstReading(const float* values, int channel, int first, int end) const {
  if (!values || channel < 0 || channel >= Channels()) return -1;
  const Channel& ch = m_channels[size_t(channel)];
  const int top = TopLevel();
  int64_t k = std::max(first, 0);
  const int64_t b = std::min(end, m_records);
  while (k < b) {
    int64_t skip = 0;
    for (int l = LevelAt(k, b, top, 2); l >= 2 && !skip; --l) {
      const int64_t size = BlockSize(l);
      if ((ch.coarse[size_t(l - 2)].meta[size_t(k / size)] & COUNT_MASK) == 0) skip = size;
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

bool RecordSummary::BlockHasNoLinked(int channel, int level, int64_t block) const {
  if (level == 1) return !(FineLow(block)[channel] <= FineHigh(block)[channel]);
  const Channel& ch = m_channels[size_t(channel)];
  // A block with readings but an unlinked one among them may still have
  // none linked; only the blocks below can tell.
  return (ch.coarse[size_t(level - 2)].meta[size_t(block)] & COUNT_MASK) == 0;
}

int RecordSummary::FirstLinked(const float* values, int channel, int first, int end) const {
  const int top = TopLevel();
  int64_t k = first;
  while (k < end) {
    int64_t skip = 0;
    for (int l = LevelAt(k, end, top, 1); l >= 1 && !skip; --l) {
      if (BlockHasNoLinked(channel, l, k >> (FANOUT_BITS * l))) skip = BlockSize(l);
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
  const int top = TopLevel();
  int64_t e = end;
  while (e > first) {
    int64_t skip = 0;
    for (int l = LevelBefore(e, first, top, 1); l >= 1 && !skip; --l) {
      if (BlockHasNoLinked(channel, l, (e >> (FANOUT_BITS * l)) - 1)) skip = BlockSize(l);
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
  if (channel < 0 || channel >= Channels()) return LinkedExtremes{};
  LinkedExtremes all[MAX_CHANNELS];
  LinkedAll(values, first, end, all);
  return all[channel];
}

void RecordSummary::LinkedAll(const float* values, int first, int end,
                              LinkedExtremes out[MAX_CHANNELS]) const {
  for (int c = 0; c < MAX_CHANNELS; ++c) out[c] = LinkedExtremes{};
  if (!values || Channels() == 0) return;
  // Per channel slot: pieces (blocks or runs of records) in record order,
  // numbered as they come. The extremes keep their first occurrence, so
  // only a strictly lower or higher value of a later piece replaces them;
  // the first and last piece with a linked reading are where the first and
  // the last linked reading are looked up.
  F4 low[HALVES], high[HALVES];
  I4 lowPiece[HALVES], highPiece[HALVES], highFirstOfHigh[HALVES];
  I4 firstBegin[HALVES], firstEnd[HALVES], lastBegin[HALVES], lastEnd[HALVES];
  // Whether the first and the last piece were runs of records, whose
  // first and last linked reading is known already.
  I4 firstKnown[HALVES], lastKnown[HALVES];
  for (int h = 0; h < HALVES; ++h) {
    low[h] = F4{INF, INF, INF, INF};
    high[h] = -low[h];
    lowPiece[h] = highPiece[h] = highFirstOfHigh[h] = Splat(0);
    firstBegin[h] = firstEnd[h] = lastBegin[h] = lastEnd[h] = Splat(-1);
    firstKnown[h] = lastKnown[h] = Splat(0);
  }
  int32_t pieces = 0;
  // One piece for every slot: lowest, highest, whether the highest comes
  // first, where the slot's linked readings lie; `some` marks the slots
  // that have any.
  auto foldAll = [&](int h, F4 lo, F4 hi, I4 highFirst, I4 begin, I4 stop, I4 some, I4 known)
      __attribute__((always_inline)) {
    const I4 piece = Splat(pieces);
    const I4 lower = some & (lo < low[h]);
    const I4 higher = some & (hi > high[h]);
    low[h] = Pick(lower, lo, low[h]);
    lowPiece[h] = Pick(lower, piece, lowPiece[h]);
    high[h] = Pick(higher, hi, high[h]);
    highPiece[h] = Pick(higher, piece, highPiece[h]);
    highFirstOfHigh[h] = Pick(higher, highFirst, highFirstOfHigh[h]);
    const I4 opening = some & (firstBegin[h] < Splat(0));
    firstBegin[h] = Pick(opening, begin, firstBegin[h]);
    firstEnd[h] = Pick(opening, stop, firstEnd[h]);
    firstKnown[h] = Pick(opening, known, firstKnown[h]);
    lastBegin[h] = Pick(some, begin, lastBegin[h]);
    lastEnd[h] = Pick(some, stop, lastEnd[h]);
    lastKnown[h] = Pick(some, known, lastKnown[h]);
  };
  // The same for one slot.
  auto foldOne = [&](int c, float lo, float hi, bool highFirst, int64_t begin, int64_t stop) {
    const int h = c / 4, i = c % 4;
    ++pieces;
    if (lo < low[h][i]) low[h][i] = lo, lowPiece[h][i] = pieces;
    if (hi > high[h][i]) {
      high[h][i] = hi;
      highPiece[h][i] = pieces;
      highFirstOfHigh[h][i] = highFirst ? -1 : 0;
    }
    if (firstBegin[h][i] < 0) {
      firstBegin[h][i] = int32_t(begin);
      firstEnd[h][i] = int32_t(stop);
      firstKnown[h][i] = 0;
    }
    lastBegin[h][i] = int32_t(begin);
    lastEnd[h][i] = int32_t(stop);
    lastKnown[h][i] = 0;
  };
  const I4 laneBits[HALVES] = {I4{1, 2, 4, 8}, I4{16, 32, 64, 128}};
  auto foldFine = [&](int64_t block) {
    ++pieces;
    const float* lo = FineLow(block);
    const float* hi = FineHigh(block);
    const I4 bits = Splat(m_fineHighFirst[size_t(block)]);
    const I4 begin = Splat(int32_t(block * FINE)), stop = Splat(int32_t(block * FINE + FINE));
    for (int h = 0; h < HALVES; ++h) {
      const F4 l = Load4(lo + 4 * h), u = Load4(hi + 4 * h);
      foldAll(h, l, u, (bits & laneBits[h]) != Splat(0), begin, stop, l <= u, Splat(0));
    }
  };
  // A block of 256 or more whose readings are all linked counts whole; one
  // with an unlinked reading is taken through the blocks below it.
  auto visit = [&](auto& self, int c, int level, int64_t block) -> void {
    if (level == 1) {
      const float lo = FineLow(block)[c], hi = FineHigh(block)[c];
      if (lo <= hi)
        foldOne(c, lo, hi, (m_fineHighFirst[size_t(block)] >> c) & 1, block * FINE,
                block * FINE + FINE);
      return;
    }
    const Coarse& lv = m_channels[size_t(c)].coarse[size_t(level - 2)];
    const uint32_t meta = lv.meta[size_t(block)];
    if ((meta & COUNT_MASK) == 0) return;
    if (!(meta & UNLINKED)) {
      const int64_t size = BlockSize(level);
      foldOne(c, lv.low[size_t(block)], lv.high[size_t(block)], meta & HIGH_FIRST, block * size,
              block * size + size);
      return;
    }
    for (int j = 0; j < (1 << FANOUT_BITS); ++j)
      self(self, c, level - 1, block * (1 << FANOUT_BITS) + j);
  };

  const int top = TopLevel();
  int64_t k = std::max(first, 0);
  const int64_t b = std::min(end, m_records);
  while (k < b) {
    if (const int level = LevelAt(k, b, top, 1)) {
      const int64_t block = k >> (FANOUT_BITS * level);
      if (level == 1) {
        foldFine(block);
      } else {
        for (int c = 0; c < Channels(); ++c) visit(visit, c, level, block);
      }
      k += BlockSize(level);
      continue;
    }
    // The records up to the next block of 16, or to the end: one piece for
    // every slot, each record read once (record 0 is never linked).
    const int64_t stop = std::min(b, (k / FINE + 1) * FINE);
    ++pieces;
    for (int h = 0; h < HALVES; ++h) {
      F4 lo = F4{INF, INF, INF, INF}, hi = -lo;
      I4 loAt = Splat(-1), hiAt = Splat(-1), firstAt = Splat(-1), lastAt = Splat(-1);
      for (int64_t r = std::max<int64_t>(k, 1); r < stop; ++r) {
        const float* row = values + r * MAX_CHANNELS + 4 * h;
        const F4 v = Load4(row);
        const I4 linked = Readings4(v) & Readings4(Load4(row - MAX_CHANNELS));
        const I4 at = Splat(int32_t(r));
        const I4 lower = linked & (v < lo);
        const I4 higher = linked & (v > hi);
        lo = Pick(lower, v, lo);
        loAt = Pick(lower, at, loAt);
        hi = Pick(higher, v, hi);
        hiAt = Pick(higher, at, hiAt);
        firstAt = Pick(linked & (firstAt < Splat(0)), at, firstAt);
        lastAt = Pick(linked, at, lastAt);
      }
      foldAll(h, lo, hi, hiAt <= loAt, firstAt, lastAt + Splat(1), firstAt >= Splat(0), Splat(-1));
    }
    k = stop;
  }
  for (int c = 0; c < Channels(); ++c) {
    const int h = c / 4, i = c % 4;
    if (firstBegin[h][i] < 0) continue;
    LinkedExtremes& o = out[c];
    o.low = low[h][i];
    o.high = high[h][i];
    o.highFirst = highPiece[h][i] != lowPiece[h][i] ? highPiece[h][i] < lowPiece[h][i]
                                                    : highFirstOfHigh[h][i] != 0;
    o.firstAt = firstKnown[h][i] ? firstBegin[h][i]
                                 : FirstLinked(values, c, firstBegin[h][i], firstEnd[h][i]);
    o.lastAt =
        lastKnown[h][i] ? lastEnd[h][i] - 1 : LastLinked(values, c, lastBegin[h][i], lastEnd[h][i]);
  }
}

SummaryBuilder::SummaryBuilder(const float* values, int records, int channels) {
  if (int64_t(std::max(records, 0)) * std::clamp(channels, 0, MAX_CHANNELS) >= THREAD_VALUES) {
    try {
      m_thread = std::thread([this, values, records, channels] {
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

SummaryBuilder::~SummaryBuilder() {
  m_stop.store(true, std::memory_order_relaxed);
  Wait();
}

void SummaryBuilder::Wait() {
  if (m_thread.joinable()) m_thread.join();
}
