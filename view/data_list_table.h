#pragma once
// The data list as a Qt table model: a thin adapter over DataListModel. Rows
// are made only when the table looks at them, so binding 200000 records is
// instant and nothing runs in the background.
#include <QAbstractTableModel>

#include "records/data_list.h"

class DataListTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit DataListTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Shows records [first, end) of `doc`.
  void Rebind(const CTalvoDoc* doc, int first, int end);
  const DataListModel& List() const { return m_list; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  DataListModel m_list;
};
