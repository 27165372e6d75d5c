#pragma once
// Export of a record document as CSV (for spreadsheets, and the input of the
// CSV import) or as a fixed-layout text report, in code page 936 without a
// byte-order mark. The header block comes from the document, the data block
// cell by cell from the data list, so the exported rows are exactly the rows
// the record view shows. Every line ends with "\r\n" except the last data
// row.
#include <string>

#include "records/data_list.h"
#include "records/file_io.h"

struct CTalvoDoc;

enum class ExportFormat { Csv, Text };

// The chosen path with ".csv" / ".txt" appended when it does not contain it.
std::string ExportPath(const std::string& path, ExportFormat format);

// The format a file name asks for: ".txt" gives text, anything else CSV.
ExportFormat ExportFormatForPath(const std::string& path);

// The CSV layout depends on the document's m_isAdmin: one time column for an
// administrator, date and time of day in two columns otherwise. The caller
// copies the login flags into the document first.
std::string BuildCsv(const DataListModel& rows);
std::string BuildTextReport(const DataListModel& rows);

// Writes the export of `rows` (whose document gives the header block) to
// `path` as given; an existing file is replaced only when the whole export
// was written.
FileResult ExportDocument(const DataListModel& rows, const std::string& path, ExportFormat format);

// "%d小时" from 3600 s, "%d分钟" from 61 s, else "%d秒" (code page 936).
std::string ExportIntervalText(int seconds);
// Mode words (code page 936); "" for a value outside the list.
std::string StartModeWord(int startMode);
std::string StopModeWord(int stopMode);
