/*
 * A small form around two public members that carry values in and out. exec() copies m_timeout and
 * m_fixedWait into the widgets, so a caller sets them first; OnOK writes them back only once
 * ParseTimeout accepts the text, and a cancel leaves both as they were.
 */
#include "config/over_time_set_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "res/resource.h"
#include "res/texts.h"
#include "ui/message_box.h"
#include "ui/res_qt.h"

using namespace res;

COverTimeSetDlg::COverTimeSetDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_OVER_TIME_SET));
  setWindowTitle(U8("超时时间设置"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 20, 20, 14);
  grid->setVerticalSpacing(14);
  grid->addWidget(new QLabel(U8("超时时间:"), this), 0, 0);
  m_editTimeout = new QLineEdit(this);
  SetControlId(m_editTimeout, IDC_TIMEOUT);
  m_editTimeout->setMinimumWidth(140);
  grid->addWidget(m_editTimeout, 0, 1);
  m_checkFixedWait = new QCheckBox(U8("每次等满超时时间（给需要这段停顿的仪器）"), this);
  SetControlId(m_checkFixedWait, IDC_FIXED_WAIT);
  grid->addWidget(m_checkFixedWait, 1, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDOK);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetControlId(cancel, IDCANCEL);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 2, 0, 1, 2);
  connect(ok, &QPushButton::clicked, this, &COverTimeSetDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &COverTimeSetDlg::reject);
}

// The widgets are filled here and not in the constructor, so text left from a cancelled run is
// gone when the same object is run again.
int COverTimeSetDlg::exec() {
  m_editTimeout->setText(QString::number(m_timeout));
  m_editTimeout->selectAll();
  m_checkFixedWait->setChecked(m_fixedWait);
  return QDialog::exec();
}

bool COverTimeSetDlg::ParseTimeout(const QString& text, int* ms) {
  const QString t = text.trimmed();
  // At most nine digits keep the number within an int, so toInt() below cannot overflow:
  // "000001500" reads as 1500, while ten digits are refused whatever their value.
  if (t.isEmpty() || t.size() > 9) return false;
  // Refuses signs too: toInt() alone would take "+5".
  for (QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  const int value = t.toInt();
  // *ms is written only after this last test, so a refused text leaves the caller's value alone.
  if (value < MIN_TIMEOUT || value > MAX_TIMEOUT) return false;
  *ms = value;
  return true;
}

void COverTimeSetDlg::OnOK() {
  int value = 0;
  if (!ParseTimeout(m_editTimeout->text(), &value)) {
    ShowMessage(this, txt::kTimeoutInvalid);
    m_editTimeout->setFocus();
    m_editTimeout->selectAll();
    return;
  }
  m_timeout = value;
  m_fixedWait = m_checkFixedWait->isChecked();
  accept();
}
