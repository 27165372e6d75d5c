#include "print/report_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "link/parameters.h"
#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/record_file.h"
#include "records/analysis.h"
#include "records/analysis_text.h"
#include "records/document.h"
#include "records/header_fields.h"

namespace {

std::string T(const char* utf8) { return Utf8ToCp936(utf8); }

std::string Int(int v) { return std::to_string(v); }

// ---- the measures of a page ----
//
// Every position of the report is a share of the page it is printed on, so
// that it fills A4, Letter, A5 or Legal, portrait or landscape, alike. The
// margins are shares of the page's sides. Type and the line step are shares
// of the unit U = min(W, 3V/4): the width of a portrait page, and on a
// landscape page the width a portrait page of its height would have, so
// that the type stays the size it has on the same paper upright.

// A share of a length in whole pixels, rounded down as every position is.
struct Share {
  int parts;
  int whole;
  constexpr int Of(int length) const { return parts * length / whole; }
};

constexpr Share UNIT_OF_HEIGHT{3, 4};  // U is the width, or 3/4 of the height where less
constexpr Share LEFT_MARGIN{1, 9};     // x0, of the width
constexpr Share TOP_MARGIN{1, 50};     // y0, of the height
constexpr double LINES_PER_UNIT = 80;  // the line step L is U/80
// The report font's cell: U/90 high (a line step less room between lines)
// and U/160 wide; the curve's time labels are smaller, U/120 by U/200.
constexpr Share FONT_HEIGHT{1, 90};
constexpr Share FONT_WIDTH{1, 160};
constexpr Share LABEL_FONT_HEIGHT{1, 120};
constexpr Share LABEL_FONT_WIDTH{1, 200};
// The foot of the page, in lines: the body ends 2.2 lines above the page's
// lower edge, and the page number stands 0.8 lines under the body.
constexpr double FOOT_LINES = 2.2;
constexpr double PAGE_NUMBER_DROP_LINES = 0.8;
// A page after the first opens with the running header: its line and half
// a line of room under it.
constexpr double RUNNING_HEADER_LINES = 1.5;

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

// The sections of the report go down the pages one after the other, from
// a line below the top margin. A page after the first opens with the
// running header; page numbers are added once the number of pages is known.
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
    m_y += RUNNING_HEADER_LINES * L();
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
    const int y = int(m.bottom + PAGE_NUMBER_DROP_LINES * m.lineStep);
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

// The header block: who recorded what and when, who printed it from which
// file, each channel's figures and limits, and what the table's marks
// mean; a line each from the left margin, a long source name or archive
// entry cut to the page's width.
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

// The curve block: the chart's pixel copy in a frame from the left margin
// over three quarters of the page's width and four tenths of its height,
// with U/100 of room inside the frame; the time labels under it; the legend
// to the right of the frame. It follows the header block after a blank line,
// or opens the next page when it does not fit.
constexpr Share CHART_WIDTH{3, 4};    // of the page's width: the frame's right edge from x0
constexpr Share CHART_HEIGHT{4, 10};  // of the page's height: the chart's pixel copy
constexpr Share CHART_PAD{1, 100};    // of U: room between the frame and the chart
// Under the frame: half a line of room, then each label's date and clock,
// one line each, then a blank line before what follows.
constexpr double LABEL_GAP_LINES = 0.5;
constexpr double LINES_AFTER_LABELS = 2;  // the clock's own line and a blank one
constexpr double LINES_UNDER_FRAME = LABEL_GAP_LINES + 2 + 1;
// The time labels stand under the chart's ten time columns and its right
// edge. The columns are a tenth of the chart apart (3W/4 / 10, which is 0.675
// left margins; the report has always stepped 0.67). A label starts a
// quarter of a left margin before its column, about half a date's width in
// the label font, so that it stands centred under it.
constexpr double LABEL_STEP_MARGINS = 0.67;
constexpr Share FIRST_LABEL_X{3, 4};  // of the left margin
// The legend: two characters right of the frame, per shown channel a bar
// three characters long and at least 4 pixels thick (a quarter of the
// font's height) in the curve's colour, a character's room and the
// channel's name; a line each.
constexpr int LEGEND_GAP_CHARS = 2;
constexpr int SWATCH_CHARS = 3;
constexpr Share SWATCH_HALF_THICKNESS{1, 8};  // of the font's height
constexpr int SWATCH_MIN_HALF_THICKNESS = 2;

void PlaceCurve(PageFlow& flow, ReportPlan& plan, const ReportSource& src, const CTalvoDoc& doc,
                int first, int end, const bool* shown) {
  const ReportMetrics& m = plan.metrics;
  const double line = m.lineStep;
  const int pad = CHART_PAD.Of(m.unit);
  const int chartHeight = CHART_HEIGHT.Of(m.height);
  const int frameRight = m.x0 + CHART_WIDTH.Of(m.width);
  const double needed = pad + chartHeight + pad + LINES_UNDER_FRAME * line;
  double chartTop = flow.Y() + line;  // after a blank line
  if (chartTop + needed > m.bottom) {
    flow.NewPage();
    chartTop = flow.Y() + pad;
  }
  ReportPage& page = flow.Page();
  page.curve = true;
  page.curveFrame = {m.x0 - pad, int(chartTop - pad), frameRight,
                     int(chartTop + chartHeight + pad)};
  page.curveImage = {m.x0, int(chartTop), frameRight - pad, int(chartTop) + chartHeight};
  const double dateY = chartTop + chartHeight + pad + LABEL_GAP_LINES * line;
  const double clockY = dateY + line;
  const int firstLabelX = FIRST_LABEL_X.Of(m.x0);
  auto label = [&](int column, int record) {
    if (record < first || record >= end) return;
    const std::string time = TimeOf(doc, record);
    const int x = int(firstLabelX + column * LABEL_STEP_MARGINS * m.x0);
    page.labels.push_back({x, int(dateY), DateOf(time)});
    page.labels.push_back({x, int(clockY), ClockOf(time)});
  };
  for (int column = 0; column < REPORT_AXIS_COLUMNS; ++column)
    label(column, src.axisRecords[column]);
  if (end > first) label(REPORT_AXIS_COLUMNS, end - 1);

  const int legendX = page.curveFrame.right + LEGEND_GAP_CHARS * m.font.width;
  const int swatchLength = SWATCH_CHARS * m.font.width;
  const int halfThickness =
      std::max(SWATCH_MIN_HALF_THICKNESS, SWATCH_HALF_THICKNESS.Of(m.font.height));
  double y = chartTop;
  for (int c = 0; c < plan.channels; ++c) {
    if (!shown[c]) continue;
    const int top = int(y);
    const int middle = top + m.font.height / 2;
    page.swatches.push_back(
        {{legendX, middle - halfThickness, legendX + swatchLength, middle + halfThickness}, c});
    page.texts.push_back({legendX + swatchLength + m.font.width, top, ChannelHeader(doc, c)});
    y += line;
  }
  flow.SetY(clockY + LINES_AFTER_LABELS * line);
}

// The table block: the records in blocks of rows side by side, each under
// its own header line, running down the pages. Tables are wider than the
// text above them, so they keep a narrower margin, a 24th of the page's
// width, on either side.
constexpr Share TABLE_MARGIN{1, 24};
constexpr int MOST_BLOCKS = 3;
// Blocks a page has at least, whatever the font must give up for them: 3
// for one or two channels, 2 for three to five, else 1.
int UsualBlocks(int channels) { return channels <= 2 ? 3 : channels <= 5 ? 2 : 1; }
// A table never starts with fewer rows than this at the foot of a page
// (unless it has fewer).
constexpr int LEAST_ROWS_AT_FOOT = 3;

void PlaceTable(PageFlow& flow, ReportPlan& plan, int first, int end) {
  const ReportMetrics& m = plan.metrics;
  const double line = m.lineStep;
  const ReportTableLayout& t = plan.table;
  // Blocks side by side: as many as the page holds at the report font, and
  // never fewer than the usual ones; the font narrows until those fit with
  // their gap.
  const int left = TABLE_MARGIN.Of(m.width);
  const int usable = m.width - 2 * left;
  const int blockCells = t.Columns() + ReportTableLayout::BLOCK_GAP;
  const int fit = std::clamp(usable / std::max(1, blockCells * m.font.width), 1, MOST_BLOCKS);
  const int blocks = std::max(UsualBlocks(plan.channels), fit);
  const int pitch = usable / blocks;
  plan.tableFont = m.font;
  if (blockCells * plan.tableFont.width > pitch)
    plan.tableFont.width = std::max(1, pitch / blockCells);

  int next = first;
  int number = 1;
  // Rows of a block whose header line is at `headerY`.
  auto rowsFrom = [&](double headerY) {
    const double firstRow = headerY + line;
    if (firstRow + m.font.height > m.bottom) return 0;
    return int((m.bottom - m.font.height - firstRow) / line) + 1;
  };
  bool firstPage = true;
  do {
    // After a blank line under what came before; at the top of a further page.
    double headerY = flow.Y() + (firstPage ? line : 0);
    int rows = rowsFrom(headerY);
    if (rows < std::min(LEAST_ROWS_AT_FOOT, std::max(1, end - next))) {
      flow.NewPage();
      headerY = flow.Y();
      rows = rowsFrom(headerY);
    }
    // A page too small for one row (a printable area of a few pixels) still
    // takes one row a block, so the table ends instead of adding empty pages
    // for ever.
    rows = std::max(rows, 1);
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
      lowest = std::max(lowest, BlockRowY(block, line, std::max(0, block.rows - 1)));
    }
    flow.SetY(lowest + line);
    firstPage = false;
    if (next < end) flow.NewPage();
  } while (next < end);
}

// ---- the analysis section ----

// The lines of a table with aligned columns, its header first.
std::vector<std::string> TableLines(const TextTable& table) {
  std::vector<std::string> lines;
  const std::string text = FormatTextTable(table);
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const size_t stop = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(at, stop - at);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
    at = stop + 1;
  }
  return lines;
}

// The columns `which` of `table`.
TextTable Columns(const TextTable& table, const std::vector<size_t>& which) {
  auto pick = [&](const std::vector<std::string>& row) {
    std::vector<std::string> out;
    for (size_t i : which) out.push_back(i < row.size() ? row[i] : std::string());
    return out;
  };
  TextTable t;
  t.header = pick(table.header);
  for (const auto& row : table.rows) t.rows.push_back(pick(row));
  return t;
}

int Widest(const std::vector<std::string>& lines) {
  int w = 0;
  for (const std::string& l : lines) w = std::max(w, TextColumns(l));
  return w;
}

// The channel table in parts no wider than `columns` cells: whole where it
// fits (landscape), else its figures and its limits apart, each part led by
// the channel column; a part still too wide is cut into narrower ones.
std::vector<TextTable> ChannelTableParts(const TextTable& table, int columns) {
  const size_t n = table.header.size();
  if (n <= 1 || Widest(TableLines(table)) <= columns) return {table};
  std::vector<std::vector<size_t>> groups;
  const auto low = std::find(table.header.begin(), table.header.end(), T("下限"));
  const size_t split = low == table.header.end() ? n : size_t(low - table.header.begin());
  std::vector<size_t> figures, limits = {0};
  for (size_t i = 0; i < n; ++i) (i < split ? figures : limits).push_back(i);
  groups.push_back(figures);
  if (limits.size() > 1) groups.push_back(limits);

  std::vector<TextTable> parts;
  for (const std::vector<size_t>& group : groups) {
    std::vector<size_t> part = {0};
    for (size_t k = 1; k < group.size(); ++k) {
      std::vector<size_t> wider = part;
      wider.push_back(group[k]);
      if (part.size() > 1 && Widest(TableLines(Columns(table, wider))) > columns) {
        parts.push_back(Columns(table, part));
        wider = {0, group[k]};
      }
      part = std::move(wider);
    }
    if (part.size() > 1) parts.push_back(Columns(table, part));
  }
  return parts;
}

// A table flowing down the pages: its title, header and first rows kept
// together, the header again at the top of every further page. Each line
// is cut to the page's width (only a text no page could hold is).
void FlowTableLines(PageFlow& flow, int x, int columns, const std::string& title,
                    const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  const size_t rows = lines.size() - 1;
  const double together = (title.empty() ? 0 : 1) + 1 + double(std::min<size_t>(rows, 3));
  if (!flow.Fits(together)) flow.NewPage();
  if (!title.empty()) flow.Line(x, title);
  const std::string header = FitColumns(lines[0], columns);
  flow.Line(x, header);
  for (size_t i = 1; i < lines.size(); ++i) {
    // A row that does not fit starts the next page under the header again
    // (it goes there whatever the page's size, so the flow always moves on).
    if (!flow.Fits(1)) {
      flow.NewPage();
      flow.Line(x, header);
    }
    flow.Line(x, FitColumns(lines[i], columns));
  }
}

// The analysis of the printed range: what it rests on, the figures of each
// channel with MKT, and the excursions in start order, the first
// REPORT_EXCURSION_ROWS of them, then how many there are. It starts a page
// of its own after the curve or the table.
void PlaceAnalysis(PageFlow& flow, ReportPlan& plan, const ReportSource& src, const CTalvoDoc& doc,
                   int first, int end, bool ownPage) {
  const ReportMetrics& m = plan.metrics;
  const int x0 = m.x0;
  const int columns = (m.width - x0) / std::max(1, m.font.width);
  AnalysisOptions options = src.analysis;
  options.first = first;
  options.end = end;
  options.days = false;
  const RecordAnalysis analysis = AnalyseRecords(doc, options);
  plan.excursions = ExcursionCount(analysis);

  if (ownPage) {
    flow.NewPage();
  } else {
    flow.SetY(flow.Y() + flow.L());
    // The heading and what the figures rest on stay together.
    if (!flow.Fits(8)) flow.NewPage();
  }
  auto gap = [&] { flow.SetY(flow.Y() + 0.5 * flow.L()); };
  flow.Line(x0, T("分析"));
  for (const std::string& line : AnalysisSettingLines(doc, analysis))
    flow.Line(x0, FitColumns(line, columns));
  flow.Line(x0, T("说明: 读数达到或高于上限为超上限, 达到或低于下限为超下限; 上下限为开启的报警限"
                  "(或分析时设定的限);"));
  flow.Line(x0, T("      超限时间 = 超限读数 × 记录间隔; 一次超限是连续超限的读数, 短于延时的"
                  "不计; MKT = 平均动力学温度(℃通道)。"));

  const TextTable channels = ChannelTable(doc, analysis);
  bool firstPart = true;
  for (const TextTable& part : ChannelTableParts(channels, columns)) {
    gap();
    FlowTableLines(flow, x0, columns, firstPart ? T("各通道统计") : std::string(),
                   TableLines(part));
    firstPart = false;
  }

  gap();
  const size_t count = plan.excursions;
  if (count == 0) {
    flow.Line(x0, T("超限列表: 没有超限。"));
    return;
  }
  const TextTable list = ExcursionTable(doc, analysis, ALL_CHANNELS, REPORT_EXCURSION_ROWS);
  FlowTableLines(flow, x0, columns, T("超限列表 (按开始时间)"), TableLines(list));
  if (flow.Fits(1.5)) {
    gap();
  } else {
    flow.NewPage();
  }
  const std::string total =
      T("共 ") + Int(int(std::min<size_t>(count, size_t(INT_MAX)))) + T(" 次超限");
  flow.Line(x0, count > REPORT_EXCURSION_ROWS
                    ? total + T(", 以上列出前 ") + Int(int(REPORT_EXCURSION_ROWS)) + T(" 次。")
                    : total + T("。"));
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
  m.unit = std::max(1, std::min(m.width, UNIT_OF_HEIGHT.Of(m.height)));
  m.x0 = LEFT_MARGIN.Of(m.width);
  m.y0 = TOP_MARGIN.Of(m.height);
  m.lineStep = m.unit / LINES_PER_UNIT;
  m.font = {FONT_HEIGHT.Of(m.unit), FONT_WIDTH.Of(m.unit)};
  m.labelFont = {LABEL_FONT_HEIGHT.Of(m.unit), LABEL_FONT_WIDTH.Of(m.unit)};
  // The page number sits under the body.
  m.bottom = int(m.height - FOOT_LINES * m.lineStep);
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
  const bool curve = (kind & REPORT_CURVE) != 0;
  const bool table = (kind & REPORT_DATA) != 0;
  if (curve) {
    bool shown[MAX_CHANNELS] = {};
    for (int c = 0; c < n; ++c) shown[c] = src.curveShown[c];
    PlaceCurve(flow, plan, src, doc, first, end, shown);
  }
  if (table) PlaceTable(flow, plan, first, end);
  if (kind & REPORT_ANALYSIS) PlaceAnalysis(flow, plan, src, doc, first, end, curve || table);
  PlaceSignatures(flow, plan);
  flow.Finish();
  return plan;
}
