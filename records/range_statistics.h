#pragma once
// Figures of each channel over a range of records: how many readings and how
// many records without one, and the maximum, minimum and mean of the
// readings. The printed report and the exports state these for exactly the
// records they print or write. Plain C++.
#include "link/status.h"

struct CTalvoDoc;

struct ChannelStatistics {
  int readings = 0;  // values that are readings (not a marker, a real number)
  int missing = 0;   // records without a reading: no value, sensor fault
  int faults = 0;    // of those, sensor faults ("30FF")
  float maximum = 0;
  float minimum = 0;
  double mean = 0;
  bool HasReadings() const { return readings > 0; }
};

struct RangeStatistics {
  int first = 0;  // the records [first, end) the figures are of
  int end = 0;
  ChannelStatistics channels[MAX_CHANNELS];
};

// One pass over records [first, end) of `doc` (clamped to the records it
// holds) for every channel in use.
RangeStatistics ComputeRangeStatistics(const CTalvoDoc& doc, int first, int end);
