#pragma once
// Analysis of a record document over a range of records: for every channel
// the readings' count, minimum, maximum and mean, the mean kinetic
// temperature, the time above and below the limits, the excursions, and the
// same figures per calendar day. One pass over the range does every
// channel. The record view, `pellix-cli analyze` and the printed report all
// show this one result, so they give the same numbers.
//
// Definitions:
// - A reading is a value that IsReading accepts (not the no-value or
//   sensor-fault marker, a real number), as for the view's statistics.
//   Every reading covers the document's recording interval; a record
//   without a reading covers nothing. A negative interval counts as 0.
// - Limits: the channel's alarm limits when its alarm switch is on (1);
//   limits given for the analysis replace them without touching the
//   document. Stored limits that are not numbers or whose low lies above
//   their high are no limits. A channel without limits has no time above
//   or below and no excursions.
// - Thresholds are inclusive: a reading >= high is above, else a reading
//   <= low is below.
// - Time above (below): readings above (below) times the interval.
// - An excursion is a maximal run of consecutive records whose readings
//   are all above (or all below) the limits; a record without a reading,
//   a reading inside the limits or one beyond the other limit ends it. It
//   starts at the time of its first record and ends one interval after
//   the time of its last record; its duration is its readings times the
//   interval; its peak is its highest reading above (lowest below), at the
//   first record that holds it. With a delay D, only runs of at least D
//   seconds are excursions; time above and below count every reading.
// - MKT, for channels whose unit is ℃: (ΔH/R) / -ln(mean of
//   exp(-ΔH/(R·Tk))) - 273.15 with Tk = reading + 273.15, every reading
//   weighted alike; none for a channel without readings or with a reading
//   at or below absolute zero (no temperature a sensor can give).
// - Days: the date part of the record time texts ("YYYY-MM-DD", the local
//   calendar date on which the record was taken). Records whose time text
//   holds no date are counted in the channel figures but in no day.
//   Excursions count on the day they start.
//
// Plain C++; the texts it produces (analysis_text.h) are code page 936.
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/display_range.h"
#include "records/document.h"

// ΔH of the mean kinetic temperature, in kJ/mol, and the gas constant R in
// J/(mol·K): ΔH/R = 10000 K.
inline constexpr double DEFAULT_ACTIVATION_ENERGY = 83.144;
inline constexpr double GAS_CONSTANT = 8.3144;
// Unit codes of the unit table (g_unitNames) the analysis treats apart.
inline constexpr int UNIT_CELSIUS = 1;
inline constexpr int UNIT_RELATIVE_HUMIDITY = 2;

// Limits given for the analysis of one channel. A side without a limit is
// an infinity (-inf low, +inf high), never NaN.
struct AnalysisLimit {
  bool given = false;
  float low = 0;
  float high = 0;
};

struct AnalysisOptions {
  // Records [first, end), clamped to the records the document holds.
  int first = 0;
  int end = INT_MAX;
  AnalysisLimit limits[MAX_CHANNELS];                   // by channel index (0-based)
  int64_t delaySeconds = 0;                             // shorter runs are no excursions
  double activationEnergy = DEFAULT_ACTIVATION_ENERGY;  // ΔH in kJ/mol, > 0
  bool days = true;                                     // the daily summary
};

enum class ExcursionSide { High, Low };

struct Excursion {
  int channel = 0;  // 0-based
  ExcursionSide side = ExcursionSide::High;
  int first = 0;  // first and last record of the run
  int last = 0;
  int readings = 0;
  int64_t durationSeconds = 0;
  float peak = 0;
  int peakRecord = 0;
};

struct ChannelAnalysis {
  int channel = 0;  // 0-based
  int count = 0;    // readings
  int missing = 0;  // records without a reading
  // Valid only with readings (count > 0).
  float minimum = 0;
  float maximum = 0;
  int minimumRecord = -1;
  int maximumRecord = -1;
  double mean = 0;
  bool hasMkt = false;
  double mkt = 0;
  bool hasLimits = false;
  bool limitsGiven = false;  // given for the analysis, not the stored ones
  float low = 0;
  float high = 0;
  // Valid only with limits.
  int64_t secondsAbove = 0;
  int64_t secondsBelow = 0;
  std::vector<Excursion> excursions;  // in record order
  int64_t longestSeconds = 0;         // the longest excursion, 0 without one
};

struct DayAnalysis {
  std::string date;  // "YYYY-MM-DD"
  int channel = 0;   // 0-based
  int count = 0;
  float minimum = 0;  // valid only with readings
  float maximum = 0;
  int minimumRecord = -1;
  int maximumRecord = -1;
  double mean = 0;
  bool hasLimits = false;
  int64_t secondsAbove = 0;
  int64_t secondsBelow = 0;
  int excursions = 0;  // excursions that start on this day
};

struct RecordAnalysis {
  int first = 0;  // records analysed [first, end)
  int end = 0;
  int interval = 0;  // seconds each reading covers
  int64_t delaySeconds = 0;
  double activationEnergy = DEFAULT_ACTIVATION_ENERGY;
  std::vector<ChannelAnalysis> channels;  // every channel in use, in order
  std::vector<DayAnalysis> days;          // by date, each date's channels in order
  int Records() const { return end - first; }
};

RecordAnalysis AnalyseRecords(const CTalvoDoc& doc, const AnalysisOptions& options);

// The mean kinetic temperature (℃) of readings in ℃ by the rule above;
// false for none.
bool MeanKineticTemperature(const float* celsius, size_t n, double activationEnergy, double* out);

// Every excursion of every channel, ordered by start record, then channel.
std::vector<const Excursion*> ExcursionsInOrder(const RecordAnalysis& analysis);

// The records of `within` whose time lies between `from` and `to` (both
// inclusive, "YYYY-MM-DD hh:mm:ss"; an empty text leaves that side open):
// from the first record at or after `from` to the last one at or before
// `to`. Records are in time order, so that is every record between the
// two. An empty range when there is none.
ViewRange RecordsBetween(const TimeTexts& times, ViewRange within, const std::string& from,
                         const std::string& to);

// A whole text as a finite number ("-10.5", "40", "1e3"; no blanks), as
// limits, a delay or ΔH are typed for the analysis; false for anything else.
bool ReadNumberText(std::string_view text, double* out);

// ---- dew point ----

// Dew point (℃) of a temperature (℃) and a relative humidity (%RH) by the
// Magnus form (β = 17.62, λ = 243.12 ℃); NaN for a humidity at or below 0.
float DewPoint(float celsius, float relativeHumidity);
// Channels a dew point can be worked out from by default: the first ℃
// channel and the first %RH channel in use; false when there is no pair.
bool DefaultDewPointChannels(const CTalvoDoc& doc, int* temperature, int* humidity);
// Whether the two channels (0-based) form a dew point pair.
bool IsDewPointPair(const CTalvoDoc& doc, int temperature, int humidity);
// The dew point of records [first, end) into out[(k - first) * stride];
// VALUE_NULL where either channel has no reading.
void DewPointValues(const CTalvoDoc& doc, int temperature, int humidity, int first, int end,
                    float* out, size_t stride);
