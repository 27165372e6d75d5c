#pragma once
// The CSV import: turns CSV files made by the export (possibly edited in a
// spreadsheet) back into record files. Each CSV needs the record file it was
// exported from, of the same base name in the same folder; the CSV's header
// fields and records are laid over that file and the result is written next
// to it as base"-副本.Pellixx" (or base"-副本.Pellix"). The source file is
// never changed.
//
// Both CSV layouts are read: one time column ("记录时间", administrator) or
// the date and time of day in two columns ("记录日期,记录间隔"), which are
// joined back into one time text. Lines are read whole however long.
#include <string>
#include <string_view>
#include <vector>

#include "link/status.h"
#include "records/document.h"

// "NULL" in a CSV record is stored as this marker (below -3000, so shown
// "NULL" like any other).
constexpr float CSV_NULL_VALUE = -32756.0f;

struct CsvImportResult {
  std::vector<std::string> messages;  // UTF-8, in the order they are shown
  std::vector<std::string> written;   // paths of the copies written
  std::vector<std::string> convertedFrom;  // the CSV file of each copy
};

// Converts each CSV file in order. Leaves the instrument record and the
// history buffer holding the last file converted. A record file that cannot
// be read, or a copy that cannot be written, ends the run with its message
// (no completion message then). Each file skipped has its message; the
// last message is "csv文件转化完成！" when at least one copy was written,
// else "没有转换任何csv文件！".
CsvImportResult CsvToPellix(const std::vector<std::string>& csvPaths, InstrumentInfo& info,
                            HistoryBuffer& history);

enum class CsvConversion {
  Done,
  TooManyRecords,  // more than MAX_RECORDS records: the first MAX_RECORDS are kept
  BadStartTime,    // the start time is no date and time in 2000..2099: no records taken
};

// Overlays one CSV file's text on a record file already read into `info`
// and `history`. The start time must be one record times can be derived
// from (ReadStartTime); otherwise the header is taken but no record, and
// the file must not be converted.
CsvConversion ConvertCsv(std::string_view csv, InstrumentInfo& info, HistoryBuffer& history);

// Per-channel statistics as they start: average 0, minimum 32765, maximum
// -32765.
void ResetStatistics(HistoryBuffer& history);
