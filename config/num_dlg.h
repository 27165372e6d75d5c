#pragma once
// SMS phone numbers (dialog 188): "读号码" reads the count and the numbers
// from the instrument, "写号码" writes them; each button is one exchange
// with the window kept painted, and says what came of it. Closing sends
// nothing.
#include <QDialog>

#include "link/phones.h"
#include "link/status.h"

class QComboBox;
class QLineEdit;

class CNumDlg : public QDialog {
  Q_OBJECT

 public:
  // Only the instrument's address is read from `info`.
  CNumDlg(QWidget* parent, const InstrumentInfo& info);

 private:
  void OnRead();
  void OnWrite();

  const InstrumentInfo& m_info;
  // The numbers last read from the instrument: the "before" of a write in
  // the audit trail.
  PhoneBook m_read;
  bool m_haveRead = false;
  QComboBox* m_count = nullptr;
  QLineEdit* m_numbers[3] = {};
};
