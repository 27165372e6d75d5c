#pragma once
// Export of a record document as CSV (for spreadsheets, and the input of the
// CSV import) or as a fixed-layout text report, in code page 936 without a
// byte-order mark, or as an Excel workbook (.xlsx, UTF-8 inside). The header block comes from the
// document, the data block cell by cell from the data list, so the exported rows are exactly the
// rows the record view shows. Every line ends with "\r\n" except the last data row.
#include <string>
#include <vector>

#include "records/data_list.h"
#include "records/export_xlsx.h"
#include "records/file_io.h"

struct CTalvoDoc;

enum class ExportFormat { Csv, Text, Xlsx };

// One export format: the name of its command-line flag ("csv" for --csv),
// its file extension, the file dialog's filter (UTF-8), the word the audit
// trail notes an export of it by ("csv", "text", "xlsx") and its writer, which
// writes the export of `rows` to `path` as given and replaces an existing
// file only when the whole export was written.
struct ExportFormatInfo {
  ExportFormat format;
  const char* name;
  const char* extension;  // ".csv"
  const char* filter;     // "Excel FILE (*.csv)"
  const char* auditWord;  // "csv"
  FileResult (*write)(const DataListModel& rows, const std::string& path);
};

// Every format, in the order of the file dialog's filters.
const std::vector<ExportFormatInfo>& ExportFormats();
const ExportFormatInfo& ExportFormatOf(ExportFormat format);
// The format of a flag name ("csv", "txt", "xlsx"); null for none.
const ExportFormatInfo* ExportFormatNamed(const std::string& name);

// The chosen path with the format's extension appended when it does not
// contain it (in any case).
std::string ExportPath(const std::string& path, ExportFormat format);

// The format a file name asks for by its extension (in any case); a name
// without an extension asks for CSV. Null for an extension that names no
// export format: such a name is refused rather than written as CSV.
const ExportFormatInfo* ExportFormatForPath(const std::string& path);

// The CSV layout depends on the document's m_isAdmin: one time column for an
// administrator, date and time of day in two columns otherwise. The caller
// copies the login flags into the document first.
std::string BuildCsv(const DataListModel& rows);
std::string BuildTextReport(const DataListModel& rows);

// Writes the export of `rows` (whose document gives the header block) to
// `path` as given; an existing file is replaced only when the whole export
// was written.
FileResult ExportDocument(const DataListModel& rows, const std::string& path, ExportFormat format);

// The interval in the export's form (res/words.h, IntervalForm::Export:
// "%d小时" from 3600 s, "%d分钟" from 61 s, else "%d秒"), code page 936.
std::string ExportIntervalText(int seconds);
