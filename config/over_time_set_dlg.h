#pragma once
// "超时时间设置": the reply wait of every exchange with the instrument.
// The edit (1085) shows m_timeout, 1500, each time the dialog opens, not the
// wait in use. OK takes a whole number of milliseconds; anything else is
// refused with a message and the dialog stays open.
#include <QDialog>

#include "link/frame.h"

class QCheckBox;
class QLineEdit;

class COverTimeSetDlg : public QDialog {
  Q_OBJECT

 public:
  explicit COverTimeSetDlg(QWidget* parent);

  int m_timeout = 1500;
  QLineEdit* m_editTimeout = nullptr;
  // The wait as a fixed pause every time (g_fixedReplyWait) instead of an
  // upper bound; the caller sets it before and reads it after.
  bool m_fixedWait = false;
  QCheckBox* m_checkFixedWait = nullptr;

  // The accepted waits: whole milliseconds from 1 to 11000. Less gives the
  // instrument no time to answer; with more, the five attempts of one
  // command would keep the user waiting over a minute.
  // pellix-cli's --wait takes the same range.
  static constexpr int MIN_TIMEOUT = MIN_REPLY_WAIT;
  static constexpr int MAX_TIMEOUT = MAX_REPLY_WAIT;  // five attempts under a minute
  // The wait a text gives, or false when it gives none (empty, not a whole
  // number, negative, out of range). Blanks around the number are allowed.
  static bool ParseTimeout(const QString& text, int* ms);

  int exec() override;

 private:
  void OnOK();
};
