/*
 * Fits a report's record range to what the document holds, and gathers the time, user level and
 * source that identify a printed report.
 */
#include "records/report_source.h"

#include <algorithm>
#include <ctime>

#include "platform/cp936.h"
#include "records/document.h"
#include "records/record_file.h"

#ifndef PELLIX_VERSION
#define PELLIX_VERSION ""
#endif

// `end` is clamped against the already clamped `first`, so a reversed range becomes empty: with
// 100 records held, 150 and 20 become 100 and 100.
void ClampReportRange(const CTalvoDoc& doc, int* first, int* end) {
  const int held = HeldRecords(doc);
  *first = std::clamp(*first, 0, held);
  *end = std::clamp(*end, *first, held);
}

ReportIdentity MakeReportIdentity(const CTalvoDoc& doc, int isAdmin, int isLoggedIn) {
  ReportIdentity id;
  const std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &now);
  id.printedAt = text;
  id.programVersion = PELLIX_VERSION;
  id.userLevel = Utf8ToCp936(isAdmin == 1 ? "管理员" : isLoggedIn == 1 ? "操作员" : "未登录");
  id.sourceName = doc.m_sourceName;
  id.sourceSha256 = doc.m_sha256;
  if (doc.m_archiveId > 0) id.archiveEntry = Utf8ToCp936("记录库编号:") + std::to_string(doc.m_archiveId);
  id.csvConversion = IsCsvConversion(doc);
  return id;
}
