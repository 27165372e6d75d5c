/*
 * Answers a Qt view's requests for row and column counts, cells and headers from the bound list,
 * turning its code page 936 bytes into QString on each request.
 */
#include "view/data_list_table.h"

#include "platform/cp936.h"

namespace {

// Cells are mostly digits and time texts: those need no conversion.
QString Shown(const std::string& cp936) {
  for (unsigned char ch : cp936) {
    // One byte from 0x80 up sends the whole text through the conversion; without any, the text is
    // plain ASCII, which Latin-1 reads unchanged.
    if (ch >= 0x80) return QString::fromStdString(Cp936ToUtf8(cp936));
  }
  return QString::fromLatin1(cp936.data(), qsizetype(cp936.size()));
}

}  // namespace

void DataListTableModel::Rebind(const CTalvoDoc* doc, int first, int end) {
  beginResetModel();
  m_list.Bind(doc, first, end);
  endResetModel();
}

int DataListTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children, hence 0.
  return parent.isValid() ? 0 : m_list.RowCount();
}

int DataListTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_list.ColumnCount();
}

QVariant DataListTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return Shown(m_list.Cell(index.row(), index.column()));
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant DataListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return Shown(m_list.Header(section));
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}
