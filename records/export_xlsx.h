#pragma once
// The Excel workbook export (.xlsx), one of the export formats of
// records/export.h.
#include <string>

#include "records/data_list.h"
#include "records/file_io.h"

// Sheet "数据" with the row number, the time as a date and time cell and
// one number column per channel shown (its decimals as the number format, a
// missing reading an empty cell, a sensor fault the text "30FF"); sheet
// "信息" with the header fields and each channel's settings and statistics
// of the rows. Written row by row through temporary files (constant memory),
// into a temporary file renamed over `path` once complete.
FileResult WriteXlsx(const DataListModel& rows, const std::string& path);
