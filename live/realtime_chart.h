#pragma once
// The arithmetic of the real-time chart: its value range, its grid and the
// row under the mouse. The drawing itself lives with the real-time view.
#include "live/reading_buffer.h"

struct RealtimeRange {
  float top = 0;
  float bottom = 0;
};

// Starts at top -50, bottom 100; every ticked channel widens it to its alarm
// limits and to every reading held (markers left out); the first channel
// sets it instead of widening. Then 5 is added above and below. With no
// channel ticked it stays top -45, bottom 95.
RealtimeRange RealtimeValueRange(const ReadingBuffer& buffer, int channelCount, const bool* ticked,
                                 const float* alarmLow, const float* alarmHigh);

struct RealtimeGrid {
  float step = 5;  // value between two grid lines as labelled
  int count = 0;   // grid lines above the axis
};
// Step 5 when that gives at least ten lines, else fifteen lines.
RealtimeGrid RealtimeGridOf(const RealtimeRange& range);

// Row under a mouse x (the chart starts at x = 20, two pixels per row): 0 for
// an empty buffer, else (x - 20) / 2 held to 0 .. POLL_ROWS - 2.
int RealtimeCursorRow(int cursorX, int lastRow);
