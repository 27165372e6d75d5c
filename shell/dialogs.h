#pragma once
// The shell's dialogs: the connecting animation (ChelloDlg, template 164),
// the connect dialog (CComDlg, 135), the login (CLoginDlg, 195), the title
// editor of a record document (CSetTitleDlg, 197) and the About box
// (CAboutDlg, 100). Every control carries its id (ui/res_qt.h).
#include <QDialog>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "link/discovery.h"
#include "link/status.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class CMainFrame;

// "正在连接仪器.......": shown while the start-up search runs; closes by
// itself once the frame is connected or a record file was loaded. Below its
// picture it says which port the search is trying and, once a round has
// found nothing, the likely causes. The user may close it; the search goes
// on.
class ChelloDlg : public QDialog {
  Q_OBJECT

 public:
  explicit ChelloDlg(CMainFrame* frame);
  bool BlinkOn() const { return m_blinkOn; }
  QString NoteText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnTick();
  void UpdateNote();

  CMainFrame* m_frame;
  QLabel* m_note = nullptr;
  QTimer m_timer;
  bool m_blinkOn = false;
  QLabel* m_dots[6] = {};
  QLabel* m_pictures[2] = {};  // the computer and the instrument
};

// "连接设备": choose a port by hand, or ask for the automatic search.
class CComDlg : public QDialog {
  Q_OBJECT

 public:
  // `info` and `statusReply` (533 bytes) receive a good status reply.
  CComDlg(QWidget* parent, InstrumentInfo& info, uint8_t* statusReply);

  std::vector<SSerInfo> m_ports;
  int m_portNumber = -1;
  int m_auto = 0;
  bool m_connectedOk = false;  // the chosen port answered

 protected:
  void paintEvent(QPaintEvent* event) override;
  void reject() override;

 private:
  void OnOK();
  void OnAutoSelect();
  void OnAddNetworkPort();
  // Lists the ports anew, `select` (a port number) chosen when listed.
  void FillPortList(int select);

  InstrumentInfo& m_info;
  uint8_t* m_statusReply;
  QComboBox* m_portList = nullptr;
};

// "添加网络串口": a recorder on a serial device server, entered in the port
// table as COM<n> -> rfc2217://HOST:PORT. The dialog stays open with the
// reason while the host, the port or the number is refused.
class CAddNetworkPortDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAddNetworkPortDlg(QWidget* parent);

  int m_added = 0;  // the number entered, once OK succeeded

 private:
  void OnOK();

  QLineEdit* m_host = nullptr;
  QSpinBox* m_tcpPort = nullptr;
  QSpinBox* m_number = nullptr;
};

// "用户登录": user name and password checked against the two credentials.
class CLoginDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CLoginDlg(QWidget* parent);
  ~CLoginDlg() override;

  QString m_user;
  QString m_password;
  int m_isAdmin = 0;
  int m_isLoggedIn = 0;

 private:
  void OnOK();

  QLineEdit* m_userEdit = nullptr;
  QLineEdit* m_passwordEdit = nullptr;
};

// "标题设置": the user name and title of a record document (code page 936
// texts in, code page 936 texts out).
class CSetTitleDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CSetTitleDlg(QWidget* parent);

  std::string m_strUser;
  std::string m_strTitle;
  // OK says "修改成功！" itself unless the caller announces it (the record
  // view does, once).
  bool m_announce = true;

  int exec() override;

 private:
  void OnOK();

  QLineEdit* m_userEdit = nullptr;
  QLineEdit* m_titleEdit = nullptr;
};

// "关于 PELLIX".
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent);
};

// The maker's line of the About box and the service details of the help
// message: build settings, overridable in the application's settings
// ("Service/Maker", "Service/Phones", "Service/Web").
QString MakerName();
QString ServicePhones();
QString ServiceWebAddress();
// The help message: its first line, then the service telephone numbers and
// the web address, each only when it is set (nothing made up stands in for
// them).
QString HelpMessage();
