// The main frame without an instrument: commands and their enabling rules,
// toolbar, menus 128/129, child windows, information bar, login, the reply
// wait dialog, help, About and the recent-file list.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app_globals.h"
#include "app/credentials.h"
#include "config/over_time_set_dlg.h"
#include "link/frame.h"
#include "platform/config_dir.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "res/resource.h"
#include "res/texts.h"
#include "shell/app.h"
#include "shell/child_frame.h"
#include "shell/credential_dlg.h"
#include "shell/dialogs.h"
#include "shell/info_bar.h"
#include "shell/main_frame.h"
#include "shell/settings.h"
#include "tests/pty_pair.h"
#include "tests/shell_test_util.h"
#include "tests/sim_process.h"
#include "ui/res_qt.h"

using namespace res;

namespace {

// Serves as both user name and password: the tests pass the same string for the two fields. Like
// the operator's below it has exactly 14 characters, the one length the credential dialog accepts,
// so a replacement must keep that length.
const std::string kAdmin = "Admin-Cred-014";
const std::string kOperator = "Oper-Cred-0014";

QString U(const char* s) { return QString::fromUtf8(s); }

// Keeps the order of the menu bar, so comparing the result with a list checks the position of each
// menu as well as its title.
QStringList MenuTitles(QMenuBar* bar) {
  QStringList t;
  for (QAction* a : bar->actions()) t << a->text();
  return t;
}

// The match is on the whole text, mnemonic included: "文件(&F)" is found, "文件" is not. commandTable
// checks the result for null; the other callers use it at once and rely on the title being on the
// bar.
QMenu* MenuNamed(QMenuBar* bar, const QString& title) {
  for (QAction* a : bar->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

// Goes one level down only and reads column 0. Deeper levels, such as the channels of the
// information tree, need a call of their own on the child item.
QStringList ChildTexts(QTreeWidgetItem* item) {
  QStringList t;
  for (int i = 0; i < item->childCount(); ++i) t << item->child(i)->text(0);
  return t;
}

}  // namespace

// Drives a real CMainFrame without an instrument. The credentials file lasts for the whole run,
// while ports, message recorder and frame are built anew for each test. Message boxes are answered
// and recorded through m_messages. Modal dialogs are handled by a function given to OnDialog
// before the command is triggered, because the trigger does not return until the dialog has ended.
// State set directly on the frame or in a global shows in the commands after UpdateCommandUI().
class ShellFrameTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once, before the first test. Test mode comes before the settings are first touched,
  // because QStandardPaths then hands out test locations instead of the user's own, and the next
  // step clears the settings.
  void initTestCase() {
    QuietOffscreenWarnings();
    QStandardPaths::setTestModeEnabled(true);
    AppSettings()->clear();
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pellix-shell-cred-XXXXXX";
    m_credDir = mkdtemp(tmpl);
    // Has to be set before SetCredential, which writes to the file named here. Tests that need
    // another file change the variable while the program runs and put this path back when they
    // end.
    qputenv("PELLIX_CREDENTIALS", QByteArray::fromStdString(m_credDir + "/credentials"));
    std::string error;
    QVERIFY(SetCredential(CredentialRole::Admin, kAdmin, &error));
    QVERIFY(SetCredential(CredentialRole::Operator, kOperator, &error));
  }
  // Removes the whole folder, and with it the "first" subfolder and the "settings-test" copy that
  // single tests leave in it.
  void cleanupTestCase() {
    std::filesystem::remove_all(m_credDir);
    AppSettings()->clear();
  }

  // Runs before each test. The globals belong to the process and not to the frame, so whatever an
  // earlier test left in them is put back here. The port folder and the recorder exist before the
  // frame is built, so that nothing the frame does at its start escapes them.
  void init() {
    m_ports = std::make_unique<TempPortDir>();
    m_messages = std::make_unique<MessageRecorder>();
    fileDocumentOpen = false;
    loadedFromFile = 0;
    g_openViewCount = 0;
    g_skipClosePrompt = 0;
    // The dialog tests compare with this number: 1100 is the wait in use and differs on purpose
    // from the 1500 that the dialog proposes.
    g_replyWait = 1100;
    m_frame = std::make_unique<CMainFrame>(false);
    m_frame->resize(1200, 800);
    m_frame->show();
    // Visibility checks and the grabbed picture of a dialog need a window that is really on
    // screen; show() alone only asks for it.
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
  }
  // Qt Test calls this after a failed test too, so child windows may still be open. The flag is
  // set anew for each of them because one close uses it up; without it the close question would
  // come up for the next window.
  void cleanup() {
    g_skipClosePrompt = 0;
    for (QMdiSubWindow* w : m_frame->MdiArea()->subWindowList()) {
      g_skipClosePrompt = 1;
      w->close();
    }
    // The frame goes first, while the recorder and the port folder it works with still exist.
    m_frame.reset();
    m_messages.reset();
    m_ports.reset();
    fileDocumentOpen = false;
  }

  // ---- command table ---------------------------------------------------------

  void commandTable_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withFileDocument");  // enabled while a file document is open
    // The command id becomes the name of the row, so a failure names the command and a single one
    // can be run by its number. The text is the complete menu text, with a tab before the shortcut
    // where there is one.
    auto row = [](int id, const char* menu, const char* text, bool withFile) {
      QTest::newRow(QByteArray::number(id)) << id << U(menu) << U(text) << withFile;
    };
    row(ID_FILE_OPEN, "文件(&F)", "打开(&O)...\tCtrl+O", true);
    row(ID_LOGIN, "文件(&F)", "登录", true);
    row(ID_ARCHIVE, "文件(&F)", "记录库...", true);
    row(ID_AUDIT, "文件(&F)", "审计记录...", true);
    row(ID_APP_EXIT, "文件(&F)", "退出(&X)", true);
    row(ID_CONNECT, "工具", "连接仪器", false);
    row(ID_STOP_RECORD, "工具", "停止记录", false);
    row(ID_DOWNLOAD, "工具", "下载历史数据", false);
    row(ID_REALTIME, "工具", "实时数据采集", false);
    row(ID_STOP_REALTIME, "工具", "停止实时采集", false);
    row(ID_RESTART, "工具", "重启仪器", false);
    row(ID_SET_PARAMETERS, "设置", "设置参数", false);
    row(ID_REALTIME_SETTINGS, "设置", "实时采集设置", false);
    row(ID_ALARM_SETTINGS, "设置", "报警设置", false);
    // This command and the timeout setting stay enabled beside a file document, although the three
    // other rows of the same menu are greyed. The rule goes by command, not by menu.
    row(ID_PHONE_SETTINGS, "设置", "手机号码设置", true);
    row(ID_TIMEOUT_SETTINGS, "设置", "超时时间设置", true);
    row(ID_INFO_BAR, "视图(&V)", "信息栏", true);
    row(ID_VIEW_TOOLBAR, "视图(&V)", "工具栏(&T)", true);
    row(ID_VIEW_STATUS_BAR, "视图(&V)", "状态栏(&S)", true);
    row(ID_APP_ABOUT, "帮助(&H)", "关于 PELLIX(&A)...", true);
    row(ID_HELP, "帮助(&H)", "帮助主题", true);
  }
  void commandTable() {
    QFETCH(int, id);
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(bool, withFileDocument);

    QAction* a = m_frame->Action(id);
    QVERIFY(a);
    QCOMPARE(a->text(), text);
    QMenu* m = MenuNamed(m_frame->menuBar(), menu);
    QVERIFY2(m, qPrintable(menu));
    QVERIFY(m->actions().contains(a));
    // init() left no file document open, and in that state each command of the table is enabled.
    // This is the starting point for the change below.
    QVERIFY(a->isEnabled());

    // A record file opened from disk greys the instrument commands, in the
    // menu and on the toolbar; closing it enables them again.
    QToolButton* button =
        qobject_cast<QToolButton*>(m_frame->findChild<QToolBar*>()->widgetForAction(a));
    fileDocumentOpen = true;
    // The global alone changes nothing on screen. The test calls the update itself instead of
    // waiting for the frame to do so.
    m_frame->UpdateCommandUI();
    QCOMPARE(a->isEnabled(), withFileDocument);
    // Commands such as 登录 have no toolbar button: widgetForAction() gives null, qobject_cast
    // passes the null on, and only the menu side is checked.
    if (button) QCOMPARE(button->isEnabled(), withFileDocument);
    fileDocumentOpen = false;
    m_frame->UpdateCommandUI();
    QVERIFY(a->isEnabled());
    if (button) QVERIFY(button->isEnabled());
  }

  // The command is left out of the table because it starts disabled. It follows m_isAdmin alone,
  // which is set directly here; loginLevels covers the way through the login dialog.
  void csvImportNeedsAdministrator() {
    QAction* a = m_frame->Action(ID_CSV_TO_PELLIX);
    QVERIFY(a);
    QCOMPARE(a->text(), U("CsvToPellix"));
    QVERIFY(MenuNamed(m_frame->menuBar(), U("工具"))->actions().contains(a));
    QVERIFY(!a->isEnabled());
    m_frame->m_isAdmin = 1;
    m_frame->UpdateCommandUI();
    QVERIFY(a->isEnabled());
    fileDocumentOpen = true;  // no other rule applies to it
    m_frame->UpdateCommandUI();
    QVERIFY(a->isEnabled());
  }

  // Walks the toolbar from left to right and checks each button against three lists. Order, number
  // and grouping are all fixed, so a new button needs an entry in each list and perhaps a new
  // separator count.
  void toolbarButtons() {
    QToolBar* bar = m_frame->findChild<QToolBar*>();
    QVERIFY(bar);
    // The three lists share one index: entry i of each describes button i, separators not counted.
    // ID_HELP stands in it twice, at positions 15 and 17.
    const int expected[] = {ID_FILE_OPEN,
                            ID_CONNECT,
                            ID_STOP_RECORD,
                            ID_DOWNLOAD,
                            ID_SET_PARAMETERS,
                            ID_RESTART,
                            ID_REALTIME_SETTINGS,
                            ID_REALTIME,
                            ID_STOP_REALTIME,
                            ID_ALARM_SETTINGS,
                            ID_INFO_BAR,
                            ID_PRINT,
                            ID_FILE_SAVE,
                            ID_FILE_SAVE_AS,
                            ID_HELP,
                            ID_APP_ABOUT,
                            ID_HELP};
    const char* captions[] = {"打开",     "连接",     "停止记录", "数据下载", "设置参数",
                              "重启仪器", "采集设置", "实时采集", "停止采集", "报警设置",
                              "信息栏",   "打印",     "保存",     "另存为",   "帮助",
                              "关于",     "帮助"};
    const char* prompts[] = {"打开一个现有文档", "连接仪器",
                             "停止记录",         "历史数据",
                             "设置参数",         "重启",
                             "实时采集设置",     "实时数据",
                             "停止实时采集",     "报警设置",
                             "信息栏",           "打印",
                             "保存活动文档",     "将活动文档以一个新文件名保存",
                             "帮助主题",         "显示程序信息，版本号和版权",
                             "帮助主题"};
    // Holds, for each separator, how many buttons stand before it. {1, 6, 10, 11, 14} therefore
    // means groups of 1, 5, 4, 1, 3 and, after the last separator, 3 buttons.
    QList<int> separatorsAfter;
    int buttons = 0;
    for (QAction* a : bar->actions()) {
      if (a->isSeparator()) {
        separatorsAfter << buttons;
        continue;
      }
      // Comes before the lists are indexed: an 18th button fails here instead of reading past
      // their end. Too few buttons are caught by the count after the loop.
      QVERIFY(buttons < 17);
      QCOMPARE(a->data().toInt(), expected[buttons]);
      QCOMPARE(a->iconText(), U(captions[buttons]));
      QCOMPARE(a->statusTip(), U(prompts[buttons]));
      QVERIFY(!a->icon().isNull());
      QWidget* w = bar->widgetForAction(a);
      QVERIFY(w->width() >= 45 && w->height() >= 45);
      ++buttons;
    }
    QCOMPARE(buttons, 17);
    QCOMPARE(separatorsAfter, (QList<int>{1, 6, 10, 11, 14}));
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(bar->iconSize(), QSize(32, 32));
    // The last button is help again, with the About picture.
    QAction* last = bar->actions().last();
    // QIcon has no comparison of its own, so both icons are drawn at the same size and compared
    // pixel by pixel.
    QCOMPARE(last->icon().pixmap(32).toImage(),
             m_frame->Action(ID_APP_ABOUT)->icon().pixmap(32).toImage());
  }

  void statusBarPanes() {
    QStatusBar* bar = m_frame->statusBar();
    QCOMPARE(bar->currentMessage(), U("就绪"));
    // The three key indicators are found by object name, which is the command id written as a
    // decimal number. The information tree and its hide button are looked up in the same way.
    for (int id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL})
      QVERIFY(bar->findChild<QLabel*>(QString::number(id)));
    bar->showMessage(U("连接仪器"));
    // A plain QStatusBar is empty after clearMessage(). The frame has to put its idle text back
    // itself, which is what the next line checks.
    bar->clearMessage();
    QCOMPARE(bar->currentMessage(), U("就绪"));
  }

  void toolbarAndStatusBarToggles() {
    QAction* tb = m_frame->Action(ID_VIEW_TOOLBAR);
    QAction* sb = m_frame->Action(ID_VIEW_STATUS_BAR);
    QVERIFY(tb->isChecked() && sb->isChecked());
    tb->trigger();
    sb->trigger();
    // Brings the check marks in line with the bars before they are read. The visibility itself
    // follows the trigger directly, as the second half of the test shows without an update.
    m_frame->UpdateCommandUI();
    QVERIFY(!m_frame->findChild<QToolBar*>()->isVisible());
    QVERIFY(!m_frame->statusBar()->isVisible());
    QVERIFY(!tb->isChecked() && !sb->isChecked());
    tb->trigger();
    sb->trigger();
    QVERIFY(m_frame->findChild<QToolBar*>()->isVisible());
    QVERIFY(m_frame->statusBar()->isVisible());
  }

  // ---- child windows and menus 128/129 -------------------------------------

  void recordWindowSwitchesMenus() {
    // Five menus without 窗口 are the state with no record window. The same test returns to it
    // twice: when a real-time window becomes active and when the last window has closed.
    QCOMPARE(MenuTitles(m_frame->menuBar()),
             (QStringList{U("文件(&F)"), U("工具"), U("设置"), U("视图(&V)"), U("帮助(&H)")}));
    QVERIFY(!m_frame->Action(ID_FILE_SAVE)->isEnabled());

    // The last argument tells a record window (true) from a real-time window (false). It decides
    // which menu the frame shows while that window is active.
    CChildFrame* record = m_frame->AddChildView(new QLabel(U("记录")), U("记录1"), true);
    // Activation may arrive through the event loop, so the test waits for it. Updating the menus
    // earlier could still see the previous active window.
    QTRY_VERIFY(m_frame->ActiveChild() == record);
    m_frame->UpdateCommandUI();
    QCOMPARE(MenuTitles(m_frame->menuBar()),
             (QStringList{U("文件(&F)"), U("工具"), U("设置"), U("视图(&V)"), U("窗口(&W)"),
                          U("帮助(&H)")}));
    QMenu* file = MenuNamed(m_frame->menuBar(), U("文件(&F)"));
    QStringList fileTexts;
    // Separators and hidden entries are left out, so the list is what a user sees when opening the
    // menu.
    for (QAction* a : file->actions())
      if (!a->isSeparator() && a->isVisible()) fileTexts << a->text();
    QCOMPARE(fileTexts, (QStringList{U("打开(&O)...\tCtrl+O"), U("关闭(&C)"), U("保存(&S)\tCtrl+S"),
                                     U("另存为(&A)..."), U("打印"), U("登录"), U("记录库..."),
                                     U("审计记录..."), U("退出(&X)")}));
    QStringList windowTexts;
    for (QAction* a : MenuNamed(m_frame->menuBar(), U("窗口(&W)"))->actions())
      windowTexts << a->text();
    QCOMPARE(windowTexts, (QStringList{U("层叠(&C)"), U("平铺(&T)"), U("排列图标(&A)")}));
    QCOMPARE(MenuNamed(m_frame->menuBar(), U("帮助(&H)"))->actions().first()->text(),
             U("关于 Talvo(&A)..."));
    for (int id : {ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_PRINT})
      QVERIFY(m_frame->Action(id)->isEnabled());

    // A real-time window keeps menu 128.
    CChildFrame* live = m_frame->AddChildView(new QLabel(U("实时")), U("实时"), false);
    QTRY_VERIFY(m_frame->ActiveChild() == live);
    m_frame->UpdateCommandUI();
    QVERIFY(!MenuTitles(m_frame->menuBar()).contains(U("窗口(&W)")));

    g_skipClosePrompt = 1;
    live->close();
    // Set a second time because closing the real-time window used the flag up. Without it the
    // record window would ask its question.
    g_skipClosePrompt = 1;
    record->close();
    QTRY_VERIFY(m_frame->MdiArea()->subWindowList().isEmpty());
    m_frame->UpdateCommandUI();
    QVERIFY(!MenuTitles(m_frame->menuBar()).contains(U("窗口(&W)")));
    QVERIFY(!m_frame->Action(ID_FILE_SAVE)->isEnabled());
  }

  // The main window's title names the active window's document, normal or
  // maximised, and follows a new name (a save) and the switch to another.
  void frameTitleShowsTheActiveDocument() {
    QCOMPARE(m_frame->windowTitle(), U("PELLIX"));
    CChildFrame* first = m_frame->AddChildView(new QLabel(U("一")), U("Pellix1"), true);
    // The title follows the activation of the child, so this and the later comparisons wait for it
    // instead of reading it at once.
    QTRY_COMPARE(m_frame->windowTitle(), U("PELLIX - [Pellix1]"));
    first->setWindowTitle(U("冷库.Pellixx"));
    QTRY_COMPARE(m_frame->windowTitle(), U("PELLIX - [冷库.Pellixx]"));
    // Qt adds the title of a maximised child to the main window's title by itself. The name must
    // still appear once, in the same form as for a normal window.
    first->showMaximized();
    QTRY_COMPARE(m_frame->windowTitle(), U("PELLIX - [冷库.Pellixx]"));
    CChildFrame* second = m_frame->AddChildView(new QLabel(U("二")), U("Pellix2"), true);
    second->showMaximized();
    QTRY_COMPARE(m_frame->windowTitle(), U("PELLIX - [Pellix2]"));
    second->setWindowTitle(U("b.Pellixx"));
    QTRY_COMPARE(m_frame->windowTitle(), U("PELLIX - [b.Pellixx]"));
    m_frame->MdiArea()->setActiveSubWindow(first);
    QTRY_COMPARE(m_frame->windowTitle(), U("PELLIX - [冷库.Pellixx]"));
    g_skipClosePrompt = 1;
    // Closing the active window makes the other one active, and the title has to move on without
    // any explicit activation.
    first->close();
    QTRY_COMPARE(m_frame->windowTitle(), U("PELLIX - [b.Pellixx]"));
    second->showNormal();
    QTRY_COMPARE(m_frame->windowTitle(), U("PELLIX - [b.Pellixx]"));
    g_skipClosePrompt = 1;
    second->close();
    QTRY_COMPARE(m_frame->windowTitle(), U("PELLIX"));
  }

  // The toolkit appends a display name set of its own to every window title
  // under a window manager ("PELLIX - [Pellix1] — PELLIX"): the program's
  // name is its application name and nothing is set apart.
  void programNameOnceInTheTitle() {
    // Kept because the application name is shared by the whole test program and is overwritten
    // below; the last line puts it back.
    const QString name = QCoreApplication::applicationName();
    SetApplicationIdentity();
    QCOMPARE(QGuiApplication::applicationDisplayName(), U("PELLIX"));
    // Qt falls back to the application name as long as no display name was set. If
    // SetApplicationIdentity() had set one, it would stay "PELLIX" here and not follow to "probe".
    QCoreApplication::setApplicationName(U("probe"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), U("probe"));
    QCoreApplication::setApplicationName(name);
  }

  // Takes one window through Cancel and OK, then a second one through the one-shot flag. The
  // answer has to be queued before close(), because the question is asked and answered inside that
  // call.
  void childCloseQuestion() {
    CChildFrame* child = m_frame->AddChildView(new QLabel(U("记录")), U("记录1"), true);
    m_messages->Answer(QMessageBox::Cancel);
    child->close();
    // Checked without waiting: the refused close leaves the window in the list, and the same
    // window is closed again below.
    QCOMPARE(m_frame->MdiArea()->subWindowList().size(), 1);
    const SeenMessage* q = m_messages->Find(txt::kCloseQuestion);
    QVERIFY(q);
    QCOMPARE(q->caption, U("关闭"));
    QCOMPARE(q->icon, QMessageBox::Warning);
    QCOMPARE(q->buttons, QMessageBox::Ok | QMessageBox::Cancel);

    m_messages->Clear();
    m_messages->Answer(QMessageBox::Ok);
    child->close();
    QTRY_VERIFY(m_frame->MdiArea()->subWindowList().isEmpty());
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kCloseQuestion)});

    // The one-shot flag closes without asking and is used up.
    m_messages->Clear();
    child = m_frame->AddChildView(new QLabel(U("实时")), U("实时"), false);
    g_skipClosePrompt = 1;
    child->close();
    QTRY_VERIFY(m_frame->MdiArea()->subWindowList().isEmpty());
    QVERIFY(m_messages->Seen().empty());
    QCOMPARE(g_skipClosePrompt, 0);
  }

  // Two Cancels are queued, one for each child. The frame asks about both even though the first
  // refusal already decides, which gives 2 questions in the first round and 2 in the second, 4 in
  // all. Had it stopped at the first refusal, the unused Cancel would meet the second close() and
  // refuse that as well.
  void closingTheFrameAsksForEachChild() {
    m_frame->AddChildView(new QLabel(U("a")), U("a"), true);
    m_frame->AddChildView(new QLabel(U("b")), U("b"), true);
    m_messages->Answer(QMessageBox::Cancel);
    m_messages->Answer(QMessageBox::Cancel);
    QVERIFY(!m_frame->close());
    QVERIFY(m_frame->isVisible());
    QCOMPARE(m_frame->MdiArea()->subWindowList().size(), 2);
    QVERIFY(m_frame->close());  // OK to both questions
    QCOMPARE(m_messages->Texts().count(U(txt::kCloseQuestion)), 4);
  }

  // The colour depends on g_openViewCount and not on the list of child windows: the test opens no
  // window and changes only the counter. Code that opens or closes a view has to keep the counter
  // right for the background to follow.
  void backgroundWhileNoViewIsOpen() {
    m_frame->UpdateCommandUI();
    QCOMPARE(m_frame->MdiArea()->background().color(), QColor(199, 230, 254));
    g_openViewCount = 1;
    m_frame->UpdateCommandUI();
    QVERIFY(m_frame->MdiArea()->background().color() != QColor(199, 230, 254));
    g_openViewCount = 0;
    m_frame->UpdateCommandUI();
    QCOMPARE(m_frame->MdiArea()->background().color(), QColor(199, 230, 254));
  }

  // ---- information bar ---------------------------------------------------------

  void informationBarForTwoChannels() {
    // Fields that are not set here are part of the test too: the low end of the second range and
    // the second channel's alarm values are expected to show as 0 and its switch as 关.
    InstrumentInfo info;
    info.m_workState = 1;
    info.m_batteryLow = 1;
    info.m_capacity = 32000;
    info.m_recordCount = 1000;
    info.m_startTime = "2024-03-05 14:07:09";
    info.m_channelCount = 2;
    info.m_kind[0] = 1;
    info.m_kind[1] = 2;
    info.m_unit[0] = 1;
    info.m_unit[1] = 2;
    // The number shown has one decimal fewer than this field: 2 gives "-40.0~85.0" for the first
    // channel and 1 gives "0~100" for the second.
    info.m_decimals[0] = 2;
    info.m_decimals[1] = 1;
    info.m_rangeLow[0] = -40;
    info.m_rangeHigh[0] = 85;
    info.m_rangeHigh[1] = 100;
    info.m_alarmLow[0] = -10;
    info.m_alarmHigh[0] = 40;
    info.m_alarmSwitch[0] = 1;
    // Chosen so that it does not divide evenly: 90 / 60 is 1.5 and the expected text is "1分钟", so
    // the rest is cut off and not rounded up to 2.
    info.m_interval = 90;
    // The high four bits are the part before the point and the low four bits the part after it:
    // 0x21 shows as V2.1, and 0x12 in the next line as V1.2.
    info.m_hardwareVersion = 0x21;
    info.m_softwareVersion = 0x12;
    std::strcpy(info.m_model, "PX-200");
    std::strcpy(info.m_serialNumber, "2403050001");
    // Texts in InstrumentInfo are bytes of code page 936, not UTF-8. The expected tree text shows
    // them converted for display.
    info.m_userName = "\xB2\xE2\xCA\xD4";  // 测试
    info.m_title = "T1";
    info.m_startMode = 1;
    info.m_stopMode = 3;
    m_frame->RebuildInfoTree(info);

    QTreeWidget* tree = m_frame->findChild<QTreeWidget*>(QString::number(IDC_INFO_TREE));
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* basic = tree->topLevelItem(0);
    QTreeWidgetItem* configured = tree->topLevelItem(1);
    QCOMPARE(basic->text(0), U("基本属性"));
    QCOMPARE(configured->text(0), U("配置属性"));
    QCOMPARE(ChildTexts(basic),
             (QStringList{U("工作状态:正在记录"), U("需要更换电池"), U("记录容量:32000"),
                          U("记录次数:1000"), U("溢出次数:0"), U("启动时间:2024-03-05 14:07:09"),
                          U("停机原因:未停机"), U("开启通道数:2"), U("硬件版本:V2.1"),
                          U("软件版本:V1.2"), U("产品型号:PX-200"), U("序 列 号:2403050001")}));
    // Item 7 is "开启通道数", the one basic property with children: one per channel, each holding kind,
    // unit and range. The alarm values hang in the same way under item 5 of the second branch.
    QTreeWidgetItem* channels = basic->child(7);
    QCOMPARE(ChildTexts(channels), (QStringList{U("通道1"), U("通道2")}));
    QCOMPARE(ChildTexts(channels->child(0)),
             (QStringList{U("类型:温度"), U("单位:℃"), U("量程:-40.0~85.0")}));
    QCOMPARE(channels->child(1)->child(2)->text(0), U("量程:0~100"));
    QCOMPARE(ChildTexts(configured),
             (QStringList{U("用 户 名:测试"), U("标    题:T1"), U("记录间隔:1分钟"),
                          U("启动方式:立即启动"), U("停止方式:先进先出"), U("通道信息")}));
    QTreeWidgetItem* alarm = configured->child(5);
    QCOMPARE(ChildTexts(alarm->child(0)),
             (QStringList{U("报警下限:-10.0"), U("报警上限:40.0"), U("报警开关:开")}));
    QCOMPARE(ChildTexts(alarm->child(1)),
             (QStringList{U("报警下限:0"), U("报警上限:0"), U("报警开关:关")}));

    // Everything is open, drawn in RGB(0, 8, 80); the battery item has the
    // second picture, every other item the first.
    const QImage first = basic->child(0)->icon(0).pixmap(16).toImage();
    const QImage battery = basic->child(1)->icon(0).pixmap(16).toImage();
    QVERIFY(!first.isNull() && !battery.isNull());
    QVERIFY(first != battery);
    // Visits the items of all levels, so colour, picture and open state are checked for the
    // channel details as well as for the two top branches.
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it) {
      QCOMPARE((*it)->foreground(0).color(), QColor(0, 8, 80));
      if ((*it)->childCount() > 0) QVERIFY2((*it)->isExpanded(), qPrintable((*it)->text(0)));
      if (*it != basic->child(1)) QCOMPARE((*it)->icon(0).pixmap(16).toImage(), first);
    }

    // A fresh status replaces every item.
    info.m_channelCount = 0;
    info.m_batteryLow = 0;
    m_frame->RebuildInfoTree(info);
    // Fetched again because the rebuild replaced the items, so the pointer taken before no longer
    // belongs to the tree.
    basic = tree->topLevelItem(0);
    QCOMPARE(basic->child(1)->text(0), U("电池电压正常"));
    QCOMPARE(basic->child(7)->text(0), U("开启通道数:0"));
    QCOMPARE(basic->child(7)->childCount(), 0);
    QCOMPARE(tree->topLevelItem(1)->child(5)->childCount(), 0);
  }

  // Long values are cut by the narrow bar: each item carries its whole text
  // as a tooltip, and the bar can be dragged wider, the tree with it.
  void informationBarShowsLongValues() {
    InstrumentInfo info;
    info.m_startTime = "2024-03-05 14:07:09";
    // Forty wide letters make the text certain to be longer than the bar, and easy to find again
    // in the tooltips.
    info.m_userName = std::string(40, 'W');
    info.m_channelCount = 1;
    info.m_kind[0] = 1;
    info.m_unit[0] = 1;
    m_frame->RebuildInfoTree(info);
    QTreeWidget* tree = m_frame->InfoBar()->Tree();
    // Guards the loop against passing for nothing: with an empty tree, or with texts and tooltips
    // both empty, each comparison in it would still succeed.
    int withTips = 0;
    bool sawUser = false;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      QCOMPARE((*it)->toolTip(0), (*it)->text(0));
      withTips += (*it)->toolTip(0).isEmpty() ? 0 : 1;
      sawUser = sawUser || (*it)->toolTip(0).contains(QString(40, QLatin1Char('W')));
    }
    QVERIFY(withTips > 10);
    QVERIFY(sawUser);

    CInfoBar* bar = m_frame->InfoBar();
    QPushButton* hide = bar->HideButton();
    const int barWidth = bar->width();
    const int treeWidth = tree->width();
    // Asks for 200 pixels more but accepts 150, which leaves the layout some room. The tree must
    // grow by as much, so a wider dock with a tree of fixed width fails.
    m_frame->resizeDocks({bar}, {barWidth + 200}, Qt::Horizontal);
    QTRY_VERIFY(bar->width() >= barWidth + 150);
    QTRY_VERIFY(tree->width() >= treeWidth + 150);
    // "<<" stays at the right edge.
    QVERIFY(hide->geometry().right() > bar->width() - 40);
    // Never narrower than the template.
    m_frame->resizeDocks({bar}, {20}, Qt::Horizontal);
    QTRY_COMPARE(tree->width(), treeWidth);
  }

  // The bar can be closed by its own button or by the command, and m_infoBarShown has to follow
  // both ways. If it did not, the next trigger of the command would switch in the wrong direction.
  void informationBarHideAndShow() {
    CInfoBar* bar = m_frame->InfoBar();
    QPushButton* hide = bar->findChild<QPushButton*>(QString::number(IDC_INFO_HIDE));
    QVERIFY(hide);
    QVERIFY(bar->isVisible());
    QCOMPARE(m_frame->m_infoBarShown, 1);
    hide->click();
    QVERIFY(!bar->isVisible());
    QCOMPARE(m_frame->m_infoBarShown, 0);
    m_frame->Action(ID_INFO_BAR)->trigger();
    QVERIFY(bar->isVisible());
    QCOMPARE(m_frame->m_infoBarShown, 1);
    m_frame->Action(ID_INFO_BAR)->trigger();
    QVERIFY(!bar->isVisible());
    QCOMPARE(m_frame->m_infoBarShown, 0);
    // It belongs to the left edge only.
    QCOMPARE(bar->allowedAreas(), Qt::LeftDockWidgetArea);
    QCOMPARE(m_frame->dockWidgetArea(bar), Qt::LeftDockWidgetArea);
  }

  // ---- connecting and title dialogs ---------------------------------------------

  void connectingDialogBlinksAndCloses() {
    // Created with new because the dialog deletes itself on closing; a local object would be
    // destroyed twice. The QPointer turns null at that moment, which is how the end of the test
    // sees the dialog go.
    ChelloDlg* dlg = new ChelloDlg(m_frame.get());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ChelloDlg> alive(dlg);
    // open() returns at once, unlike exec(), so the test can watch the dots while the dialog is on
    // screen.
    dlg->open();
    QCOMPARE(dlg->windowTitle(), U("正在连接仪器......."));
    // Writes the six dots as a string, "o" for visible and "." for hidden. The loop counts on the
    // ids from IDC_DOT1 to IDC_DOT6 being consecutive.
    auto shown = [&] {
      QString pattern;
      for (int id = IDC_DOT1; id <= IDC_DOT6; ++id)
        pattern += FindControl<QLabel>(dlg, id)->isVisible() ? QLatin1Char('o') : QLatin1Char('.');
      return pattern;
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringLiteral("o.o.o."), 1000);
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringLiteral(".o.o.o"), 1000);

    // Light in the top-left corner, dark towards the lower right.
    // The top-left pixel has the colour of the smallest rectangle that
    // covers it: v / 233 of the size, colour (240 - v, 250 - v, 245 - v).
    const QImage image = dlg->grab().toImage();
    // Finds the smallest v for which both whole-number divisions give at least one pixel. For a
    // dialog of 300 by 150, v = 1 gives 1 and 0, v = 2 gives 2 and 1, so v is 2 and the expected
    // colour is (238, 248, 243).
    int v = 1;
    while (dlg->width() * v / 233 == 0 || dlg->height() * v / 233 == 0) ++v;
    QCOMPARE(image.pixelColor(0, 0), QColor(240 - v, 250 - v, 245 - v));
    const QColor corner = image.pixelColor(image.width() - 1, image.height() - 1);
    // At v = 233, the full size, the formula gives (7, 17, 12). The limits lie 13 above each part,
    // so the last step need not be met exactly.
    QVERIFY(corner.red() < 20 && corner.green() < 30 && corner.blue() < 25);

    // Nothing closes the dialog from outside: it has to notice the connection by itself, close,
    // and be deleted within the time given.
    m_frame->m_connected = 1;
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 1500);
  }

  void titleDialogKeepsCodePage936Texts() {
    // The members hold code page 936 bytes while the fields show Unicode. The test follows both
    // directions: bytes to field when the dialog opens, and field back to bytes on OK.
    CSetTitleDlg dlg(m_frame.get());
    dlg.m_strUser = "\xB2\xE2\xCA\xD4";   // 测试
    dlg.m_strTitle = "\xC0\xE4\xBF\xE2";  // 冷库
    QString shownUser;
    OnDialog(IDD_SET_TITLE, [&](QWidget* d) {
      shownUser = FindControl<QLineEdit>(d, IDC_USER)->text();
      QCOMPARE(FindControl<QLineEdit>(d, IDC_TITLE)->text(), U("冷库"));
      FindControl<QLineEdit>(d, IDC_TITLE)->setText(U("冷库二号"));
      FindControl<QPushButton>(d, IDOK)->click();
    });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(shownUser, U("测试"));
    QCOMPARE(dlg.m_strUser, std::string("\xB2\xE2\xCA\xD4"));
    QCOMPARE(dlg.m_strTitle, std::string("\xC0\xE4\xBF\xE2\xB6\xFE\xBA\xC5"));
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kTitleChanged)});

    m_messages->Clear();
    // The same object is run a second time. The "x" typed before Cancel must reach neither the
    // member nor a message, so m_strUser keeps the bytes from the first run.
    OnDialog(IDD_SET_TITLE, [](QWidget* d) {
      FindControl<QLineEdit>(d, IDC_USER)->setText(QStringLiteral("x"));
      FindControl<QPushButton>(d, IDCANCEL)->click();
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QCOMPARE(dlg.m_strUser, std::string("\xB2\xE2\xCA\xD4"));
    QVERIFY(m_messages->Seen().empty());
  }

  // ---- login -----------------------------------------------------------------

  void loginLevels() {
    QAction* csv = m_frame->Action(ID_CSV_TO_PELLIX);
    // Runs the login command once. An empty user means that nothing is typed and OK is not
    // pressed, so login("", "", true) just opens the dialog and cancels it. cancelAfter is also
    // needed after a refused try, since the dialog stays open and the trigger would not return.
    auto login = [&](const std::string& user, const std::string& password, bool cancelAfter) {
      OnDialog(IDD_LOGIN, [=](QWidget* dlg) {
        auto* u = FindControl<QLineEdit>(dlg, IDC_USER);
        auto* p = FindControl<QLineEdit>(dlg, IDC_PASSWORD);
        QVERIFY(u && p);
        // The name field starts empty each time, so the name from an earlier login is not offered
        // again.
        QCOMPARE(u->text(), QString());
        QCOMPARE(p->echoMode(), QLineEdit::Password);
        if (!user.empty()) {
          QTest::keyClicks(u, QString::fromStdString(user));
          QTest::keyClicks(p, QString::fromStdString(password));
          FindControl<QPushButton>(dlg, IDOK)->click();
        }
        if (cancelAfter) {
          QVERIFY(dlg->isVisible());  // a failed try leaves it open
          FindControl<QPushButton>(dlg, IDCANCEL)->click();
        }
      });
      m_frame->Action(ID_LOGIN)->trigger();
    };

    login(kAdmin, kAdmin, false);
    QVERIFY(m_messages->Saw(txt::kLoginOk));
    QCOMPARE(m_frame->m_isAdmin, 1);
    QCOMPARE(m_frame->m_isLoggedIn, 1);
    QVERIFY(csv->isEnabled());

    // Cancel logs out.
    login("", "", true);
    QCOMPARE(m_frame->m_isAdmin, 0);
    QCOMPARE(m_frame->m_isLoggedIn, 0);
    QVERIFY(!csv->isEnabled());

    m_messages->Clear();
    // Operator and administrator are two separate marks: an operator is logged in but not
    // administrator, and the import command stays greyed.
    login(kOperator, kOperator, false);
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kLoginOk)});
    QCOMPARE(m_frame->m_isAdmin, 0);
    QCOMPARE(m_frame->m_isLoggedIn, 1);
    QVERIFY(!csv->isEnabled());

    // Administrator name with operator password fails; Cancel then leaves
    // nobody logged in.
    m_messages->Clear();
    login(kAdmin, kOperator, true);
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kLoginFailed)});
    QCOMPARE(m_frame->m_isLoggedIn, 0);
    QCOMPARE(m_frame->m_isAdmin, 0);
  }

  // The dialog keeps neither typed text once it has read them, and a
  // credentials file it cannot trust is named as the fault instead of
  // "登录失败！".
  void loginClearsItsFieldsAndNamesAnUnusableFile() {
    const std::string path = m_credDir + "/credentials";
    struct Case {
      const char* what;
      mode_t mode;
      const char* says;
    };
    const Case cases[] = {{"usable file, wrong text", 0600, txt::kLoginFailed},
                          {"file others may write", 0622, "其他用户修改"}};
    for (const Case& c : cases) {
      // 0622 adds write permission for group and others to the same file. Its content stays valid,
      // so only the permissions can cause the refusal.
      QCOMPARE(chmod(path.c_str(), c.mode), 0);
      m_messages->Clear();
      bool cleared = false;
      OnDialog(IDD_LOGIN, [&](QWidget* dlg) {
        auto* u = FindControl<QLineEdit>(dlg, IDC_USER);
        auto* p = FindControl<QLineEdit>(dlg, IDC_PASSWORD);
        // With the usable file a wrong text is typed, with the other one the right one. The second
        // refusal can then come only from the state of the file.
        const std::string typed = c.mode == 0600 ? "Wrong-Cred-014" : kAdmin;
        QTest::keyClicks(u, QString::fromStdString(typed));
        QTest::keyClicks(p, QString::fromStdString(typed));
        FindControl<QPushButton>(dlg, IDOK)->click();
        // Read after OK and before Cancel, while the dialog is still open after the refused try:
        // that is when leftover text would still be in the fields.
        cleared = u->text().isEmpty() && p->text().isEmpty();
        FindControl<QPushButton>(dlg, IDCANCEL)->click();
      });
      m_frame->Action(ID_LOGIN)->trigger();
      QVERIFY2(cleared, c.what);
      QCOMPARE(m_messages->Seen().size(), size_t(1));
      QVERIFY2(m_messages->Seen()[0].text.contains(U(c.says)),
               qPrintable(m_messages->Seen()[0].text));
      QCOMPARE(m_frame->m_isLoggedIn, 0);
    }
    // The file is shared by the tests, and later logins need it usable again.
    QCOMPARE(chmod(path.c_str(), 0600), 0);
  }

  // ---- credentials from the desktop -------------------------------------------

  // Without any credential, 登录 says so instead of "登录失败！" and offers to
  // set the administrator's: typed twice, with the rules of set-credential;
  // the login dialog follows and takes it.
  void firstLoginSetsTheAdministrator() {
    // Neither this folder nor the file exists yet, so saving the first credential has to create
    // both.
    const std::string dir = m_credDir + "/first";
    const std::string path = dir + "/credentials";
    qputenv("PELLIX_CREDENTIALS", QByteArray::fromStdString(path));
    // A failed check returns from the test at once. The guard still puts the shared path back, so
    // the following tests do not run against this folder.
    auto restore = qScopeGuard([this] {
      qputenv("PELLIX_CREDENTIALS", QByteArray::fromStdString(m_credDir + "/credentials"));
    });
    m_frame->m_isLoggedIn = 1;  // whoever was logged in is not after this

    // Declined: nothing is asked further, nobody is logged in, no file made.
    m_messages->Answer(QMessageBox::Cancel);
    m_frame->Action(ID_LOGIN)->trigger();
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kNoCredentials)});
    QCOMPARE(m_messages->Seen()[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(m_frame->m_isLoggedIn, 0);
    QVERIFY(!std::filesystem::exists(path));

    // Accepted: the administrator's only; refusals keep the dialog open.
    const std::string chosen = "管理员新密码-2026-12";  // 14 characters
    struct Try {
      QString first, second;
      const char* says;  // the message it gives
    };
    // The order matters: two refusals first, each keeping the dialog open, then the accepted pair
    // that ends it. The chosen text is 14 characters but 26 bytes in UTF-8, so it passes only if
    // characters are counted.
    const Try tries[] = {
        {U(chosen.c_str()), U("管理员新密码-2026-11"), txt::kCredentialMismatch},
        {U("short"), U("short"), "必须正好是 14 个字符（现在是 5 个）"},
        {U(chosen.c_str()), U(chosen.c_str()), txt::kCredentialSavedLogin},
    };
    m_messages->Clear();
    // The first two start as false, so they also fail if the dialog never appears. fieldsCleared
    // starts as true because each try is combined into it, and one field left filled makes it
    // false for good.
    bool roleFixed = false, countShown = false, fieldsCleared = true;
    OnDialog(IDD_SET_CREDENTIAL, [&](QWidget* dlg) {
      auto* role = FindControl<QComboBox>(dlg, IDC_CREDENTIAL_ROLE);
      roleFixed = role && role->count() == 1 && !role->isEnabled() &&
                  role->currentText() == U(txt::kRoleAdmin);
      auto* first = FindControl<QLineEdit>(dlg, IDC_CREDENTIAL_NEW);
      auto* second = FindControl<QLineEdit>(dlg, IDC_CREDENTIAL_AGAIN);
      for (const Try& t : tries) {
        first->setText(t.first);  // keyClicks types Latin-1 only
        second->setText(t.second);
        // Only "short" has five characters. The counter is read before OK, since that empties the
        // fields.
        if (t.first.size() == 5)
          countShown = FindControl<QLabel>(dlg, IDC_CREDENTIAL_COUNT)->text().contains(U("5 / 14"));
        FindControl<QPushButton>(dlg, IDOK)->click();
        fieldsCleared &= first->text().isEmpty() && second->text().isEmpty();
      }
      if (dlg->isVisible()) FindControl<QPushButton>(dlg, IDCANCEL)->click();  // fail, not hang
    });
    bool loginOffered = false;
    // Set up before the trigger although it is the second dialog: it follows the credential dialog
    // within the same command, and the test gets no turn in between.
    OnDialog(
        IDD_LOGIN,
        [&](QWidget* dlg) {
          loginOffered = true;
          FindControl<QLineEdit>(dlg, IDC_USER)->setText(U(chosen.c_str()));
          FindControl<QLineEdit>(dlg, IDC_PASSWORD)->setText(U(chosen.c_str()));
          FindControl<QPushButton>(dlg, IDOK)->click();
          if (dlg->isVisible()) FindControl<QPushButton>(dlg, IDCANCEL)->click();
        },
        30000);
    m_frame->Action(ID_LOGIN)->trigger();
    QVERIFY(roleFixed);
    QVERIFY(countShown);
    QVERIFY(fieldsCleared);
    QVERIFY(loginOffered);
    QStringList expected{U(txt::kNoCredentials)};
    for (const Try& t : tries) expected << U(t.says);
    expected << U(txt::kLoginOk);
    // Stops at the shorter of the two lists, so a missing message is reported by the size check
    // below and not by an index out of range. Start or end is enough for a match because an
    // expected text may be only part of the message.
    for (int i = 0; i < expected.size() && i < m_messages->Texts().size(); ++i)
      QVERIFY2(m_messages->Texts()[i].startsWith(expected[i]) ||
                   m_messages->Texts()[i].endsWith(expected[i]),
               qPrintable(m_messages->Texts()[i]));
    QCOMPARE(m_messages->Texts().size(), expected.size());
    QCOMPARE(m_frame->m_isAdmin, 1);
    QCOMPARE(m_frame->m_isLoggedIn, 1);
    struct stat st {};
    QCOMPARE(stat(path.c_str(), &st), 0);
    // The mask leaves only the permission bits. A new file must be readable and writable by its
    // owner alone; the login code refuses a file that others may write.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY(!HasCredential(CredentialRole::Operator));
  }

  // The login dialog reached with no credential at all (the file went away
  // while it was open) says so, not "登录失败！".
  void loginWithoutCredentialsSaysSo() {
    qputenv("PELLIX_CREDENTIALS", QByteArray::fromStdString(m_credDir + "/none/credentials"));
    auto restore = qScopeGuard([this] {
      qputenv("PELLIX_CREDENTIALS", QByteArray::fromStdString(m_credDir + "/credentials"));
    });
    // Built directly, because the login command would find that there is no credential and offer
    // to set one before it came to this dialog.
    CLoginDlg dlg(m_frame.get());
    OnDialog(IDD_LOGIN, [&](QWidget* d) {
      QTest::keyClicks(FindControl<QLineEdit>(d, IDC_USER), QString::fromStdString(kAdmin));
      QTest::keyClicks(FindControl<QLineEdit>(d, IDC_PASSWORD), QString::fromStdString(kAdmin));
      FindControl<QPushButton>(d, IDOK)->click();
      FindControl<QPushButton>(d, IDCANCEL)->click();
    });
    dlg.exec();
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kNoCredentialsYet)});
  }

  // 设置 → 登录密码设置: an administrator's command; it sets either role's
  // credential, and the other one stays as it was.
  void credentialSettingsForAdministrators() {
    // Works on a copy, because the operator's credential is changed below and the other tests
    // still log in with the original one.
    const std::string path = m_credDir + "/settings-test";
    std::filesystem::copy_file(m_credDir + "/credentials", path);
    qputenv("PELLIX_CREDENTIALS", QByteArray::fromStdString(path));
    auto restore = qScopeGuard(
        [this] { qputenv("PELLIX_CREDENTIALS", QByteArray::fromStdString(m_credDir + "/credentials")); });

    QAction* a = m_frame->Action(ID_CREDENTIAL_SETTINGS);
    QVERIFY(a);
    QCOMPARE(a->text(), U("登录密码设置"));
    QVERIFY(MenuNamed(m_frame->menuBar(), U("设置"))->actions().contains(a));
    QVERIFY(!a->isEnabled());
    // Being logged in is not enough: the command stays greyed until m_isAdmin is set as well.
    m_frame->m_isLoggedIn = 1;  // an operator
    m_frame->UpdateCommandUI();
    QVERIFY(!a->isEnabled());
    m_frame->m_isAdmin = 1;
    m_frame->UpdateCommandUI();
    QVERIFY(a->isEnabled());

    const std::string newOperator = "Oper-Cred-0015";
    bool roles = false;
    OnDialog(
        IDD_SET_CREDENTIAL,
        [&](QWidget* dlg) {
          auto* role = FindControl<QComboBox>(dlg, IDC_CREDENTIAL_ROLE);
          // In contrast to the first login, where the role is fixed to the administrator, both
          // roles are offered here and the box can be changed. Entry 1 is the operator.
          roles =
              role->isEnabled() && role->count() == 2 && role->itemText(1) == U(txt::kRoleOperator);
          role->setCurrentIndex(1);
          QTest::keyClicks(FindControl<QLineEdit>(dlg, IDC_CREDENTIAL_NEW),
                           QString::fromStdString(newOperator));
          QTest::keyClicks(FindControl<QLineEdit>(dlg, IDC_CREDENTIAL_AGAIN),
                           QString::fromStdString(newOperator));
          FindControl<QPushButton>(dlg, IDOK)->click();
          if (dlg->isVisible()) FindControl<QPushButton>(dlg, IDCANCEL)->click();
        },
        30000);
    a->trigger();
    QVERIFY(roles);
    QCOMPARE(m_messages->Texts(), QStringList{U("操作员密码已保存。")});
    // Starts as 1 so that the 0 expected after the operator's login shows that CheckLogin wrote
    // it.
    int isAdmin = 1;
    QCOMPARE(CheckLogin(newOperator, newOperator, &isAdmin), 1);
    QCOMPARE(isAdmin, 0);
    // The old operator text must stop working, while the administrator's, which was not touched,
    // is still accepted as administrator.
    QCOMPARE(CheckLogin(kOperator, kOperator, &isAdmin), 0);
    QCOMPARE(CheckLogin(kAdmin, kAdmin, &isAdmin), 1);
    QCOMPARE(isAdmin, 1);
  }

  // ---- the profile ---------------------------------------------------------------

  // The recent files of earlier builds come along once into pellix.conf of
  // the settings folder; the old file is left alone and never read again.
  void profileCarriedOverOnce() {
    QTemporaryDir dir;
    const QString oldPath = dir.filePath(QStringLiteral("old/PELLIX.conf"));
    const QString newPath = dir.filePath(QStringLiteral("settings/pellix.conf"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("old"))));

    // Nothing to carry: no file is made.
    QCOMPARE(CarryOverOldProfile(oldPath, newPath), 0);
    QVERIFY(!QFileInfo::exists(newPath));
    {
      // The inner block matters: QSettings writes the file at the latest when it is destroyed, and
      // the function called next has to find the keys on disk.
      QSettings old(oldPath, QSettings::IniFormat);
      old.setValue(QStringLiteral("Recent File List/File1"), U("/data/仓库一号.Pellixx"));
      old.setValue(QStringLiteral("Recent File List/File2"), U("/data/b.Pellix"));
      old.setValue(QStringLiteral("Service/Phones"), U("400-1234"));
    }
    // The result is the number of values carried over: two recent files and the phone entry. 0
    // means nothing to do and -1 a failure.
    QCOMPARE(CarryOverOldProfile(oldPath, newPath), 3);
    {
      QSettings profile(newPath, QSettings::IniFormat);
      QCOMPARE(profile.value(QStringLiteral("Recent File List/File1")).toString(),
               U("/data/仓库一号.Pellixx"));
      QCOMPARE(profile.value(QStringLiteral("Service/Phones")).toString(), U("400-1234"));
      // The user then clears the list; a later start must not bring it back.
      profile.remove(QStringLiteral("Recent File List"));
    }
    // The new profile exists by now, so nothing is copied although the old one still has its list.
    // The cleared entries stay cleared.
    QCOMPARE(CarryOverOldProfile(oldPath, newPath), 0);
    QSettings profile(newPath, QSettings::IniFormat);
    QVERIFY(!profile.contains(QStringLiteral("Recent File List/File1")));
    QSettings old(oldPath, QSettings::IniFormat);
    QCOMPARE(old.allKeys().size(), 3);

    // A settings folder that cannot be written is said (-1), not ignored.
    const QString blocked = dir.filePath(QStringLiteral("file"));
    // A plain file stands where the settings folder would have to be. Creating a folder there
    // fails for any user, root included, which permission bits alone would not ensure.
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    QCOMPARE(CarryOverOldProfile(oldPath, blocked + QStringLiteral("/pellix.conf")), -1);

    // The program's own places: the old one under Qt's organisation folder.
    QVERIFY(OldProfilePath().endsWith(U("/Local AppWizard-Generated Applications/PELLIX.conf")));
  }

  // ---- reply wait ----------------------------------------------------------------

  void replyWaitDialog_data() {
    QTest::addColumn<QString>("typed");  // "<keep>": OK without editing
    QTest::addColumn<int>("wait");       // -1: refused
    // The dialog proposes 1500, so OK without editing changes the wait from 1100 to 1500.
    QTest::newRow("untouched") << U("<keep>") << 1500;
    QTest::newRow("3000") << U("3000") << 3000;
    QTest::newRow("blanks") << U(" 250 ") << 250;
    // The upper limit itself is accepted; 11001 further down is the first value refused.
    QTest::newRow("largest") << U("11000") << 11000;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("letters") << U("abc") << -1;
    QTest::newRow("negative") << U("-5") << -1;
    QTest::newRow("zero") << U("0") << -1;
    QTest::newRow("trailing junk") << U("12x") << -1;
    QTest::newRow("too large") << U("11001") << -1;
    QTest::newRow("a minute per attempt") << U("60000") << -1;
    // Larger than a 32-bit int can hold (2147483647), so it must be refused as a failed conversion
    // and not wrapped to some smaller number.
    QTest::newRow("huge") << U("99999999999") << -1;
  }
  void replyWaitDialog() {
    QFETCH(QString, typed);
    QFETCH(int, wait);
    QCOMPARE(g_replyWait, 1100);
    bool stayedOpen = false;
    QString shown;
    OnDialog(IDD_OVER_TIME_SET, [&](QWidget* dlg) {
      auto* edit = FindControl<QLineEdit>(dlg, IDC_TIMEOUT);
      shown = edit->text();
      if (typed != U("<keep>")) edit->setText(typed);
      FindControl<QPushButton>(dlg, IDOK)->click();
      // A refused value keeps the dialog open. The Cancel in the next line then ends it, as the
      // trigger below would otherwise not return.
      stayedOpen = dlg->isVisible();
      if (stayedOpen) FindControl<QPushButton>(dlg, IDCANCEL)->click();
    });
    m_frame->Action(ID_TIMEOUT_SETTINGS)->trigger();
    QCOMPARE(shown, U("1500"));  // not the wait in use
    if (wait < 0) {
      QVERIFY(stayedOpen);
      QCOMPARE(m_messages->Texts(), QStringList{U(txt::kTimeoutInvalid)});
      QCOMPARE(g_replyWait, 1100);
    } else {
      QVERIFY(!stayedOpen);
      QVERIFY(m_messages->Seen().empty());
      QCOMPARE(g_replyWait, wait);
    }
  }

  // Changes both settings of the dialog before Cancel, so it shows that neither is stored while
  // the user is still typing.
  void replyWaitCancelChangesNothing() {
    OnDialog(IDD_OVER_TIME_SET, [](QWidget* dlg) {
      FindControl<QLineEdit>(dlg, IDC_TIMEOUT)->setText(QStringLiteral("2000"));
      FindControl<QCheckBox>(dlg, IDC_FIXED_WAIT)->setChecked(true);
      FindControl<QPushButton>(dlg, IDCANCEL)->click();
    });
    m_frame->Action(ID_TIMEOUT_SETTINGS)->trigger();
    QCOMPARE(g_replyWait, 1100);
    QVERIFY(!g_fixedReplyWait);
  }

  // The fixed pause is a setting of the same dialog; it shows the one in use.
  void replyWaitFixedPauseSetting() {
    // The first round finds the box clear and sets it, the second finds it set and clears it. In
    // this order the test also leaves g_fixedReplyWait false, which init() does not reset.
    for (bool fixed : {true, false}) {
      bool shown = !fixed;
      OnDialog(IDD_OVER_TIME_SET, [&](QWidget* dlg) {
        auto* box = FindControl<QCheckBox>(dlg, IDC_FIXED_WAIT);
        shown = box->isChecked();
        box->setChecked(fixed);
        FindControl<QPushButton>(dlg, IDOK)->click();
      });
      m_frame->Action(ID_TIMEOUT_SETTINGS)->trigger();
      QCOMPARE(shown, !fixed);
      QCOMPARE(g_fixedReplyWait, fixed);
    }
    // OK stores the proposed 1500 along with the check box, so the wait is put back as well.
    g_replyWait = 1100;
  }

  // ---- port errors and device changes ----------------------------------------------

  // The search meets a failing port in every round: one box at a time for
  // one port and error, with the error icon and no owner window; another
  // port gets its own box, and a report after the box was closed shows
  // again.
  void portErrorsShowOneBoxAtATime() {
    const std::string onCom3 = CSerialPort::FormatPortError("SetCommState()", "I/O error", 3);
    const std::string onCom4 = CSerialPort::FormatPortError("SetCommState()", "I/O error", 4);
    std::vector<MessageRequest> seen;
    int open = 0, mostOpen = 0;
    auto recorder = g_messageHook;
    // Stands in for the message box and counts how many are open at once. The wait inside runs the
    // event loop, so further reports are handled while this box counts as open.
    g_messageHook = [&](const MessageRequest& r) {
      seen.push_back(r);
      mostOpen = std::max(mostOpen, ++open);
      QTest::qWait(300);  // the box is on screen; the search goes on
      --open;
      return QMessageBox::Ok;
    };
    // Sends 21 reports, 20 for port 3 and one for port 4, and two boxes are expected. The reports
    // come from a thread of their own, as from a search.
    std::thread search([&] {
      for (int round = 0; round < 20; ++round) {
        g_portErrorHook(onCom3);
        if (round == 10) g_portErrorHook(onCom4);
      }
    });
    // Blocks the thread that runs the event loop until the last report is sent. The hook must
    // therefore not wait for an answer from it, or both threads would stand still.
    search.join();
    QTRY_COMPARE(seen.size(), size_t(2));
    QTRY_COMPARE(open, 0);
    QTest::qWait(100);
    QCOMPARE(seen.size(), size_t(2));
    // Two at once is right: the box for port 4 opens while that for port 3 is still up. A third
    // would mean that a repeated report had got through.
    QCOMPARE(mostOpen, 2);
    QCOMPARE(seen[0].text, QString::fromStdString(onCom3));
    QCOMPARE(seen[1].text, QString::fromStdString(onCom4));
    for (const MessageRequest& r : seen) {
      QCOMPARE(r.caption, U("Application Error"));
      QCOMPARE(r.icon, QMessageBox::Critical);
      QVERIFY(r.parent == nullptr);
    }
    // The first box is closed by now, so the same text counts as new and opens a third box.
    std::thread([&] { g_portErrorHook(onCom3); }).join();
    QTRY_COMPARE(seen.size(), size_t(3));
    QTRY_COMPARE(open, 0);
    g_messageHook = recorder;
  }

  // A device plugged back in while "设备已断开！" is on screen is noticed
  // at once (the connecting dialog comes up), not only after OK.
  void portWatchGoesOnWhileTheRemovalNoticeIsOpen() {
    g_replyWait = 20;  // the search that follows the arrival finds nobody quickly
    PtyPair device;
    std::string error;
    QVERIFY2(PortTable::Register(6, device.tablePath(), &error), error.c_str());
    // Noticed as an arrival: the search starts (and finds nobody there).
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->SearchRunning(), 3000);
    // Returns to rest before the real check: a search still running or a dialog still visible
    // would be taken for the second arrival below.
    m_frame->StopSearch();
    if (QWidget* hello = VisibleWindow(QString::number(IDD_HELLO))) hello->close();
    QTRY_VERIFY(!VisibleWindow(QString::number(IDD_HELLO)));

    bool arrivalSeenDuringNotice = false;
    int notices = 0;
    auto recorder = g_messageHook;
    // Registers the port again from inside the removal notice and does not return until the
    // arrival is seen or 300 waits of 10 ms, about 3 seconds, have passed. Each wait runs the
    // event loop, and that is where the port watch has to go on working.
    g_messageHook = [&](const MessageRequest& r) {
      if (r.text == U(txt::kDeviceRemoved)) {
        ++notices;
        PortTable::Register(6, device.tablePath(), &error);  // plugged back in
        // The user has not pressed OK yet.
        for (int i = 0; i < 300 && !arrivalSeenDuringNotice; ++i) {
          QTest::qWait(10);
          // The three signs are stages of one reaction: search about to start, search running,
          // dialog shown. Any of them will do, because the test may look at any moment in between.
          arrivalSeenDuringNotice = m_frame->m_searchTimer == 1 || m_frame->SearchRunning() ||
                                    VisibleWindow(QString::number(IDD_HELLO)) != nullptr;
        }
      }
      return QMessageBox::Ok;
    };
    PortTable::Unregister(6, device.tablePath());
    QTRY_COMPARE_WITH_TIMEOUT(notices, 1, 3000);
    // Gives a second notice for the same removal time to show up before the count is checked.
    QTest::qWait(100);
    g_messageHook = recorder;
    QCOMPARE(notices, 1);
    m_frame->StopSearch();
    PortTable::Unregister(6, device.tablePath());
    // Checked last, after the search is stopped and the port taken out again, so a failure here
    // leaves neither behind.
    QVERIFY(arrivalSeenDuringNotice);
  }

  // ---- help, About, files ---------------------------------------------------------

  void helpAndAbout() {
    // Service details that are not set are left out, not shown empty or
    // made up; set ones follow the first line.
    struct Case {
      const char* phones;
      const char* web;
      QStringList lines;
    };
    const Case cases[] = {
        {"", "", {U("如有疑问请联系我公司售后服务部！")}},
        {"0512-6800 1234",
         "",
         {U("如有疑问请联系我公司售后服务部！"), U("联系方式:0512-6800 1234")}},
        {"", "www.pellix.cn", {U("如有疑问请联系我公司售后服务部！"), U("网址:www.pellix.cn")}},
        {"0512-6800 1234",
         "www.pellix.cn",
         {U("如有疑问请联系我公司售后服务部！"), U("联系方式:0512-6800 1234"),
          U("网址:www.pellix.cn")}},
    };
    // The settings are read anew at each trigger, so one frame serves all four cases. The text is
    // split into lines and compared as a whole, so a blank line for a missing detail would fail.
    for (const Case& c : cases) {
      AppSettings()->setValue(QStringLiteral("Service/Phones"), U(c.phones));
      AppSettings()->setValue(QStringLiteral("Service/Web"), U(c.web));
      m_messages->Clear();
      m_frame->Action(ID_HELP)->trigger();
      QCOMPARE(m_messages->Seen().size(), size_t(1));
      const SeenMessage& help = m_messages->Seen()[0];
      QCOMPARE(help.caption, U("PELLIX"));
      QCOMPARE(help.text.split(QLatin1Char('\n')), c.lines);
    }
    AppSettings()->clear();

    QStringList aboutTexts;
    QString caption;
    OnDialog(IDD_ABOUTBOX, [&](QWidget* dlg) {
      caption = dlg->windowTitle();
      for (QLabel* l : dlg->findChildren<QLabel*>()) aboutTexts << l->text();
      // Ends the dialog. The texts are collected before this, while the labels still exist.
      FindControl<QPushButton>(dlg, IDOK)->click();
    });
    m_frame->Action(ID_APP_ABOUT)->trigger();
    QCOMPARE(caption, U("关于 PELLIX"));
    QVERIFY(aboutTexts.contains(U("PELLIX 1.9.6.6")));
  }

  void recordFileRefusedUntilRecordsAreWired() {
    // The refusal has two parts: a false result for the caller and exactly one message, which
    // names the file.
    QVERIFY(!m_frame->OpenRecordFile(QStringLiteral("/tmp/a.Pellixx")));
    QCOMPARE(m_messages->Seen().size(), size_t(1));
    QVERIFY(m_messages->Seen()[0].text.contains(QStringLiteral("/tmp/a.Pellixx")));

    // A file dropped on the frame takes the same way.
    m_messages->Clear();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/b.Pellix"))});
    // A drop reaches a widget only if it accepted the enter event, so both are sent and the
    // acceptance is checked in between. sendEvent() delivers at once, so the message is recorded
    // by the time it returns. The event refers to the mime object without owning it, which is why
    // that is a local outliving both events.
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_frame.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_frame.get(), &drop);
    QCOMPARE(m_messages->Seen().size(), size_t(1));
    QVERIFY(m_messages->Seen()[0].text.contains(QStringLiteral("/tmp/b.Pellix")));
  }

  // A record file named on the command line that cannot be opened: its
  // error is on screen alone, no connecting dialog over it and no search
  // behind it.
  void startupFileThatFailsStartsNoSearch() {
    // Destroys the frame from init() first, so that two frames never exist side by side.
    m_frame.reset();
    m_frame = std::make_unique<CMainFrame>(true);  // timers 1 and 2 set, as at start
    m_frame->show();
    QStringList texts;
    bool helloOverError = false;
    bool searchDuringError = false;
    auto recorder = g_messageHook;
    g_messageHook = [&](const MessageRequest& r) {
      texts << r.text;
      // Runs the event loop for 1.6 seconds, so that a start timer still active would fire and
      // bring up the dialog or the search. Both are looked at afterwards, while the message is
      // still open.
      QTest::qWait(1600);  // the user reads the message
      helloOverError = VisibleWindow(QString::number(IDD_HELLO)) != nullptr;
      searchDuringError = m_frame->SearchRunning();
      return QMessageBox::Ok;
    };
    // The list looks like a command line: program name, an option, then the file. Neither of the
    // first two may be taken for a record file, and exactly one message may come.
    const bool opened =
        OpenStartupFile(*m_frame, {U("pellix"), U("-style"), U("/tmp/pellix-missing.Pellixx")});
    g_messageHook = recorder;
    QVERIFY(!opened);
    QCOMPARE(texts.size(), 1);
    QVERIFY(texts[0].contains(U("/tmp/pellix-missing.Pellixx")));
    QVERIFY(!helloOverError);
    QVERIFY(!searchDuringError);
    QVERIFY(!m_frame->SearchRunning());
  }

  void recentFileListKeepsFour() {
    // After five files the list is r5, r4, r3, r2, and r1 has dropped out. Adding r3 again moves
    // it to the front instead of listing it twice: r3, r5, r4, r2.
    for (int i = 1; i <= 5; ++i)
      m_frame->AddToRecentFileList(QStringLiteral("/tmp/r%1.Pellixx").arg(i));
    m_frame->AddToRecentFileList(QStringLiteral("/tmp/r3.Pellixx"));  // moves to the top
    const QStringList expected{QStringLiteral("/tmp/r3.Pellixx"), QStringLiteral("/tmp/r5.Pellixx"),
                               QStringLiteral("/tmp/r4.Pellixx"),
                               QStringLiteral("/tmp/r2.Pellixx")};
    QCOMPARE(m_frame->RecentFiles(), expected);
    // In the settings folder, not under Qt's organisation folders.
    QCOMPARE(QFileInfo(ProfilePath()).fileName(), QStringLiteral("pellix.conf"));
    QCOMPARE(QFileInfo(ProfilePath()).absolutePath(), QString::fromStdString(ConfigDir()));
    // Opens the file by its path, apart from AppSettings(), to show that the list really belongs
    // to this profile.
    QSettings direct(ProfilePath(), QSettings::IniFormat);
    QCOMPARE(direct.value(QStringLiteral("Recent File List/File1")).toString(), expected[0]);
    QStringList menuTexts;
    // The recent files have four consecutive ids from ID_FILE_MRU_FILE1, held in the data of each
    // action. The menu text puts the position before the path as a mnemonic, "&1 " for the first.
    for (QAction* a : MenuNamed(m_frame->menuBar(), U("文件(&F)"))->actions())
      if (a->data().toInt() >= ID_FILE_MRU_FILE1 && a->data().toInt() < ID_FILE_MRU_FILE1 + 4 &&
          a->isVisible())
        menuTexts << a->text();
    QCOMPARE(menuTexts.size(), 4);
    QCOMPARE(menuTexts[0], QStringLiteral("&1 /tmp/r3.Pellixx"));
    AppSettings()->clear();
  }

  void toolkitSpeaksChinese() {
    QTranslator translator;
    // Has to come before the button box is created, because the standard buttons take their texts
    // at that moment.
    QVERIFY(CTalvoApp::LoadToolkitTranslation(&translator));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), U("确定"));
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), U("取消"));
    // The translation applies to the whole application, and the translator is a local object: it
    // is taken out so that other tests see the toolkit as before.
    QCoreApplication::removeTranslator(&translator);
  }

 private:
  // Members are destroyed in reverse order, so the frame goes before the recorder and the ports,
  // the same order as in cleanup(). Keep it last of the three.
  std::unique_ptr<TempPortDir> m_ports;
  std::unique_ptr<MessageRecorder> m_messages;
  std::unique_ptr<CMainFrame> m_frame;
  // Set once in initTestCase() and valid for the whole run, unlike the three members above, which
  // are replaced for each test.
  std::string m_credDir;
};

// Provides main() with the application object the widgets need and runs the private slots as
// tests. The moc file is included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(ShellFrameTest)
#include "shell_frame_test.moc"
