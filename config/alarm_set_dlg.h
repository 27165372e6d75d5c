#pragma once
// "报警设置" (dialog 178): one row per channel in use with its lower and
// upper limit and its alarm switch. OK checks every text of every channel
// first (a message keeps the dialog open and nothing is sent), then writes
// each channel and re-reads the status in one exchange (with a 取消 on its
// note). When every channel was taken as written the dialog closes with OK
// and the command says so with the values read back (m_outcome); otherwise
// it says what was and was not written and stays open with the texts.
#include <QDialog>
#include <cstdint>

#include "link/alarm_limits.h"
#include "link/status.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class CalarmSetDlg : public QDialog {
  Q_OBJECT

 public:
  CalarmSetDlg(QWidget* parent, InstrumentInfo& info, uint8_t* statusReply);

  AlarmOutcome m_outcome;  // valid once the dialog ended with OK

  // Rows shown: the channel count of the instrument record (0 to 8).
  int Channels() const { return m_channels; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnSwitchClicked(int channel);
  void OnOK();

  InstrumentInfo& m_info;
  uint8_t* m_statusReply;
  int m_channels = 0;
  QLineEdit* m_low[MAX_CHANNELS] = {};
  QLineEdit* m_high[MAX_CHANNELS] = {};
  QCheckBox* m_switch[MAX_CHANNELS] = {};
};
