#include "print/report_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "link/parameters.h"
#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/record_file.h"
#include "records/document.h"
#include "records/header_fields.h"

namespace {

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

// `text` cut to `columns` display cells, never inside a double-byte
// character, with "..." where it was cut.
std::string FitColumns(const std::string& text, int columns) {
  if (int(text.size()) <= columns) return text;
  const int keep = std::max(0, columns - 3);
  size_t at = 0;
  while (at < text.size()) {
    const size_t step = (unsigned char)text[at] >= 0x81 && at + 1 < text.size() ? 2 : 1;
    if (int(at + step) > keep) break;
    at += step;
  }
  return text.substr(0, at) + "...";
}

void PadLeft(std::string& out, const std::string& text, int width) {
  const int cols = TextColumns(text);
  if (cols < width) out.append(size_t(width - cols), ' ');
  out += text;
}

// The sections of the report go down the pages one after the other. A page
// after the first opens with the running header; page numbers are added
// once the number of pages is known.
class PageFlow {
 public:
  PageFlow(ReportPlan& plan, std::string runningHeader)
      : m_plan(plan), m_runningHeader(std::move(runningHeader)) {
    m_plan.pages.emplace_back();
    m_y = m_plan.metrics.y0 + m_plan.metrics.lineStep;
  }
  ReportPage& Page() { return m_plan.pages.back(); }
  double Y() const { return m_y; }
  void SetY(double y) { m_y = y; }
  double L() const { return m_plan.metrics.lineStep; }
  // Room for `lines` more lines of text below the current y.
  bool Fits(double lines) const {
    return m_y + (lines - 1) * L() + m_plan.metrics.font.height <= m_plan.metrics.bottom;
  }
  void NewPage() {
    const ReportMetrics& m = m_plan.metrics;
    m_plan.pages.emplace_back();
    m_y = m.y0 + m.lineStep;
    Page().texts.push_back({m.x0, int(m_y), m_runningHeader});
    m_y += 1.5 * L();
  }
  // A line of text at the current y, then one line down.
  void Line(int x, const std::string& text) {
    Page().texts.push_back({x, int(m_y), text});
    m_y += L();
  }
  // Page numbers: "第 x 页 / 共 y 页", centred under the page body.
  void Finish() {
    const ReportMetrics& m = m_plan.metrics;
    const int total = int(m_plan.pages.size());
    const int y = int(m.bottom + 0.8 * m.lineStep);
    for (int i = 0; i < total; ++i) {
      const std::string text = T("第 ") + Int(i + 1) + T(" 页 / 共 ") + Int(total) + T(" 页");
      const int x = std::max(0, (m.width - TextColumns(text) * m.font.width) / 2);
      m_plan.pages[size_t(i)].texts.push_back({x, y, text});
    }
  }

 private:
  ReportPlan& m_plan;
  std::string m_runningHeader;
  double m_y = 0;
};

// The widest value text a channel's decimals and range can give in the
// printed range: its extremes, its sensor range and the marker texts.
int WidestValue(const CTalvoDoc& doc, int c, const ChannelStatistics& s) {
  const int d = doc.m_decimals[c];
  size_t w = 4;  // "NULL", "30FF"
  if (s.HasReadings()) {
    w = std::max({w, FormatValue(s.maximum, d).size(), FormatValue(s.minimum, d).size()});
  }
  w = std::max(
      {w, FormatNumber(doc.m_rangeLow[c], d).size(), FormatNumber(doc.m_rangeHigh[c], d).size()});
  // Values that are no real number print as nan or inf.
  return int(std::min<size_t>(w, 24));
}

std::string ChannelHeader(const CTalvoDoc& doc, int c) {
  const std::string unit = UnitName(doc.m_unit[c]);
  return T("通道") + Int(c + 1) + (unit.empty() ? std::string() : "(" + unit + ")");
}

// ---- sections ----

void PlaceHeader(PageFlow& flow, const ReportPlan& plan, const ReportSource& src,
                 const CTalvoDoc& doc, int first, int end) {
  const ReportMetrics& m = plan.metrics;
  const int x0 = m.x0;
  const int textColumns = (m.width - x0) / std::max(1, m.font.width);
  flow.Line(x0, T("用户名:") + doc.m_userName + T("  标题:") + doc.m_title +
                    " SN:" + FieldText(doc.m_serialNumber));
  char counts[160];
  std::snprintf(counts, sizeof counts, "%s%d%s%d%s%d%s", T("记录次数:").c_str(), doc.m_recordCount,
                T("  溢出次数:").c_str(), doc.m_overflowCount, T("  记录容量:").c_str(),
                doc.m_capacity, T("   记录间隔:").c_str());
  flow.Line(x0, counts + ReportIntervalText(doc.m_interval));
  flow.Line(x0, T("启动时间:") + doc.m_startTime);
  const std::string firstTime = end > first ? TimeOf(doc, first) : std::string();
  const std::string lastTime = end > first ? TimeOf(doc, end - 1) : std::string();
  flow.Line(x0, T("开启通道数:") + Int(plan.channels) + T(" 开始时间:") + DateOf(firstTime) + "  " +
                    ClockOf(firstTime) + T(" 结束时间:") + DateOf(lastTime) + "  " +
                    ClockOf(lastTime));

  // Who printed what, when, from which file.
  const ReportIdentity& id = src.identity;
  flow.Line(x0, T("型号:") + FieldText(doc.m_model) + T("  打印时间:") + id.printedAt +
                    T("  程序版本:PELLIX ") + id.programVersion + T("  登录级别:") + id.userLevel);
  flow.Line(x0, FitColumns(T("源文件:") + (id.sourceName.empty() ? T("(仪器下载,未从文件打开)")
                                                                 : id.sourceName),
                           textColumns));
  if (!id.sourceSha256.empty()) flow.Line(x0, "SHA-256:" + id.sourceSha256);
  if (!id.archiveEntry.empty()) flow.Line(x0, FitColumns(id.archiveEntry, textColumns));
  if (id.csvConversion) flow.Line(x0, T("由CSV转换（不是仪器下载）"));

  for (int i = 0; i < plan.channels; ++i) {
    const ChannelStatistics& s = plan.statistics.channels[i];
    flow.Line(x0, T("通道") + Int(i + 1) + ": " + KindName(doc.m_kind[i]) + " " +
                      UnitName(doc.m_unit[i]) + " " + ReportStatisticsText(doc, i, s) + "  " +
                      ReportLimitsText(doc, i) + T("  读数:") + Int(s.readings) + T("  缺失:") +
                      Int(s.missing));
  }
  flow.Line(x0, T("说明: NULL = 该时刻没有读数; 30FF = 传感器故障; 缺失 = 两者的记录数; "
                  "统计值只计读数。"));
  flow.Line(x0, T("      表中读数后的 * 表示读数达到或超出该通道的报警限(报警开启时)。"));
}

void PlaceCurve(PageFlow& flow, ReportPlan& plan, const ReportSource& src, const CTalvoDoc& doc,
                int first, int end, const bool* shown) {
  const ReportMetrics& m = plan.metrics;
  const int W = m.width, V = m.height, x0 = m.x0;
  const double L = m.lineStep;
  const int pad = m.unit / 100;
  const int chartHeight = 4 * V / 10;
  // Frame, two label lines under it and a line of room.
  const double needed = pad + chartHeight + pad + 3.5 * L;
  double yc = flow.Y() + L;
  if (yc + needed > m.bottom) {
    flow.NewPage();
    yc = flow.Y() + pad;
  }
  ReportPage& page = flow.Page();
  page.curve = true;
  page.curveFrame = {x0 - pad, int(yc - pad), x0 + 3 * W / 4, int(yc + chartHeight + pad)};
  page.curveImage = {x0, int(yc), x0 + 3 * W / 4 - pad, int(yc) + chartHeight};
  const double dateY = yc + chartHeight + pad + 0.5 * L;
  const double clockY = dateY + L;
  auto label = [&](int t, int record) {
    if (record < first || record >= end) return;
    const std::string time = TimeOf(doc, record);
    const int x = int(3 * x0 / 4 + t * 0.67 * x0);
    page.labels.push_back({x, int(dateY), DateOf(time)});
    page.labels.push_back({x, int(clockY), ClockOf(time)});
  };
  for (int t = 0; t < REPORT_AXIS_COLUMNS; ++t) label(t, src.axisRecords[t]);
  if (end > first) label(REPORT_AXIS_COLUMNS, end - 1);

  // The legend beside the frame: a bar in the curve's colour and the name.
  const int legendX = page.curveFrame.right + m.font.width * 2;
  const int bar = m.font.width * 3;
  double y = yc;
  for (int c = 0; c < plan.channels; ++c) {
    if (!shown[c]) continue;
    const int top = int(y);
    const int mid = top + m.font.height / 2;
    page.swatches.push_back({{legendX, mid - std::max(2, m.font.height / 8), legendX + bar,
                              mid + std::max(2, m.font.height / 8)},
                             c});
    page.texts.push_back({legendX + bar + m.font.width, top, ChannelHeader(doc, c)});
    y += L;
  }
  flow.SetY(clockY + 2 * L);
}

void PlaceTable(PageFlow& flow, ReportPlan& plan, int first, int end) {
  const ReportMetrics& m = plan.metrics;
  const double L = m.lineStep;
  const ReportTableLayout& t = plan.table;
  // Blocks side by side: as many as the page holds at the report font, and
  // never fewer than the usual 3 for one or two channels and 2 for three to
  // five; the font narrows until those fit with their gap.
  const int left = m.width / 24;
  const int usable = m.width - 2 * left;
  const int blockCells = t.Columns() + ReportTableLayout::BLOCK_GAP;
  const int usual = plan.channels <= 2 ? 3 : plan.channels <= 5 ? 2 : 1;
  const int fit = std::clamp(usable / std::max(1, blockCells * m.font.width), 1, 3);
  const int blocks = std::max(usual, fit);
  const int pitch = usable / blocks;
  plan.tableFont = m.font;
  if (blockCells * plan.tableFont.width > pitch)
    plan.tableFont.width = std::max(1, pitch / blockCells);

  int next = first;
  int number = 1;
  // Rows of a block whose header line is at `headerY`.
  auto rowsFrom = [&](double headerY) {
    const double firstRow = headerY + L;
    if (firstRow + m.font.height > m.bottom) return 0;
    return int((m.bottom - m.font.height - firstRow) / L) + 1;
  };
  bool firstPage = true;
  do {
    double headerY = flow.Y() + (firstPage ? L : 0);
    int rows = rowsFrom(headerY);
    // A table that would start with a row or two at the foot of a page
    // starts on the next one.
    if (rows < std::min(3, std::max(1, end - next))) {
      flow.NewPage();
      headerY = flow.Y();
      rows = rowsFrom(headerY);
    }
    // The last page's rows spread evenly over its blocks, so the table ends
    // as high as it can and leaves room below it for what follows.
    const int remaining = end - next;
    if (remaining < rows * blocks) rows = std::max(1, (remaining + blocks - 1) / blocks);
    ReportPage& page = flow.Page();
    int lowest = int(headerY);
    for (int b = 0; b < blocks; ++b) {
      const int rowsLeft = end - next;
      if (rowsLeft <= 0 && b > 0) break;
      ReportBlock block;
      block.x = left + b * pitch;
      block.headerY = int(headerY);
      block.rowOrigin = headerY;
      block.rowOffset = 1;
      block.firstRecord = next;
      block.firstNumber = number;
      block.rows = std::min(rows, std::max(rowsLeft, 0));
      next += block.rows;
      number += block.rows;
      page.blocks.push_back(block);
      lowest = std::max(lowest, BlockRowY(block, L, std::max(0, block.rows - 1)));
    }
    flow.SetY(lowest + L);
    firstPage = false;
    if (next < end) flow.NewPage();
  } while (next < end);
}

void PlaceSignatures(PageFlow& flow, const ReportPlan& plan) {
  const ReportMetrics& m = plan.metrics;
  // A heading and three lines, a line apart.
  if (!flow.Fits(1.5 + 2 * 3 + 1)) flow.NewPage();
  flow.SetY(flow.Y() + 1.5 * flow.L());
  flow.Line(m.x0, T("签字"));
  flow.SetY(flow.Y() + 0.5 * flow.L());
  for (const char* role : {"编制", "审核", "批准"}) {
    flow.Line(m.x0, T(role) + T(":  姓名 ________________  日期 ____________  签名 ") +
                        "____________________");
    flow.SetY(flow.Y() + flow.L());
  }
}

}  // namespace

int ReportTableLayout::Columns() const {
  int cells = NUMBER_COLUMNS + TIME_COLUMNS;
  for (int c = 0; c < channels; ++c) cells += CHANNEL_GAP + fieldWidth[c];
  return cells;
}

int TextColumns(const std::string& cp936) { return int(cp936.size()); }

ReportMetrics MakeReportMetrics(int width, int height) {
  ReportMetrics m;
  m.width = std::max(width, 1);
  m.height = std::max(height, 1);
  m.unit = std::max(1, std::min(m.width, 3 * m.height / 4));
  m.x0 = m.width / 9;
  m.y0 = m.height / 50;
  m.lineStep = m.unit / 80.0;
  m.font = {m.unit / 90, m.unit / 160};
  m.labelFont = {m.unit / 120, m.unit / 200};
  // The page number sits under the body.
  m.bottom = int(m.height - 2.2 * m.lineStep);
  return m;
}

std::string ReportIntervalText(int s) { return Utf8ToCp936(IntervalEditText(s)); }

std::string ReportStatisticsText(const CTalvoDoc& doc, int i, const ChannelStatistics& s) {
  if (!s.HasReadings()) return T("最大值:NULL  最小值:NULL  平均值:NULL");
  const int d = doc.m_decimals[i];
  return T("最大值:") + FormatNumber(s.maximum, d) + T("  最小值:") + FormatNumber(s.minimum, d) +
         T("  平均值:") + FormatNumber(float(s.mean), d);
}

std::string ReportLimitsText(const CTalvoDoc& doc, int i) {
  if (doc.m_alarmSwitch[i] == 0) return T("报警关闭");
  const int d = doc.m_decimals[i];
  return T("报警:") + FormatNumber(doc.m_alarmLow[i], d) + "~" +
         FormatNumber(doc.m_alarmHigh[i], d);
}

ReportTableLayout MakeTableLayout(const CTalvoDoc& doc, const RangeStatistics& stats) {
  ReportTableLayout t;
  t.channels = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  for (int c = 0; c < t.channels; ++c) {
    t.alarmOn[c] = doc.m_alarmSwitch[c] != 0;
    t.alarmLow[c] = doc.m_alarmLow[c];
    t.alarmHigh[c] = doc.m_alarmHigh[c];
    t.decimals[c] = doc.m_decimals[c];
    // The value and its mark, or the header, whichever is wider.
    t.fieldWidth[c] = std::max(WidestValue(doc, c, stats.channels[c]) + 1,
                               TextColumns(ChannelHeader(doc, c)) + 1);
  }
  return t;
}

std::string ReportTableHeader(const CTalvoDoc& doc, const ReportTableLayout& t) {
  std::string out = T("序号");
  out.append(size_t(ReportTableLayout::NUMBER_COLUMNS - 4), ' ');
  out += T("时间");
  out.append(size_t(ReportTableLayout::TIME_COLUMNS - 4), ' ');
  for (int c = 0; c < t.channels; ++c) {
    out.append(ReportTableLayout::CHANNEL_GAP, ' ');
    // Right-aligned over the values, whose last cell is the mark's.
    PadLeft(out, ChannelHeader(doc, c), t.fieldWidth[c] - 1);
    out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ReportRowText(const CTalvoDoc& doc, const ReportTableLayout& t, int record,
                          int number) {
  char head[32];
  std::snprintf(head, sizeof head, "%-*d", ReportTableLayout::NUMBER_COLUMNS - 1, number);
  std::string out = head;
  out += ' ';
  std::string time = TimeOf(doc, record);
  if (int(time.size()) < ReportTableLayout::TIME_COLUMNS)
    time.append(size_t(ReportTableLayout::TIME_COLUMNS) - time.size(), ' ');
  out += time;
  const bool held = record >= 0 && record < HeldRecords(doc);
  for (int c = 0; c < t.channels; ++c) {
    out.append(ReportTableLayout::CHANNEL_GAP, ' ');
    if (!held) {
      out.append(size_t(t.fieldWidth[c]), ' ');
      continue;
    }
    const float v = doc.Value(record, c);
    PadLeft(out, FormatValue(v, t.decimals[c]), t.fieldWidth[c] - 1);
    const bool reading = !IsMarker(v) && std::isfinite(v);
    const bool beyond = reading && t.alarmOn[c] && (v >= t.alarmHigh[c] || v <= t.alarmLow[c]);
    out += beyond ? '*' : ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

ReportPlan PlanReport(const ReportSource& src, ReportKind kind, int width, int height) {
  ReportPlan plan;
  plan.kind = kind;
  plan.metrics = MakeReportMetrics(width, height);
  plan.tableFont = plan.metrics.font;
  if (!src.doc) {
    plan.pages.emplace_back();
    return plan;
  }
  const CTalvoDoc& doc = *src.doc;
  const int n = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  plan.channels = n;
  int first = src.first, end = src.end;
  ClampReportRange(doc, &first, &end);
  plan.rows = end - first;
  plan.statistics = ComputeRangeStatistics(doc, first, end);
  plan.table = MakeTableLayout(doc, plan.statistics);

  const std::string firstTime = end > first ? TimeOf(doc, first) : std::string();
  const std::string lastTime = end > first ? TimeOf(doc, end - 1) : std::string();
  PageFlow flow(plan, T("型号:") + FieldText(doc.m_model) + T("  序列号:") +
                          FieldText(doc.m_serialNumber) + T("  标题:") + doc.m_title +
                          T("  打印范围:") + firstTime + " ~ " + lastTime);
  PlaceHeader(flow, plan, src, doc, first, end);
  if (kind == REPORT_CURVE || kind == REPORT_DATA_AND_CURVE) {
    bool shown[MAX_CHANNELS] = {};
    for (int c = 0; c < n; ++c) shown[c] = src.curveShown[c];
    PlaceCurve(flow, plan, src, doc, first, end, shown);
  }
  if (kind == REPORT_DATA || kind == REPORT_DATA_AND_CURVE) PlaceTable(flow, plan, first, end);
  PlaceSignatures(flow, plan);
  flow.Finish();
  return plan;
}
