#include "records/analysis.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>

#include "link/sensors.h"
#include "records/time_filter.h"

namespace {

constexpr double kZeroCelsius = 273.15;

// Sum of exp(-k / Tk) over readings, kept as m_sum * exp(m_shift) so that
// neither very cold nor very hot readings leave the range of a double.
// Readings come in steps of the sensor's resolution and take few distinct
// values, so each term is kept in a small table by its reading: the
// exponential is worked out about once per distinct reading.
class KineticSum {
 public:
  explicit KineticSum(double energyOverR) : m_k(energyOverR) { Forget(); }
  void Add(float celsius) {
    ++m_n;
    uint32_t bits;
    std::memcpy(&bits, &celsius, sizeof bits);
    const uint32_t slot = (bits * 2654435761u) >> (32 - kSlotBits);
    if (m_keys[slot] == celsius) {
      m_sum += m_terms[slot];
      return;
    }
    // At or below absolute zero as a reading gives it (-273.15 is no float).
    if (!(celsius > float(-kZeroCelsius))) {
      m_invalid = true;
      return;
    }
    const double x = -m_k / (double(celsius) + kZeroCelsius);
    if (!m_started) {
      m_started = true;
      m_shift = x;
    } else if (x - m_shift > 600) {
      m_sum *= std::exp(m_shift - x);
      m_shift = x;
      Forget();  // the terms kept were relative to the old shift
    }
    const double term = std::exp(x - m_shift);
    m_keys[slot] = celsius;
    m_terms[slot] = term;
    m_sum += term;
  }
  bool Value(double* mkt) const {
    if (m_invalid || m_n == 0 || !(m_sum > 0)) return false;
    const double lnMean = std::log(m_sum) + m_shift - std::log(double(m_n));
    if (!(lnMean < 0)) return false;
    *mkt = m_k / -lnMean - kZeroCelsius;
    return std::isfinite(*mkt);
  }

 private:
  static constexpr int kSlotBits = 8;
  // NaN never equals a reading: an empty slot.
  void Forget() {
    std::fill(std::begin(m_keys), std::end(m_keys), std::numeric_limits<float>::quiet_NaN());
  }

  double m_k;
  double m_sum = 0;
  double m_shift = 0;
  int64_t m_n = 0;
  bool m_started = false;
  bool m_invalid = false;
  float m_keys[1 << kSlotBits];
  double m_terms[1 << kSlotBits];
};

enum Side : int { kInside = 0, kAbove = 1, kBelow = 2 };

// Count, sum, minimum and maximum (at their first records), readings above
// and below, of a span of records.
struct Figures {
  int count = 0;
  double sum = 0;
  float minimum = 0, maximum = 0;
  int minimumRecord = -1, maximumRecord = -1;
  int64_t above = 0, below = 0;

  // Adds the figures of a later span.
  void Add(const Figures& f) {
    if (f.count == 0) return;
    if (count == 0 || f.minimum < minimum) {
      minimum = f.minimum;
      minimumRecord = f.minimumRecord;
    }
    if (count == 0 || f.maximum > maximum) {
      maximum = f.maximum;
      maximumRecord = f.maximumRecord;
    }
    count += f.count;
    sum += f.sum;
    above += f.above;
    below += f.below;
  }
};

// The running figures of one channel: those of the records since the last
// change of date are added to the channel's and to their day's at the next.
struct ChannelState {
  int channel = 0;
  bool hasLimits = false;
  float low = 0, high = 0;
  bool celsius = false;
  int missing = 0;
  Figures total;
  Figures span;
  // The run in progress.
  int runSide = kInside;
  int runFirst = 0, runLast = 0, runReadings = 0, runDay = -1, runPeakRecord = 0;
  float runPeak = 0;
};

// "YYYY-MM-DD" of the date a time text starts with; false when it starts
// with no real date.
bool DateOf(std::string_view key, std::string* date) {
  int f[6] = {};
  if (ReadTimeFields(key, f) < 3) return false;
  CalendarTime t;
  t.year = f[0];
  t.month = f[1];
  t.day = f[2];
  if (t.year < 1 || t.year > 9999) return false;
  // A real date: it survives the round trip through the day count.
  const CalendarTime back = CalendarFromSeconds(CalendarSeconds(t));
  if (back.year != t.year || back.month != t.month || back.day != t.day) return false;
  *date = FormatTimeText(t).substr(0, 10);
  return true;
}

class Analyser {
 public:
  Analyser(const CTalvoDoc& doc, const AnalysisOptions& o, RecordAnalysis& out)
      : m_doc(doc), m_options(o), m_out(out), m_interval(std::max(0, doc.m_interval)) {
    m_channels = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
    const double energy = std::isfinite(o.activationEnergy) && o.activationEnergy > 0
                              ? o.activationEnergy
                              : DEFAULT_ACTIVATION_ENERGY;
    out.activationEnergy = energy;
    out.delaySeconds = o.delaySeconds;
    out.interval = m_interval;
    for (int c = 0; c < m_channels; ++c) {
      ChannelState& s = m_state[c];
      s.channel = c;
      s.celsius = doc.m_unit[c] == UNIT_CELSIUS;
      const AnalysisLimit& given = o.limits[c];
      if (given.given) {
        s.hasLimits = true;
        s.low = given.low;
        s.high = given.high;
      } else if (doc.m_alarmSwitch[c] == 1 && std::isfinite(doc.m_alarmLow[c]) &&
                 std::isfinite(doc.m_alarmHigh[c]) && doc.m_alarmLow[c] <= doc.m_alarmHigh[c]) {
        s.hasLimits = true;
        s.low = doc.m_alarmLow[c];
        s.high = doc.m_alarmHigh[c];
      }
      m_kinetic.emplace_back(energy * 1000.0 / GAS_CONSTANT);
    }
    out.channels.resize(size_t(m_channels));
  }

  void Run() {
    const int held = HeldRecords(m_doc);
    const int first = std::clamp(m_options.first, 0, held);
    const int end = std::clamp(m_options.end, first, held);
    m_out.first = first;
    m_out.end = end;
    if (m_options.days) {
      const int timed = std::clamp(m_doc.m_times.size(), first, end);
      m_doc.m_times.ForEach(first, timed, [&](int k, std::string_view text) {
        DayOf(text);
        Record(k);
      });
      if (timed < end) DayOf({});
      for (int k = timed; k < end; ++k) Record(k);
      CloseDay();
    } else {
      for (int k = first; k < end; ++k) Record(k);
      CloseDay();
    }
    for (int c = 0; c < m_channels; ++c) EndRun(m_state[c]);
    Finish();
  }

 private:
  // Follows the date of the record about to be counted.
  void DayOf(std::string_view text) {
    // The usual text starts with the ten characters of the date before a
    // blank: compared as two words.
    if (m_dayKnown && m_dayKey.size() == 10 && text.size() > 10 && text[10] == ' ') {
      uint64_t a, b;
      uint16_t c, d;
      std::memcpy(&a, text.data(), 8);
      std::memcpy(&b, m_dayKey.data(), 8);
      std::memcpy(&c, text.data() + 8, 2);
      std::memcpy(&d, m_dayKey.data() + 8, 2);
      if (a == b && c == d) return;
    }
    const std::string_view key = text.substr(0, std::min(text.find(' '), text.size()));
    if (m_dayKnown && key == m_dayKey) return;
    CloseDay();
    m_dayKey.assign(key);
    m_dayKnown = true;
    std::string date;
    if (!DateOf(key, &date)) {
      m_dayBase = -1;
      return;
    }
    auto [at, added] = m_dayIndex.try_emplace(date, int(m_out.days.size()));
    m_dayBase = at->second;
    if (!added) return;
    for (int c = 0; c < m_channels; ++c) {
      DayAnalysis d;
      d.date = date;
      d.channel = c;
      d.hasLimits = m_state[c].hasLimits;
      m_out.days.push_back(std::move(d));
      m_days.emplace_back();
    }
  }

  // Adds the figures of the records since the last change of date to the
  // channel's and to their day's. Spans come in record order, so the
  // first record of a minimum or maximum stays the first.
  void CloseDay() {
    for (int c = 0; c < m_channels; ++c) {
      ChannelState& s = m_state[c];
      s.total.Add(s.span);
      if (m_dayBase >= 0) m_days[size_t(m_dayBase + c)].Add(s.span);
      s.span = Figures();
    }
  }

  void Record(int k) {
    const float* row = m_doc.m_values.data() + size_t(k) * MAX_CHANNELS;
    for (int c = 0; c < m_channels; ++c) {
      ChannelState& s = m_state[c];
      const float v = row[c];
      if (!IsReading(v)) {
        ++s.missing;
        if (s.runSide != kInside) EndRun(s);
        continue;
      }
      Figures& f = s.span;
      if (f.count == 0 || v < f.minimum) {
        f.minimum = v;
        f.minimumRecord = k;
      }
      if (f.count == 0 || v > f.maximum) {
        f.maximum = v;
        f.maximumRecord = k;
      }
      ++f.count;
      f.sum += v;
      if (s.celsius) m_kinetic[size_t(c)].Add(v);

      if (!s.hasLimits) continue;
      const int side = v >= s.high ? kAbove : v <= s.low ? kBelow : kInside;
      f.above += side == kAbove;
      f.below += side == kBelow;
      if (side != s.runSide) {
        if (s.runSide != kInside) EndRun(s);
        if (side != kInside) {
          s.runSide = side;
          s.runFirst = s.runLast = k;
          s.runReadings = 1;
          s.runPeak = v;
          s.runPeakRecord = k;
          s.runDay = m_dayBase >= 0 ? m_dayBase + c : -1;
        }
      } else if (side != kInside) {
        s.runLast = k;
        ++s.runReadings;
        if (side == kAbove ? v > s.runPeak : v < s.runPeak) {
          s.runPeak = v;
          s.runPeakRecord = k;
        }
      }
    }
  }

  void EndRun(ChannelState& s) {
    if (s.runSide == kInside) return;
    const int64_t duration = int64_t(s.runReadings) * m_interval;
    if (duration >= m_options.delaySeconds) {
      Excursion e;
      e.channel = s.channel;
      e.side = s.runSide == kAbove ? ExcursionSide::High : ExcursionSide::Low;
      e.first = s.runFirst;
      e.last = s.runLast;
      e.readings = s.runReadings;
      e.durationSeconds = duration;
      e.peak = s.runPeak;
      e.peakRecord = s.runPeakRecord;
      ChannelAnalysis& a = m_out.channels[size_t(s.channel)];
      a.excursions.push_back(e);
      a.longestSeconds = std::max(a.longestSeconds, duration);
      if (s.runDay >= 0) ++m_out.days[size_t(s.runDay)].excursions;
    }
    s.runSide = kInside;
  }

  void Finish() {
    for (int c = 0; c < m_channels; ++c) {
      const ChannelState& s = m_state[c];
      const Figures& f = s.total;
      ChannelAnalysis& a = m_out.channels[size_t(c)];
      a.channel = c;
      a.count = f.count;
      a.missing = s.missing;
      if (f.count > 0) {
        a.minimum = f.minimum;
        a.maximum = f.maximum;
        a.minimumRecord = f.minimumRecord;
        a.maximumRecord = f.maximumRecord;
        a.mean = f.sum / f.count;
        if (s.celsius) a.hasMkt = m_kinetic[size_t(c)].Value(&a.mkt);
      }
      a.hasLimits = s.hasLimits;
      a.limitsGiven = s.hasLimits && m_options.limits[c].given;
      if (s.hasLimits) {
        a.low = s.low;
        a.high = s.high;
        a.secondsAbove = f.above * m_interval;
        a.secondsBelow = f.below * m_interval;
      }
    }
    for (size_t i = 0; i < m_out.days.size(); ++i) {
      DayAnalysis& d = m_out.days[i];
      const Figures& f = m_days[i];
      d.count = f.count;
      if (f.count > 0) {
        d.minimum = f.minimum;
        d.maximum = f.maximum;
        d.minimumRecord = f.minimumRecord;
        d.maximumRecord = f.maximumRecord;
        d.mean = f.sum / f.count;
      }
      if (d.hasLimits) {
        d.secondsAbove = f.above * m_interval;
        d.secondsBelow = f.below * m_interval;
      }
    }
    // Dates come in time order; an edited file may bring one back later,
    // whose records were added to its first entries. Each date's channels
    // stay in order.
    std::stable_sort(m_out.days.begin(), m_out.days.end(),
                     [](const DayAnalysis& a, const DayAnalysis& b) { return a.date < b.date; });
  }

  const CTalvoDoc& m_doc;
  const AnalysisOptions& m_options;
  RecordAnalysis& m_out;
  const int64_t m_interval;
  int m_channels = 0;
  ChannelState m_state[MAX_CHANNELS];
  std::vector<KineticSum> m_kinetic;
  // Days: the date part of the last text, the first entry of its date
  // (-1: no date), the entries of every date seen.
  bool m_dayKnown = false;
  std::string m_dayKey;
  int m_dayBase = -1;
  std::map<std::string, int> m_dayIndex;
  std::vector<Figures> m_days;  // beside m_out.days
};

}  // namespace

RecordAnalysis AnalyseRecords(const CTalvoDoc& doc, const AnalysisOptions& options) {
  RecordAnalysis out;
  Analyser(doc, options, out).Run();
  return out;
}

bool MeanKineticTemperature(const float* celsius, size_t n, double activationEnergy, double* out) {
  KineticSum sum(activationEnergy * 1000.0 / GAS_CONSTANT);
  for (size_t i = 0; i < n; ++i) sum.Add(celsius[i]);
  return sum.Value(out);
}

std::vector<const Excursion*> ExcursionsInOrder(const RecordAnalysis& analysis) {
  // Each channel's list is in record order already: merge them (a list of
  // hundreds of thousands is merged in milliseconds, on the GUI thread).
  size_t total = 0;
  for (const ChannelAnalysis& c : analysis.channels) total += c.excursions.size();
  std::vector<const Excursion*> all;
  all.reserve(total);
  std::vector<size_t> next(analysis.channels.size(), 0);
  while (all.size() < total) {
    size_t best = SIZE_MAX;
    for (size_t i = 0; i < next.size(); ++i) {
      const std::vector<Excursion>& list = analysis.channels[i].excursions;
      if (next[i] >= list.size()) continue;
      // Ties go to the earlier channel.
      if (best == SIZE_MAX ||
          list[next[i]].first < analysis.channels[best].excursions[next[best]].first)
        best = i;
    }
    all.push_back(&analysis.channels[best].excursions[next[best]++]);
  }
  return all;
}

namespace {

// The time of a record text as the fixed form; false when it is no time.
bool FixedTime(std::string_view text, std::string* out) {
  // The usual text is already in the fixed form.
  auto digits = [&](size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  if (text.size() == 19 && digits(0, 4) && text[4] == '-' && digits(5, 2) && text[7] == '-' &&
      digits(8, 2) && text[10] == ' ' && digits(11, 2) && text[13] == ':' && digits(14, 2) &&
      text[16] == ':' && digits(17, 2)) {
    out->assign(text);
    return true;
  }
  CalendarTime t;
  if (!ParseTimeText(text, &t)) return false;
  *out = FormatTimeText(t);
  return true;
}

}  // namespace

ViewRange RecordsBetween(const TimeTexts& times, ViewRange within, const std::string& from,
                         const std::string& to) {
  int first = -1, last = -1;
  std::string t;
  times.ForEach(within.first, within.end, [&](int k, std::string_view text) {
    if (!FixedTime(text, &t)) return;
    if (!from.empty() && t < from) return;
    if (!to.empty() && t > to) return;
    if (first < 0) first = k;
    last = k;
  });
  if (first < 0) return {within.first, within.first};
  return {first, last + 1};
}

bool ReadNumberText(std::string_view text, double* out) {
  if (text.empty() || text.size() > 64) return false;
  const std::string s(text);
  // strtod would skip leading blanks and read "inf", "nan" and hex.
  if (s.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

float DewPoint(float celsius, float relativeHumidity) {
  constexpr double kBeta = 17.62, kLambda = 243.12;
  if (!(relativeHumidity > 0) || !std::isfinite(celsius) || !std::isfinite(relativeHumidity))
    return std::numeric_limits<float>::quiet_NaN();
  const double t = celsius;
  const double gamma = std::log(relativeHumidity / 100.0) + kBeta * t / (kLambda + t);
  const double dew = kLambda * gamma / (kBeta - gamma);
  return std::isfinite(dew) ? float(dew) : std::numeric_limits<float>::quiet_NaN();
}

bool IsDewPointPair(const CTalvoDoc& doc, int temperature, int humidity) {
  const int n = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  return temperature >= 0 && temperature < n && humidity >= 0 && humidity < n &&
         doc.m_unit[temperature] == UNIT_CELSIUS && doc.m_unit[humidity] == UNIT_RELATIVE_HUMIDITY;
}

bool DefaultDewPointChannels(const CTalvoDoc& doc, int* temperature, int* humidity) {
  const int n = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  int t = -1, h = -1;
  for (int c = 0; c < n; ++c) {
    if (t < 0 && doc.m_unit[c] == UNIT_CELSIUS) t = c;
    if (h < 0 && doc.m_unit[c] == UNIT_RELATIVE_HUMIDITY) h = c;
  }
  if (t < 0 || h < 0) return false;
  *temperature = t;
  *humidity = h;
  return true;
}

void DewPointValues(const CTalvoDoc& doc, int temperature, int humidity, int first, int end,
                    float* out, size_t stride) {
  const int held = HeldRecords(doc);
  const bool pair = IsDewPointPair(doc, temperature, humidity);
  for (int k = first; k < end; ++k) {
    float dew = VALUE_NULL;
    if (pair && k >= 0 && k < held) {
      const float t = doc.Value(k, temperature);
      const float h = doc.Value(k, humidity);
      if (IsReading(t) && IsReading(h)) {
        const float d = DewPoint(t, h);
        if (IsReading(d)) dew = d;
      }
    }
    out[size_t(k - first) * stride] = dew;
  }
}
