#pragma once
// "时间" (dialog 138): the time range of the find command. Presets relative
// to the last record and four pickers; OK turns the chosen times into record
// indices (records/time_filter.h).
#include <QDialog>

#include "records/time_filter.h"

class QDateEdit;
class QTimeEdit;
class QRadioButton;

class CTimeDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CTimeDlg(QWidget* parent = nullptr);

  // Takes the document's time texts (they must outlive the dialog) and sets
  // the pickers to the first and last record. Anything but Ok means there is
  // nothing to choose from and the dialog must not run.
  TimeFilterStatus SetTimes(const TimeTexts& times, int count);

  // After OK: the first and the last record of the chosen span (inclusive).
  int m_startIndex = -1;
  int m_endIndex = -1;

  CalendarTime Start() const;
  CalendarTime End() const;
  void SetSpan(const TimeSpan& span);

 public slots:
  void accept() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnPreset(TimePreset preset);

  TimeFilter m_filter;
  QDateEdit* m_startDate = nullptr;
  QTimeEdit* m_startTime = nullptr;
  QDateEdit* m_endDate = nullptr;
  QTimeEdit* m_endTime = nullptr;
  QRadioButton* m_all = nullptr;
};
