/*
 * Edits an instrument's recording settings and sends them to it. The constructor fills the widgets
 * from m_info, Choice() collects them again, and OnOK has BuildParameterPacket check the choice
 * and turn it into a packet. ProgramParameters then runs inside RunExchange on local copies, and
 * only afterwards are m_info and m_statusReply, which belong to the caller, overwritten. A change
 * of the start or stop text switches the matching date and time pickers on or off.
 */
#include "config/set_parameter_dlg.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimeEdit>
#include <cstring>
#include <ctime>

#include "archive/audit.h"
#include "link/commands.h"
#include "platform/cp936.h"
#include "res/resource.h"
#include "res/texts.h"
#include "ui/exchange.h"
#include "ui/message_box.h"
#include "ui/port_lease.h"
#include "ui/res_qt.h"

using namespace res;

namespace {

QString FromCp936(const std::string& bytes) { return QString::fromStdString(Cp936ToUtf8(bytes)); }

QComboBox* MakeCombo(QWidget* parent, int id, const QRect& at) {
  auto* c = new QComboBox(parent);
  SetControlId(c, id);
  // Editable, so a text outside the list can be typed; NoInsert keeps Enter from adding it to the
  // list. Typed text is judged only in OnOK.
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setGeometry(at);
  return c;
}

QPushButton* MakeButton(QWidget* parent, int id, const char* text, int bitmapId, const QRect& at) {
  auto* b = new QPushButton(U8(text), parent);
  SetControlId(b, id);
  const QIcon icon = ResIcon(bitmapId);
  // Without its bitmap the button keeps its text alone.
  if (!icon.isNull()) {
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
  }
  b->setGeometry(at);
  return b;
}

// The instrument keeps years 2000 to 2099.
void LimitDates(QDateEdit* e) {
  e->setDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
  e->setCalendarPopup(true);
  e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
}

// Puts a "%d-%d-%d %d:%d:%d" time into two pickers; a text that is no real
// date (an instrument that never had one: 2000-00-00) leaves them as they
// are.
void ShowTime(const std::string& text, QDateEdit* date, QTimeEdit* time) {
  LocalTime t;
  if (!ParseLocalTime(text, &t)) return;
  const QDate d(t.year, t.month, t.day);
  const QTime tm(t.hour, t.minute, t.second);
  // Date and time are taken separately: if 1999-05-01 08:30:00 parses, the date is out of range
  // and dropped, but the time picker still goes to 08:30:00.
  if (d.isValid() && d >= date->minimumDate() && d <= date->maximumDate()) date->setDate(d);
  if (tm.isValid()) time->setTime(tm);
}

LocalTime Picked(const QDateEdit* date, const QTimeEdit* time) {
  const QDate d = date->date();
  const QTime t = time->time();
  return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

}  // namespace

// Both arguments are kept, not copied, so they must outlive the dialog, and statusReply must point
// to at least STATUS_REPLY_SIZE bytes, the amount OnOK copies out and back.
CsetParameterDlg::CsetParameterDlg(QWidget* parent, InstrumentInfo& info, uint8_t* statusReply)
    : QDialog(parent), m_info(info), m_statusReply(statusReply) {
  setObjectName(QString::number(IDD_SET_PARAMETER));
  setWindowTitle(U8(txt::kSetParamsCaption));
  setFixedSize(420, 230);

  // Labels are painted (see paintEvent); the controls sit to their right.
  m_userName = new QLineEdit(this);
  SetControlId(m_userName, IDC_PARAM_USER);
  m_userName->setGeometry(62, 8, 128, 24);
  m_title = new QLineEdit(this);
  SetControlId(m_title, IDC_PARAM_TITLE);
  m_title->setGeometry(62, 48, 128, 24);
  m_address = new QLineEdit(this);
  SetControlId(m_address, IDC_PARAM_ADDRESS);
  m_address->setGeometry(272, 8, 138, 24);
  // For display only: Choice() does not read the address back.
  m_address->setEnabled(false);
  m_interval = MakeCombo(this, IDC_INTERVAL, QRect(272, 48, 138, 24));
  for (const char* item : INTERVAL_ITEMS) m_interval->addItem(U8(item));

  m_start = MakeCombo(this, IDC_START_MODE, QRect(72, 96, 100, 24));
  for (const char* item : START_MODE_ITEMS) m_start->addItem(U8(item));
  m_stop = MakeCombo(this, IDC_STOP_MODE, QRect(72, 136, 100, 24));
  for (const char* item : STOP_MODE_ITEMS) m_stop->addItem(U8(item));

  // One reading of the PC's clock serves both pairs of pickers, so start and stop begin equal. It
  // stays on show unless a timed mode below replaces it.
  const QDateTime now = QDateTime::currentDateTime();
  m_startDate = new QDateEdit(now.date(), this);
  SetControlId(m_startDate, IDC_START_DATE);
  m_startDate->setGeometry(180, 96, 120, 24);
  m_startTime = new QTimeEdit(now.time(), this);
  SetControlId(m_startTime, IDC_START_TIME);
  m_startTime->setGeometry(306, 96, 104, 24);
  m_stopDate = new QDateEdit(now.date(), this);
  SetControlId(m_stopDate, IDC_STOP_DATE);
  m_stopDate->setGeometry(180, 136, 120, 24);
  m_stopTime = new QTimeEdit(now.time(), this);
  SetControlId(m_stopTime, IDC_STOP_TIME);
  m_stopTime->setGeometry(306, 136, 104, 24);
  // The limits have to be set before ShowTime runs below, because it tests dates against the
  // picker's own minimum and maximum.
  for (QDateEdit* d : {m_startDate, m_stopDate}) LimitDates(d);
  for (QTimeEdit* t : {m_startTime, m_stopTime}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));

  auto* ok = MakeButton(this, IDOK, "确定", IDB_OK, QRect(100, 186, 90, 30));
  ok->setDefault(true);
  auto* cancel = MakeButton(this, IDCANCEL, "取消", IDB_CANCEL, QRect(230, 186, 90, 30));
  connect(ok, &QPushButton::clicked, this, &CsetParameterDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Initial texts from the instrument record. The interval is shown in a
  // form that reads back to the same seconds.
  m_startCode = info.m_startMode;
  m_stopCode = info.m_stopMode;
  m_userName->setText(FromCp936(info.m_userName));
  m_title->setText(FromCp936(info.m_title));
  m_address->setText(QString::number(info.m_address));
  m_interval->setEditText(U8(IntervalEditText(info.m_interval).c_str()));
  m_start->setEditText(U8(StartModeWord(info.m_startMode)));
  m_stop->setEditText(U8(StopModeWord(info.m_stopMode)));
  // Code 2 is the timed mode. With another code the stored time is not looked at and the pickers
  // keep the clock's.
  if (info.m_startMode == 2) ShowTime(info.m_timedStartTime, m_startDate, m_startTime);
  if (info.m_stopMode == 2) ShowTime(info.m_timedStopTime, m_stopDate, m_stopTime);
  // The signals are connected only after this, so the setEditText() calls above reached no slot
  // and the pickers' first state has to be set by hand.
  OnStartChanged();
  OnStopChanged();
  connect(m_start, &QComboBox::currentTextChanged, this, &CsetParameterDlg::OnStartChanged);
  connect(m_stop, &QComboBox::currentTextChanged, this, &CsetParameterDlg::OnStopChanged);
}

void CsetParameterDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background goes first, or it would cover the labels.
  p.fillRect(rect(), ResPatternBrush(IDB_PATTERN));
  p.setPen(palette().color(QPalette::WindowText));
  // drawText() takes the baseline for y, so the ascent is added to each top edge: with an ascent
  // of 11, a label at 12 is drawn at 23.
  const QFontMetrics fm(font());
  struct Label {
    int x, y;
    const char* text;
  } labels[] = {{2, 12, "用户名:"},     {2, 52, "标题:"},      {200, 12, "地址:"},
                {200, 52, "记录间隔:"}, {2, 100, "启动方式:"}, {2, 140, "停止方式:"}};
  // (x, y) is the top left corner of each text, as the dialog has always
  // drawn them.
  for (const Label& l : labels) p.drawText(l.x, l.y + fm.ascent(), U8(l.text));
}

void CsetParameterDlg::OnStartChanged() {
  // Compares the text and not the list index because the box is editable: typing the whole word
  // enables the pickers just as choosing it does, and a half-typed word disables them.
  const bool timed = m_start->currentText() == U8(StartModeWord(2));
  m_startDate->setEnabled(timed);
  m_startTime->setEnabled(timed);
}

void CsetParameterDlg::OnStopChanged() {
  const bool timed = m_stop->currentText() == U8(StopModeWord(2));
  m_stopDate->setEnabled(timed);
  m_stopTime->setEnabled(timed);
}

// Texts leave here as UTF-8, unlike those in the instrument record, which the constructor converts
// from code page 936.
ParameterChoice CsetParameterDlg::Choice() const {
  ParameterChoice c;
  c.userName = m_userName->text().toStdString();
  c.title = m_title->text().toStdString();
  c.intervalText = m_interval->currentText().toStdString();
  // A typed word that is in neither list is refused (code 0), whatever the
  // instrument's mode was.
  c.startMode = StartModeFromText(m_start->currentText().toStdString());
  c.stopMode = StopModeFromText(m_stop->currentText().toStdString(), 0);
  // Both times are filled in whatever the modes are, from disabled pickers too.
  c.timedStart = Picked(m_startDate, m_startTime);
  c.timedStop = Picked(m_stopDate, m_stopTime);
  return c;
}

void CsetParameterDlg::OnOK() {
  ParameterPacket packet;
  const ParameterChoice choice = Choice();
  // The whole choice is checked before the port is leased, so a refused one causes no traffic and
  // changes neither the record nor the mode codes.
  const ParameterCheck check = BuildParameterPacket(choice, m_info, std::time(nullptr), &packet);
  if (check != ParameterCheck::Ok) {
    ShowMessage(this, QString::fromStdString(
                          ParameterCheckMessage(check, choice, m_info.m_longUserName != 0)));
    // Where the focus goes if RefusedField names no field.
    QWidget* focus = m_stopDate;
    switch (RefusedField(check, choice)) {
      case ParameterField::Interval:
        focus = m_interval;
        break;
      case ParameterField::UserName:
        focus = m_userName;
        break;
      case ParameterField::Title:
        focus = m_title;
        break;
      case ParameterField::StartMode:
        // With code 2 the word was understood, so the focus goes to the date; with another code, 0
        // for an unknown word included, it goes to the mode box. The cast gives both branches a
        // common type.
        focus = choice.startMode == 2 ? static_cast<QWidget*>(m_startDate) : m_start;
        break;
      case ParameterField::StopMode:
        focus = choice.stopMode == 2 ? static_cast<QWidget*>(m_stopDate) : m_stop;
        break;
      case ParameterField::None:
        break;
    }
    focus->setFocus();
    return;
  }
  // Set before the exchange, so they hold the modes asked for even if the instrument then does not
  // take them.
  m_startCode = packet.startMode;
  m_stopCode = packet.stopMode;

  // The exchange works on copies; the main frame's record takes the result
  // back here, on the GUI thread.
  PortLease lease;
  InstrumentInfo info = m_info;
  uint8_t reply[STATUS_REPLY_SIZE];
  // Starts from the current status, so the copy back below changes nothing if the exchange never
  // fills the buffer.
  std::memcpy(reply, m_statusReply, sizeof reply);
  ParameterOutcome outcome;
  // Taken before the exchange, so the audit gets the time at which it began.
  const std::tm clock = LocalNow();
  // The lambda refers to locals that are read right after this call, so the exchange must be over
  // when RunExchange returns.
  RunExchange(this, U8(txt::kWaitingParameters), [&](const std::atomic<bool>* stop) {
    outcome = ProgramParameters(lease.Port(), packet, info, reply, stop);
  });
  // Has to come before the assignment below: it needs the old record in m_info beside the new one
  // in info.
  AuditParameters(m_info, outcome, info, clock);
  m_info = info;
  std::memcpy(m_statusReply, reply, sizeof reply);
  m_outcome = outcome;
  // Reached() is called only for results that show an answer came. A refusal counts; a lost port
  // or a cancel counts only if an unclear reply had arrived.
  if (outcome.result != ParameterResult::NotAcknowledged &&
      outcome.result != ParameterResult::PortNotOpened &&
      !(outcome.result == ParameterResult::PortLost && !outcome.unclearReply) &&
      !(outcome.result == ParameterResult::Cancelled && !outcome.unclearReply))
    lease.Reached();
  switch (outcome.result) {
    case ParameterResult::Refused:
    case ParameterResult::NotAcknowledged:
    case ParameterResult::PortNotOpened:
    case ParameterResult::PortLost:
    case ParameterResult::ReplyUnclear:
    case ParameterResult::Cancelled:
      // Not restarted: the choice stays on screen to be sent again or
      // changed. The dialog says what happened (with what the instrument
      // now holds after an unclear reply).
      ShowMessage(this, QString::fromStdString(ParameterOutcomeText(outcome, m_info)), QString(),
                  outcome.result == ParameterResult::Cancelled ? QMessageBox::NoIcon
                                                               : QMessageBox::Warning);
      return;
    // A result not listed above closes the dialog, so a new kind of failure needs a case of its
    // own to keep it open.
    default:
      accept();
  }
}
