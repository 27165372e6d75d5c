/*
 * Holds the main window's smaller dialogs: the connecting window, the choice of a serial port, the
 * entry of a network port, login, title and about, with the maker and service texts that the help
 * message and the about box show. The dialogs build their controls in code, give them numeric ids,
 * and leave their results in members for the caller to read after they close. Connecting has two
 * sides: ChelloDlg only watches the main frame's search from a timer, while CComDlg probes one
 * chosen port itself through a PortLease. CAddNetworkPortDlg writes to the port table, which
 * CComDlg then lists afresh.
 */
#include "shell/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "app/app_globals.h"
#include "app/credentials.h"
#include "archive/audit.h"
#include "archive/program_archive.h"
#include "link/frame.h"
#include "platform/cp936.h"
#include "platform/port_table.h"
#include "platform/rfc2217.h"
#include "res/resource.h"
#include "res/texts.h"
#include "shell/main_frame.h"
#include "shell/settings.h"
#include "ui/exchange.h"
#include "ui/message_box.h"
#include "ui/port_lease.h"
#include "ui/res_qt.h"

#ifndef PELLIX_MAKER_NAME
// The three defaults can be set by the build; a value in the application settings takes precedence
// over them at run time.
#define PELLIX_MAKER_NAME "PELLIX"
#endif
#ifndef PELLIX_SERVICE_PHONES
#define PELLIX_SERVICE_PHONES ""
#endif
#ifndef PELLIX_WEB_ADDRESS
#define PELLIX_WEB_ADDRESS ""
#endif

using namespace res;

namespace {

QString ServiceSetting(const char* key, const char* buildValue) {
  return AppSettings()->value(QString::fromUtf8(key), QString::fromUtf8(buildValue)).toString();
}

// Overwrites a typed credential before letting it go.
void Wipe(QString& s) {
  s.fill(QChar(0));
  s.clear();
}
void Wipe(std::string& s) {
  // Written through a volatile pointer so that the compiler keeps the overwriting although the
  // string is cleared next.
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// A bitmapId of 0 means a button without a picture. A picture that cannot be loaded leaves a plain
// text button as well.
QPushButton* MakeButton(QWidget* parent, int id, const char* text, int bitmapId) {
  auto* b = new QPushButton(U8(text), parent);
  SetControlId(b, id);
  if (bitmapId) {
    QIcon icon = ResIcon(bitmapId);
    if (!icon.isNull()) {
      b->setIcon(icon);
      b->setIconSize(QSize(20, 20));
    }
  }
  return b;
}

// The pattern goes into the palette and is filled in by Qt, so a paintEvent of the widget only has
// to draw what lies on top of it.
void SetPatternBackground(QWidget* w) {
  QPalette pal = w->palette();
  pal.setBrush(QPalette::Window, ResPatternBrush(IDB_PATTERN));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

}  // namespace

QString MakerName() { return ServiceSetting("Service/Maker", PELLIX_MAKER_NAME); }
QString ServicePhones() { return ServiceSetting("Service/Phones", PELLIX_SERVICE_PHONES); }
QString ServiceWebAddress() { return ServiceSetting("Service/Web", PELLIX_WEB_ADDRESS); }

// The phone and web lines appear only when their setting holds more than blanks, so an unset one
// leaves no empty caption behind.
QString HelpMessage() {
  QString text = U8(txt::kHelpLine1);
  const QString phones = ServicePhones().trimmed();
  if (!phones.isEmpty()) text += QStringLiteral("\n") + U8(txt::kHelpPhones) + phones;
  const QString web = ServiceWebAddress().trimmed();
  if (!web.isEmpty()) text += QStringLiteral("\n") + U8(txt::kHelpWeb) + web;
  return text;
}

// ---------------------------------------------------------------------------
// ChelloDlg

ChelloDlg::ChelloDlg(CMainFrame* frame) : QDialog(frame), m_frame(frame) {
  setObjectName(QString::number(IDD_HELLO));
  setWindowTitle(U8("正在连接仪器......."));
  setFixedSize(DluX(200), DluY(80));

  auto* left = new QLabel(this);
  left->setObjectName(QString::number(IDB_HELLO_LEFT));
  left->setGeometry(DluRect(14, 20, 43, 40));
  left->setPixmap(ResBitmap(IDB_HELLO_LEFT, left->size()));
  m_pictures[0] = left;
  auto* right = new QLabel(this);
  right->setObjectName(QString::number(IDB_HELLO_RIGHT));
  right->setGeometry(DluRect(143, 20, 43, 40));
  right->setPixmap(ResBitmap(IDB_HELLO_RIGHT, right->size()));
  m_pictures[1] = right;

  // The ids run on from IDC_DOT1, and the dots stand 10 dialog units apart: the first at 71, the
  // last at 121.
  for (int i = 0; i < 6; ++i) {
    auto* dot = new QLabel(this);
    SetControlId(dot, IDC_DOT1 + i);
    dot->setGeometry(DluRect(71 + 10 * i, 38, 8, 8));
    // The dots are small texts on a black background.
    dot->setStyleSheet(QStringLiteral("background-color: black; border-radius: %1px;")
                           .arg(std::min(dot->width(), dot->height()) / 2));
    m_dots[i] = dot;
  }

  // What the search is doing, and the likely causes once a round found
  // nothing, below the picture.
  m_note = new QLabel(this);
  SetControlId(m_note, IDC_HELLO_NOTE);
  m_note->setWordWrap(true);
  m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Readable on the dark end of the background.
  m_note->setStyleSheet(QStringLiteral(
      "QLabel { background: rgba(255, 255, 255, 230); color: black; border-radius: 4px;"
      " padding: 3px 6px; }"));
  m_note->setGeometry(DluX(10), DluY(64), DluX(180), DluY(12));
  // Must come after the pictures, the dots and the note are created, because it moves and resizes
  // them all.
  UpdateNote();

  m_timer.setInterval(400);
  connect(&m_timer, &QTimer::timeout, this, &ChelloDlg::OnTick);
  m_timer.start();
}

QString ChelloDlg::NoteText() const { return m_note->text(); }

// Composes the note from the search's present state: the port being tried, then, once a round is
// complete, the advice for that round. Called from the constructor and on each tick, it touches
// the layout only when the text has changed.
void ChelloDlg::UpdateNote() {
  QString text;
  // The dialog can be open before the search runs, and Progress() is read only while it does.
  if (!m_frame || !m_frame->SearchRunning()) {
    text = U8(txt::kSearchStarting);
  } else {
    const SearchProgress& progress = m_frame->Progress();
    const int port = progress.Port();
    const SearchRoundReport round = progress.LastRound();
    // Needs a finished round: before that, a count of zero ports would only mean that nothing has
    // been looked at yet.
    const bool noPorts = progress.Rounds() > 0 && round.portsPresent == 0;
    if (noPorts) {
      // It knocks on the usual numbers still, but none of them exists.
    } else if (port <= 0) {
      text = U8(txt::kSearchStarting);
    } else {
      text = U8(txt::kSearchTrying) + QStringLiteral("COM%1").arg(port);
      const QString name = QString::fromUtf8(progress.PortName().c_str());
      if (!name.isEmpty()) text += QStringLiteral("（%1）").arg(name);
    }
    // The blank line separates the advice from the port line. With no ports there is no port line,
    // and the advice stands alone.
    if (progress.Rounds() > 0) {
      if (!text.isEmpty()) text += QStringLiteral("\n\n");
      text += QString::fromUtf8(NoAnswerAdvice(round).c_str());
    }
  }
  // Without this the window would be laid out again every 400 ms, and text the user has selected
  // in the note would lose its selection.
  if (text == m_note->text()) return;
  m_note->setText(text);
  // The window grows to show the whole note: wider once the causes are
  // listed, and as tall as they need.
  const int dialogWidth = text.contains(QLatin1Char('\n')) ? DluX(260) : DluX(200);
  // The note keeps a margin of 10 units on both sides. Its height follows from this width, so the
  // width has to be settled first.
  const int width = dialogWidth - 2 * DluX(10);
  const int height = std::max(DluY(12), m_note->heightForWidth(width));
  m_note->setGeometry(DluX(10), DluY(64), width, height);
  setFixedSize(dialogWidth, std::max(DluY(80), m_note->y() + height + DluY(8)));
  // The picture stays in the middle.
  const int shift = (dialogWidth - DluX(200)) / 2;
  // In the wide form the shift is about 30 units, so the left picture goes from 14 to 44; in the
  // narrow form it is 0 and the pictures return to their first places.
  m_pictures[0]->move(DluX(14) + shift, DluY(20));
  m_pictures[1]->move(DluX(143) + shift, DluY(20));
  for (int i = 0; i < 6; ++i) m_dots[i]->move(DluX(71 + 10 * i) + shift, DluY(38));
}

void ChelloDlg::OnTick() {
  // The window closes itself once an instrument is connected or a file has been loaded. It does so
  // through reject(), so the result of exec() does not tell success from Cancel; m_connected does.
  if (loadedFromFile || (m_frame && m_frame->m_connected == 1)) {
    m_timer.stop();
    reject();
    return;
  }
  UpdateNote();
  m_blinkOn = !m_blinkOn;
  for (int i = 0; i < 6; ++i) {
    const bool odd = (i % 2) == 0;  // 1003, 1005, 1007
    // Three dots show at a time: those with i = 0, 2, 4 on one tick and i = 1, 3, 5 on the next,
    // which makes a full cycle 800 ms.
    m_dots[i]->setVisible(m_blinkOn ? odd : !odd);
  }
}

void ChelloDlg::paintEvent(QPaintEvent*) {
  // Nested rectangles from the origin, each a little lighter than the last:
  // dark in the lower right, light towards the top-left corner.
  QPainter p(this);
  const int w = width();
  const int h = height();
  // Runs from large to small so that each smaller rectangle covers part of the one before. From v
  // = 240 down to 233 the rectangle fills the whole window; the colour goes from (0, 10, 5) to
  // (239, 249, 244), within the valid range throughout.
  for (int v = 240; v >= 1; --v)
    p.fillRect(QRect(0, 0, w * v / 233, h * v / 233), QColor(240 - v, 250 - v, 245 - v));
}

// ---------------------------------------------------------------------------
// CComDlg

CComDlg::CComDlg(QWidget* parent, InstrumentInfo& info, uint8_t* statusReply)
    : QDialog(parent), m_info(info), m_statusReply(statusReply) {
  setObjectName(QString::number(IDD_COM_DLG));
  setWindowTitle(U8("连接设备"));
  setFixedSize(300, 180);
  SetPatternBackground(this);

  QPushButton* autoButton = MakeButton(this, IDC_AUTO_SELECT, "自动选择串口", IDB_AUTO_SELECT);
  autoButton->setGeometry(20, 16, 260, 40);
  connect(autoButton, &QPushButton::clicked, this, &CComDlg::OnAutoSelect);

  // The rows are filled by FillPortList at the end of the constructor.
  m_portList = new QComboBox(this);
  SetControlId(m_portList, IDC_PORT_LIST);
  m_portList->setGeometry(20, 98, 260, 28);

  QPushButton* ok = MakeButton(this, IDOK, "确定", IDB_OK);
  ok->setGeometry(100, 138, 100, 32);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CComDlg::OnOK);
  // Never visible; Escape and the window's close button reach reject() through QDialog itself.
  QPushButton* cancel = MakeButton(this, IDCANCEL, "取消", 0);
  cancel->hide();
  connect(cancel, &QPushButton::clicked, this, &CComDlg::reject);

  QPushButton* add = MakeButton(this, IDC_ADD_NETWORK_PORT, "添加网络串口...", 0);
  add->setGeometry(150, 66, 130, 26);
  // Otherwise this button would take over the Enter key from OK whenever it has the focus.
  add->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, &CComDlg::OnAddNetworkPort);

  FillPortList(0);
}

// Reads the ports again and rebuilds the list so that row i is m_ports[i], which OnOK relies on.
// With select above 0 the port of that number becomes current: for COM3 and COM20 listed in this
// order, 20 selects row 1. A number that is not found, or 0, selects the first row.
void CComDlg::FillPortList(int select) {
  EnumeratePorts(m_ports);
  m_portList->clear();
  int index = 0;
  for (size_t i = 0; i < m_ports.size(); ++i) {
    // The port names are kept in code page 936 and converted only for display.
    m_portList->addItem(QString::fromUtf8(Cp936ToUtf8(m_ports[i].friendlyName).c_str()));
    if (select > 0 && ParsePortNumber(m_ports[i].friendlyName) == select) index = int(i);
  }
  if (!m_ports.empty()) m_portList->setCurrentIndex(index);
}

void CComDlg::OnAddNetworkPort() {
  CAddNetworkPortDlg dlg(this);
  // m_added is the COM number of the new entry, so the refreshed list opens on the port just
  // added.
  if (dlg.exec() == QDialog::Accepted && dlg.m_added > 0) FillPortList(dlg.m_added);
}

void CComDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setBackgroundMode(Qt::TransparentMode);
  p.setPen(Qt::black);
  // drawText takes the baseline, not the top; adding the ascent puts the top of the text at 75,
  // just above the port list at 98.
  p.drawText(QPoint(10, 75 + p.fontMetrics().ascent()), U8("手动选择串口:"));
}

void CComDlg::OnAutoSelect() {
  // Nothing is probed here: the dialog only reports through m_auto that the automatic search was
  // chosen.
  m_auto = 1;
  accept();
}

// Clears m_auto on every kind of cancel, so that it cannot be taken for a wish to search.
void CComDlg::reject() {
  m_auto = 0;
  QDialog::reject();
}

// Probes the selected port and reports the outcome in m_connectedOk. Each path ends in accept(),
// including no ports, an unreadable number and a failed probe, so an accepted dialog does not mean
// a connection.
void CComDlg::OnOK() {
  if (m_ports.empty()) {
    ShowMessage(this, txt::kNoPorts);
    accept();
    return;
  }
  int index = m_portList->currentIndex();
  // With no current row the first port is used; m_ports is not empty at this point, so index 0
  // exists.
  if (index < 0 || size_t(index) >= m_ports.size()) index = 0;
  // Every listed name ends in "(COMn)", whatever its description says.
  m_portNumber = ParsePortNumber(m_ports[size_t(index)].friendlyName);
  if (m_portNumber < 0) {
    ShowMessage(this, txt::kPortOpenError);
    accept();
    return;
  }
  // The main frame's channel (the caller holds a lease too: this one only
  // hands it out).
  PortLease lease;
  // The reference is used by the lambda below, so the lease has to live until RunExchange has
  // returned.
  SerialChannel& channel = lease.Port().channel;
  // m_connectedOk is written inside the lambda and read right after the call, which therefore must
  // not return before the probe is over.
  RunExchange(this, U8(txt::kWaitingConnect), [this, &channel] {
    m_connectedOk = ProbePort({channel, m_portNumber}, 1, m_info, m_statusReply);
  });
  if (m_connectedOk) {
    m_auto = 0;
    // The program's current port changes only after a successful probe; a wrong choice leaves the
    // former number in place.
    g_comPort = m_portNumber;
    ShowMessage(this, txt::kManualConnected, txt::kConnectCaption);
  } else {
    ShowMessage(this, txt::kWrongPort);
  }
  accept();
}

// ---------------------------------------------------------------------------
// CAddNetworkPortDlg

namespace {

// The first number from 20 up that no port has (listed or skipped).
int FreePortNumber() {
  // Asks for the skipped ports too, since an entry left out of the list can still occupy its
  // number.
  std::vector<SkippedPort> skipped;
  const std::vector<PortEntry> listed = PortTable::List(&skipped);
  auto taken = [&](int n) {
    for (const PortEntry& p : listed)
      if (p.number == n) return true;
    for (const SkippedPort& p : skipped)
      if (p.tableEntry && ParsePortNumber(p.name) == n) return true;
    return false;
  };
  // With 20 and 21 taken the result is 22. The loop ends at kMaxPortNumber without testing that
  // number; the result is only a proposal, which the user can change in the spin box.
  int n = 20;
  while (n < kMaxPortNumber && taken(n)) ++n;
  return n;
}

}  // namespace

// Builds the form for one RFC 2217 server: host, TCP port and the COM number it gets in this
// program. The spin boxes limit both numbers to their ranges, so OnOK has only the host text to
// sort out before the checks.
CAddNetworkPortDlg::CAddNetworkPortDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_ADD_NETWORK_PORT));
  setWindowTitle(U8("添加网络串口"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 20, 20, 14);
  grid->setVerticalSpacing(10);
  auto* intro = new QLabel(U8("串口服务器（RFC 2217，如 ser2net）的地址和端口，\n"
                              "以及在本程序中使用的串口号。"),
                           this);
  grid->addWidget(intro, 0, 0, 1, 2);
  grid->addWidget(new QLabel(U8("主机:"), this), 1, 0);
  grid->addWidget(new QLabel(U8("端口:"), this), 2, 0);
  grid->addWidget(new QLabel(U8("串口号: COM"), this), 3, 0);
  m_host = new QLineEdit(this);
  SetControlId(m_host, IDC_NET_HOST);
  m_host->setPlaceholderText(U8("192.168.1.50"));
  m_host->setMinimumWidth(200);
  m_tcpPort = new QSpinBox(this);
  SetControlId(m_tcpPort, IDC_NET_TCP_PORT);
  m_tcpPort->setRange(1, 65535);
  m_tcpPort->setValue(2217);
  m_number = new QSpinBox(this);
  SetControlId(m_number, IDC_NET_COM);
  m_number->setRange(1, kMaxPortNumber);
  m_number->setValue(FreePortNumber());
  grid->addWidget(m_host, 1, 1);
  grid->addWidget(m_tcpPort, 2, 1);
  grid->addWidget(m_number, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* ok = MakeButton(this, IDOK, "确定", 0);
  ok->setDefault(true);
  QPushButton* cancel = MakeButton(this, IDCANCEL, "取消", 0);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 4, 0, 1, 2);
  connect(ok, &QPushButton::clicked, this, &CAddNetworkPortDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &CAddNetworkPortDlg::reject);
}

// Reduces the input to a plain host and port, checks them, and stores them in the port table under
// the chosen COM number. Any failure shows its reason and keeps the dialog open with the input
// intact.
void CAddNetworkPortDlg::OnOK() {
  if (m_added > 0) return;  // Enter pressed again before the dialog closed
  std::string host = m_host->text().trimmed().toStdString();
  int tcpPort = m_tcpPort->value();
  std::string error;
  // A whole address pasted into the host field is taken as it is.
  if (rfc2217::IsAddressText(host)) {
    rfc2217::Address a;
    if (!rfc2217::ParseAddress(host, &a, &error)) {
      ShowMessage(this, error.c_str());
      return;
    }
    host = a.host;
    tcpPort = a.port;
  }
  // Reached also by a field of blanks only, since the text was trimmed above.
  if (host.empty()) {
    ShowMessage(this, "请填写串口服务器的主机名或 IP 地址。");
    m_host->setFocus();
    return;
  }
  // A host typed with brackets ([fe80::1]) is taken without them.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // "[::1]" arrives here as "::1", while "[]" is too short for the brackets to be removed and is
  // judged as typed.
  if (!rfc2217::CheckHostAndPort(host, tcpPort, &error)) {
    ShowMessage(this, error.c_str());
    m_host->setFocus();
    return;
  }
  std::string note;
  const int number = m_number->value();
  // A refusal puts the focus on the number, as host and port have passed their check by now.
  if (!PortTable::AddEntry(number, rfc2217::AddressText(host, tcpPort), &error, &note)) {
    ShowMessage(this, error.c_str());
    m_number->setFocus();
    return;
  }
  // Set only once the entry is stored, so a value above 0 tells the caller that the port exists
  // and which number it has.
  m_added = number;
  accept();
}

// ---------------------------------------------------------------------------
// CLoginDlg

CLoginDlg::CLoginDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_LOGIN));
  setWindowTitle(U8("用户登录"));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 20, 20, 14);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(12);
  grid->addWidget(new QLabel(U8("用户名:"), this), 0, 0);
  grid->addWidget(new QLabel(U8("密码:"), this), 1, 0);
  m_userEdit = new QLineEdit(this);
  SetControlId(m_userEdit, IDC_USER);
  m_passwordEdit = new QLineEdit(this);
  SetControlId(m_passwordEdit, IDC_PASSWORD);
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  m_userEdit->setMinimumWidth(180);
  grid->addWidget(m_userEdit, 0, 1);
  grid->addWidget(m_passwordEdit, 1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* ok = MakeButton(this, IDOK, "确定", 0);
  ok->setDefault(true);
  QPushButton* cancel = MakeButton(this, IDCANCEL, "取消", 0);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 2, 0, 1, 2);
  connect(ok, &QPushButton::clicked, this, &CLoginDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &CLoginDlg::reject);

  // Both texts start empty every time.
  m_user.clear();
  m_password.clear();
}

CLoginDlg::~CLoginDlg() {
  // Do not leave the typed credential in memory longer than needed.
  Wipe(m_user);
  Wipe(m_password);
}

// Checks the typed pair, records the try, and closes only on success. After a failure the dialog
// stays open for another try, with both login flags back at 0.
void CLoginDlg::OnOK() {
  m_user = m_userEdit->text();
  m_password = m_passwordEdit->text();
  // The user name is the credential too: neither stays in the dialog once
  // read, and a next try starts from empty fields.
  m_userEdit->clear();
  m_passwordEdit->clear();
  // CheckLogin takes standard strings, so the texts exist twice for a moment; the QString members
  // are wiped before the check starts, the copies right after it.
  std::string user = m_user.toStdString();
  std::string password = m_password.toStdString();
  Wipe(m_user);
  Wipe(m_password);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int isAdmin = 0;
  std::string problem;
  const int ok = CheckLogin(user, password, &isAdmin, &problem);
  // Restored before any message box opens, or the box would show the wait cursor.
  QApplication::restoreOverrideCursor();
  Wipe(user);
  Wipe(password);
  // Every try goes into the audit trail (never the text typed).
  const int loggedIn = problem.empty() && ok ? 1 : 0;
  // A failed try is passed on as 0, 0, so a role reported by a failed check does not count as an
  // administrator's login.
  SetArchiveLogin(loggedIn ? (isAdmin ? 1 : 0) : 0, loggedIn);
  AuditLogin(loggedIn, isAdmin ? 1 : 0, problem);
  // Comes before the test of ok, so a reported problem refuses the login whatever the check
  // returned.
  if (!problem.empty()) {
    // The credentials file is the fault, not what was typed.
    m_isAdmin = 0;
    m_isLoggedIn = 0;
    ShowMessage(this, QString::fromUtf8(problem.c_str()), QString(), QMessageBox::Warning);
    return;
  }
  if (ok) {
    m_isAdmin = isAdmin ? 1 : 0;
    m_isLoggedIn = 1;
    ShowMessage(this, txt::kLoginOk);
    accept();
    return;
  }
  m_isAdmin = 0;
  m_isLoggedIn = 0;
  // Nothing typed could have been right when no credential is set at all.
  std::string none;
  // HasCredential can return false because of an error too, which it reports in the text. Only two
  // plain refusals without an error count as no credential set; otherwise the ordinary failure
  // message is shown.
  const bool noCredentials = !HasCredential(CredentialRole::Admin, &none) && none.empty() &&
                             !HasCredential(CredentialRole::Operator, &none) && none.empty();
  ShowMessage(this, noCredentials ? txt::kNoCredentialsYet : txt::kLoginFailed);
}

// ---------------------------------------------------------------------------
// CSetTitleDlg

CSetTitleDlg::CSetTitleDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_SET_TITLE));
  setWindowTitle(U8("标题设置"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 20, 20, 14);
  grid->setVerticalSpacing(12);
  grid->addWidget(new QLabel(U8("用户名："), this), 0, 0);
  grid->addWidget(new QLabel(U8("标题："), this), 1, 0);
  m_userEdit = new QLineEdit(this);
  SetControlId(m_userEdit, IDC_USER);
  m_titleEdit = new QLineEdit(this);
  SetControlId(m_titleEdit, IDC_TITLE);
  m_userEdit->setMinimumWidth(220);
  grid->addWidget(m_userEdit, 0, 1);
  grid->addWidget(m_titleEdit, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* ok = MakeButton(this, IDOK, "OK", 0);
  ok->setDefault(true);
  QPushButton* cancel = MakeButton(this, IDCANCEL, "Cancel", 0);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 2, 0, 1, 2);
  connect(ok, &QPushButton::clicked, this, &CSetTitleDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &CSetTitleDlg::reject);
}

// Fills the fields from m_strUser and m_strTitle on each call, so the caller sets these two before
// exec(), in code page 936. Opening the dialog with show() instead would leave the fields
// unfilled.
int CSetTitleDlg::exec() {
  m_userEdit->setText(QString::fromUtf8(Cp936ToUtf8(m_strUser).c_str()));
  m_titleEdit->setText(QString::fromUtf8(Cp936ToUtf8(m_strTitle).c_str()));
  return QDialog::exec();
}

void CSetTitleDlg::OnOK() {
  // The members change only on OK; after Cancel they still hold what the caller put in.
  m_strUser = Utf8ToCp936(m_userEdit->text().toStdString());
  m_strTitle = Utf8ToCp936(m_titleEdit->text().toStdString());
  if (m_announce) ShowMessage(this, txt::kTitleChanged);
  accept();
}

// ---------------------------------------------------------------------------
// CAboutDlg

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_ABOUTBOX));
  setWindowTitle(U8("关于 PELLIX"));
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setObjectName(QString::number(IDI_APP));
  icon->setPixmap(ResIcon(IDI_APP).pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  row->addWidget(icon);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel(U8(txt::kAboutVersion), this));
  const QString maker = MakerName().trimmed();
  // A blank maker name leaves out its line and the empty label that serves as a spacer above it.
  if (!maker.isEmpty()) {
    texts->addWidget(new QLabel(QString(), this));
    texts->addWidget(new QLabel(maker, this));
  }
  row->addSpacing(12);
  row->addLayout(texts);
  row->addStretch();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 20, 20, 14);
  outer->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  QPushButton* ok = MakeButton(this, IDOK, "确定", 0);
  ok->setDefault(true);
  buttons->addWidget(ok);
  outer->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
}
