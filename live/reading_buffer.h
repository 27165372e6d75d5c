#pragma once
// The real-time reading buffer: one row per valid poll, one column per
// channel, at most POLL_ROWS rows after every tick.
//
// Every row carries the local time at which its poll tick began, so a run of
// failed polls leaves a gap in time rather than shifting later rows.
#include <ctime>

#include "link/current.h"
#include "link/status.h"

constexpr int POLL_ROWS = 1025;

class ReadingBuffer {
 public:
  ReadingBuffer();

  // One poll tick. `values` is the valid reply of the tick, or null when the
  // poll failed; `tickStart` the local time the tick began; `rightEdge` the
  // right edge of the chart's client rectangle. Adds the row, advances the
  // tick position by 2 and applies the drop rule: when more than POLL_ROWS
  // rows are held the oldest goes, and FitTo(rightEdge).
  void Tick(const PollValues* values, std::time_t tickStart, int rightEdge);
  // While the tick position is past rightEdge - 36, the oldest row goes and
  // the tick position steps back by 2: after the window was made narrower
  // the newest readings stand at its right edge at once, not one row later
  // per tick.
  void FitTo(int rightEdge);

  int RowCount() const { return m_lastRow + 1; }
  float Value(int row, int channel) const { return m_readings[row][channel]; }
  std::time_t RowTime(int row) const { return m_rowTimes[row]; }

  // One row more than POLL_ROWS: the row a poll adds before the drop rule
  // trims the buffer back. Columns beyond the channel count stay 0.
  float m_readings[POLL_ROWS + 1][MAX_CHANNELS];
  std::time_t m_rowTimes[POLL_ROWS + 1];
  int m_lastRow = -1;  // index of the newest row; -1 when empty
  // Grows by 2 at every tick, valid or not; only the drop rule reads it.
  // While the buffer is empty there is nothing to scroll and it stays 0, so
  // the first readings after a long silence are kept again.
  int m_tickPos = 0;
  std::time_t m_firstRowTime = 0;  // time of row 0; 0 while the buffer is empty

 private:
  void DropOldest(int rows);
};
