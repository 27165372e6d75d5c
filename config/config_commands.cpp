// The configuration commands as the main frame opens them.
#include <cstring>

#include "config/alarm_set_dlg.h"
#include "config/num_dlg.h"
#include "config/set_parameter_dlg.h"
#include "link/alarm_limits.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "res/texts.h"
#include "ui/message_box.h"
#include "ui/part_commands.h"
#include "ui/res_qt.h"

void RunParameterCommand(QWidget* frame, InstrumentInfo& info, uint8_t* statusReply) {
  if (ShowMessage(frame, txt::kSetParamsQuestion, txt::kSetParamsCaption, QMessageBox::Warning,
                  QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  std::memset(statusReply, 0, STATUS_REPLY_SIZE);
  CsetParameterDlg dlg(frame, info, statusReply);
  if (dlg.exec() != QDialog::Accepted) return;
  // A packet that was not taken is the dialog's own message (it stays open);
  // what came of the restart is the command's.
  const bool ok = ParameterOutcomeOk(dlg.m_outcome, info);
  ShowMessage(frame, QString::fromStdString(ParameterOutcomeText(dlg.m_outcome, info)),
              res::U8(txt::kSetParamsCaption), ok ? QMessageBox::NoIcon : QMessageBox::Warning);
}

void RunAlarmCommand(QWidget* frame, InstrumentInfo& info, uint8_t* statusReply) {
  CalarmSetDlg dlg(frame, info, statusReply);
  if (dlg.exec() != QDialog::Accepted) return;
  // Every channel was taken as written (anything else the dialog has said).
  std::string text = txt::kAlarmSetOk;
  for (const std::string& line : AlarmValueLines(info)) text += "\n" + line;
  ShowMessage(frame, QString::fromStdString(text), res::U8(txt::kAlarmCaption));
}

void RunPhoneCommand(QWidget* frame, InstrumentInfo& info) {
  CNumDlg dlg(frame, info);
  dlg.exec();
}
