/*
 * Keeps the newest poll rows in fixed arrays with the oldest at row 0. Tick appends a row and
 * advances the tick position, then FitTo trims both to the chart width. DropOldest shifts the kept
 * rows down to index 0.
 */
#include "live/reading_buffer.h"

#include <algorithm>
#include <cstring>

ReadingBuffer::ReadingBuffer() {
  std::memset(m_readings, 0, sizeof m_readings);
  std::memset(m_rowTimes, 0, sizeof m_rowTimes);
}

void ReadingBuffer::Tick(const PollValues* values, std::time_t tickStart, int rightEdge) {
  if (values) {
    ++m_lastRow;
    std::memcpy(m_readings[m_lastRow], values->values, sizeof values->values);
    m_rowTimes[m_lastRow] = tickStart;
  }
  m_tickPos += 2;
  if (m_lastRow > POLL_ROWS - 1) {
    DropOldest(1);
    m_tickPos -= 2;
  }
  FitTo(rightEdge);
}

void ReadingBuffer::FitTo(int rightEdge) {
  const int limit = rightEdge - 36;
  // With rightEdge 136 the limit is 100; position 103 needs (103 - 100 + 1) / 2 = 2 steps and ends
  // at 99.
  if (m_tickPos > limit) {
    // Each step drops one row and takes the tick position back by 2.
    const int steps = (m_tickPos - limit + 1) / 2;
    DropOldest(std::min(steps, m_lastRow + 1));
    m_tickPos -= 2 * steps;
  }
  if (m_lastRow < 0) m_tickPos = 0;
  m_firstRowTime = m_lastRow >= 0 ? m_rowTimes[0] : 0;
}

void ReadingBuffer::DropOldest(int rows) {
  if (rows <= 0) return;
  const int kept = m_lastRow + 1 - rows;
  if (kept > 0) {
    std::memmove(m_readings[0], m_readings[rows], sizeof m_readings[0] * size_t(kept));
    std::memmove(&m_rowTimes[0], &m_rowTimes[rows], sizeof m_rowTimes[0] * size_t(kept));
  }
  m_lastRow = std::max(kept, 0) - 1;
}
