#pragma once
// Record time texts ("2024-03-15 08:30:00"), kept in one contiguous buffer so
// 200000 of them cost two allocations, not 200000.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Leaves new elements of a resize uninitialised: buffers that are filled
// right after growing are then written once, not zeroed first.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), p,
                                                        std::forward<Args>(args)...);
  }
};

// Record times: either texts held (read from a file, a download or a CSV) or
// texts worked out from a start instant and a step (times derived for
// records that carry none), which are made only when asked for. A file that
// declares 200000 records without times then costs nothing until its times
// are shown or written.
class TimeTexts {
 public:
  void clear() {
    m_chars.clear();
    m_ends.clear();
    m_derived = false;
    m_count = 0;
    m_steps = {};
  }
  void reserve(size_t records, size_t charsPerRecord = 19) {
    Hold();
    m_ends.reserve(records);
    m_chars.reserve(records * charsPerRecord);
  }
  void push_back(std::string_view text) {
    Hold();
    m_chars.insert(m_chars.end(), text.begin(), text.end());
    m_ends.push_back(uint32_t(m_chars.size()));
  }
  // Appends up to `count` texts stored back to back from data[at], each a
  // one-byte length below 255 and its bytes (the record file form); stops
  // before the first text that is longer or that would run past `size`.
  // Advances `at` and returns how many texts were taken.
  int AppendPrefixed(const char* data, size_t size, size_t& at, int count) {
    Hold();
    if (count <= 0 || at >= size) return 0;
    // One sweep: the texts cannot hold more characters than the bytes left
    // (nor more than 254 each), so room for that much is made once, without
    // clearing it, and cut back to what was taken at the end. Characters are
    // moved in fixed 32-byte copies where both sides have room (a variable
    // length copy per text costs more than the text); the slack after the
    // last one is cut off with the rest.
    constexpr size_t kMove = 32;
    const size_t base = m_chars.size();
    const size_t room = std::min(size - at, size_t(count) * 254);
    m_chars.resize(base + room + kMove);
    const size_t firstEnd = m_ends.size();
    m_ends.resize(firstEnd + size_t(count));
    char* out = m_chars.data() + base;
    uint32_t* ends = m_ends.data() + firstEnd;
    uint32_t end = uint32_t(base);
    size_t scan = at;
    int taken = 0;
    // Texts of the usual length (19) come in runs: eight of them are checked
    // and moved at known places, so the moves do not wait on each length.
    constexpr size_t kUsual = 19, kRun = 8;
    while (taken < count && scan < size) {
      if (size_t(count - taken) >= kRun && size - scan >= kRun * (kUsual + 1) + kMove) {
        bool usual = true;
        for (size_t i = 0; i < kRun; ++i)
          usual &= static_cast<unsigned char>(data[scan + i * (kUsual + 1)]) == kUsual;
        if (usual) {
          for (size_t i = 0; i < kRun; ++i) {
            std::memcpy(out + i * kUsual, data + scan + i * (kUsual + 1) + 1, kMove);
            ends[size_t(taken) + i] = end + uint32_t((i + 1) * kUsual);
          }
          out += kRun * kUsual;
          end += uint32_t(kRun * kUsual);
          taken += int(kRun);
          scan += kRun * (kUsual + 1);
          continue;
        }
      }
      const size_t length = static_cast<unsigned char>(data[scan]);
      if (length == 0xFF || size - scan - 1 < length) break;
      const char* from = data + scan + 1;
      if (length <= kMove && size - (scan + 1) >= kMove) {
        std::memcpy(out, from, kMove);
      } else {
        std::memcpy(out, from, length);
      }
      out += length;
      end += uint32_t(length);
      ends[taken++] = end;
      scan += 1 + length;
    }
    m_chars.resize(end);
    m_ends.resize(firstEnd + size_t(taken));
    // Trailing bytes that were not texts must not stay reserved for good.
    if (m_chars.capacity() > 2 * m_chars.size() + (size_t(1) << 20)) m_chars.shrink_to_fit();
    at = scan;
    return taken;
  }
  int size() const { return m_derived ? m_count : int(m_ends.size()); }
  bool empty() const { return size() == 0; }
  // Whether the texts are worked out rather than held.
  bool derived() const { return m_derived; }
  // A copy of text k.
  std::string operator[](int k) const {
    std::string text;
    ForEach(k, k + 1, [&](int, std::string_view t) { text.assign(t); });
    return text;
  }
  // Calls f(k, text) for the records k in [first, end) in order (clamped to
  // the records held); the text is valid during the call only. When f
  // returns a bool, false stops the walk.
  template <class F>
  void ForEach(int first, int end, F&& f) const {
    first = std::clamp(first, 0, size());
    end = std::clamp(end, first, size());
    auto call = [&](int k, std::string_view t) -> bool {
      if constexpr (std::is_same_v<std::invoke_result_t<F&, int, std::string_view>, bool>) {
        return f(k, t);
      } else {
        f(k, t);
        return true;
      }
    };
    if (!m_derived) {
      const std::string_view chars(m_chars.data(), m_chars.size());
      uint32_t begin = first == 0 ? 0 : m_ends[size_t(first - 1)];
      for (int k = first; k < end; ++k) {
        const uint32_t stop = m_ends[size_t(k)];
        if (!call(k, chars.substr(begin, stop - begin))) return;
        begin = stop;
      }
      return;
    }
    char texts[kChunk * kWidth];
    uint8_t lengths[kChunk];
    for (int k = first; k < end;) {
      const int n = std::min(end - k, kChunk);
      MakeDerived(k, n, texts, lengths);
      for (int i = 0; i < n; ++i) {
        if (!call(k + i, std::string_view(texts + size_t(i) * kWidth, lengths[i]))) return;
      }
      k += n;
    }
  }
  // The most characters the texts of records [first, end) can hold.
  size_t CharsAtMost(int first, int end) const {
    first = std::clamp(first, 0, size());
    end = std::clamp(end, first, size());
    if (end == first) return 0;
    if (m_derived) return size_t(end - first) * kWidth;
    return m_ends[size_t(end - 1)] - (first == 0 ? 0 : m_ends[size_t(first - 1)]);
  }
  // Keeps records [first, end).
  TimeTexts Slice(int first, int end) const;
  // The same texts for the same records.
  bool operator==(const TimeTexts& other) const;

 private:
  friend void DeriveRecordTimes(std::string_view, int, int, int, int, int, TimeTexts&);
  static constexpr int kChunk = 256;
  static constexpr size_t kWidth = 19;
  // Worked-out texts: record k in [lo, hi) lies at first + (k - lo) *
  // interval seconds; the others show no time.
  struct Steps {
    int64_t first = 0;
    int64_t interval = 0;
    int lo = 0, hi = 0;
    bool operator==(const Steps&) const = default;
  };
  // Texts of records [k, k + n) at texts + i * kWidth, their lengths in
  // lengths[i].
  void MakeDerived(int k, int n, char* texts, uint8_t* lengths) const;
  // Turns worked-out texts into held ones before a change.
  void Hold() {
    if (m_derived) *this = Held();
  }
  TimeTexts Held() const;

  std::vector<char, DefaultInitAllocator<char>> m_chars;
  std::vector<uint32_t, DefaultInitAllocator<uint32_t>> m_ends;
  bool m_derived = false;
  int m_count = 0;
  Steps m_steps;
};

// Writes the record time form "20%y-%m-%d %H:%M:%S" of a local calendar
// time into 19 characters.
void FormatRecordTime(const struct tm& local, char out[19]);

// "%d-%.2d-%.2d %.2d:%.2d:%.2d" of six BCD bytes from a time-stamped record.
std::string BcdRecordTime(const uint8_t bcd[6]);

// Record times of records that carry none, from the start time text
// ("%d-%d-%d %d:%d:%d", read as local time; missing seconds read as 0):
// after an overflow the first record lies (recordCount - capacity)
// intervals after the start, otherwise one interval; every further record
// one interval later. A start time that does not hold year to minute
// counts from 2000-01-01 00:00:00, so the records still get distinct,
// ordered times. The arithmetic is exact whatever the counters say; a
// record whose time falls outside 2000..2099 (which the form "20yy" cannot
// show) gets an empty text rather than a wrong one. Replaces `out` with `n`
// texts, worked out when they are read (in the zone the system is in then).
void DeriveRecordTimes(std::string_view startTime, int overflowCount, int recordCount, int capacity,
                       int interval, int n, TimeTexts& out);
// The instant DeriveRecordTimes counts from: the start time text read as
// local time, or 2000-01-01 00:00:00 local time when it holds no date.
std::time_t DerivationStart(std::string_view startTime);
