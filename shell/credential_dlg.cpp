/*
 * Lets the user type a new login credential twice and stores it for the chosen role. OnOK compares
 * the two texts, checks the rule, and only then hashes and stores through SetCredential; a failure
 * at any of these steps shows a message and leaves the dialog open with empty fields. The typed
 * text lives in local strings that are overwritten on each way out of OnOK.
 */
#include "shell/credential_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "res/resource.h"
#include "res/texts.h"
#include "ui/exchange.h"
#include "ui/message_box.h"
#include "ui/res_qt.h"

using namespace res;

namespace {

void Wipe(std::string& s) {
  // The volatile pointer keeps the compiler from dropping writes to a string that is cleared right
  // afterwards; clear() alone would leave the characters in the buffer.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

QString RoleText(CredentialRole role) {
  return U8(role == CredentialRole::Admin ? txt::kRoleAdmin : txt::kRoleOperator);
}

}  // namespace

CSetCredentialDlg::CSetCredentialDlg(QWidget* parent, bool firstStart)
    : QDialog(parent), m_firstStart(firstStart) {
  setObjectName(QString::number(IDD_SET_CREDENTIAL));
  setWindowTitle(U8(firstStart ? txt::kCredentialsFirstTitle : txt::kCredentialsTitle));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 20, 20, 14);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  int row = 0;
  auto* hint = new QLabel(U8(txt::kCredentialHint), this);
  hint->setWordWrap(true);
  grid->addWidget(hint, row++, 0, 1, 2);

  grid->addWidget(new QLabel(U8("用户:"), this), row, 0);
  m_roleList = new QComboBox(this);
  SetControlId(m_roleList, IDC_CREDENTIAL_ROLE);
  m_roleList->addItem(RoleText(CredentialRole::Admin));
  // On a first start row 0 is the only row, so OnOK, which takes row 1 as the operator, can only
  // arrive at the administrator.
  if (!firstStart) m_roleList->addItem(RoleText(CredentialRole::Operator));
  m_roleList->setEnabled(!firstStart);
  grid->addWidget(m_roleList, row++, 1);

  grid->addWidget(new QLabel(U8("新密码:"), this), row, 0);
  m_newEdit = new QLineEdit(this);
  SetControlId(m_newEdit, IDC_CREDENTIAL_NEW);
  m_newEdit->setEchoMode(QLineEdit::Password);
  m_newEdit->setMinimumWidth(220);
  grid->addWidget(m_newEdit, row++, 1);

  grid->addWidget(new QLabel(U8("再输入一次:"), this), row, 0);
  m_againEdit = new QLineEdit(this);
  SetControlId(m_againEdit, IDC_CREDENTIAL_AGAIN);
  m_againEdit->setEchoMode(QLineEdit::Password);
  grid->addWidget(m_againEdit, row++, 1);

  m_count = new QLabel(this);
  SetControlId(m_count, IDC_CREDENTIAL_COUNT);
  grid->addWidget(m_count, row++, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(U8("确定"), this);
  SetControlId(ok, IDOK);
  ok->setDefault(true);
  auto* cancel = new QPushButton(U8("取消"), this);
  SetControlId(cancel, IDCANCEL);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, row, 0, 1, 2);

  connect(ok, &QPushButton::clicked, this, &CSetCredentialDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &CSetCredentialDlg::reject);
  connect(m_newEdit, &QLineEdit::textChanged, this, &CSetCredentialDlg::UpdateCount);
  // An empty field sends no textChanged, so the first count of 0 has to be set by hand.
  UpdateCount();
  m_newEdit->setFocus();
}

// The child widgets live until the base class destructor runs, so the fields and the counter they
// update still exist here.
CSetCredentialDlg::~CSetCredentialDlg() { ClearEdits(); }

void CSetCredentialDlg::UpdateCount() {
  // Characters as the credential rule counts them (code points).
  const int n = int(m_newEdit->text().toUcs4().size());
  m_count->setText(
      QString::fromUtf8(txt::kCredentialCount).replace(QStringLiteral("%d"), QString::number(n)));
}

void CSetCredentialDlg::ClearEdits() {
  m_newEdit->clear();
  m_againEdit->clear();
}

void CSetCredentialDlg::OnOK() {
  const CredentialRole role =
      m_roleList->currentIndex() == 1 ? CredentialRole::Operator : CredentialRole::Admin;
  std::string text = m_newEdit->text().toStdString();
  std::string again = m_againEdit->text().toStdString();
  // The comparison must come before either copy is wiped.
  const bool same = text == again;
  Wipe(again);
  ClearEdits();  // a next try starts from empty fields, as the login does
  m_newEdit->setFocus();
  if (!same) {
    Wipe(text);
    ShowMessage(this, txt::kCredentialMismatch);
    return;
  }
  std::string error;
  if (!IsValidCredential(text, &error)) {
    Wipe(text);
    ShowMessage(this, U8(txt::kCredentialNotSaved) + QString::fromUtf8(error.c_str()));
    return;
  }
  // Hashing takes a moment (and memory on purpose): the window stays painted.
  bool saved = false;
  // The lambda works on this function's locals by reference, so they must stay alive, and the text
  // unwiped, until RunExchange returns.
  RunExchange(this, U8(txt::kWaitingCredential),
              [&] { saved = SetCredential(role, text, &error); });
  Wipe(text);
  if (!saved) {
    ShowMessage(this, U8(txt::kCredentialNotSaved) + QString::fromUtf8(error.c_str()), QString(),
                QMessageBox::Warning);
    return;
  }
  // Set only after a successful store, so after Cancel m_role still has its default and says
  // nothing.
  m_role = role;
  if (m_firstStart)
    ShowMessage(this, txt::kCredentialSavedLogin);
  else
    ShowMessage(
        this,
        QString::fromUtf8(txt::kCredentialSaved).replace(QStringLiteral("%s"), RoleText(role)));
  accept();
}
