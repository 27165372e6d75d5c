#pragma once
// What a printed report reads of a record document besides the document
// itself: the kind of report, the displayed range and its statistics, and
// the records under the chart's time-axis columns. The record view fills it
// in and the report reads it. Plain C++.
struct CTalvoDoc;

enum ReportKind : int {
  REPORT_DATA = 1,
  REPORT_CURVE = 2,
  REPORT_DATA_AND_CURVE = 3,
};

constexpr int REPORT_AXIS_COLUMNS = 10;
constexpr int REPORT_CHANNELS = 8;

// What the report reads besides the document: the displayed range and its
// statistics (as the view holds them), and the records under the chart's
// ten time-axis columns (-1 where there is none).
struct ReportSource {
  const CTalvoDoc* doc = nullptr;
  int first = 0;  // displayed range [first, end)
  int end = 0;
  float viewMax[REPORT_CHANNELS] = {};
  float viewMin[REPORT_CHANNELS] = {};
  float viewAverage[REPORT_CHANNELS] = {};
  int axisRecords[REPORT_AXIS_COLUMNS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// Records [first, end) of the range that the document really holds.
void ClampReportRange(const CTalvoDoc& doc, int* first, int* end);
