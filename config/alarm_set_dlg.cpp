/*
 * Lets the user edit the alarm limits and switches of the channels and writes them to the
 * instrument. The constructor fills the rows from CurrentAlarmRows, and paintEvent draws their
 * labels. OnOK collects the rows, has BuildAlarmFrames check them and sends the result with
 * WriteAlarmLimits inside RunExchange. The caller's instrument record and status reply are held by
 * reference and pointer and are updated after an exchange, so both must outlive the dialog.
 */
#include "config/alarm_set_dlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/audit.h"
#include "link/frame.h"
#include "res/resource.h"
#include "res/texts.h"
#include "ui/exchange.h"
#include "ui/message_box.h"
#include "ui/port_lease.h"
#include "ui/res_qt.h"

using namespace res;

namespace {

// Used for the fields and for the painted labels alike, so both move together when it changes.
constexpr int ROW = 38;     // pixels from one channel row to the next
constexpr int WIDTH = 420;  // the dialog keeps its width

}  // namespace

CalarmSetDlg::CalarmSetDlg(QWidget* parent, InstrumentInfo& info, uint8_t* statusReply)
    : QDialog(parent), m_info(info), m_statusReply(statusReply) {
  setObjectName(QString::number(IDD_ALARM_SET));
  setWindowTitle(U8(txt::kAlarmCaption));
  // The clamp keeps the row indexes inside the member arrays whatever count the record holds.
  // CurrentAlarmRows has to return at least this many rows, as they are indexed without a check
  // below.
  m_channels = std::clamp(info.m_channelCount, 0, MAX_CHANNELS);
  const std::vector<AlarmRow> rows = CurrentAlarmRows(info);

  // Eight rows exist; the ones of channels not in use stay hidden.
  for (int i = 0; i < MAX_CHANNELS; ++i) {
    const int y = ROW * i + 14;
    m_low[i] = new QLineEdit(this);
    SetControlId(m_low[i], IDC_ALARM_LOW1 + i);
    m_low[i]->setGeometry(72, y, 70, 24);
    m_high[i] = new QLineEdit(this);
    SetControlId(m_high[i], IDC_ALARM_HIGH1 + i);
    m_high[i]->setGeometry(220, y, 70, 24);
    m_switch[i] = new QCheckBox(U8(txt::kAlarmOff), this);
    SetControlId(m_switch[i], IDC_ALARM_SWITCH1 + i);
    m_switch[i]->setGeometry(305, y, 105, 24);
    // i is captured by value, so each box keeps its own row. The clicked signal comes from the
    // user and not from setChecked, which is why OnSwitchClicked is also called directly below.
    connect(m_switch[i], &QCheckBox::clicked, this, [this, i] { OnSwitchClicked(i); });
    const bool shown = i < m_channels;
    m_low[i]->setVisible(shown);
    m_high[i]->setVisible(shown);
    m_switch[i]->setVisible(shown);
    // Rows not in use are created but stay empty; OnOK stops at m_channels and does not read them.
    if (!shown) continue;
    m_low[i]->setText(QString::fromStdString(rows[size_t(i)].low));
    m_high[i]->setText(QString::fromStdString(rows[size_t(i)].high));
    // Without a known decimals code a typed number has no scale: the limits
    // stay as the instrument has them (shown unscaled); the switch works.
    if (!AlarmLimitsEditable(info, i)) {
      char why[256];
      std::snprintf(why, sizeof why, txt::kAlarmUnknownDecimals, i + 1, info.m_decimals[i]);
      for (QLineEdit* e : {m_low[i], m_high[i]}) {
        e->setEnabled(false);
        e->setToolTip(QString::fromUtf8(why));
      }
    }
    m_switch[i]->setChecked(rows[size_t(i)].on);
    OnSwitchClicked(i);
  }

  // OK and Cancel go below the last row, and the dialog is as high as the
  // rows need.
  const int buttons = ROW * (m_channels + 1);
  auto* ok = new QPushButton(U8("确定"), this);
  SetControlId(ok, IDOK);
  ok->setGeometry(80, buttons, 80, 25);
  ok->setDefault(true);
  auto* cancel = new QPushButton(U8("取消"), this);
  SetControlId(cancel, IDCANCEL);
  cancel->setGeometry(248, buttons, 80, 25);
  connect(ok, &QPushButton::clicked, this, &CalarmSetDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  setFixedSize(WIDTH, buttons + 80);
}

void CalarmSetDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ResPatternBrush(IDB_PATTERN));
  p.setPen(palette().color(QPalette::WindowText));
  // drawText takes the baseline, so the ascent is added to bring the top of the text to 20 pixels
  // below the row's start.
  const int ascent = QFontMetrics(font()).ascent();
  for (int i = 0; i < m_channels; ++i) {
    const QString channel = U8("通道") + QString::number(i + 1);
    p.drawText(2, ROW * i + 20 + ascent, channel + U8("下限:"));
    p.drawText(150, ROW * i + 20 + ascent, channel + U8("上限:"));
  }
}

void CalarmSetDlg::OnSwitchClicked(int i) {
  m_switch[i]->setText(U8(m_switch[i]->isChecked() ? txt::kAlarmOn : txt::kAlarmOff));
}

void CalarmSetDlg::OnOK() {
  std::vector<AlarmRow> rows(static_cast<size_t>(m_channels));
  for (int i = 0; i < m_channels; ++i) {
    rows[size_t(i)].low = m_low[i]->text().toStdString();
    rows[size_t(i)].high = m_high[i]->text().toStdString();
    rows[size_t(i)].on = m_switch[i]->isChecked();
  }
  std::vector<AlarmWrite> writes;
  const AlarmCheck check = BuildAlarmFrames(m_info, rows, &writes);
  if (check.result != LimitCheck::Ok) {
    ShowMessage(this, QString::fromStdString(AlarmCheckText(check)));
    // check.channel counts from 1: a complaint about channel 3 puts the focus on m_low[2]. Below 1
    // there is no row to go to.
    if (check.channel >= 1) m_low[check.channel - 1]->setFocus();
    return;
  }

  PortLease lease;
  // The exchange works on copies of the record and the reply, so m_info still holds the earlier
  // state when the audit is made.
  InstrumentInfo info = m_info;
  uint8_t reply[STATUS_REPLY_SIZE];
  std::memcpy(reply, m_statusReply, sizeof reply);
  AlarmOutcome outcome;
  RunExchange(this, U8(txt::kWaitingAlarm), [&](const std::atomic<bool>* stop) {
    outcome = WriteAlarmLimits(lease.Port(), writes, info, reply, stop);
  });
  // Must come before m_info is overwritten, since it takes the earlier record and the new one side
  // by side.
  AuditAlarmLimits(m_info, rows, outcome, info);
  // Copied back after a failed or cancelled exchange too. The texts below are therefore made from
  // the record as the exchange left it.
  m_info = info;
  std::memcpy(m_statusReply, reply, sizeof reply);
  m_outcome = outcome;
  if (outcome.statusRead || !outcome.Accepted().empty()) lease.Reached();
  if (AlarmOutcomeOk(outcome, m_info)) {
    accept();
    return;
  }
  // Said here, with the texts kept for another try; the values the
  // instrument now reports follow when they were read.
  std::string text = AlarmProblemText(outcome, m_info);
  if (outcome.statusRead) {
    text += std::string("\n") + txt::kAlarmNowHeld;
    for (const std::string& line : AlarmValueLines(m_info)) text += "\n" + line;
  }
  // A cancelled exchange in which no channel failed is shown without the warning icon.
  ShowMessage(
      this, QString::fromStdString(text), U8(txt::kAlarmCaption),
      outcome.cancelled && outcome.Failed().empty() ? QMessageBox::NoIcon : QMessageBox::Warning);
}
