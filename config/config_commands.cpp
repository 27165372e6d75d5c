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
  // A packet that was not acknowledged is the dialog's own message (no
  // caption); the restart's outcome is the command's.
  const bool packetFailed = dlg.m_result == ParameterResult::NotAcknowledged;
  ShowMessage(frame, ParameterResultText(dlg.m_result),
              packetFailed ? nullptr : txt::kSetParamsCaption);
}

void RunAlarmCommand(QWidget* frame, InstrumentInfo& info, uint8_t* statusReply) {
  CalarmSetDlg dlg(frame, info, statusReply);
  if (dlg.exec() != QDialog::Accepted) return;
  const std::string failed = AlarmFailureText(dlg.m_outcome);
  if (!failed.empty())
    ShowMessage(frame, QString::fromStdString(failed), res::U8(txt::kAlarmCaption),
                QMessageBox::Warning);
}

void RunPhoneCommand(QWidget* frame, InstrumentInfo& info) {
  CNumDlg dlg(frame, info);
  dlg.exec();
}
