/*
 * Turns the rows of a data list, and the document behind them, into CSV or text report bytes in
 * code page 936, and picks the writer for an export. ExportDocument looks the format up in the
 * ExportFormats table and calls its writer: the CSV and text entries build the whole output as one
 * string and hand it to WriteFileAtomically, the workbook entry is WriteXlsx. The lookups by
 * format, flag name and path search that same table. Both builders take the header block from the
 * document and the data from DataListModel::AppendCell, where column 0 is the row number, column 1
 * the time and columns from 2 on are channels.
 */
#include "records/export.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/document.h"
#include "records/header_fields.h"
#include "res/words.h"

namespace {

// The export's own words, converted to code page 936 once.
struct Words {
  std::string userName = Utf8ToCp936("用户名:");
  std::string title = Utf8ToCp936("标题:");
  std::string titleText = Utf8ToCp936("    标题:");
  std::string recordCount = Utf8ToCp936("记录次数:");
  std::string overflowText = Utf8ToCp936("     溢出次数:");
  std::string capacity = Utf8ToCp936("记录容量:");
  std::string capacityText = Utf8ToCp936("     记录容量:");
  std::string startTime = Utf8ToCp936("启动时间:");
  std::string stopTime = Utf8ToCp936("停止时间:");
  std::string startMode = Utf8ToCp936("启动方式:");
  std::string stopMode = Utf8ToCp936("停止方式:");
  std::string interval = Utf8ToCp936("记录间隔:");
  std::string model = Utf8ToCp936("型号:");
  std::string serial = Utf8ToCp936("序列号:");
  std::string channels = Utf8ToCp936("开启通道数:");
  std::string channel = Utf8ToCp936("通道");
  std::string low = Utf8ToCp936("下限:");
  std::string high = Utf8ToCp936("上限:");
  std::string number = Utf8ToCp936("序号");
  std::string timeColumn = Utf8ToCp936(",记录时间");
  std::string splitTimeColumns = Utf8ToCp936(",记录日期,记录间隔");
  std::string kind = Utf8ToCp936("    类型:");
  std::string unit = Utf8ToCp936("    单位:");
  std::string maximum = Utf8ToCp936("    最大值:");
  std::string minimum = Utf8ToCp936("    最小值:");
  std::string average = Utf8ToCp936("    平均值:");
  std::string alarmLow = Utf8ToCp936("    报警下限:");
  std::string alarmHigh = Utf8ToCp936("    报警上限:");
  std::string numberHeader = Utf8ToCp936("    序号    ");
  std::string timeHeader = Utf8ToCp936("      记录时间       ");
  // Slot 0 is the empty word, so a mode code can be used directly as the index and ModeWord has
  // something to return for a code out of range. The array sizes are therefore one more than the
  // `last` passed to ModeWord (3 here, 4 for the stop modes).
  std::string startModes[4] = {"", Utf8ToCp936(StartModeWord(1)), Utf8ToCp936(StartModeWord(2)),
                               Utf8ToCp936(StartModeWord(3))};
  std::string stopModes[5] = {"", Utf8ToCp936(StopModeWord(1)), Utf8ToCp936(StopModeWord(2)),
                              Utf8ToCp936(StopModeWord(3)), Utf8ToCp936(StopModeWord(4))};
};

const Words& W() {
  // Built at the first call and kept until the program ends, so references into it, such as those
  // ModeWord returns, stay valid.
  static const Words words;
  return words;
}

constexpr const char* CRLF = "\r\n";

// The code page 936 word of a mode code, "" outside 1..last.
const std::string& ModeWord(const std::string* words, int last, int code) {
  return words[code >= 1 && code <= last ? code : 0];
}

// Puts the separator before each cell, so the caller must already have written the columns before
// `from`. BuildCsv starts at 2 because it lays out the time itself; BuildTextReport starts at 1
// and lets the time through as a plain cell.
void AppendRowCells(const DataListModel& rows, int row, int from, std::string& out,
                    const char* separator) {
  for (int c = from; c < rows.ColumnCount(); ++c) {
    out += separator;
    rows.AppendCell(row, c, out);
  }
}

}  // namespace

const std::vector<ExportFormatInfo>& ExportFormats() {
  // The table is constant and lives until the program ends, so the references and pointers the
  // lookups return stay valid. CSV must stay first: ExportFormatOf falls back to the front entry.
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer
  // `write`.
  static const std::vector<ExportFormatInfo> formats = {
      {ExportFormat::Csv, "csv", ".csv", "Excel FILE (*.csv)", "csv",
       [](const DataListModel& rows, const std::string& path) {
         return WriteFileAtomically(path, BuildCsv(rows));
       }},
      {ExportFormat::Text, "txt", ".txt", "TXT FILE (*.txt)", "text",
       [](const DataListModel& rows, const std::string& path) {
         return WriteFileAtomically(path, BuildTextReport(rows));
       }},
      {ExportFormat::Xlsx, "xlsx", ".xlsx", "导出 Excel (*.xlsx)", "xlsx", WriteXlsx},
  };
  return formats;
}

const ExportFormatInfo& ExportFormatOf(ExportFormat format) {
  for (const ExportFormatInfo& f : ExportFormats())
    if (f.format == format) return f;
  return ExportFormats().front();
}

const ExportFormatInfo* ExportFormatNamed(const std::string& name) {
  for (const ExportFormatInfo& f : ExportFormats())
    if (name == f.name) return &f;
  return nullptr;
}

std::string ExportPath(const std::string& path, ExportFormat format) {
  const char* ext = ExportFormatOf(format).extension;
  // Lower-cased for the comparison alone; the returned path keeps the user's spelling, so
  // "Data.CSV" comes back unchanged and "Data" becomes "Data.csv".
  std::string lower = path;
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return lower.find(ext) == std::string::npos ? path + ext : path;
}

const ExportFormatInfo* ExportFormatForPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, and a dot at the very end has nothing
  // after it; both count as having no extension. "run.v2/out" and "out." thus give CSV, while
  // "out.XLSX" goes on to the table search and "out.pdf" ends as null.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot + 1 == path.size())
    return &ExportFormatOf(ExportFormat::Csv);
  std::string ext = path.substr(dot);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  for (const ExportFormatInfo& f : ExportFormats())
    if (ext == f.extension) return &f;
  return nullptr;
}

std::string ExportIntervalText(int s) {
  return Utf8ToCp936(FormatInterval(s, IntervalForm::Export));
}

std::string BuildCsv(const DataListModel& rows) {
  const Words& w = W();
  std::string out;
  const CTalvoDoc* doc = rows.Document();
  if (!doc) return out;
  const CTalvoDoc& d = *doc;
  const int n = rows.RowCount();
  // An estimate to avoid repeated reallocation, not a limit: with 2 channels there are 4 columns,
  // so 24 + 8 * 4 = 56 bytes a row, and 1000 rows reserve 2048 + 56000 bytes. The factors are
  // widened to size_t before multiplying, so a large row count does not overflow int.
  out.reserve(2048 + size_t(n) * size_t(24 + 8 * rows.ColumnCount()));

  out += w.userName + "," + d.m_userName + CRLF;
  out += w.title + "," + d.m_title + CRLF;
  out += w.recordCount + "," + std::to_string(d.m_recordCount) + CRLF;
  out += w.capacity + "," + std::to_string(d.m_capacity) + CRLF;
  out += w.startTime + "," + d.m_startTime + CRLF;
  out += w.startMode + "," + ModeWord(w.startModes, 3, d.m_startMode) + CRLF;
  out += w.stopMode + "," + ModeWord(w.stopModes, 4, d.m_stopMode) + CRLF;
  out += w.interval + "," + ExportIntervalText(d.m_interval) + CRLF;
  out += w.model + "," + FieldText(d.m_model) + CRLF;
  out += w.serial + "," + FieldText(d.m_serialNumber) + CRLF;
  out += w.channels + "," + std::to_string(d.m_channelCount) + CRLF;

  std::string limits;
  for (int col = 2; col < rows.ColumnCount(); ++col) {
    // Columns follow the data list, not the channel numbers, so the per-channel arrays of the
    // document must be indexed through ChannelOfColumn. Labels show the channel counted from 1.
    const int c = rows.ChannelOfColumn(col);
    const std::string i = std::to_string(c + 1);
    limits += w.channel + i + w.low + "," + FormatNumber(d.m_alarmLow[c], d.m_decimals[c]) + ",";
    limits += w.channel + i + w.high + "," + FormatNumber(d.m_alarmHigh[c], d.m_decimals[c]) + ",";
  }
  // Each limit ends with a comma, so the last one is dropped. With no channel columns the string
  // is empty, where pop_back would be undefined; the line is then written empty and the column
  // header keeps its place.
  if (!limits.empty()) limits.pop_back();
  out += limits + CRLF;

  // Decides both the header and the row layout below; the two must agree or the channel values
  // shift under the wrong headings.
  const bool oneTimeColumn = d.m_isAdmin == 1;
  out += w.number + (oneTimeColumn ? w.timeColumn : w.splitTimeColumns);
  for (int col = 2; col < rows.ColumnCount(); ++col) {
    const int c = rows.ChannelOfColumn(col);
    out += "," + w.channel + std::to_string(c + 1) + " (" + KindName(d.m_kind[c]) + " " +
           UnitName(d.m_unit[c]) + ")";
  }
  out += CRLF;

  std::string time;
  for (int r = 0; r < n; ++r) {
    // The line end goes before each row but the first, since the column header has already ended
    // its own line. This leaves the last row without one.
    if (r > 0) out += CRLF;
    rows.AppendCell(r, 0, out);
    out += ',';
    if (oneTimeColumn) {
      rows.AppendCell(r, 1, out);
    } else {
      time.clear();
      rows.AppendCell(r, 1, time);
      // Splits at the first space: "2024-01-02 03:04:05" becomes "2024-01-02,03:04:05". A time
      // without a space is followed by an empty second cell, so the channels stay in their
      // columns.
      size_t space = time.find(' ');
      if (space == std::string::npos) {
        out += time;
        out += ',';
      } else {
        out.append(time, 0, space);
        out += ',';
        out.append(time, space + 1, std::string::npos);
      }
    }
    AppendRowCells(rows, r, 2, out, ",");
  }
  return out;
}

std::string BuildTextReport(const DataListModel& rows) {
  const Words& w = W();
  std::string out;
  const CTalvoDoc* doc = rows.Document();
  if (!doc) return out;
  const CTalvoDoc& d = *doc;
  const int n = rows.RowCount();
  out.reserve(4096 + size_t(n) * size_t(32 + 12 * rows.ColumnCount()));

  out += w.userName + d.m_userName + w.titleText + d.m_title + CRLF;
  out += w.recordCount + std::to_string(d.m_recordCount) + w.overflowText +
         std::to_string(d.m_overflowCount) + w.capacityText + std::to_string(d.m_capacity) + CRLF;
  out += w.startTime + d.m_startTime + CRLF;
  out += w.stopTime + d.m_remainingTime + CRLF;
  out += w.interval + ExportIntervalText(d.m_interval) + CRLF;
  out += w.channels + std::to_string(d.m_channelCount);
  for (int col = 2; col < rows.ColumnCount(); ++col) {
    const int c = rows.ChannelOfColumn(col);
    const int dc = d.m_decimals[c];
    // The line end comes first because the channel count line above is still open; the one after
    // the loop closes whichever line was last, also when there are no channels.
    out += CRLF;
    out += w.channel + std::to_string(c + 1) + w.kind + KindName(d.m_kind[c]) + w.unit +
           UnitName(d.m_unit[c]) + w.maximum + FormatNumber(d.m_maximum[c], dc) + w.minimum +
           FormatNumber(d.m_minimum[c], dc) + w.average + FormatNumber(d.m_average[c], dc) +
           w.alarmLow + FormatNumber(d.m_alarmLow[c], dc) + w.alarmHigh +
           FormatNumber(d.m_alarmHigh[c], dc);
  }
  out += CRLF;
  out += std::string(71, '-') + CRLF;
  out += w.numberHeader + w.timeHeader;
  for (int col = 2; col < rows.ColumnCount(); ++col)
    out += "      " + w.channel + std::to_string(rows.ChannelOfColumn(col) + 1);
  out += CRLF;

  std::string cell;
  for (int r = 0; r < n; ++r) {
    if (r > 0) out += CRLF;
    cell.clear();
    rows.AppendCell(r, 0, cell);
    // "%5d" of the row number cell.
    char number[16];
    const int value = std::atoi(cell.c_str());
    // An int needs at most 11 characters, so the 16-byte buffer is enough and the error code of
    // to_chars can go unchecked. to_chars adds no terminating zero, hence the explicit length.
    const size_t len = size_t(std::to_chars(number, number + sizeof number, value).ptr - number);
    // Pads on the left to five characters and never cuts: 42 becomes "   42", 123456 stays six
    // characters wide and moves its row one place to the right.
    if (len < 5) out.append(5 - len, ' ');
    out.append(number, len);
    AppendRowCells(rows, r, 1, out, "       ");
  }
  return out;
}

FileResult ExportDocument(const DataListModel& rows, const std::string& path, ExportFormat format) {
  return ExportFormatOf(format).write(rows, path);
}
