#include "records/analysis.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string_view>

#include "link/sensors.h"
#include "records/time_filter.h"

namespace {

constexpr double kZeroCelsius = 273.15;

// Sum of exp(-k / Tk) over readings, kept as m_sum * exp(m_shift) so that
// neither very cold nor very hot readings leave the range of a double. A
// repeated reading (the usual case: readings change slowly and come in
// steps of the resolution) reuses the last term.
class KineticSum {
 public:
  explicit KineticSum(double energyOverR) : m_k(energyOverR) {}
  void Add(float celsius) {
    ++m_n;
    if (celsius == m_lastValue) {
      m_sum += m_lastTerm;
      return;
    }
    // At or below absolute zero as a reading gives it (-273.15 is no float).
    if (!(celsius > float(-kZeroCelsius))) {
      m_invalid = true;
      return;
    }
    const double tk = double(celsius) + kZeroCelsius;
    const double x = -m_k / tk;
    if (m_n == 1) {
      m_shift = x;
    } else if (x - m_shift > 600) {
      m_sum *= std::exp(m_shift - x);
      m_shift = x;
    }
    m_lastValue = celsius;
    m_lastTerm = std::exp(x - m_shift);
    m_sum += m_lastTerm;
  }
  bool Value(double* mkt) const {
    if (m_invalid || m_n == 0 || !(m_sum > 0)) return false;
    const double lnMean = std::log(m_sum) + m_shift - std::log(double(m_n));
    if (!(lnMean < 0)) return false;
    *mkt = m_k / -lnMean - kZeroCelsius;
    return std::isfinite(*mkt);
  }

 private:
  double m_k;
  double m_sum = 0;
  double m_shift = 0;
  int64_t m_n = 0;
  bool m_invalid = false;
  // NaN never equals a reading: the first one computes its term.
  float m_lastValue = std::numeric_limits<float>::quiet_NaN();
  double m_lastTerm = 0;
};

enum Side : int { kInside = 0, kAbove = 1, kBelow = 2 };

// The running figures of one channel.
struct ChannelState {
  int channel = 0;
  bool hasLimits = false;
  float low = 0, high = 0;
  bool celsius = false;
  int count = 0, missing = 0;
  double sum = 0;
  float minimum = 0, maximum = 0;
  int minimumRecord = -1, maximumRecord = -1;
  int64_t above = 0, below = 0;  // readings
  // The run in progress.
  int runSide = kInside;
  int runFirst = 0, runLast = 0, runReadings = 0, runDay = -1, runPeakRecord = 0;
  float runPeak = 0;
  // The current day's figures.
  int dayCount = 0;
  double daySum = 0;
  float dayMinimum = 0, dayMaximum = 0;
  int dayMinimumRecord = -1, dayMaximumRecord = -1;
  int64_t dayAbove = 0, dayBelow = 0;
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
    const double energy =
        std::isfinite(o.activationEnergy) && o.activationEnergy > 0 ? o.activationEnergy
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
    }
    for (int c = 0; c < m_channels; ++c) EndRun(m_state[c]);
    Finish();
  }

 private:
  // Follows the date of the record about to be counted.
  void DayOf(std::string_view text) {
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
      m_daySums.push_back(0);
    }
  }

  // Adds the current day's figures to its entries.
  void CloseDay() {
    for (int c = 0; c < m_channels; ++c) {
      ChannelState& s = m_state[c];
      if (m_dayBase >= 0 && s.dayCount > 0) {
        DayAnalysis& d = m_out.days[size_t(m_dayBase + c)];
        if (d.count == 0 || s.dayMinimum < d.minimum) {
          d.minimum = s.dayMinimum;
          d.minimumRecord = s.dayMinimumRecord;
        }
        if (d.count == 0 || s.dayMaximum > d.maximum) {
          d.maximum = s.dayMaximum;
          d.maximumRecord = s.dayMaximumRecord;
        }
        d.count += s.dayCount;
        m_daySums[size_t(m_dayBase + c)] += s.daySum;
        d.secondsAbove += s.dayAbove * m_interval;
        d.secondsBelow += s.dayBelow * m_interval;
      }
      s.dayCount = 0;
      s.daySum = 0;
      s.dayAbove = s.dayBelow = 0;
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
      if (s.count == 0 || v < s.minimum) {
        s.minimum = v;
        s.minimumRecord = k;
      }
      if (s.count == 0 || v > s.maximum) {
        s.maximum = v;
        s.maximumRecord = k;
      }
      ++s.count;
      s.sum += v;
      if (s.celsius) m_kinetic[size_t(c)].Add(v);
      if (s.dayCount == 0 || v < s.dayMinimum) {
        s.dayMinimum = v;
        s.dayMinimumRecord = k;
      }
      if (s.dayCount == 0 || v > s.dayMaximum) {
        s.dayMaximum = v;
        s.dayMaximumRecord = k;
      }
      ++s.dayCount;
      s.daySum += v;

      if (!s.hasLimits) continue;
      const int side = v >= s.high ? kAbove : v <= s.low ? kBelow : kInside;
      if (side == kAbove) {
        ++s.above;
        ++s.dayAbove;
      } else if (side == kBelow) {
        ++s.below;
        ++s.dayBelow;
      }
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
      ChannelAnalysis& a = m_out.channels[size_t(c)];
      a.channel = c;
      a.count = s.count;
      a.missing = s.missing;
      if (s.count > 0) {
        a.minimum = s.minimum;
        a.maximum = s.maximum;
        a.minimumRecord = s.minimumRecord;
        a.maximumRecord = s.maximumRecord;
        a.mean = s.sum / s.count;
        if (s.celsius) a.hasMkt = m_kinetic[size_t(c)].Value(&a.mkt);
      }
      a.hasLimits = s.hasLimits;
      a.limitsGiven = s.hasLimits && m_options.limits[c].given;
      if (s.hasLimits) {
        a.low = s.low;
        a.high = s.high;
        a.secondsAbove = s.above * m_interval;
        a.secondsBelow = s.below * m_interval;
      }
    }
    for (size_t i = 0; i < m_out.days.size(); ++i) {
      DayAnalysis& d = m_out.days[i];
      if (d.count > 0) d.mean = m_daySums[i] / d.count;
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
  std::vector<double> m_daySums;
};

}  // namespace

RecordAnalysis AnalyseRecords(const CTalvoDoc& doc, const AnalysisOptions& options) {
  RecordAnalysis out;
  Analyser(doc, options, out).Run();
  return out;
}

bool MeanKineticTemperature(const float* celsius, size_t n, double activationEnergy,
                            double* out) {
  KineticSum sum(activationEnergy * 1000.0 / GAS_CONSTANT);
  for (size_t i = 0; i < n; ++i) sum.Add(celsius[i]);
  return sum.Value(out);
}

std::vector<const Excursion*> ExcursionsInOrder(const RecordAnalysis& analysis) {
  std::vector<const Excursion*> all;
  for (const ChannelAnalysis& c : analysis.channels)
    for (const Excursion& e : c.excursions) all.push_back(&e);
  std::stable_sort(all.begin(), all.end(), [](const Excursion* a, const Excursion* b) {
    return a->first != b->first ? a->first < b->first : a->channel < b->channel;
  });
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
