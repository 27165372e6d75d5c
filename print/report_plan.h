#pragma once
// The printed report of a record document, as a plan of pages: the header
// block with the report's identity, the statistics lines with each
// channel's limits, the curve block with its legend, the data table with
// the rows of each side-by-side block, and the signature block, all placed
// in device pixels of the printable area (W x V) of the page actually used.
// Every page carries its number and the number of pages; pages after the
// first a running header that names the recording. The Qt renderer only
// draws what the plan says, so the printer, the PDF file, the preview and
// the tests all get the same pages.
//
// The plan is laid out section by section down the pages (PageFlow in the
// .cpp): a section that does not fit on the rest of a page goes on to the
// next one, so a further kind of section is one more step of PlanReport.
//
// Sizes are fractions of the page's shorter side U = min(W, 3V/4) (on a
// portrait page the width): left margin W/9, top margin V/50, a line step
// of U/80, kept as a float; every y is computed in floating point and
// truncated (each share is named in the .cpp). The rows of a page follow
// from its height.
//
// Plain C++. Texts are code page 936 bytes, like every text of the core.
#include <string>
#include <vector>

#include "records/range_statistics.h"
#include "records/report_source.h"

// Fonts of the report, in device pixels (a character cell's height and the
// average width of a half-width character).
struct ReportFont {
  int height = 0;
  int width = 0;
};

struct ReportMetrics {
  int width = 0;         // W
  int height = 0;        // V
  int unit = 0;          // U = min(W, 3V/4)
  int x0 = 0;            // int(W/9)
  int y0 = 0;            // int(V/50)
  double lineStep = 0;   // L = U/80
  int bottom = 0;        // lowest y any text of the page body may reach
  ReportFont font;       // U/90 high, U/160 wide
  ReportFont labelFont;  // U/120 high, U/200 wide: the curve's time labels
};
ReportMetrics MakeReportMetrics(int width, int height);

struct ReportText {
  int x = 0;
  int y = 0;  // top of the text
  std::string text;
};

struct ReportRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// A short bar in a channel's curve colour, beside its name in the legend.
struct ReportSwatch {
  ReportRect rect;
  int channel = 0;
};

// One block of table rows: its header line and `rows` consecutive records
// from `firstRecord`, numbered on from `firstNumber`.
struct ReportBlock {
  int x = 0;
  int headerY = 0;
  double rowOrigin = 0;  // row k sits at int(rowOrigin + (k + rowOffset) * L)
  int rowOffset = 0;
  int firstRecord = 0;
  int rows = 0;
  int firstNumber = 1;
};

struct ReportPage {
  std::vector<ReportText> texts;   // header lines, notes, signatures, page number (report font)
  bool curve = false;              // the curve block
  ReportRect curveFrame;           // rectangle around the chart
  ReportRect curveImage;           // where the chart's pixel copy is stretched
  std::vector<ReportText> labels;  // time labels under the chart (label font)
  std::vector<ReportSwatch> swatches;
  std::vector<ReportBlock> blocks;
};

// Columns of the data table, in half-width character cells: the row
// number, the time, then per channel a gap and a field wide enough for its
// header and its widest value with the limit mark.
struct ReportTableLayout {
  static constexpr int NUMBER_COLUMNS = 7;  // "200000" and a space
  static constexpr int TIME_COLUMNS = 19;   // "2024-03-05 08:00:00"
  static constexpr int CHANNEL_GAP = 2;
  static constexpr int BLOCK_GAP = 2;  // at least this many cells between blocks
  int channels = 0;
  int fieldWidth[REPORT_CHANNELS] = {};
  bool alarmOn[REPORT_CHANNELS] = {};
  float alarmLow[REPORT_CHANNELS] = {};
  float alarmHigh[REPORT_CHANNELS] = {};
  int decimals[REPORT_CHANNELS] = {};
  // Cells of a whole row (the header's are the same).
  int Columns() const;
};

// The excursion list of the analysis section stops after this many; a line
// under it gives the number of all.
inline constexpr size_t REPORT_EXCURSION_ROWS = 200;

struct ReportPlan {
  ReportKind kind = REPORT_DATA;
  ReportMetrics metrics;
  int channels = 0;
  int rows = 0;  // table rows of the whole report
  RangeStatistics statistics;  // of the printed range
  ReportTableLayout table;
  // Font of the table: the report font, narrowed where the blocks the page
  // holds would otherwise come closer than BLOCK_GAP cells.
  ReportFont tableFont;
  // Excursions of the printed range (analysis section only).
  size_t excursions = 0;
  std::vector<ReportPage> pages;
};

// Lays out every page of the report for a printable area of W x V pixels.
// `kind` says which parts it prints (bits of ReportKind; 0 prints the
// header block and the signatures only). The table and the analysis
// section run over as many pages as their lines need. Records outside what
// the document holds are never read.
ReportPlan PlanReport(const ReportSource& source, ReportKind kind, int width, int height);

// ---- texts ----

// Recording interval of the header, exactly: the form the parameter dialog
// shows and reads back ("90秒", "90分钟", "2小时").
std::string ReportIntervalText(int seconds);

// "最大值:…  最小值:…  平均值:…" of one channel by its decimals code; the
// NULL line only for a channel without a reading in the range.
std::string ReportStatisticsText(const CTalvoDoc& doc, int channel, const ChannelStatistics& s);

// "报警:下限~上限" by the channel's decimals code, or "报警关闭".
std::string ReportLimitsText(const CTalvoDoc& doc, int channel);

// The columns of the table for `doc`'s channels, given the statistics of
// the printed range (their extremes are the widest values).
ReportTableLayout MakeTableLayout(const CTalvoDoc& doc, const RangeStatistics& stats);

// "序号", "时间", then per channel "通道k(unit)" right-aligned in its field.
std::string ReportTableHeader(const CTalvoDoc& doc, const ReportTableLayout& table);

// One table row: the running number padded to 7 cells, the record's time
// text, then per channel the gap and the value text right-aligned in its
// field, followed by "*" for a reading at or beyond an alarm limit that is
// on (else a space).
std::string ReportRowText(const CTalvoDoc& doc, const ReportTableLayout& table, int record,
                          int number);

// Display cells of a code page 936 text: a double-byte character takes two.
int TextColumns(const std::string& cp936);

// The y of row k of a block.
inline int BlockRowY(const ReportBlock& b, double lineStep, int k) {
  return int(b.rowOrigin + (k + b.rowOffset) * lineStep);
}
