#include "shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/app_globals.h"
#include "app/command_rules.h"
#include "app/credentials.h"
#include "archive/audit.h"
#include "archive/program_archive.h"
#include "config/over_time_set_dlg.h"
#include "link/commands.h"
#include "link/discovery.h"
#include "link/info_tree.h"
#include "platform/cp936.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "records/data_list.h"
#include "records/download.h"
#include "records/record_file.h"
#include "records_ui/process_dlg.h"
#include "records_ui/record_document.h"
#include "res/resource.h"
#include "res/strings.h"
#include "res/texts.h"
#include "shell/child_frame.h"
#include "shell/credential_dlg.h"
#include "shell/dialogs.h"
#include "shell/info_bar.h"
#include "shell/port_errors.h"
#include "shell/print_command.h"
#include "shell/record_window.h"
#include "shell/settings.h"
#include "ui/exchange.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/part_commands.h"
#include "ui/res_qt.h"
#include "view/talvo_view.h"
#include "view/view_host.h"

using namespace res;

namespace {

CMainFrame* g_mainFrame = nullptr;

const QColor kBackground(199, 230, 254);
constexpr int kRecentCount = 4;

QString FromCp936(const std::string& s) { return QString::fromUtf8(Cp936ToUtf8(s).c_str()); }

// Keyboard lock state from the keyboard LEDs the kernel exposes
// (/sys/class/leds/input<N>::capslock, ...); false when the machine shows
// none (no keyboard, a remote display). The LED folders are found once.
bool LockLedOn(const std::string& name) {
  static const std::vector<std::string> leds = [] {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/leds", ec))
      found.push_back(e.path().string());
    return found;
  }();
  const std::string suffix = "::" + name;
  for (const std::string& led : leds) {
    if (led.size() < suffix.size() ||
        led.compare(led.size() - suffix.size(), suffix.size(), suffix))
      continue;
    std::ifstream in(led + "/brightness");
    int value = 0;
    if (in >> value && value > 0) return true;
  }
  return false;
}

void RunOnGuiThread(QObject* context, std::function<void()> fn) {
  if (QThread::currentThread() == context->thread())
    fn();
  else
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

CMainFrame* MainFrame() { return g_mainFrame; }

// ---------------------------------------------------------------------------
// creation

CMainFrame::CMainFrame(bool startupConnection, QWidget* parent) : QMainWindow(parent) {
  g_mainFrame = this;
  SetPortHost(this);
  setObjectName(QString::number(IDR_MAINFRAME));
  setWindowTitle(ResText(AFX_IDS_APP_TITLE));
  setWindowIcon(ResIcon(IDI_APP));
  setAcceptDrops(true);

  m_mdiArea = new QMdiArea(this);
  m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(m_mdiArea);
  connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &CMainFrame::OnSubWindowActivated);

  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  CreateInfoBar();
  ShowMenu(false);
  UpdateRecentFileMenu();

  // Every status decode, on whichever thread, rebuilds the information bar
  // on the GUI thread from a copy of the record.
  g_statusChanged = [this](const InstrumentInfo& info) {
    InstrumentInfo copy = info;
    QMetaObject::invokeMethod(
        this, [this, copy] { RebuildInfoTree(copy); }, Qt::QueuedConnection);
  };
  g_portErrorHook = [this](const std::string& text) {
    QString message = QString::fromUtf8(text.c_str());
    RunOnGuiThread(this, [message] { ShowPortError(message); });
  };
  g_portNoticeHook = [this](const std::string& text) {
    QString message = QString::fromUtf8(text.c_str());
    RunOnGuiThread(this, [this, message] { ShowMessage(this, message); });
  };
  // Told from inside an archive call (perhaps on a worker): shown once the
  // call is over.
  g_archiveNoticeHook = [this](const std::string& text) {
    QString message = QString::fromUtf8(text.c_str());
    QMetaObject::invokeMethod(
        this, [this, message] { ShowMessage(this, message, QString(), QMessageBox::Warning); },
        Qt::QueuedConnection);
  };
  // What was kept on this computer while the site's archive server was
  // away is sent on, off the window's thread.
  StartArchiveSync();

  FillViewHost();

  m_timer1.setInterval(1000);
  m_timer2.setInterval(400);
  m_timer3.setInterval(1000);
  connect(&m_timer1, &QTimer::timeout, this, &CMainFrame::OnTimer1);
  connect(&m_timer2, &QTimer::timeout, this, &CMainFrame::OnTimer2);
  connect(&m_timer3, &QTimer::timeout, this, &CMainFrame::OnTimer3);
  if (startupConnection) {
    SetSearchTimer();
    m_timer2.start();
  }

  // The framework's idle update of commands, indicators and background.
  m_uiTimer.setInterval(200);
  connect(&m_uiTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
  m_uiTimer.start();

  // Device arrival and removal: the port list is compared whenever the
  // port watch says it may have changed (udev, or a rescan).
  for (const PortEntry& p : PortTable::List()) m_knownPorts.emplace_back(p.number, p.target);
  connect(&m_portWatch, &CPortWatch::Changed, this, &CMainFrame::WatchPorts);
  m_portWatch.Start();

  UpdateCommandUI();
}

CMainFrame::~CMainFrame() {
  m_destroying = true;  // child windows going down with us must not update us
  // The real-time view tells the information bar of its alarms as it goes:
  // it goes first, while the bar is there.
  delete m_pRealtimeFrame;
  m_searchStop = true;
  if (m_searchThread.joinable()) m_searchThread.join();
  m_searchRunning = false;
  g_statusChanged = nullptr;
  g_portErrorHook = nullptr;
  g_portNoticeHook = nullptr;
  WaitForArchiveSync();
  g_archiveNoticeHook = nullptr;
  if (CurrentPortHost() == this) SetPortHost(nullptr);
  // Record views still open go with the MDI area, after this; they must
  // find the host empty rather than pointing at a frame that is gone.
  g_viewHost = ViewHost();
  if (g_mainFrame == this) g_mainFrame = nullptr;
}

QAction* CMainFrame::MakeAction(int id, const char* text, void (CMainFrame::*slot)()) {
  auto* a = new QAction(U8(text), this);
  a->setData(id);
  a->setObjectName(QString::number(id));
  a->setIconVisibleInMenu(false);
  const std::string prompt = CommandPrompt(id);
  const std::string caption = CommandCaption(id);
  if (!prompt.empty()) a->setStatusTip(QString::fromStdString(prompt));
  if (!caption.empty()) {
    a->setIconText(QString::fromStdString(caption));
    a->setToolTip(QString::fromStdString(caption));
  }
  if (slot) connect(a, &QAction::triggered, this, slot);
  addAction(a);  // accelerators work whichever menu is shown
  if (!m_actions.count(id))
    m_actions[id] = a;
  else
    m_extraActions.push_back(a);
  return a;
}

void CMainFrame::CreateActions() {
  MakeAction(ID_FILE_NEW, "新建", nullptr)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  MakeAction(ID_FILE_OPEN, "打开(&O)...\tCtrl+O", &CMainFrame::OnFileOpen)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  MakeAction(ID_FILE_CLOSE, "关闭(&C)", nullptr);
  connect(Action(ID_FILE_CLOSE), &QAction::triggered, this, [this] {
    if (QMdiSubWindow* w = m_mdiArea->currentSubWindow()) w->close();
  });
  MakeAction(ID_FILE_SAVE, "保存(&S)\tCtrl+S", &CMainFrame::OnFileSave)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  MakeAction(ID_FILE_SAVE_AS, "另存为(&A)...", &CMainFrame::OnFileSaveAs);
  MakeAction(ID_PRINT, "打印", &CMainFrame::OnPrint);
  MakeAction(ID_FILE_PRINT, "打印(&P)...\tCtrl+P", &CMainFrame::OnPrint)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  MakeAction(ID_LOGIN, "登录", &CMainFrame::OnLogin);
  MakeAction(ID_APP_EXIT, "退出(&X)", nullptr);
  connect(Action(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);

  MakeAction(ID_CONNECT, "连接仪器", &CMainFrame::OnConnect);
  MakeAction(ID_STOP_RECORD, "停止记录", &CMainFrame::OnStopRecord);
  MakeAction(ID_DOWNLOAD, "下载历史数据", &CMainFrame::OnDownload);
  MakeAction(ID_REALTIME, "实时数据采集", &CMainFrame::OnRealtime);
  MakeAction(ID_STOP_REALTIME, "停止实时采集", &CMainFrame::OnStopRealtime);
  MakeAction(ID_RESTART, "重启仪器", &CMainFrame::OnRestart);
  MakeAction(ID_CSV_TO_PELLIX, "CsvToPellix", &CMainFrame::OnCsvToPellix);

  MakeAction(ID_SET_PARAMETERS, "设置参数", &CMainFrame::OnSetParameters);
  MakeAction(ID_REALTIME_SETTINGS, "实时采集设置", &CMainFrame::OnRealtimeSettings);
  MakeAction(ID_ALARM_SETTINGS, "报警设置", &CMainFrame::OnAlarmSettings);
  MakeAction(ID_PHONE_SETTINGS, "手机号码设置", &CMainFrame::OnPhoneSettings);
  MakeAction(ID_TIMEOUT_SETTINGS, "超时时间设置", &CMainFrame::OnTimeoutSettings);
  MakeAction(ID_CREDENTIAL_SETTINGS, "登录密码设置", &CMainFrame::OnCredentialSettings);
  MakeAction(ID_ARCHIVE, "记录库...", &CMainFrame::OnArchive);
  MakeAction(ID_AUDIT, "审计记录...", &CMainFrame::OnAudit);

  MakeAction(ID_INFO_BAR, "信息栏", &CMainFrame::OnInfoBar);
  QAction* toolbar = MakeAction(ID_VIEW_TOOLBAR, "工具栏(&T)", nullptr);
  toolbar->setCheckable(true);
  connect(toolbar, &QAction::triggered, this, [this](bool on) { m_toolBar->setVisible(on); });
  QAction* status = MakeAction(ID_VIEW_STATUS_BAR, "状态栏(&S)", nullptr);
  status->setCheckable(true);
  connect(status, &QAction::triggered, this, [this](bool on) { statusBar()->setVisible(on); });

  MakeAction(ID_WINDOW_CASCADE, "层叠(&C)", nullptr);
  connect(Action(ID_WINDOW_CASCADE), &QAction::triggered, m_mdiArea, &QMdiArea::cascadeSubWindows);
  MakeAction(ID_WINDOW_TILE_HORZ, "平铺(&T)", nullptr);
  connect(Action(ID_WINDOW_TILE_HORZ), &QAction::triggered, m_mdiArea, &QMdiArea::tileSubWindows);
  MakeAction(ID_WINDOW_ARRANGE, "排列图标(&A)", &CMainFrame::ArrangeIcons);

  MakeAction(ID_APP_ABOUT, "关于 PELLIX(&A)...", &CMainFrame::OnAbout);
  MakeAction(ID_HELP, "帮助主题", &CMainFrame::OnHelp);

  for (int i = 0; i < kRecentCount; ++i) {
    QAction* a = MakeAction(ID_FILE_MRU_FILE1 + i, "", nullptr);
    connect(a, &QAction::triggered, this, [this, i] {
      const QStringList files = RecentFiles();
      if (i >= files.size()) return;
      const QString path = files[i];
      if (!OpenRecordFile(path) && !QFileInfo::exists(path)) {
        // A file that is gone leaves the list; one that merely failed stays.
        QStringList left = RecentFiles();
        left.removeAll(path);
        AppSettings()->remove(QStringLiteral("Recent File List"));
        auto s = AppSettings();
        s->beginGroup(QStringLiteral("Recent File List"));
        for (int k = 0; k < left.size(); ++k)
          s->setValue(QStringLiteral("File%1").arg(k + 1), left[k]);
        s->endGroup();
        UpdateRecentFileMenu();
      }
    });
    m_recentActions[i] = a;
  }
}

QAction* CMainFrame::Action(int id) const {
  auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateMenus() {
  auto fileMenu = [this](bool record) {
    auto* m = new QMenu(U8("文件(&F)"), this);
    m->addAction(Action(ID_FILE_OPEN));
    if (record) {
      m->addAction(Action(ID_FILE_CLOSE));
      m->addAction(Action(ID_FILE_SAVE));
      m->addAction(Action(ID_FILE_SAVE_AS));
      m->addSeparator();
      m->addAction(Action(ID_PRINT));
    }
    m->addAction(Action(ID_LOGIN));
    m->addSeparator();
    m->addAction(Action(ID_ARCHIVE));
    m->addAction(Action(ID_AUDIT));
    QAction* sep = m->addSeparator();
    m_recentSeparators[record ? 1 : 0] = sep;
    for (QAction* a : m_recentActions) m->addAction(a);
    m->addSeparator();
    m->addAction(Action(ID_APP_EXIT));
    return m;
  };
  auto toolsMenu = [this] {
    auto* m = new QMenu(U8("工具"), this);
    for (int id : {ID_CONNECT, ID_STOP_RECORD, ID_DOWNLOAD, ID_REALTIME, ID_STOP_REALTIME,
                   ID_RESTART, ID_CSV_TO_PELLIX})
      m->addAction(Action(id));
    return m;
  };
  auto settingsMenu = [this] {
    auto* m = new QMenu(U8("设置"), this);
    for (int id : {ID_SET_PARAMETERS, ID_REALTIME_SETTINGS, ID_ALARM_SETTINGS, ID_PHONE_SETTINGS,
                   ID_TIMEOUT_SETTINGS})
      m->addAction(Action(id));
    m->addSeparator();
    m->addAction(Action(ID_CREDENTIAL_SETTINGS));
    return m;
  };
  auto viewMenu = [this] {
    auto* m = new QMenu(U8("视图(&V)"), this);
    for (int id : {ID_INFO_BAR, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) m->addAction(Action(id));
    return m;
  };

  m_fileMenu128 = fileMenu(false);
  auto* help128 = new QMenu(U8("帮助(&H)"), this);
  help128->addAction(Action(ID_APP_ABOUT));
  help128->addAction(Action(ID_HELP));
  m_menu128 = {m_fileMenu128, toolsMenu(), settingsMenu(), viewMenu(), help128};

  m_fileMenu129 = fileMenu(true);
  auto* window129 = new QMenu(U8("窗口(&W)"), this);
  for (int id : {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_ARRANGE})
    window129->addAction(Action(id));
  auto* help129 = new QMenu(U8("帮助(&H)"), this);
  // Menu 129 names the document's program in its About item.
  QAction* about129 = MakeAction(ID_APP_ABOUT, "关于 Talvo(&A)...", &CMainFrame::OnAbout);
  help129->addAction(about129);
  help129->addAction(Action(ID_HELP));
  m_menu129 = {m_fileMenu129, toolsMenu(), settingsMenu(), viewMenu(), window129, help129};

  m_fileMenu128->setObjectName(QStringLiteral("menu128"));
  m_fileMenu129->setObjectName(QStringLiteral("menu129"));
}

void CMainFrame::ShowMenu(bool recordMenu) {
  if (menuBar()->actions().size() > 0 && recordMenu == m_recordMenuShown) return;
  m_recordMenuShown = recordMenu;
  menuBar()->clear();
  for (QMenu* m : recordMenu ? m_menu129 : m_menu128) menuBar()->addMenu(m);
  menuBar()->setProperty("menuId", recordMenu ? IDR_PELLIXTYPE : IDR_MAINFRAME);
}

void CMainFrame::CreateToolBar() {
  m_toolBar = new QToolBar(U8("工具栏"), this);
  m_toolBar->setObjectName(QStringLiteral("toolbar128"));
  m_toolBar->setIconSize(QSize(32, 32));
  m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  m_toolBar->setMovable(true);
  m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
  addToolBar(Qt::TopToolBarArea, m_toolBar);

  struct Button {
    int command;
    int icon;
  };
  static const Button kButtons[] = {
      {ID_FILE_OPEN, IDI_OPEN},
      {ID_CONNECT, IDI_CONNECT},
      {ID_STOP_RECORD, IDI_STOP_RECORD},
      {ID_DOWNLOAD, IDI_DOWNLOAD},
      {ID_SET_PARAMETERS, IDI_PARAMETERS},
      {ID_RESTART, IDI_RESTART},
      {ID_REALTIME_SETTINGS, IDI_REALTIME_SETTINGS},
      {ID_REALTIME, IDI_REALTIME},
      {ID_STOP_REALTIME, IDI_STOP_REALTIME},
      {ID_ALARM_SETTINGS, IDI_ALARM},
      {ID_INFO_BAR, IDI_INFO_BAR},
      {ID_PRINT, IDI_PRINT},
      {ID_FILE_SAVE, IDI_SAVE},
      {ID_FILE_SAVE_AS, IDI_SAVE_AS},
      {ID_HELP, IDI_HELP},
      {ID_APP_ABOUT, IDI_ABOUT},
      {ID_HELP, IDI_ABOUT},
  };
  for (const Button& b : kButtons) m_toolbarImages.push_back(ResIcon(b.icon));
  m_toolbarImages.push_back(ResIcon(IDI_ABOUT));

  int index = 0;
  for (const Button& b : kButtons) {
    QAction* a = Action(b.command);
    if (index == 16) {
      // The last button repeats the help command with the About picture.
      a = MakeAction(b.command, "帮助主题", &CMainFrame::OnHelp);
    }
    a->setIcon(m_toolbarImages[size_t(index)]);
    m_toolBar->addAction(a);
    if (QWidget* w = m_toolBar->widgetForAction(a)) w->setMinimumSize(45, 45);
    ++index;
    if (index == 1 || index == 6 || index == 10 || index == 11 || index == 14)
      m_toolBar->addSeparator();
  }
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("statusbar"));
  const int ids[3] = {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString::number(ids[i]));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(ResText(ids[i])) + 16);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addPermanentWidget(label);
    m_indicators[i] = label;
  }
  // The message pane says "就绪" whenever no prompt is shown.
  connect(bar, &QStatusBar::messageChanged, this, [bar](const QString& text) {
    if (text.isEmpty()) bar->showMessage(ResText(AFX_IDS_IDLEMESSAGE));
  });
  bar->showMessage(ResText(AFX_IDS_IDLEMESSAGE));
}

void CMainFrame::CreateInfoBar() {
  m_infoBar = new CInfoBar(this);
  addDockWidget(Qt::LeftDockWidgetArea, m_infoBar);
  QIcon hide = ResIcon(IDB_HIDE_BAR);
  if (!hide.isNull()) {
    m_infoBar->HideButton()->setText(QString());
    m_infoBar->HideButton()->setIcon(hide);
    m_infoBar->HideButton()->setIconSize(QSize(16, 16));
  }
  connect(m_infoBar, &CInfoBar::hideRequested, this, &CMainFrame::OnHideInfoBar);
  m_treeImages = {ResIcon(IDI_TREE_ITEM), ResIcon(IDI_TREE_BATTERY)};
}

// ---------------------------------------------------------------------------
// command states, menus, background

void CMainFrame::UpdateCommandUI() {
  if (m_destroying) return;
  CommandState state;
  state.fileDocumentOpen = fileDocumentOpen;
  state.isAdmin = m_isAdmin == 1;
  CChildFrame* child = ActiveChild();
  state.recordChildActive = child && child->IsRecordDocument();
  state.realtimeOpen = m_pRealtimeFrame != nullptr;
  auto apply = [&](QAction* a) {
    const int id = a->data().toInt();
    const bool on = IsCommandEnabled(id, state);
    if (a->isEnabled() != on) a->setEnabled(on);
    // A command the real-time view keeps off says why in its prompt.
    if (!a->property("basePrompt").isValid()) {
      a->setProperty("basePrompt", a->statusTip());
      a->setProperty("baseTip", a->toolTip());
    }
    const QString why = HeldByRealtime(id, state) ? U8(txt::kHeldByRealtime) : QString();
    const QString prompt = a->property("basePrompt").toString() + why;
    if (a->statusTip() != prompt) {
      a->setStatusTip(prompt);
      a->setToolTip(a->property("baseTip").toString() + why);
    }
  };
  for (auto& [id, a] : m_actions) apply(a);
  for (QAction* a : m_extraActions) apply(a);
  Action(ID_VIEW_TOOLBAR)->setChecked(m_toolBar->isVisible() || !isVisible());
  Action(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisible() || !isVisible());
  ShowMenu(state.recordChildActive);
  UpdateIndicators();
  UpdateBackground();
}

void CMainFrame::UpdateIndicators() {
  const char* leds[3] = {"capslock", "numlock", "scrolllock"};
  const int ids[3] = {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
  for (int i = 0; i < 3; ++i) {
    const QString text = LockLedOn(leds[i]) ? ResText(ids[i]) : QString();
    if (m_indicators[i]->text() != text) m_indicators[i]->setText(text);
  }
}

void CMainFrame::UpdateBackground() {
  // While no view is open the empty client area shows the program's light
  // blue; views cover it otherwise.
  const QBrush wanted =
      g_openViewCount == 0 ? QBrush(kBackground) : palette().brush(QPalette::Dark);
  if (m_mdiArea->background() != wanted) m_mdiArea->setBackground(wanted);
}

CChildFrame* CMainFrame::ActiveChild() const {
  return qobject_cast<CChildFrame*>(m_mdiArea->currentSubWindow());
}

void CMainFrame::OnSubWindowActivated(QMdiSubWindow*) {
  UpdateCommandUI();
  UpdateFrameTitle();
}

void CMainFrame::UpdateFrameTitle() {
  // "PELLIX - [title]" while a window is active. A maximised window adds
  // " - [title]" to the frame's title by itself unless the title already
  // ends so, which this form does: normal and maximised look the same.
  const QString app = ResText(AFX_IDS_APP_TITLE);
  const CChildFrame* child = ActiveChild();
  const QString document = child ? child->windowTitle() : QString();
  const QString title = document.isEmpty() ? app : QStringLiteral("%1 - [%2]").arg(app, document);
  if (windowTitle() != title) setWindowTitle(title);
}

CChildFrame* CMainFrame::AddChildView(QWidget* view, const QString& title, bool recordDocument,
                                      QSize normalSize) {
  auto* child = new CChildFrame(view, recordDocument);
  child->setWindowTitle(title);
  if (normalSize.isValid()) child->resize(normalSize);
  m_mdiArea->addSubWindow(child);
  child->show();
  m_mdiArea->setActiveSubWindow(child);
  connect(child, &QObject::destroyed, this, [this] {
    UpdateCommandUI();
    UpdateFrameTitle();
  });
  connect(child, &QWidget::windowTitleChanged, this, [this] { UpdateFrameTitle(); });
  UpdateCommandUI();
  return child;
}

void CMainFrame::ArrangeIcons() {
  // Minimised windows in a row along the bottom edge.
  int x = 0;
  for (QMdiSubWindow* w : m_mdiArea->subWindowList()) {
    if (!w->isMinimized()) continue;
    w->move(x, m_mdiArea->viewport()->height() - w->height());
    x += w->width();
  }
}

// ---------------------------------------------------------------------------
// recent files and opening record files

QStringList CMainFrame::RecentFiles() const {
  QStringList files;
  auto s = AppSettings();
  s->beginGroup(QStringLiteral("Recent File List"));
  for (int i = 1; i <= kRecentCount; ++i) {
    QString f = s->value(QStringLiteral("File%1").arg(i)).toString();
    if (!f.isEmpty()) files << f;
  }
  return files;
}

void CMainFrame::AddToRecentFileList(const QString& path) {
  QStringList files = RecentFiles();
  const QString full = QFileInfo(path).absoluteFilePath();
  files.removeAll(full);
  files.prepend(full);
  while (files.size() > kRecentCount) files.removeLast();
  auto s = AppSettings();
  s->beginGroup(QStringLiteral("Recent File List"));
  for (int i = 0; i < kRecentCount; ++i) {
    const QString key = QStringLiteral("File%1").arg(i + 1);
    if (i < files.size())
      s->setValue(key, files[i]);
    else
      s->remove(key);
  }
  s->endGroup();
  UpdateRecentFileMenu();
}

void CMainFrame::UpdateRecentFileMenu() {
  const QStringList files = RecentFiles();
  for (int i = 0; i < kRecentCount; ++i) {
    QAction* a = m_recentActions[i];
    if (i < files.size()) {
      a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
      a->setVisible(true);
    } else {
      a->setVisible(false);
    }
  }
  for (QAction* sep : m_recentSeparators)
    if (sep) sep->setVisible(!files.isEmpty());
}

bool CMainFrame::OpenRecordFile(const QString& path) {
  // The framework's open: the document reads itself; the instrument
  // commands stay off while it is open and the start-up search keeps quiet.
  std::string error;
  std::unique_ptr<CTalvoDoc> doc = ReadDocumentFile(path, m_isAdmin, m_isLoggedIn, &error);
  if (!doc) {
    ShowMessage(this, QString::fromUtf8(error.c_str()), QString(), QMessageBox::Warning);
    return false;
  }
  const QString full = QFileInfo(path).absoluteFilePath();
  KeepOpenedFile(*doc, full.toStdString());
  const QString title = RecordWindowTitle(QFileInfo(path).fileName(), *doc);
  QWidget* view = MakeRecordView(std::move(doc), true, full);
  ShowRecordView(view, title);
  AddToRecentFileList(full);
  return true;
}

CChildFrame* CMainFrame::NewRecordDocument() { return NewRecordDocument(NewDocumentKept::No, {}); }

CChildFrame* CMainFrame::NewRecordDocument(NewDocumentKept keep, const std::string& path) {
  auto doc = std::make_unique<CTalvoDoc>();
  doc->InitFrom(m_instrumentInfo, historyBuffer, m_isAdmin, m_isLoggedIn);
  if (keep == NewDocumentKept::Download) {
    // Kept before the user saves anything: the record file a save of the
    // whole download writes, so that the archive's copy exports the same.
    KeptRecording kept;
    const CTalvoDoc& d = *doc;
    RunExchange(this, U8("正在存入记录库..."),
                [&] { kept = KeepDownload(StoreDocument(d, RecordLayout::Pellixx), ""); });
    ApplyKept(*doc, kept, "download");
  } else if (keep == NewDocumentKept::File) {
    KeepOpenedFile(*doc, path);
  }
  loadedFromFile = 0;
  const QString title = RecordWindowTitle(QStringLiteral("Pellix%1").arg(++m_untitledCount), *doc);
  QWidget* view = MakeRecordView(std::move(doc), false);
  return ShowRecordView(view, title);
}

void CMainFrame::ApplyKept(CTalvoDoc& doc, const KeptRecording& kept, const char* source) {
  doc.m_sha256 = kept.sha256;
  // A number of the computer's own archive of what waits for the server is
  // not the number the shared archive will give it: none is shown.
  doc.m_archiveId = kept.kept && !kept.pending ? kept.id : 0;
  doc.m_source = kept.kept ? kept.source : source;
}

void CMainFrame::KeepOpenedFile(CTalvoDoc& doc, const std::string& path) {
  KeptRecording kept;
  RunExchange(this, U8("正在存入记录库..."), [&] { kept = KeepRecordFile(path); });
  ApplyKept(doc, kept, "file");
}

void CMainFrame::OpenArchived(std::unique_ptr<CTalvoDoc> doc, const QString& title) {
  doc->m_isAdmin = m_isAdmin;
  doc->m_isLoggedIn = m_isLoggedIn;
  loadedFromFile = 0;
  const QString shown = RecordWindowTitle(title, *doc);
  QWidget* view = MakeRecordView(std::move(doc), false);
  ShowRecordView(view, shown);
}

void CMainFrame::OnArchive() {
  ShowArchiveWindow(this, [this](std::unique_ptr<CTalvoDoc> doc, const QString& title) {
    OpenArchived(std::move(doc), title);
  });
}

void CMainFrame::OnAudit() { ShowAuditWindow(this); }

CChildFrame* CMainFrame::ShowRecordView(QWidget* view, const QString& title) {
  // A record window fills the client area; restored, it keeps most of it.
  // (Resized after it is shown, a window the area has already maximised
  // would shrink and leave grey margins.)
  const QSize area = m_mdiArea->viewport()->size();
  CChildFrame* child =
      AddChildView(view, title, true,
                   QSize(std::max(640, area.width() * 9 / 10), std::max(420, area.height() * 9 / 10)));
  child->showMaximized();
  return child;
}

void CMainFrame::FillViewHost() {
  g_viewHost.loginFlags = [this](int* isAdmin, int* isLoggedIn) {
    *isAdmin = m_isAdmin;
    *isLoggedIn = m_isLoggedIn;
  };
  g_viewHost.showInfo = [this](const std::vector<InfoItem>& items) { ShowInfoItems(items); };
  g_viewHost.copyStatistics = [this](const CTalvoDoc& doc) {
    const int channels = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
    for (int c = 0; c < channels; ++c) {
      historyBuffer.average[c] = doc.m_average[c];
      historyBuffer.minimum[c] = doc.m_minimum[c];
      historyBuffer.maximum[c] = doc.m_maximum[c];
    }
  };
  g_viewHost.editTitle = [](QWidget* parent, std::string* user, std::string* title) {
    CSetTitleDlg dlg(parent);
    dlg.m_strUser = *user;
    dlg.m_strTitle = *title;
    dlg.m_announce = false;  // the view says it once the texts are stored
    if (dlg.exec() != QDialog::Accepted) return false;
    *user = dlg.m_strUser;
    *title = dlg.m_strTitle;
    return true;
  };
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) {
    for (const QUrl& url : event->mimeData()->urls())
      if (url.isLocalFile()) {
        event->acceptProposedAction();
        return;
      }
  }
  QMainWindow::dragEnterEvent(event);
}

void CMainFrame::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  activateWindow();
  for (const QString& f : files) OpenRecordFile(f);
}

// ---------------------------------------------------------------------------
// the automatic search

void CMainFrame::SetSearchTimer() {
  m_timer1.start();
  m_searchTimer = 1;
}

void CMainFrame::OnTimer1() {
  if (loadedFromFile) return;
  if (m_portHolders > 0) return;  // the port is in use: tried again a second later
  StartSearch();                  // does nothing while a search runs: never two at once
  m_timer1.stop();
  m_searchTimer = 0;
  m_timer3.start();
}

void CMainFrame::OnTimer2() {
  if (loadedFromFile) return;
  if (m_portHolders > 0) return;  // shown once the search may start
  m_timer2.stop();
  if (m_helloDlg) return;  // already showing
  m_helloDlg = new ChelloDlg(this);
  m_helloDlg->setAttribute(Qt::WA_DeleteOnClose);
  connect(m_helloDlg, &QObject::destroyed, this, [this] { m_helloDlg = nullptr; });
  // Window-modal without a nested event loop: the timers and the search
  // hand-over keep running underneath it.
  m_helloDlg->open();
}

void CMainFrame::OnTimer3() {
  if (loadedFromFile) return;
  if (m_connected == 1) {
    m_timer3.stop();
    ShowMessage(this, txt::kConnected, txt::kConnectCaption);
  }
}

// Written only by the search thread while it runs, read only after it has
// been joined.
struct CMainFrame::SearchResult {
  int port = 0;
  InstrumentInfo info;
  uint8_t reply[STATUS_REPLY_SIZE] = {};
};

void CMainFrame::StartSearch() {
  if (m_searchRunning) return;
  m_searchRunning = true;
  m_searchStop = false;
  m_portBeforeSearch = g_comPort;
  m_searchProgress.Reset();
  m_searchResult = std::make_unique<SearchResult>();
  m_searchResult->info = m_instrumentInfo;
  const unsigned generation = ++m_searchGeneration;
  m_searchThread = std::thread([this, generation, result = m_searchResult.get()] {
    result->port =
        SearchInstrument(m_serial, result->info, result->reply, &m_searchStop, &m_searchProgress);
    if (result->port > 0)
      QMetaObject::invokeMethod(
          this, [this, generation] { OnSearchFound(generation); }, Qt::QueuedConnection);
  });
}

// Runs on the GUI thread once the search thread has found the instrument.
void CMainFrame::OnSearchFound(unsigned generation) {
  if (generation != m_searchGeneration || !m_searchRunning) return;  // already taken in
  StopSearch();
}

bool CMainFrame::StopSearch() {
  if (!m_searchRunning || m_searchStopping) return false;
  m_searchStopping = true;
  m_searchStop = true;
  // The search notices the stop between two reads; the window stays painted
  // meanwhile.
  if (m_searchThread.joinable())
    RunExchange(this, U8("正在停止串口搜索..."), [this] { m_searchThread.join(); });
  m_searchStopping = false;
  m_searchRunning = false;
  if (m_searchResult && m_searchResult->port > 0) {
    // It found the instrument (perhaps just before it saw the stop).
    m_instrumentInfo = m_searchResult->info;
    std::memcpy(m_statusReply, m_searchResult->reply, sizeof m_statusReply);
    g_comPort = m_searchResult->port;
    m_connected = 1;
    return false;
  }
  // Interrupted: the port it last knocked on is no better than the one before.
  g_comPort = m_portBeforeSearch;
  return true;
}

void CMainFrame::AcquirePort() {
  if (m_portHolders++ == 0) {
    m_leaseInterrupted = false;
    m_leaseReached = false;
  }
  if (m_searchRunning && StopSearch()) m_leaseInterrupted = true;
}

void CMainFrame::ReleasePort(bool reached) {
  if (reached) m_leaseReached = true;
  if (m_portHolders <= 0 || --m_portHolders > 0) return;
  if (m_leaseInterrupted && !m_leaseReached) SetSearchTimer();
}

void CMainFrame::WatchPorts() {
  std::vector<std::pair<int, std::string>> now;
  for (const PortEntry& p : PortTable::List()) now.emplace_back(p.number, p.target);
  // A real-time view that lost its port tries it again now, not a whole
  // poll interval later: also when the list looks as before, as it does
  // when a device went and came back under the same name between two looks.
  if (m_pRealtimeFrame) RealtimePortsChanged(m_pRealtimeFrame->View());
  if (now == m_knownPorts) return;
  bool removed = false;
  bool arrived = false;
  for (const auto& p : m_knownPorts)
    if (std::find(now.begin(), now.end(), p) == now.end()) removed = true;
  for (const auto& p : now)
    if (std::find(m_knownPorts.begin(), m_knownPorts.end(), p) == m_knownPorts.end())
      arrived = true;
  m_knownPorts = std::move(now);  // before any message box, so a tick inside it sees no change
  if (removed) OnDeviceRemoval();
  if (arrived) OnDeviceArrival();
}

void CMainFrame::OnDeviceArrival() {
  SetSearchTimer();
  m_timer2.start();
}

void CMainFrame::OnDeviceRemoval() {
  ++m_removals;
  m_connected = 0;
  // The notice is shown from the event queue, not from inside the port
  // watch's tick: a timer does not fire again while its own handler waits in
  // a message box, and a device plugged back in meanwhile must be seen at
  // once. One notice at a time.
  if (m_removalNoticePending) return;
  m_removalNoticePending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        ShowMessage(this, txt::kDeviceRemoved);
        m_removalNoticePending = false;
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// instrument commands

void CMainFrame::OnConnect() {
  if (m_searchTimer > 0) {
    m_timer1.stop();
    m_searchTimer = 0;
  }
  PortLease lease;  // no search while the dialog is open, whatever arrives
  CComDlg dlg(this, m_instrumentInfo, m_statusReply);
  const int result = dlg.exec();
  if (dlg.m_connectedOk) lease.Reached();
  if (result == QDialog::Accepted && dlg.m_auto == 1) {
    SetSearchTimer();  // starts once the lease has ended
    lease.Reached();   // the search is asked for anyway
  }
}

void CMainFrame::OnStopRecord() {
  if (m_instrumentInfo.m_workState == 0) {
    ShowMessage(this, txt::kAlreadyStopped);
    return;
  }
  PortLease lease;
  const PortTarget port = lease.Port();
  CommandResult r = CommandResult::Failed;
  const InstrumentInfo before = m_instrumentInfo;
  RunExchange(this, U8(txt::kWaitingStop), [&](const std::atomic<bool>* stop) {
    r = StopRecording(port, m_instrumentInfo, m_statusReply, stop);
  });
  AuditStop(before, r, m_instrumentInfo);
  if (r == CommandResult::Done) {
    lease.Reached();
    ShowMessage(this, txt::kStopOk, txt::kStopCaption);
  } else if (r == CommandResult::AlreadyStopped) {
    ShowMessage(this, txt::kAlreadyStopped);
  } else if (r == CommandResult::Cancelled) {
    ShowMessage(this, txt::kStopCancelled, txt::kStopCaption);
  } else {
    // A port that could not be opened or went away is said as such.
    const std::string why = PortStatusText(PortStatusOf(r), port.channel);
    ShowMessage(this, why.empty() ? txt::kStopFailed : why.c_str(), txt::kStopCaption);
  }
}

void CMainFrame::OnRestart() {
  if (ShowMessage(this, txt::kRestartQuestion, txt::kRestartQuestionCaption, QMessageBox::Warning,
                  QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
    // The search thread owns the port while it runs; leave it alone then.
    if (!m_searchRunning && m_serial.IsOpen()) m_serial.Close();
    return;
  }
  PortLease lease;
  const PortTarget port = lease.Port();
  const std::tm now = LocalNow();  // read once: retries send the same time
  CommandResult r = CommandResult::Failed;
  const InstrumentInfo before = m_instrumentInfo;
  RunExchange(this, U8(txt::kWaitingRestart), [&](const std::atomic<bool>* stop) {
    r = RestartInstrument(port, m_instrumentInfo, m_statusReply, now, stop);
  });
  AuditRestart(before, r, m_instrumentInfo, now);
  if (r == CommandResult::Done) {
    lease.Reached();
    ShowMessage(this, txt::kRestartOk, txt::kRestartOkCaption);
  } else if (r == CommandResult::Cancelled) {
    ShowMessage(this, txt::kRestartCancelled);
  } else {
    const std::string why = PortStatusText(PortStatusOf(r), port.channel);
    ShowMessage(this, why.empty() ? txt::kRestartFailed : why.c_str());
  }
}

void CMainFrame::OnLogin() {
  // An installation without any credential yet: nobody can log in, so say
  // so and offer to set the administrator's at once.
  std::string problem;
  const bool any = HasCredential(CredentialRole::Admin, &problem) ||
                   (problem.empty() && HasCredential(CredentialRole::Operator, &problem));
  if (!any && problem.empty()) {
    m_isAdmin = 0;  // as a cancelled login leaves them
    m_isLoggedIn = 0;
    UpdateCommandUI();
    if (ShowMessage(this, txt::kNoCredentials, txt::kNoCredentialsCaption, QMessageBox::Question,
                    QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
      return;
    CSetCredentialDlg setDlg(this, true);
    if (setDlg.exec() != QDialog::Accepted) return;
  }
  CLoginDlg dlg(this);
  dlg.exec();
  // Whatever way the dialog closed: a cancelled dialog logs the user out.
  m_isAdmin = dlg.m_isAdmin;
  m_isLoggedIn = dlg.m_isLoggedIn;
  SetArchiveLogin(m_isAdmin, m_isLoggedIn);
  UpdateCommandUI();
}

void CMainFrame::OnCredentialSettings() {
  if (m_isAdmin != 1) return;  // the command is off then; a stale click does nothing
  CSetCredentialDlg dlg(this, false);
  dlg.exec();
}

void CMainFrame::OnTimeoutSettings() {
  COverTimeSetDlg dlg(this);
  dlg.m_fixedWait = g_fixedReplyWait;
  if (dlg.exec() == QDialog::Accepted) {
    g_replyWait = dlg.m_timeout;
    g_fixedReplyWait = dlg.m_fixedWait;
  }
}

// ---------------------------------------------------------------------------
// information bar

void CMainFrame::RebuildInfoTree(const InstrumentInfo& info) { ShowInfoItems(BuildInfoTree(info)); }

void CMainFrame::ShowInfoItems(const std::vector<InfoItem>& items) {
  if (&items != &m_infoItems) m_infoItems = items;
  std::vector<CInfoBar::Item> shown;
  shown.reserve(m_realtimeAlarms.size() + 1 + items.size());
  if (!m_realtimeAlarms.empty()) {
    shown.push_back({0, U8(txt::kRealtimeAlarmItem), 1, true, true});
    for (const std::string& line : m_realtimeAlarms)
      shown.push_back({1, QString::fromStdString(line), 1, false, true});
  }
  for (const InfoItem& it : items)
    shown.push_back({it.depth, FromCp936(it.text), it.image, it.expanded});
  m_infoBar->SetItems(shown, m_treeImages);
  update();
}

void CMainFrame::SetRealtimeAlarms(const std::vector<std::string>& lines) {
  if (lines == m_realtimeAlarms) return;
  m_realtimeAlarms = lines;
  ShowInfoItems(m_infoItems);
}

void CMainFrame::OnInfoBar() {
  m_infoBar->setVisible(m_infoBarShown == 0);
  m_infoBarShown = !m_infoBarShown;
}

void CMainFrame::OnHideInfoBar() {
  m_infoBar->hide();
  m_infoBarShown = 0;
}

// ---------------------------------------------------------------------------
// About, help, exit

void CMainFrame::OnAbout() {
  CAboutDlg dlg(this);
  dlg.exec();
}

void CMainFrame::OnHelp() { ShowMessage(this, HelpMessage()); }

void CMainFrame::closeEvent(QCloseEvent* event) {
  m_mdiArea->closeAllSubWindows();
  if (!m_mdiArea->subWindowList().isEmpty()) {
    event->ignore();  // a child window was kept open
    return;
  }
  m_timer1.stop();
  m_timer2.stop();
  m_timer3.stop();
  m_portWatch.Stop();
  // The search notices the stop between two attempts, at most one reply
  // wait from now; the window is gone meanwhile.
  hide();
  m_searchStop = true;
  if (m_searchThread.joinable()) m_searchThread.join();
  m_searchRunning = false;
  event->accept();
}

// ---------------------------------------------------------------------------
// [records, view, realtime, config] Commands whose work lives in other
// subsystems. Each is wired in here when that code lands; until then it says
// so instead of doing nothing.

void CMainFrame::NotAvailableYet() { ShowMessage(this, txt::kNotAvailableYet); }

void CMainFrame::OnFileOpen() {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Open;
  request.parent = this;
  request.filters = RecordFileFilters();
  const FileDialogAnswer answer = AskFiles(request);
  if (answer.cancelled()) return;
  const std::string path = answer.paths.front().toStdString();
  const FileResult r = ReadRecordFile(path, m_instrumentInfo, historyBuffer);
  if (!r) {
    ShowMessage(this, QString::fromUtf8(r.message.c_str()), QString(), QMessageBox::Warning);
    return;
  }
  NewRecordDocument(NewDocumentKept::File, path);
}

void CMainFrame::OnFileSave() {
  CChildFrame* child = ActiveChild();
  CRecordDocument* document = child ? RecordDocumentOf(child->View()) : nullptr;
  if (!document) return;
  if (SaveRecordDocument(this, *document))
    child->setWindowTitle(
        RecordWindowTitle(QFileInfo(document->m_pathName).fileName(), *document->Doc()));
}

void CMainFrame::OnFileSaveAs() {
  CChildFrame* child = ActiveChild();
  auto* view = child ? qobject_cast<CTalvoView*>(child->View()) : nullptr;
  if (!view) return;
  // What the view shows: its displayed range and its ticked channels (all
  // of them when none is ticked).
  DataListModel rows = view->DataList();
  std::vector<int> ticked;
  const int used = std::clamp(view->GetDocument()->m_channelCount, 0, MAX_CHANNELS);
  for (int c = 0; c < used; ++c)
    if (view->ChannelChecked(c)) ticked.push_back(c);
  if (int(ticked.size()) < used) rows.SetChannels(ticked);
  ExportRecords(this, *view->GetDocument(), rows, m_isAdmin, m_isLoggedIn);
}

void CMainFrame::OnDownload() {
  // The port serves one exchange at a time: the search waits meanwhile.
  PortLease lease;
  const PortTarget port = lease.Port();
  DownloadResult result;
  int succeeded = 0;
  const int removalsBefore = m_removals;
  {
    CProcessDlg dlg(port, m_instrumentInfo, historyBuffer, this);
    // A search asked for meanwhile (a device arrival) waits for the end.
    dlg.exec();
    result = dlg.m_result;
    succeeded = dlg.m_succeeded;
    const int channels = std::clamp(m_instrumentInfo.m_channelCount, 0, MAX_CHANNELS);
    for (int c = 0; c < channels; ++c) {
      historyBuffer.average[c] = dlg.m_stats.average[c];
      historyBuffer.minimum[c] = dlg.m_stats.minimum[c];
      historyBuffer.maximum[c] = dlg.m_stats.maximum[c];
    }
  }
  if (result == DownloadResult::Disconnected) {
    // Told once: the port watch may have seen the device go meanwhile; a
    // network port's entry stays, so nothing else tells of it. The search
    // then tries the ports again until the device is back.
    if (m_removals == removalsBefore) OnDeviceRemoval();
    SetSearchTimer();
  } else {
    if (result != DownloadResult::InfoFailed && result != DownloadResult::PortNotOpened)
      lease.Reached();
    // A port that could not be opened is said with the port's reason.
    const std::string message = DownloadText(result, port.channel);
    if (!message.empty()) ShowMessage(this, message.c_str());
  }
  if (succeeded) NewRecordDocument(NewDocumentKept::Download, {});
}

void CMainFrame::OnCsvToPellix() { ConvertCsvFiles(this, m_instrumentInfo, historyBuffer); }
void CMainFrame::OnPrint() {
  CChildFrame* child = ActiveChild();
  if (child) PrintRecordView(child->View(), m_isAdmin, m_isLoggedIn);
}

// ---------------------------------------------------------------------------
// configuration dialogs

void CMainFrame::OnSetParameters() { RunParameterCommand(this, m_instrumentInfo, m_statusReply); }

void CMainFrame::OnAlarmSettings() { RunAlarmCommand(this, m_instrumentInfo, m_statusReply); }

void CMainFrame::OnPhoneSettings() { RunPhoneCommand(this, m_instrumentInfo); }

void CMainFrame::OnRealtime() {
  m_stopRealtime = 0;
  if (m_pRealtimeFrame) {
    m_mdiArea->setActiveSubWindow(m_pRealtimeFrame);
    return;
  }
  QWidget* view = MakeRealtimeView(m_instrumentInfo, &m_stopRealtime,
                                   [this](const std::vector<std::string>& lines) {
                                     SetRealtimeAlarms(lines);
                                   });
  m_pRealtimeFrame = AddChildView(view, U8(txt::kRealtimeTitle), false);
  m_pRealtimeFrame->setWindowIcon(ResIcon(IDI_REALTIME));
  connect(m_pRealtimeFrame, &QObject::destroyed, this, [this] {
    m_pRealtimeFrame = nullptr;
    if (m_destroying) return;
    SetRealtimeAlarms({});
    UpdateBackground();
    UpdateCommandUI();
  });
  // Restored, the window keeps most of the client area rather than
  // shrinking to its title bar.
  const QSize area = m_mdiArea->viewport()->size();
  m_pRealtimeFrame->resize(std::max(720, area.width() * 9 / 10),
                           std::max(480, area.height() * 9 / 10));
  m_pRealtimeFrame->showMaximized();
  UpdateCommandUI();
  UpdateBackground();
}

// The view sees the flag within 100 ms and closes its window.
void CMainFrame::OnStopRealtime() { m_stopRealtime = 1; }

void CMainFrame::OnRealtimeSettings() { RunRealtimeSettingsCommand(this); }
