#pragma once
// The data list: one row per record of a document's displayed range, the
// rows the record view shows, the export writes and the command-line tool
// prints. Cells are code page 936 texts made on demand, so 200000 rows cost
// nothing until they are looked at.
#include <string>
#include <vector>

struct CTalvoDoc;

class DataListModel {
 public:
  DataListModel() = default;
  DataListModel(const CTalvoDoc* doc, int first, int end) { Bind(doc, first, end); }

  // Binds to records [first, end) of `doc` (clamped to its records).
  void Bind(const CTalvoDoc* doc, int first, int end);

  // Shows only `channels` (0-based, in this order) instead of every channel
  // in use; an empty list shows them all again. Channels outside those in
  // use are left out.
  void SetChannels(const std::vector<int>& channels);
  // The channel of column 2 + i.
  int ChannelOfColumn(int column) const;
  int ChannelColumns() const;

  int RowCount() const;
  // Row number, time, then one column per channel shown.
  int ColumnCount() const;
  // Column 0: row number from 1; column 1: time text; column 2 + c: the value
  // text of channel c by the display rule.
  std::string Cell(int row, int column) const;
  // The same text appended to `out` (the export's way: no text per cell).
  void AppendCell(int row, int column, std::string& out) const;
  // "序号", "时间", then "通道" + n + kind + "(" + unit + ")" (code page 936).
  std::string Header(int column) const;

  const CTalvoDoc* Document() const { return m_doc; }
  int First() const { return m_first; }

 private:
  const CTalvoDoc* m_doc = nullptr;
  int m_first = 0;
  int m_end = 0;
  bool m_someChannels = false;  // false: every channel in use
  std::vector<int> m_channels;
};
