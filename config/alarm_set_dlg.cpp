#include "config/alarm_set_dlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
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

constexpr int ROW = 38;     // pixels from one channel row to the next
constexpr int WIDTH = 420;  // the dialog keeps its width

}  // namespace

CalarmSetDlg::CalarmSetDlg(QWidget* parent, InstrumentInfo& info, uint8_t* statusReply)
    : QDialog(parent), m_info(info), m_statusReply(statusReply) {
  setObjectName(QString::number(IDD_ALARM_SET));
  setWindowTitle(U8(txt::kAlarmCaption));
  m_channels = std::clamp(info.m_channelCount, 0, MAX_CHANNELS);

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
    connect(m_switch[i], &QCheckBox::clicked, this, [this, i] { OnSwitchClicked(i); });
    const bool shown = i < m_channels;
    m_low[i]->setVisible(shown);
    m_high[i]->setVisible(shown);
    m_switch[i]->setVisible(shown);
    if (!shown) continue;
    m_low[i]->setText(
        QString::fromStdString(AlarmLimitText(info.m_alarmLow[i], info.m_decimals[i])));
    m_high[i]->setText(
        QString::fromStdString(AlarmLimitText(info.m_alarmHigh[i], info.m_decimals[i])));
    m_switch[i]->setChecked(info.m_alarmSwitch[i] != 0);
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
  std::vector<std::vector<uint8_t>> frames;
  const AlarmCheck check = BuildAlarmFrames(m_info.m_address, rows, m_info.m_decimals, &frames);
  if (check.result != LimitCheck::Ok) {
    ShowMessage(this, QString::fromStdString(AlarmCheckText(check)));
    if (check.channel >= 1) m_low[check.channel - 1]->setFocus();
    return;
  }

  PortLease lease;
  InstrumentInfo info = m_info;
  uint8_t reply[STATUS_REPLY_SIZE];
  std::memcpy(reply, m_statusReply, sizeof reply);
  AlarmOutcome outcome;
  RunExchange(this, U8(txt::kWaitingAlarm),
              [&] { outcome = WriteAlarmLimits(frames, info, reply); });
  AuditAlarmLimits(m_info, rows, outcome, info);
  m_info = info;
  std::memcpy(m_statusReply, reply, sizeof reply);
  m_outcome = outcome;
  if (outcome.statusRead || outcome.failedChannels.size() < frames.size()) lease.Reached();
  accept();
}
