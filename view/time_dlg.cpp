/*
 * Lets the user pick a time span and turns it into a pair of record indices. SetTimes opens the
 * filter on the record times and must return Ok before the dialog runs. From then on the four
 * pickers hold the state: presets write them through SetSpan, and accept reads them back through
 * Start and End. The filter then checks that span and either yields the indices or a status that
 * is shown as a message.
 */
#include "view/time_dlg.h"

#include <QDateEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>

#include "res/resource.h"
#include "res/view_ids.h"
#include "ui/message_box.h"
#include "ui/res_qt.h"
#include "view/view_texts.h"

using namespace viewid;

namespace {

// QDate is invalid for an impossible day such as 30 February, and QDateEdit ignores an invalid
// date, so the picker would keep its old value.
QDate DateOf(const CalendarTime& t) { return QDate(t.year, t.month, t.day); }
QTime TimeOf(const CalendarTime& t) { return QTime(t.hour, t.minute, t.second); }

CalendarTime Combine(const QDate& d, const QTime& t) {
  CalendarTime c;
  c.year = d.year();
  c.month = d.month();
  c.day = d.day();
  c.hour = t.hour();
  c.minute = t.minute();
  c.second = t.second();
  return c;
}

}  // namespace

CTimeDlg::CTimeDlg(QWidget* parent) : QDialog(parent) {
  res::SetControlId(this, IDD_TIME);
  setWindowTitle(QStringLiteral("时间"));
  setFixedSize(330, 210);
  QPalette pal = palette();
  pal.setBrush(QPalette::Window, res::ResPatternBrush(res::IDB_PATTERN));
  setPalette(pal);
  setAutoFillBackground(true);

  struct Preset {
    int id;
    const char* text;
    TimePreset preset;
    int x;
  };
  const Preset presets[] = {{IDC_PRESET_ALL, "所有", TimePreset::All, 20},
                            {IDC_PRESET_DAY, "天", TimePreset::Day, 85},
                            {IDC_PRESET_WEEK, "周", TimePreset::Week, 140},
                            {IDC_PRESET_MONTH, "月", TimePreset::Month, 195},
                            {IDC_PRESET_YEAR, "年", TimePreset::Year, 250}};
  for (const Preset& p : presets) {
    auto* b = new QRadioButton(QString::fromUtf8(p.text), this);
    res::SetControlId(b, p.id);
    b->setGeometry(p.x, 18, 60, 24);
    // Copied so that the lambda holds its own value; p and the presets array are gone once the
    // constructor returns.
    const TimePreset preset = p.preset;
    // clicked fires for user clicks but not for setChecked, so the setChecked calls here and in
    // SetTimes never reach the filter through OnPreset.
    connect(b, &QRadioButton::clicked, this, [this, preset] { OnPreset(preset); });
    if (p.id == IDC_PRESET_ALL) m_all = b;
  }
  m_all->setChecked(true);

  auto makeDate = [this](int id, int y) {
    auto* e = new QDateEdit(this);
    res::SetControlId(e, id);
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    e->setCalendarPopup(true);
    e->setGeometry(95, y, 115, 26);
    return e;
  };
  auto makeTime = [this](int id, int y) {
    auto* e = new QTimeEdit(this);
    res::SetControlId(e, id);
    e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // Continues the date picker's row: that one ends at 95 + 115 = 210, leaving a gap of 8, and
    // this one ends at 218 + 92 = 310.
    e->setGeometry(218, y, 92, 26);
    return e;
  };
  m_startDate = makeDate(IDC_START_DATE, 60);
  m_startTime = makeTime(IDC_START_TIME, 60);
  m_endDate = makeDate(IDC_END_DATE, 107);
  m_endTime = makeTime(IDC_END_TIME, 107);

  auto makeButton = [this](int id, const char* text, int bitmap, int x) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    res::SetControlId(b, id);
    const QIcon icon = res::ResIcon(bitmap);
    if (!icon.isNull()) {
      b->setIcon(icon);
      b->setIconSize(QSize(20, 20));
    }
    b->setGeometry(x, 158, 100, 32);
    return b;
  };
  QPushButton* ok = makeButton(res::IDOK, "OK", res::IDB_OK, 50);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CTimeDlg::accept);
  QPushButton* cancel = makeButton(res::IDCANCEL, "Cancel", res::IDB_CANCEL, 180);
  connect(cancel, &QPushButton::clicked, this, &CTimeDlg::reject);
}

TimeFilterStatus CTimeDlg::SetTimes(const TimeTexts& times, int count) {
  // Cleared first, so indices from an earlier run can't survive a failed open or a cancelled
  // dialog.
  m_startIndex = m_endIndex = -1;
  const TimeFilterStatus status = m_filter.Open(times, count);
  if (status == TimeFilterStatus::Ok) {
    SetSpan(m_filter.Preset(TimePreset::All));
    m_all->setChecked(true);
  }
  return status;
}

CalendarTime CTimeDlg::Start() const { return Combine(m_startDate->date(), m_startTime->time()); }

CalendarTime CTimeDlg::End() const { return Combine(m_endDate->date(), m_endTime->time()); }

// Editing a picker by hand does not change the checked preset; accept goes by the pickers alone.
void CTimeDlg::SetSpan(const TimeSpan& span) {
  m_startDate->setDate(DateOf(span.start));
  m_startTime->setTime(TimeOf(span.start));
  m_endDate->setDate(DateOf(span.end));
  m_endTime->setTime(TimeOf(span.end));
}

void CTimeDlg::OnPreset(TimePreset preset) { SetSpan(m_filter.Preset(preset)); }

// Closes the dialog only on Ok, with the indices stored before QDialog::accept ends the run. Any
// other status shows its message and leaves the dialog open with the pickers unchanged, for
// another try.
void CTimeDlg::accept() {
  const TimeFilterResult r = m_filter.Apply(Start(), End());
  switch (r.status) {
    case TimeFilterStatus::Ok:
      m_startIndex = r.first;
      m_endIndex = r.last;
      QDialog::accept();
      return;
    case TimeFilterStatus::EndNotAfterStart:
      ShowMessage(this, viewtxt::kEndNotAfterStart);
      return;
    case TimeFilterStatus::NoRecordInSpan:
      ShowMessage(this, viewtxt::kNoRecordInSpan);
      return;
    case TimeFilterStatus::NoRecords:
      ShowMessage(this, viewtxt::kNoRecords);
      return;
    case TimeFilterStatus::UnreadableTimes:
      ShowMessage(this, viewtxt::kUnreadableTimes);
      return;
  }
}

void CTimeDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  const QFontMetrics fm(font());
  // drawText takes the baseline, so adding the ascent puts the text's top at 65, 5 pixels below
  // the top of its picker row.
  p.drawText(QPoint(18, 65 + fm.ascent()), QStringLiteral("开始时间:"));
  p.drawText(QPoint(18, 112 + fm.ascent()), QStringLiteral("结束时间:"));
}
