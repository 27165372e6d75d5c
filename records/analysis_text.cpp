/*
 * Turns the figures of a finished RecordAnalysis into code page 936 text: table rows, a settings
 * summary and column-aligned plain text. The table builders take a header, walk the analysis, keep
 * the channels whose bit is set in the caller's mask and add one row for each entry. Header and
 * row functions are separate lists matched only by position, so a column added to one must go into
 * the other at the same place. FormatTextTable then lays out a table built this way. Record times
 * come from the document, so it must be the one the analysis was made from.
 */
#include "records/analysis_text.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/export.h"
#include "records/time_filter.h"

namespace {

std::string T(const char* utf8) { return Utf8ToCp936(utf8); }

// Fills a cell that has no value, so a row keeps its full number of columns.
const std::string kNone = "-";

std::string Int(int64_t v) { return std::to_string(v); }

// The range check comes before the shift because shifting a 32-bit mask by a negative count or by
// 32 or more is undefined. Mask 5 shows channels 0 and 2.
bool Shown(unsigned channels, int c) { return c >= 0 && c < 32 && (channels >> c & 1u) != 0; }

int Decimals(const CTalvoDoc& doc, int channel) {
  return channel >= 0 && channel < MAX_CHANNELS ? doc.m_decimals[channel] : 0;
}

// A limit; "-" for a side without one (a limit given for one side only).
std::string LimitText(const CTalvoDoc& doc, int channel, bool hasLimits, float value) {
  // The finite check catches the open side of a one-sided limit, which is stored as an infinity.
  return hasLimits && std::isfinite(value) ? FormatNumber(value, Decimals(doc, channel)) : kNone;
}

// "hh:mm:ss" of a time text that starts with its date; the text itself
// otherwise.
std::string ClockOf(const std::string& text) {
  const size_t space = text.find(' ');
  return space == std::string::npos ? text : text.substr(space + 1);
}

}  // namespace

// Hours wrap at 24 and the days go in front, only from 86400 seconds on: 93784 gives "1天02:03:04",
// 3600 gives "01:00:00".
std::string DurationText(int64_t seconds) {
  const bool negative = seconds < 0;
  // Negating in unsigned arithmetic keeps the lowest int64_t value from overflowing.
  const uint64_t s = negative ? uint64_t(0) - uint64_t(seconds) : uint64_t(seconds);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, s / 3600 % 24,
                s / 60 % 60, s % 60);
  std::string text = buf;
  if (s >= 86400) text = std::to_string(s / 86400) + T("天") + text;
  return negative ? "-" + text : text;
}

// Gives an empty text for an index outside the stored times, such as the -1 of a minimum or
// maximum record that was not set.
std::string RecordTimeText(const CTalvoDoc& doc, int record) {
  if (record < 0 || record >= doc.m_times.size()) return {};
  return doc.m_times[record];
}

// The last reading covers a whole interval, so the end lies one interval after its time: a last
// record at 08:20:00 with a 600 s interval ends at 08:30:00. Empty when the time text cannot be
// parsed.
std::string ExcursionEndText(const CTalvoDoc& doc, const RecordAnalysis& analysis,
                             const Excursion& e) {
  CalendarTime t;
  if (!ParseTimeText(RecordTimeText(doc, e.last), &t)) return {};
  return FormatTimeText(CalendarFromSeconds(CalendarSeconds(t) + analysis.interval));
}

std::string SideText(ExcursionSide side) {
  return T(side == ExcursionSide::High ? "超上限" : "超下限");
}

std::string ChannelText(int channel) { return T("通道") + Int(channel + 1); }

std::string ReadingText(const CTalvoDoc& doc, int channel, float value) {
  return FormatNumber(value, Decimals(doc, channel));
}

// Keeps the channel's own 1 to 3 decimals and uses 3 for any other setting, so on a channel
// without decimals the mean of 20 and 21 reads "20.500", not a rounded whole number.
std::string MeanText(const CTalvoDoc& doc, int channel, double value) {
  const int d = Decimals(doc, channel);
  const int digits = d >= 1 && d <= 3 ? d : 3;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, value);
  return buf;
}

std::vector<std::string> ChannelTableHeader() {
  std::vector<std::string> h;
  for (const char* t :
       {"通道", "类型", "单位", "读数", "缺失", "最小值", "最小值时间", "最大值", "最大值时间",
        "平均值", "MKT", "下限", "上限", "超上限时间", "超下限时间", "超限次数", "最长超限"})
    h.push_back(T(t));
  return h;
}

// The channel indexes the document's kind and unit arrays without a check, so it must be a valid
// 0-based index.
std::vector<std::string> ChannelTableRow(const CTalvoDoc& doc, const ChannelAnalysis& a) {
  const int c = a.channel;
  const bool readings = a.count > 0;
  std::vector<std::string> row;
  row.push_back(ChannelText(c));
  row.push_back(KindName(doc.m_kind[c]));
  row.push_back(UnitName(doc.m_unit[c]));
  row.push_back(Int(a.count));
  row.push_back(Int(a.missing));
  row.push_back(readings ? ReadingText(doc, c, a.minimum) : kNone);
  row.push_back(readings ? RecordTimeText(doc, a.minimumRecord) : kNone);
  row.push_back(readings ? ReadingText(doc, c, a.maximum) : kNone);
  row.push_back(readings ? RecordTimeText(doc, a.maximumRecord) : kNone);
  row.push_back(readings ? MeanText(doc, c, a.mean) : kNone);
  row.push_back(a.hasMkt ? MeanText(doc, c, a.mkt) : kNone);
  row.push_back(LimitText(doc, c, a.hasLimits, a.low));
  row.push_back(LimitText(doc, c, a.hasLimits, a.high));
  row.push_back(a.hasLimits ? DurationText(a.secondsAbove) : kNone);
  row.push_back(a.hasLimits ? DurationText(a.secondsBelow) : kNone);
  row.push_back(a.hasLimits ? Int(int64_t(a.excursions.size())) : kNone);
  // A channel with limits but no excursion shows a count of 0 and "-" here.
  row.push_back(a.hasLimits && !a.excursions.empty() ? DurationText(a.longestSeconds) : kNone);
  return row;
}

std::vector<std::string> ExcursionTableHeader() {
  std::vector<std::string> h;
  for (const char* t : {"通道", "方向", "开始", "结束", "持续", "峰值", "峰值时间"})
    h.push_back(T(t));
  return h;
}

std::vector<std::string> ExcursionTableRow(const CTalvoDoc& doc, const RecordAnalysis& analysis,
                                           const Excursion& e) {
  return {ChannelText(e.channel),           SideText(e.side),
          RecordTimeText(doc, e.first),     ExcursionEndText(doc, analysis, e),
          DurationText(e.durationSeconds),  ReadingText(doc, e.channel, e.peak),
          RecordTimeText(doc, e.peakRecord)};
}

std::vector<std::string> DayTableHeader() {
  std::vector<std::string> h;
  for (const char* t : {"日期", "通道", "读数", "最小值", "最小值时间", "最大值", "最大值时间",
                        "平均值", "超上限时间", "超下限时间", "超限次数"})
    h.push_back(T(t));
  return h;
}

// The date has its own column, so the minimum and maximum times are cut down to the clock part.
std::vector<std::string> DayTableRow(const CTalvoDoc& doc, const DayAnalysis& d) {
  const int c = d.channel;
  const bool readings = d.count > 0;
  return {d.date,
          ChannelText(c),
          Int(d.count),
          readings ? ReadingText(doc, c, d.minimum) : kNone,
          readings ? ClockOf(RecordTimeText(doc, d.minimumRecord)) : kNone,
          readings ? ReadingText(doc, c, d.maximum) : kNone,
          readings ? ClockOf(RecordTimeText(doc, d.maximumRecord)) : kNone,
          readings ? MeanText(doc, c, d.mean) : kNone,
          d.hasLimits ? DurationText(d.secondsAbove) : kNone,
          d.hasLimits ? DurationText(d.secondsBelow) : kNone,
          d.hasLimits ? Int(d.excursions) : kNone};
}

TextTable ChannelTable(const CTalvoDoc& doc, const RecordAnalysis& analysis, unsigned channels) {
  TextTable t;
  t.header = ChannelTableHeader();
  for (const ChannelAnalysis& c : analysis.channels)
    if (Shown(channels, c.channel)) t.rows.push_back(ChannelTableRow(doc, c));
  return t;
}

// The cap counts rows of shown channels only, so excursions of hidden channels don't use it up.
// Rows past it are dropped without a mark in the table; ExcursionCount gives the full number for
// the same mask.
TextTable ExcursionTable(const CTalvoDoc& doc, const RecordAnalysis& analysis, unsigned channels,
                         size_t maxRows) {
  TextTable t;
  t.header = ExcursionTableHeader();
  for (const Excursion* e : ExcursionsInOrder(analysis)) {
    if (t.rows.size() >= maxRows) break;
    if (Shown(channels, e->channel)) t.rows.push_back(ExcursionTableRow(doc, analysis, *e));
  }
  return t;
}

TextTable DayTable(const CTalvoDoc& doc, const RecordAnalysis& analysis, unsigned channels) {
  TextTable t;
  t.header = DayTableHeader();
  for (const DayAnalysis& d : analysis.days)
    if (Shown(channels, d.channel)) t.rows.push_back(DayTableRow(doc, d));
  return t;
}

size_t ExcursionCount(const RecordAnalysis& analysis, unsigned channels) {
  size_t n = 0;
  for (const ChannelAnalysis& c : analysis.channels)
    if (Shown(channels, c.channel)) n += c.excursions.size();
  return n;
}

// Two passes: the first finds each column's widest cell, the second pads to it. Widths are byte
// counts, which suit code page 936, where a Chinese character takes two bytes and usually two
// screen columns.
std::string FormatTextTable(const TextTable& table) {
  std::vector<size_t> widths(table.header.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    // A row may have more cells than the header; the extra columns get widths too.
    if (row.size() > widths.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  };
  measure(table.header);
  for (const auto& row : table.rows) measure(row);
  std::string out;
  auto line = [&](const std::vector<std::string>& row) {
    std::string l;
    for (size_t i = 0; i < row.size(); ++i) {
      l += row[i];
      // Leaves two blanks after the widest cell: in a column 8 wide, a 5-byte cell gets 5. The
      // subtraction cannot wrap because every row was measured first. The last cell gets no
      // padding, so no line ends in filler.
      if (i + 1 < row.size()) l.append(widths[i] - row[i].size() + 2, ' ');
    }
    out += l + "\n";
  };
  line(table.header);
  for (const auto& row : table.rows) line(row);
  return out;
}

std::vector<std::string> AnalysisSettingLines(const CTalvoDoc& doc, const RecordAnalysis& analysis,
                                              unsigned channels) {
  std::vector<std::string> lines;
  std::string range = T("记录: ") + Int(analysis.Records()) + T(" 条");
  // An empty range has no first or last record whose time could be shown.
  if (analysis.Records() > 0) {
    range +=
        "  " + RecordTimeText(doc, analysis.first) + " ~ " + RecordTimeText(doc, analysis.end - 1);
  }
  lines.push_back(range);
  char energy[64];
  std::snprintf(energy, sizeof energy, "%g", analysis.activationEnergy);
  lines.push_back(T("记录间隔: ") + ExportIntervalText(analysis.interval) + T("  延时: ") +
                  DurationText(analysis.delaySeconds) + T("  活化能ΔH: ") + energy + " kJ/mol");
  for (const ChannelAnalysis& c : analysis.channels) {
    // Only limits set for the analysis are listed. An open side prints as "-", so a high limit of
    // 40 alone reads "-~40" on a channel without decimals.
    if (!Shown(channels, c.channel) || !c.limitsGiven) continue;
    lines.push_back(ChannelText(c.channel) + T("的上下限为分析时设定: ") +
                    LimitText(doc, c.channel, true, c.low) + "~" +
                    LimitText(doc, c.channel, true, c.high));
  }
  return lines;
}
