#include "live/reading_buffer.h"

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
  if (m_lastRow > POLL_ROWS - 1 || m_tickPos > rightEdge - 36) {
    if (m_lastRow >= 0) {
      std::memmove(m_readings[0], m_readings[1], sizeof m_readings[0] * size_t(m_lastRow));
      std::memmove(&m_rowTimes[0], &m_rowTimes[1], sizeof m_rowTimes[0] * size_t(m_lastRow));
      --m_lastRow;
    }
    m_tickPos -= 2;
  }
  if (m_lastRow < 0) m_tickPos = 0;
  m_firstRowTime = m_lastRow >= 0 ? m_rowTimes[0] : 0;
}
