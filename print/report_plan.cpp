#include "print/report_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/record_file.h"
#include "records/document.h"

namespace {

// Rows of one table block: the first page leaves room for the header block
// (and the curve), later pages hold the table alone.
constexpr int FIRST_PAGE_ROWS_DATA = 95;
constexpr int FIRST_PAGE_ROWS_WITH_CURVE = 35;
constexpr int LATER_PAGE_ROWS = 105;

std::string T(const char* utf8) { return Utf8ToCp936(utf8); }

std::string Int(int v) { return std::to_string(v); }

std::string TimeOf(const CTalvoDoc& doc, int record) {
  if (record < 0 || record >= doc.m_times.size()) return {};
  return std::string(doc.m_times[record]);
}

// The date and the clock of a time text: its first 10 and its last 8
// characters.
std::string DateOf(const std::string& time) {
  return time.substr(0, std::min<size_t>(10, time.size()));
}
std::string ClockOf(const std::string& time) {
  return time.size() > 8 ? time.substr(time.size() - 8) : time;
}

// x of each table block. One or two channels leave room for three narrow
// blocks from a fixed 200-pixel column; on a page narrower than a 600 dpi
// sheet that column shrinks with the page so the blocks still fit.
std::vector<int> BlockColumns(int channels, const ReportMetrics& m) {
  const int W = m.width;
  if (channels >= 6) return {m.x0};
  if (channels >= 3) return {m.x0, m.x0 / 2 + W / 2};
  const int left = std::min(200, W / 24);
  return {left, W / 3 + left, 2 * W / 3 + left};
}

}  // namespace

ReportMetrics MakeReportMetrics(int width, int height) {
  ReportMetrics m;
  m.width = std::max(width, 1);
  m.height = std::max(height, 1);
  m.x0 = m.width / 9;
  m.y0 = m.height / 50;
  m.lineStep = m.width / 80.0;
  m.font = {m.width / 90, m.width / 160};
  m.labelFont = {m.width / 120, m.width / 200};
  return m;
}

std::string ReportIntervalText(int s) {
  if (s >= 3600) return Int(s / 3600) + T("小时");
  if (s > 60) return Int(s / 60) + T("分钟");
  return Int(s) + T("秒");
}

std::string ReportStatisticsText(const CTalvoDoc& doc, int i, float max, float min, float average) {
  const bool atLimits = max == doc.m_alarmHigh[i] && min == doc.m_alarmLow[i];
  // No reading in the range leaves the maximum below the minimum (the
  // chart's -65535/65535, a downloaded channel without readings); those
  // figures mean nothing on paper either.
  const bool noReading = max < min;
  if (atLimits || noReading) return T("最大值:NULL  最小值:NULL  平均值:NULL");
  const int d = doc.m_decimals[i];
  return T("最大值:") + FormatNumber(max, d) + T("  最小值:") + FormatNumber(min, d) +
         T("  平均值:") + FormatNumber(average, d);
}

std::string ReportTableHeader(int channels, bool narrow) {
  std::string out = T("序号      时间");
  out.append(narrow ? 14 : 15, ' ');
  for (int i = 0; i < channels; ++i) out += T("通道") + Int(i + 1) + "   ";
  return out;
}

std::string ReportRowText(const CTalvoDoc& doc, int record, int number) {
  char head[32];
  std::snprintf(head, sizeof head, "%-6d", number);
  std::string out = head;
  out += TimeOf(doc, record);
  const int n = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  const bool held = record >= 0 && record < HeldRecords(doc);
  for (int i = 0; i < n; ++i) {
    out += "    ";
    const size_t at = out.size();
    if (held) out += FormatValue(doc.Value(record, i), doc.m_decimals[i]);
    // Padded to 8; a longer text is not cut.
    if (out.size() - at < 8) out.append(8 - (out.size() - at), ' ');
  }
  return out;
}

ReportPlan PlanReport(const ReportSource& src, ReportKind kind, int width, int height) {
  ReportPlan plan;
  plan.kind = kind;
  plan.metrics = MakeReportMetrics(width, height);
  plan.tableFont = plan.metrics.font;
  const ReportMetrics& m = plan.metrics;
  plan.pages.emplace_back();
  if (!src.doc) return plan;
  const CTalvoDoc& doc = *src.doc;
  const int n = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  plan.channels = n;
  plan.tableFont = m.font;
  int first = src.first, end = src.end;
  ClampReportRange(doc, &first, &end);

  const int W = m.width, V = m.height, x0 = m.x0, y0 = m.y0;
  const double L = m.lineStep;
  auto Y = [&](double lines) { return int(y0 + lines * L); };

  // ---- header block ----
  ReportPage& page1 = plan.pages.front();
  auto& texts = page1.texts;
  // Above the header: which record this is (the record archive's number and
  // the SHA-256 of its file), and that a CSV conversion is no download.
  std::string origin;
  if (IsCsvConversion(doc)) origin += T("由CSV转换  ");
  if (doc.m_archiveId > 0) origin += T("记录库编号:") + std::to_string(doc.m_archiveId) + "  ";
  if (!doc.m_sha256.empty()) origin += "SHA-256:" + doc.m_sha256;
  if (!origin.empty()) texts.push_back({x0, Y(0), origin});
  texts.push_back({x0, Y(1),
                   T("用户名:") + doc.m_userName + T("  标题:") + doc.m_title +
                       " SN:" + std::string(doc.m_serialNumber, strnlen(doc.m_serialNumber, 10))});
  char counts[160];
  std::snprintf(counts, sizeof counts, "%s%d%s%d%s%d%s", T("记录次数:").c_str(), doc.m_recordCount,
                T("  溢出次数:").c_str(), doc.m_overflowCount, T("  记录容量:").c_str(),
                doc.m_capacity, T("   记录间隔:").c_str());
  texts.push_back({x0, Y(2), counts + ReportIntervalText(doc.m_interval)});
  texts.push_back({x0, Y(3), T("启动时间:") + doc.m_startTime});
  const std::string firstTime = end > first ? TimeOf(doc, first) : std::string();
  const std::string lastTime = end > first ? TimeOf(doc, end - 1) : std::string();
  texts.push_back({x0, Y(4),
                   T("开启通道数:") + Int(n) + T(" 开始时间:") + DateOf(firstTime) + "  " +
                       ClockOf(firstTime) + T(" 结束时间:") + DateOf(lastTime) + "  " +
                       ClockOf(lastTime)});
  for (int i = 0; i < n; ++i) {
    texts.push_back(
        {x0, Y(i + 5),
         T("通道") + Int(i + 1) + ": " + KindName(doc.m_kind[i]) + " " + UnitName(doc.m_unit[i]) +
             " " +
             ReportStatisticsText(doc, i, src.viewMax[i], src.viewMin[i], src.viewAverage[i])});
  }

  // ---- curve block ----
  double yA = y0 + (n + 5) * L;
  if (kind == REPORT_CURVE || kind == REPORT_DATA_AND_CURVE) {
    page1.curve = true;
    const double yc = y0 + (n + 6) * L;
    const int pad = W / 100;
    const int chartHeight = 4 * V / 10;
    page1.curveFrame = {x0 - pad, int(yc - pad), x0 + 3 * W / 4, int(yc + chartHeight + pad)};
    page1.curveImage = {x0, int(yc), x0 + 3 * W / 4 - pad, int(yc) + chartHeight};
    // The labels go under the frame: with more than two channels the frame
    // ends lower than the two label lines' usual place.
    const double frameBottom = yc + chartHeight + pad;
    const double dateY = std::max(y0 + 8.5 * L + chartHeight + pad, frameBottom + 0.5 * L);
    const double clockY = dateY + L;
    auto label = [&](int t, int record) {
      if (record < first || record >= end) return;
      const std::string time = TimeOf(doc, record);
      const int x = int(3 * x0 / 4 + t * 0.67 * x0);
      page1.labels.push_back({x, int(dateY), DateOf(time)});
      page1.labels.push_back({x, int(clockY), ClockOf(time)});
    };
    for (int t = 0; t < REPORT_AXIS_COLUMNS; ++t) label(t, src.axisRecords[t]);
    if (end > first) label(REPORT_AXIS_COLUMNS, end - 1);
    yA = y0 + 16.5 * L + chartHeight + pad;
    if (kind == REPORT_CURVE) return plan;
  }

  // ---- data table ----
  const std::vector<int> columns = BlockColumns(n, m);
  const int blocks = int(columns.size());
  // Half-width columns a row's text takes up to its last value (number 6,
  // time 19, 12 per channel of which the last value's trailing padding is
  // left out) and one column of space before the next block.
  const int rowColumns = 6 + 19 + 12 * n - 3;
  for (int b = 0; b < blocks; ++b) {
    const int room = (b + 1 < blocks ? columns[size_t(b) + 1] : W) - columns[size_t(b)];
    if (rowColumns * plan.tableFont.width > room)
      plan.tableFont.width = std::max(1, room / rowColumns);
  }
  int next = first;
  int number = 1;
  auto fill = [&](ReportPage& page, int rowsPerBlock, double origin, int headerLine, bool later) {
    for (int b = 0; b < blocks; ++b) {
      const int left = end - next;
      if (left <= 0 && b > 0) break;
      ReportBlock block;
      block.x = columns[size_t(b)];
      block.narrowHeader = later && b > 0 && blocks > 1;
      block.headerY = int(origin + headerLine * L);
      block.rowOrigin = origin;
      block.rowOffset = headerLine + 1;
      block.firstRecord = next;
      block.firstNumber = number;
      block.rows = std::min(rowsPerBlock, std::max(left, 0));
      next += block.rows;
      number += block.rows;
      page.blocks.push_back(block);
    }
  };
  fill(page1, kind == REPORT_DATA ? FIRST_PAGE_ROWS_DATA : FIRST_PAGE_ROWS_WITH_CURVE, yA, 2,
       false);
  while (next < end) {
    plan.pages.emplace_back();
    fill(plan.pages.back(), LATER_PAGE_ROWS, y0, 1, true);
  }
  plan.rows = end - first;
  return plan;
}
