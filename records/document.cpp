/*
 * Fills a document with its own copy of the main frame's buffers and keeps its selected range
 * within the records held.
 */
#include "records/document.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "records/header_fields.h"

void CTalvoDoc::InitFrom(const InstrumentInfo& info, const HistoryBuffer& history, int isAdmin,
                         int isLoggedIn) {
  CopyHeaderFields(info, *this);
  std::memcpy(m_fileTag, history.fileTag, sizeof m_fileTag);
  m_reservedWord = history.reservedWord;
  // Cut to the whole records the values can back: a count of 10 with 56 floats keeps 7.
  const int held =
      std::clamp<long long>(history.count, 0, (long long)(history.values.size() / MAX_CHANNELS));
  m_values.assign(history.values.begin(),
                  history.values.begin() + std::ptrdiff_t(held) * MAX_CHANNELS);
  m_times = history.times.size() > held ? history.times.Slice(0, held) : history.times;
  m_count = held;
  std::memcpy(m_average, history.average, sizeof m_average);
  std::memcpy(m_minimum, history.minimum, sizeof m_minimum);
  std::memcpy(m_maximum, history.maximum, sizeof m_maximum);
  m_rangeStart = 0;
  m_rangeEnd = m_count;
  m_isAdmin = isAdmin;
  m_isLoggedIn = isLoggedIn;
}

void CTalvoDoc::SetRange(int start, int end, int isAdmin, int isLoggedIn) {
  m_isAdmin = isAdmin;
  m_isLoggedIn = isLoggedIn;
  // The flags above are copied even when the span is not taken.
  if (m_isLoggedIn != 1) return;
  start = std::clamp(start, 0, std::max(m_count, 0));
  // Clamped from the new start, so a reversed span becomes empty: 50 to 20 gives 50 to 50.
  end = std::clamp(end, start, std::max(m_count, 0));
  // The counters stay those of every record held (the document keeps them
  // all); a save of the span writes the span's own (SpanHeaderOf).
  m_rangeStart = start;
  m_rangeEnd = end;
}

void CTalvoDoc::SelectAll() {
  m_rangeStart = 0;
  m_rangeEnd = std::max(m_count, 0);
}

// Worked out on each call, so it stays right when m_values is cut after m_count was set.
int HeldRecords(const CTalvoDoc& doc) {
  long long held =
      std::min<long long>(doc.m_count, (long long)(doc.m_values.size() / MAX_CHANNELS));
  return int(std::max<long long>(0, held));
}
