#pragma once
// Record time texts ("2024-03-15 08:30:00"), kept in one contiguous buffer so
// 200000 of them cost two allocations, not 200000.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

class TimeTexts {
 public:
  void clear() {
    m_chars.clear();
    m_ends.clear();
  }
  void reserve(size_t records, size_t charsPerRecord = 19) {
    m_ends.reserve(records);
    m_chars.reserve(records * charsPerRecord);
  }
  void push_back(std::string_view text) {
    m_chars.append(text);
    m_ends.push_back(uint32_t(m_chars.size()));
  }
  // Appends up to `count` texts stored back to back from data[at], each a
  // one-byte length below 255 and its bytes (the record file form); stops
  // before the first text that is longer or that would run past `size`.
  // Advances `at` and returns how many texts were taken.
  int AppendPrefixed(const char* data, size_t size, size_t& at, int count) {
    size_t scan = at, chars = 0;
    int taken = 0;
    while (taken < count && scan < size) {
      const unsigned char length = static_cast<unsigned char>(data[scan]);
      if (length == 0xFF || size - scan - 1 < length) break;
      chars += length;
      scan += 1 + size_t(length);
      ++taken;
    }
    // Copied in fixed 32-byte moves where both sides have room (a variable
    // length copy per text costs more than the text); the slack at the end
    // is cut off again afterwards.
    constexpr size_t kMove = 32;
    const size_t base = m_chars.size();
    m_chars.resize(base + chars + kMove);
    m_ends.reserve(m_ends.size() + size_t(taken));
    char* out = m_chars.data() + base;
    uint32_t end = uint32_t(base);
    for (int k = 0; k < taken; ++k) {
      const size_t length = static_cast<unsigned char>(data[at]);
      const char* from = data + at + 1;
      if (length <= kMove && size - (at + 1) >= kMove) {
        std::memcpy(out, from, kMove);
      } else {
        std::memcpy(out, from, length);
      }
      out += length;
      end += uint32_t(length);
      m_ends.push_back(end);
      at += 1 + length;
    }
    m_chars.resize(base + chars);
    return taken;
  }
  int size() const { return int(m_ends.size()); }
  bool empty() const { return m_ends.empty(); }
  std::string_view operator[](int k) const {
    uint32_t begin = k == 0 ? 0 : m_ends[size_t(k - 1)];
    return std::string_view(m_chars).substr(begin, m_ends[size_t(k)] - begin);
  }
  // Keeps records [first, end).
  TimeTexts Slice(int first, int end) const {
    TimeTexts t;
    t.reserve(size_t(end - first));
    for (int k = first; k < end; ++k) t.push_back((*this)[k]);
    return t;
  }

 private:
  std::string m_chars;
  std::vector<uint32_t> m_ends;
};

// Writes the record time form "20%y-%m-%d %H:%M:%S" of a local calendar
// time into 19 characters.
void FormatRecordTime(const struct tm& local, char out[19]);

// "%d-%.2d-%.2d %.2d:%.2d:%.2d" of six BCD bytes from a time-stamped record.
std::string BcdRecordTime(const uint8_t bcd[6]);

// Record times of records that carry none, from the start time text
// ("%d-%d-%d %d:%d:%d", read as local time): after an overflow the first
// record lies (recordCount - capacity) intervals after the start, otherwise
// one interval; every further record one interval later. A start time that
// does not hold six numbers counts from 2000-01-01 00:00:00, so the records
// still get distinct, ordered times. Replaces `out` with `n` texts.
void DeriveRecordTimes(std::string_view startTime, int overflowCount, int recordCount, int capacity,
                       int interval, int n, TimeTexts& out);
