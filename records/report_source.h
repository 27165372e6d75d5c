#pragma once
// What a printed report reads of a record document besides the document
// itself: the kind of report, the displayed range, the records under the
// chart's time-axis columns and who printed it when. The record view (or
// the shell, for a report without a window) fills it in and the report reads
// it. The report works out every figure it prints from the records of the
// printed range itself. Plain C++.
#include <string>

struct CTalvoDoc;

enum ReportKind : int {
  REPORT_DATA = 1,
  REPORT_CURVE = 2,
  REPORT_DATA_AND_CURVE = 3,
};

constexpr int REPORT_AXIS_COLUMNS = 10;
constexpr int REPORT_CHANNELS = 8;

// Who printed the report, when and with what, for the first page. Texts are
// code page 936 like the document's.
struct ReportIdentity {
  std::string printedAt;       // local time of printing, "2024-03-05 08:00:00"
  std::string programVersion;  // "1.9.6.6"
  std::string userLevel;       // the logged-in level: 管理员, 操作员 or 未登录
  // The record file the document was read from and the SHA-256 of its
  // bytes; empty for a recording that came from the instrument.
  std::string sourceName;
  std::string sourceSha256;
  // The archive's entry of the recording, once it has one ("" prints
  // nothing).
  std::string archiveEntry;
  // The records were converted from a CSV file: the report says so, so that
  // they cannot pass for a download.
  bool csvConversion = false;
};

// What the report reads besides the document: the displayed range and the
// records under the chart's ten time-axis columns (-1 where there is none).
struct ReportSource {
  const CTalvoDoc* doc = nullptr;
  int first = 0;  // displayed range [first, end)
  int end = 0;
  int axisRecords[REPORT_AXIS_COLUMNS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // The channels whose curves the chart draws (the legend names them).
  bool curveShown[REPORT_CHANNELS] = {true, true, true, true, true, true, true, true};
  ReportIdentity identity;
};

// Records [first, end) of the range that the document really holds.
void ClampReportRange(const CTalvoDoc& doc, int* first, int* end);

// The identity of a report printed now of `doc` by a user at the given
// login level (the document's source file and hash, the program's version).
ReportIdentity MakeReportIdentity(const CTalvoDoc& doc, int isAdmin, int isLoggedIn);
