#pragma once
// "登录密码设置": sets the administrator's or the operator's login credential
// from the desktop, with the rules of `pellix-cli set-credential` (the core's
// IsValidCredential and SetCredential): 14 characters, typed twice. The
// first login of an installation opens it for the administrator only; the
// 设置 menu opens it for an administrator, for either role.
#include <QDialog>

#include "app/credentials.h"

class QComboBox;
class QLabel;
class QLineEdit;

class CSetCredentialDlg : public QDialog {
  Q_OBJECT

 public:
  // `firstStart`: no credential exists yet; only the administrator's is set.
  CSetCredentialDlg(QWidget* parent, bool firstStart);
  ~CSetCredentialDlg() override;

  // After OK: the role whose credential was stored.
  CredentialRole m_role = CredentialRole::Admin;

 private:
  void OnOK();
  void UpdateCount();
  void ClearEdits();

  bool m_firstStart;
  QComboBox* m_roleList = nullptr;
  QLineEdit* m_newEdit = nullptr;
  QLineEdit* m_againEdit = nullptr;
  QLabel* m_count = nullptr;
};
