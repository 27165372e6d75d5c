#pragma once
// "设置参数" (dialog 141): user name, title, recording interval, start and
// stop mode with their times. OK checks the choice (messages keep the
// dialog open) and then programs the instrument: parameter packet, restart
// with the PC's clock, status re-read, all in one exchange with the window
// kept painted (and a 取消 on its note). When the packet was not taken (a
// refusal, no reply, an unclear reply, a cancel) the dialog says so and
// stays open with what was typed; otherwise it closes with OK and the
// command shows m_outcome's message.
#include <QDialog>
#include <cstdint>

#include "link/parameters.h"
#include "link/status.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;

class CsetParameterDlg : public QDialog {
  Q_OBJECT

 public:
  // `info` and `statusReply` are the main frame's: the dialog starts from
  // the instrument record and the status re-read refreshes both.
  CsetParameterDlg(QWidget* parent, InstrumentInfo& info, uint8_t* statusReply);

  // What the exchange did (valid once the dialog ended with OK).
  ParameterOutcome m_outcome;

  // Dialog state: the mode codes start as the instrument's.
  int m_startCode = 1;
  int m_stopCode = 1;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnStartChanged();
  void OnStopChanged();
  void OnOK();
  ParameterChoice Choice() const;

  InstrumentInfo& m_info;
  uint8_t* m_statusReply;
  QLineEdit* m_userName = nullptr;
  QLineEdit* m_title = nullptr;
  QLineEdit* m_address = nullptr;
  QComboBox* m_start = nullptr;
  QComboBox* m_stop = nullptr;
  QComboBox* m_interval = nullptr;
  QDateEdit* m_startDate = nullptr;
  QTimeEdit* m_startTime = nullptr;
  QDateEdit* m_stopDate = nullptr;
  QTimeEdit* m_stopTime = nullptr;
};
