// The Excel workbook export, through libxlsxwriter in its constant-memory
// mode: every row goes to a temporary file as it is written, so 200000 rows
// of 8 channels take a few megabytes whatever their number.
#include "records/export_xlsx.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "platform/error_text.h"
#include "records/document.h"
#include "records/header_fields.h"
#include "records/range_statistics.h"
#include "records/time_filter.h"
#include "res/words.h"

namespace {

// For text that is in code page 936, such as document fields and kind and unit names. The library
// expects UTF-8; the literals here and the words from StartModeWord and StopModeWord are UTF-8
// already and must not pass through it.
std::string U(const std::string& cp936) { return Cp936ToUtf8(cp936); }

// Number format of a decimals code: "0", "0.0", "0.00" (two decimals for a
// code outside 1..3, as the value texts show them).
const char* NumberFormatOf(int decimalsCode) {
  return decimalsCode == 1 ? "0" : decimalsCode == 2 ? "0.0" : "0.00";
}

// Owns the workbook handle from opening to closing. Worksheets and formats obtained from it belong
// to the library's workbook and are freed with it, so none may be used after Close.
class Book {
 public:
  explicit Book(const std::string& path) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    // The rows' temporary files go beside the workbook: the folder the user
    // chose has room for the export, /tmp may not.
    m_folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // The folder keeps its trailing slash: "/data/a.xlsx" gives "/data/", and a bare "a.xlsx"
    // gives an empty string, replaced by the current folder. It is a member because the options
    // hold just a pointer to its characters, which must outlive the constructor.
    if (m_folder.empty()) m_folder = ".";
    options.tmpdir = m_folder.data();
    options.use_zip64 = LXW_TRUE;
    // Cleared first because a successful call need not reset errno; otherwise an older error could
    // be reported as the reason. The saved value means something only when m_book is null.
    errno = 0;
    m_book = workbook_new_opt(path.c_str(), &options);
    m_errno = errno;
  }
  ~Book() {
    if (m_book && !m_closed) {
      // Closing is the only way to free the workbook; its file is removed
      // by the caller.
      workbook_close(m_book);
    }
  }
  lxw_workbook* get() const { return m_book; }
  int OpenErrno() const { return m_errno; }
  lxw_error Close() {
    // Set before the call, whatever its result, so the destructor does not close and free the same
    // workbook a second time.
    m_closed = true;
    return workbook_close(m_book);
  }
  // One format object per look: the library finds the index of a second,
  // equal object by hashing it at every cell, which costs more than the
  // rest of the export.
  lxw_format* Format(const char* numberFormat, bool bold = false) {
    // The key joins boldness and number format: "b:" is bold without a number format, ":0.0" is
    // plain with one decimal. A linear search is enough, as there are just a handful of looks.
    const std::string key = std::string(bold ? "b:" : ":") + (numberFormat ? numberFormat : "");
    for (const auto& [k, f] : m_formats)
      if (k == key) return f;
    lxw_format* f = workbook_add_format(m_book);
    if (numberFormat) format_set_num_format(f, numberFormat);
    if (bold) format_set_bold(f);
    m_formats.emplace_back(key, f);
    return f;
  }

 private:
  lxw_workbook* m_book = nullptr;
  std::string m_folder;
  std::vector<std::pair<std::string, lxw_format*>> m_formats;
  int m_errno = 0;
  bool m_closed = false;
};

// The first error of a run of writes is kept; later writes are skipped.
struct Errors {
  lxw_error first = LXW_NO_ERROR;
  void operator()(lxw_error e) {
    // Keeps the first failure, since later ones are often just its consequences. The row loop of
    // the data sheet tests `first`, so a failure ends the sheet there instead of running through
    // the remaining rows.
    if (first == LXW_NO_ERROR) first = e;
  }
};

// Fills the sheet strictly from the top down. In constant-memory mode a row is flushed as soon as
// a later one is begun, so cells cannot be added to an earlier row afterwards; any new cell must
// be written while its row is current. Needs a document in `rows`.
void WriteDataSheet(Book& book, lxw_worksheet* ws, const DataListModel& rows, Errors& err) {
  const CTalvoDoc& d = *rows.Document();
  lxw_format* bold = book.Format(nullptr, true);
  lxw_format* time = book.Format("yyyy-mm-dd hh:mm:ss");
  lxw_format* numbers[MAX_CHANNELS] = {};
  const int columns = rows.ColumnCount();
  for (int col = 2; col < columns; ++col) {
    const int c = rows.ChannelOfColumn(col);
    // Indexed by column less 2, not by channel, and read back the same way in the row loop. The
    // formats are fetched once here so the loop does no lookup per cell.
    numbers[col - 2] = book.Format(NumberFormatOf(d.m_decimals[c]));
  }
  err(worksheet_set_column(ws, 0, 0, 8, nullptr));
  // Wide enough for the 19 characters of a full date and time; a narrower column would show a date
  // cell as "#####".
  err(worksheet_set_column(ws, 1, 1, 20, time));
  if (columns > 2) err(worksheet_set_column(ws, 2, lxw_col_t(columns - 1), 16, nullptr));
  // Keeps the heading row and the number and time columns in view while scrolling.
  worksheet_freeze_panes(ws, 1, 2);

  err(worksheet_write_string(ws, 0, 0, "序号", bold));
  err(worksheet_write_string(ws, 0, 1, "记录时间", bold));
  for (int col = 2; col < columns; ++col) {
    const int c = rows.ChannelOfColumn(col);
    const std::string head = "通道" + std::to_string(c + 1) + " (" + U(KindName(d.m_kind[c])) +
                             " " + U(UnitName(d.m_unit[c])) + ")";
    err(worksheet_write_string(ws, 0, lxw_col_t(col), head.c_str(), bold));
  }

  std::string text;
  const int n = rows.RowCount();
  for (int r = 0; r < n && err.first == LXW_NO_ERROR; ++r) {
    // Sheet row 0 holds the headings. A worksheet ends at 1048576 rows, so a longer list makes the
    // library return an error, which `err` keeps and WriteBook reports as a failed write.
    const lxw_row_t row = lxw_row_t(r + 1);
    // `r` counts the exported rows from 0, `k` is the record's index in the document. With First()
    // at 100, the first row has number 1 but reads its values from record 100.
    const int k = rows.First() + r;
    err(worksheet_write_number(ws, row, 0, r + 1, nullptr));
    text.clear();
    rows.AppendCell(r, 1, text);
    CalendarTime t;
    // A time that parses becomes a real date cell, which Excel can sort and calculate with; one
    // that does not is kept as text rather than lost.
    if (ParseTimeText(text, &t)) {
      lxw_datetime dt = {t.year, t.month, t.day, t.hour, t.minute, double(t.second)};
      err(worksheet_write_datetime(ws, row, 1, &dt, time));
    } else if (!text.empty()) {
      err(worksheet_write_string(ws, row, 1, U(text).c_str(), nullptr));
    }
    // m_values holds MAX_CHANNELS floats per record, so the quotient is the number of records with
    // values. A record past it keeps its number and time but gets no channel cells, and Value is
    // not called out of range.
    if (size_t(k) >= d.m_values.size() / MAX_CHANNELS) continue;
    for (int col = 2; col < columns; ++col) {
      const float v = d.Value(k, rows.ChannelOfColumn(col));
      // Three cases: a finite value from VALUE_MARKER_LIMIT up is a number, one from -3000 up to
      // that limit is the marker text "30FF", and the rest (below -3000, NaN, either infinity)
      // writes nothing. NaN fails both tests because its comparisons are false.
      if (v >= VALUE_MARKER_LIMIT && std::isfinite(v)) {
        // The value as the data list shows it, so the cell holds 21.3 and
        // not the float's 21.299999.
        text.clear();
        rows.AppendCell(r, col, text);
        err(worksheet_write_number(ws, row, lxw_col_t(col), std::strtod(text.c_str(), nullptr),
                                   numbers[col - 2]));
      } else if (v >= -3000.0f && v < VALUE_MARKER_LIMIT) {
        err(worksheet_write_string(ws, row, lxw_col_t(col), "30FF", nullptr));
      }
      // No value: an empty cell.
    }
  }
}

// Writes a list of names and values, a blank row, then a table with one row per channel column.
// The lambdas write at `row` and advance it, so the order of the calls is the order on the sheet.
void WriteInfoSheet(Book& book, lxw_worksheet* ws, const DataListModel& rows, Errors& err) {
  const CTalvoDoc& d = *rows.Document();
  lxw_format* bold = book.Format(nullptr, true);
  err(worksheet_set_column(ws, 0, 0, 14, nullptr));
  err(worksheet_set_column(ws, 1, 11, 14, nullptr));
  lxw_row_t row = 0;
  auto field = [&](const char* name, const std::string& utf8) {
    err(worksheet_write_string(ws, row, 0, name, bold));
    err(worksheet_write_string(ws, row, 1, utf8.c_str(), nullptr));
    ++row;
  };
  auto number = [&](const char* name, double v) {
    err(worksheet_write_string(ws, row, 0, name, bold));
    err(worksheet_write_number(ws, row, 1, v, nullptr));
    ++row;
  };
  const int n = rows.RowCount();
  field("用户名", U(d.m_userName));
  field("标题", U(d.m_title));
  field("型号", U(FieldText(d.m_model)));
  field("序列号", U(FieldText(d.m_serialNumber)));
  // The count stored in the document. The number of exported rows is given separately further
  // down, because the data list may cover just part of the records.
  number("记录次数", d.m_recordCount);
  number("记录容量", d.m_capacity);
  number("溢出次数", d.m_overflowCount);
  field("启动时间", U(d.m_startTime));
  field("启动方式", StartModeWord(d.m_startMode));
  field("停止方式", StopModeWord(d.m_stopMode));
  field("记录间隔", IntervalEditText(d.m_interval));
  number("开启通道数", d.m_channelCount);
  number("导出记录数", n);
  // Without rows there is no first or last one to ask for (n - 1 would be -1), so the times are
  // written empty.
  field("开始时间", n > 0 ? U(rows.Cell(0, 1)) : std::string());
  field("结束时间", n > 0 ? U(rows.Cell(n - 1, 1)) : std::string());
  ++row;

  // The order here must match the fixed column numbers 0 to 10 written for each channel below.
  static const char* const kHeads[] = {"通道",   "类型",   "单位",   "报警下限", "报警上限", "报警",
                                       "最大值", "最小值", "平均值", "读数",     "缺失"};
  for (int i = 0; i < int(std::size(kHeads)); ++i)
    err(worksheet_write_string(ws, row, lxw_col_t(i), kHeads[i], bold));
  ++row;
  // Computed over the exported records, so the figures match the data sheet even when it covers
  // part of the document. The result is indexed by channel, not by column.
  const RangeStatistics stats = ComputeRangeStatistics(d, rows.First(), rows.First() + n);
  for (int col = 2; col < rows.ColumnCount(); ++col) {
    const int c = rows.ChannelOfColumn(col);
    const ChannelStatistics& s = stats.channels[c];
    lxw_format* f = book.Format(NumberFormatOf(d.m_decimals[c]));
    err(worksheet_write_number(ws, row, 0, c + 1, nullptr));
    err(worksheet_write_string(ws, row, 1, U(KindName(d.m_kind[c])).c_str(), nullptr));
    err(worksheet_write_string(ws, row, 2, U(UnitName(d.m_unit[c])).c_str(), nullptr));
    err(worksheet_write_number(ws, row, 3, d.m_alarmLow[c], f));
    err(worksheet_write_number(ws, row, 4, d.m_alarmHigh[c], f));
    err(worksheet_write_string(ws, row, 5, d.m_alarmSwitch[c] ? "开启" : "报警关闭", nullptr));
    if (s.HasReadings()) {
      err(worksheet_write_number(ws, row, 6, s.maximum, f));
      err(worksheet_write_number(ws, row, 7, s.minimum, f));
      err(worksheet_write_number(ws, row, 8, s.mean, f));
    } else {
      // A channel without readings has no extremes or mean; the word "NULL" keeps a meaningless
      // number out of the three cells.
      for (lxw_col_t i = 6; i <= 8; ++i) err(worksheet_write_string(ws, row, i, "NULL", nullptr));
    }
    err(worksheet_write_number(ws, row, 9, s.readings, nullptr));
    err(worksheet_write_number(ws, row, 10, s.missing, nullptr));
    ++row;
  }
}

// Writes to `temporary` but names `path` in its errors, since that is the name the user chose. A
// return before Close leaves the closing to Book's destructor.
FileResult WriteBook(const DataListModel& rows, const std::string& temporary,
                     const std::string& path) {
  Book book(temporary);
  if (!book.get())
    return MakeFileError(FileStatus::CreateFailed, path,
                         book.OpenErrno() ? ErrorText(book.OpenErrno()) : std::string());
  Errors err;
  lxw_worksheet* data = workbook_add_worksheet(book.get(), "数据");
  lxw_worksheet* info = workbook_add_worksheet(book.get(), "信息");
  if (!data || !info) return MakeFileError(FileStatus::WriteFailed, path);
  WriteDataSheet(book, data, rows, err);
  if (err.first == LXW_NO_ERROR) WriteInfoSheet(book, info, rows, err);
  errno = 0;
  // The library assembles the xlsx package at closing, so a disk that fills up may show only here
  // and the result must be checked. It is closed after a failed write too, to free the workbook;
  // that earlier error is then the one reported.
  const lxw_error closed = book.Close();
  // Copied at once, before later calls can change errno.
  const int closeErrno = errno;
  if (err.first != LXW_NO_ERROR)
    return MakeFileError(FileStatus::WriteFailed, path, lxw_strerror(err.first));
  if (closed != LXW_NO_ERROR) {
    // A full disk or a vanished folder shows as the system's reason.
    return MakeFileError(FileStatus::WriteFailed, path,
                         closeErrno ? ErrorText(closeErrno) : std::string(lxw_strerror(closed)));
  }
  return {};
}

}  // namespace

FileResult WriteXlsx(const DataListModel& rows, const std::string& path) {
  // Both sheet writers dereference the document without a test, so a list without one must be
  // turned away here.
  if (!rows.Document()) return MakeFileError(FileStatus::NothingToSave, path);
  return WriteFileThrough(
      path, [&](const std::string& temporary) { return WriteBook(rows, temporary, path); });
}
