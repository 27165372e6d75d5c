/*
 * Makes the cells of a record table on demand from a bound document, without copying its records.
 * Bind sets the window of rows and SetChannels an optional choice of columns; SetChannels filters
 * against the bound document, so it has to come after Bind. Cell and AppendCell share one path,
 * and ChannelOfColumn maps columns to channels for cells and headers alike. The model holds a bare
 * pointer, so the document must outlive its use here.
 */
#include "records/data_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/document.h"

namespace {

// Clamped because the result bounds the index into the per-channel arrays.
int UsedChannels(const CTalvoDoc& doc) { return std::clamp(doc.m_channelCount, 0, MAX_CHANNELS); }

// The display rule of FormatValue, written straight into the row: the same
// correctly rounded digits as printf's "%.f", "%.1f", "%.2f", without a
// format string to interpret per cell (exports have millions of cells).
void AppendValueText(std::string& out, float v, int decimalsCode) {
  // Tested from the lowest limit up: -32756 shows "NULL", -2500 shows "30FF", and exactly -2000 is
  // already printed as a number.
  if (v < -3000.0f) {
    out += "NULL";
    return;
  }
  if (v < -2000.0f) {
    out += "30FF";
    return;
  }
  if (!std::isfinite(v)) {
    out += FormatValue(v, decimalsCode);
    return;
  }
  // Code 1 gives no decimals, code 2 one and all others two: 21.456 shows as "21", "21.5" or
  // "21.46".
  const int precision = decimalsCode == 1 ? 0 : decimalsCode == 2 ? 1 : 2;
  // The longest finite float needs 43 characters: a sign, 39 digits, a point and 2 decimals.
  char text[64];
  const auto r =
      std::to_chars(text, text + sizeof text, double(v), std::chars_format::fixed, precision);
  if (r.ec != std::errc()) {
    out += FormatValue(v, decimalsCode);
    return;
  }
  out.append(text, r.ptr);
}

}  // namespace

void DataListModel::Bind(const CTalvoDoc* doc, int first, int end) {
  m_doc = doc;
  if (!doc) {
    m_first = m_end = 0;
    return;
  }
  const int held = HeldRecords(*doc);
  m_first = std::clamp(first, 0, held);
  // The lower bound is the clamped start, so an end before it gives an empty range and not a
  // negative row count.
  m_end = std::clamp(end, m_first, held);
}

void DataListModel::SetChannels(const std::vector<int>& channels) {
  m_channels.clear();
  // Taken from the list before filtering, so a list of unused channels shows no channel column
  // instead of all.
  m_someChannels = !channels.empty();
  const int used = m_doc ? UsedChannels(*m_doc) : 0;
  for (int c : channels)
    if (c >= 0 && c < used) m_channels.push_back(c);
}

int DataListModel::ChannelColumns() const {
  if (!m_doc) return 0;
  return m_someChannels ? int(m_channels.size()) : UsedChannels(*m_doc);
}

int DataListModel::ChannelOfColumn(int column) const {
  const int i = column - 2;
  if (i < 0 || i >= ChannelColumns()) return -1;
  return m_someChannels ? m_channels[size_t(i)] : i;
}

int DataListModel::RowCount() const { return m_doc ? m_end - m_first : 0; }

int DataListModel::ColumnCount() const { return 2 + ChannelColumns(); }

std::string DataListModel::Cell(int row, int column) const {
  std::string out;
  AppendCell(row, column, out);
  return out;
}

void DataListModel::AppendCell(int row, int column, std::string& out) const {
  if (!m_doc || row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return;
  const int k = m_first + row;
  if (column == 0) {
    char number[16];
    // Counted within the range: with m_first at 100 the first row still shows 1.
    const auto r = std::to_chars(number, number + sizeof number, row + 1);
    out.append(number, r.ptr);
  } else if (column == 1) {
    if (k < m_doc->m_times.size()) out += m_doc->m_times[k];
  } else if (size_t(k) < m_doc->m_values.size() / MAX_CHANNELS) {
    // The document may have been cut since the bind; a missing record shows
    // nothing rather than reading past its values.
    const int c = ChannelOfColumn(column);
    AppendValueText(out, m_doc->Value(k, c), m_doc->m_decimals[c]);
  }
}

std::string DataListModel::Header(int column) const {
  static const std::string kNumber = Utf8ToCp936("序号");
  static const std::string kTime = Utf8ToCp936("时间");
  static const std::string kChannel = Utf8ToCp936("通道");
  if (column == 0) return kNumber;
  if (column == 1) return kTime;
  if (!m_doc || column < 0 || column >= ColumnCount()) return {};
  const int c = ChannelOfColumn(column);
  return kChannel + std::to_string(c + 1) + KindName(m_doc->m_kind[c]) + "(" +
         UnitName(m_doc->m_unit[c]) + ")";
}
