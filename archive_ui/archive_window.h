#pragma once
// The record archive's windows in the desktop program (menu 文件):
// "记录库", the recorders and their recordings with a search by serial
// number, title and date (a double click opens a recording in a record
// window, as it was kept), and "审计记录", the audit trail with the same
// search. Both read the program's archive (archive/program_archive.h) and
// add nothing of their own to it.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "archive/archive.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// Shows a recording in a record window (the main frame's).
using OpenArchivedDocument =
    std::function<void(std::unique_ptr<CTalvoDoc> doc, const QString& title)>;  // as in ui/part_commands.h

class CArchiveWindow : public QDialog {
  Q_OBJECT

 public:
  CArchiveWindow(QWidget* parent, OpenArchivedDocument open);

  // Runs the search in the fields; false when a date could not be read
  // (said) or the archive could not be read.
  bool Search();
  // Opens the recording of a tree item (nothing for a recorder's item).
  void OpenItem(QTreeWidgetItem* item);

  QComboBox* m_serial = nullptr;
  QLineEdit* m_title = nullptr;
  QLineEdit* m_from = nullptr;
  QLineEdit* m_to = nullptr;
  QTreeWidget* m_tree = nullptr;
  QLabel* m_status = nullptr;

 private:
  int64_t SelectedId() const;
  void OnExport();
  void OnVerify();

  OpenArchivedDocument m_open;
};

class CAuditWindow : public QDialog {
  Q_OBJECT

 public:
  explicit CAuditWindow(QWidget* parent);

  bool Search();

  QLineEdit* m_serial = nullptr;
  QComboBox* m_kind = nullptr;
  QLineEdit* m_from = nullptr;
  QLineEdit* m_to = nullptr;
  QTableWidget* m_table = nullptr;
  QLabel* m_status = nullptr;
};

// Reads the search's dates into `filter`; false (said to the user, focus on
// the field) when one is not a date.
bool ReadFilterDates(QWidget* window, QLineEdit* from, QLineEdit* to, ArchiveFilter* filter);
