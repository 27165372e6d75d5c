#pragma once
// The printed report of a record document, as a plan of pages: the header
// block, the statistics lines, the curve block and the data table with the
// rows of each side-by-side block, all placed in device pixels of the
// printable area (W x V). The Qt renderer only draws what the plan says, so
// the printer, the PDF file, the preview and the tests all get the same
// pages.
//
// Positions are fixed fractions of the printable area: left margin W/9, top
// margin V/50 and a line step of W/80, kept as a float; every y is computed
// in floating point and truncated.
//
// Plain C++. Texts are code page 936 bytes, like every text of the core.
#include <string>
#include <vector>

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
  int x0 = 0;            // int(W/9)
  int y0 = 0;            // int(V/50)
  double lineStep = 0;   // L = W/80
  ReportFont font;       // W/90 high, W/160 wide
  ReportFont labelFont;  // W/120 high, W/200 wide: the curve's time labels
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

// One block of table rows: its header line and `rows` consecutive records
// from `firstRecord`, numbered on from `firstNumber`.
struct ReportBlock {
  int x = 0;
  bool narrowHeader = false;  // fourteen spaces after 时间 instead of fifteen
  int headerY = 0;
  double rowOrigin = 0;  // row k sits at int(rowOrigin + (k + rowOffset) * L)
  int rowOffset = 0;
  int firstRecord = 0;
  int rows = 0;
  int firstNumber = 1;
};

struct ReportPage {
  std::vector<ReportText> texts;   // header block (first page) in the report font
  bool curve = false;              // the curve block (first page)
  ReportRect curveFrame;           // rectangle around the chart
  ReportRect curveImage;           // where the chart's pixel copy is stretched
  std::vector<ReportText> labels;  // time labels under the chart (label font)
  std::vector<ReportBlock> blocks;
};

struct ReportPlan {
  ReportKind kind = REPORT_DATA;
  ReportMetrics metrics;
  int channels = 0;
  int rows = 0;  // table rows of the whole report
  // Font of the table: the report font, narrowed where a block's rows would
  // otherwise run into the next block (five channels in two blocks).
  ReportFont tableFont;
  std::vector<ReportPage> pages;
};

// Lays out every page of the report for a printable area of W x V pixels.
// The table runs over as many pages as its rows need. Records outside what
// the document holds are never read.
ReportPlan PlanReport(const ReportSource& source, ReportKind kind, int width, int height);

// ---- texts ----

// Recording interval of the header: up to 60 s in seconds, below an hour in
// minutes, from an hour on in hours ("%d秒", "%d分钟", "%d小时").
std::string ReportIntervalText(int seconds);

// "最大值:…  最小值:…  平均值:…" of one channel by its decimals code, or the
// NULL line when the displayed maximum and minimum equal the alarm upper and
// lower limits or the range holds no reading of the channel.
std::string ReportStatisticsText(const CTalvoDoc& doc, int channel, float max, float min,
                                 float average);

// "序号      时间" and fifteen (narrow: fourteen) spaces, then "通道%d   " per
// channel.
std::string ReportTableHeader(int channels, bool narrow);

// One table row: the running number padded to 6 characters, the record's
// time text, then per channel four spaces and the value text padded to 8.
std::string ReportRowText(const CTalvoDoc& doc, int record, int number);

// The y of row k of a block.
inline int BlockRowY(const ReportBlock& b, double lineStep, int k) {
  return int(b.rowOrigin + (k + b.rowOffset) * lineStep);
}

