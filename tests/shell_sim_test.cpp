// The desktop program against instrument-sim on a pseudo-terminal: the
// start-up search, its port order, device arrival and removal, the manual
// connect, stop and restart, and how a command and a running search keep
// out of each other's way.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "app/app_globals.h"
#include "link/discovery.h"
#include "link/frame.h"
#include "platform/port_table.h"
#include "res/resource.h"
#include "res/texts.h"
#include "shell/dialogs.h"
#include "shell/main_frame.h"
#include "tests/pty_pair.h"
#include "tests/ser2net_process.h"
#include "tests/shell_test_util.h"
#include "tests/sim_process.h"
#include "ui/res_qt.h"

using namespace res;

namespace {

constexpr int kWait = 50;  // reply wait of these tests (ms)

QString U(const char* s) { return QString::fromUtf8(s); }

// A port that never answers, registered as COM<number>.
struct SilentPort {
  explicit SilentPort(int number) {
    std::string error;
    registered = PortTable::Register(number, pty.tablePath(), &error);
  }
  PtyPair pty;
  bool registered = false;
};

QStringList TreeTexts(CMainFrame* frame) {
  QStringList t;
  auto* tree = frame->findChild<QTreeWidget*>(QString::number(IDC_INFO_TREE));
  for (QTreeWidgetItemIterator it(tree); *it; ++it) t << (*it)->text(0);
  return t;
}

}  // namespace

class ShellSimTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QuietOffscreenWarnings(); }
  void init() {
    m_ports = std::make_unique<TempPortDir>();
    m_messages = std::make_unique<MessageRecorder>();
    loadedFromFile = 0;
    fileDocumentOpen = false;
    g_replyWait = kWait;
    g_comPort = 1;
  }
  void cleanup() {
    m_frame.reset();
    m_messages.reset();
    m_ports.reset();
    g_replyWait = 1100;
    g_comPort = 1;
  }

  // ---- the automatic search ----------------------------------------------------

  void startupSearchFindsTheInstrument() {
    SimProcess sim({"--port", "3", "--channels", "2"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    MakeFrame(true);
    // The connecting dialog shows while the search runs, then closes itself.
    QTRY_VERIFY_WITH_TIMEOUT(VisibleWindow(QString::number(IDD_HELLO)), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(m_messages->Saw(txt::kConnected), 8000);
    QCOMPARE(m_messages->Find(txt::kConnected)->caption, U("连接"));
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kConnected)});
    QCOMPARE(m_frame->m_connected, 1);
    QCOMPARE(g_comPort, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!VisibleWindow(QString::number(IDD_HELLO)), 2000);
    QTRY_VERIFY(TreeTexts(m_frame.get()).contains(U("开启通道数:2")));
    const QStringList tree = TreeTexts(m_frame.get());
    QCOMPARE(tree.count(U("通道1")), 2);  // under the channels and under the alarm settings
    QCOMPARE(tree.count(U("通道2")), 2);
    QVERIFY(!m_frame->SearchRunning());
  }

  void searchTriesPortsFromLastToFirst() {
    SilentPort silent(7);
    QVERIFY(silent.registered);
    SimProcess low({"--port", "2", "--serial", "2222222222"});
    SimProcess high({"--port", "5", "--serial", "5555555555"});
    QVERIFY(low.ok() && high.ok());
    MakeFrame(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_messages->Saw(txt::kConnected), 8000);
    // COM7 was asked first and said nothing; COM5 answered before COM2 was
    // tried.
    QCOMPARE(silent.pty.LastRequest(),
             (std::vector<uint8_t>{0x55, 0xAA, 0x00, 0x01, 0x02, 0x00, 0xAD, 0xCC}));
    QCOMPARE(g_comPort, 5);
    QCOMPARE(QString::fromLatin1(m_frame->m_instrumentInfo.m_serialNumber), U("5555555555"));
  }

  // The connecting window says which port the search is trying, and once a
  // round found nothing, the likely causes; it closes when the instrument
  // answers after all.
  void connectingDialogSaysWhatItDoes() {
    SilentPort silent(7);
    QVERIFY(silent.registered);
    MakeFrame(true);
    QTRY_VERIFY_WITH_TIMEOUT(VisibleWindow(QString::number(IDD_HELLO)), 3000);
    auto* hello = qobject_cast<ChelloDlg*>(VisibleWindow(QString::number(IDD_HELLO)));
    QVERIFY(hello);
    QLabel* note = FindControl<QLabel>(hello, IDC_HELLO_NOTE);
    QVERIFY(note && note->isVisible());
    // The silent port is this test program's pseudo-terminal, named by it.
    QFile comm(QStringLiteral("/proc/self/comm"));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QString self = QString::fromUtf8(comm.readAll()).trimmed();
    QTRY_VERIFY_WITH_TIMEOUT(note->text().contains(U("COM7（") + self + U("）")), 5000);
    QVERIFY(note->text().startsWith(U(txt::kSearchTrying)));
    QTRY_VERIFY_WITH_TIMEOUT(note->text().contains(U(txt::kAdviceHeading)), 8000);
    for (const char* cause : {txt::kAdviceCable, txt::kAdviceAsleep})
      QVERIFY2(note->text().contains(U(cause)), qPrintable(note->text()));
    // The window grew to show it all, inside its own bounds (on a busy
    // machine the first round may have ended before the first look, so the
    // test asks whether the whole note fits, not whether it grew since).
    QTRY_VERIFY_WITH_TIMEOUT(note->height() >= note->heightForWidth(note->width()), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(note->geometry().bottom() < hello->height(), 3000);
    QVERIFY(hello->height() > 3 * note->fontMetrics().lineSpacing());
    QVERIFY(m_messages->Seen().empty());

    SimProcess sim({"--port", "3"});
    QVERIFY(sim.ok());
    QTRY_VERIFY_WITH_TIMEOUT(m_messages->Saw(txt::kConnected), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!VisibleWindow(QString::number(IDD_HELLO)), 3000);
  }

  void deviceArrivalAndRemoval() {
    MakeFrame(false);
    QVERIFY(!m_frame->SearchRunning());
    {
      // The simulator appearing in the port table is a device arrival.
      SimProcess sim({"--port", "4"});
      QVERIFY(sim.ok());
      QTRY_VERIFY_WITH_TIMEOUT(m_messages->Saw(txt::kConnected), 8000);
      QCOMPARE(m_frame->m_connected, 1);
      QCOMPARE(g_comPort, 4);
    }
    // ... and its going away a removal: disconnected, the tree stays.
    const QStringList tree = TreeTexts(m_frame.get());
    QTRY_VERIFY_WITH_TIMEOUT(m_messages->Saw(txt::kDeviceRemoved), 4000);
    QCOMPARE(m_frame->m_connected, 0);
    QCOMPARE(TreeTexts(m_frame.get()), tree);
  }

  void arrivalWithRecordFileLoadedDoesNothing() {
    MakeFrame(false);
    loadedFromFile = 1;
    SimProcess sim({"--port", "4"});
    QVERIFY(sim.ok());
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->m_searchTimer == 1, 3000);  // the timers are set
    QTest::qWait(2500);
    QVERIFY(!m_frame->SearchRunning());
    QCOMPARE(m_frame->m_connected, 0);
    QVERIFY(!VisibleWindow(QString::number(IDD_HELLO)));
    QVERIFY(m_messages->Seen().empty());
    loadedFromFile = 0;
  }

  // ---- manual connect ------------------------------------------------------------

  void manualConnect_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("caption");
    QTest::newRow("instrument") << 3 << U(txt::kManualConnected) << U("连接");
    QTest::newRow("silent port") << 6 << U(txt::kWrongPort) << U("PELLIX");
  }
  void manualConnect() {
    QFETCH(int, port);
    QFETCH(QString, message);
    QFETCH(QString, caption);
    SimProcess sim({"--port", "3"});
    SilentPort silent(6);
    QVERIFY(sim.ok() && silent.registered);
    MakeFrame(false);
    m_frame->m_instrumentInfo.m_channelCount = 5;  // marks the record's previous contents
    QStringList listed;
    OnDialog(IDD_COM_DLG, [&](QWidget* dlg) {
      auto* list = FindControl<QComboBox>(dlg, IDC_PORT_LIST);
      for (int i = 0; i < list->count(); ++i) listed << list->itemText(i);
      list->setCurrentIndex(list->findText(QStringLiteral("(COM%1)").arg(port), Qt::MatchEndsWith));
      FindControl<QPushButton>(dlg, IDOK)->click();
    });
    m_frame->Action(ID_CONNECT)->trigger();
    // Every port is listed as "name (COMn)" and can be chosen, not only USB
    // adapters; a pseudo-terminal is named by the program that serves it:
    // the simulator, and this test program for the silent port.
    // (The machine's own serial ports may be listed too.)
    QFile comm(QStringLiteral("/proc/self/comm"));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QString self = QString::fromUtf8(comm.readAll()).trimmed();
    const int com3 = listed.indexOf(U("instrument-sim (COM3)"));
    const int com6 = listed.indexOf(self + U(" (COM6)"));
    QVERIFY2(com3 >= 0 && com6 > com3, qPrintable(listed.join(QLatin1Char('|'))));
    QCOMPARE(m_messages->Seen().size(), size_t(1));
    QCOMPARE(m_messages->Seen()[0].text, message);
    QCOMPARE(m_messages->Seen()[0].caption, caption);
    if (port == 3) {
      QCOMPARE(g_comPort, 3);
      QCOMPARE(m_frame->m_instrumentInfo.m_channelCount, 2);
      QTRY_VERIFY(TreeTexts(m_frame.get()).contains(U("开启通道数:2")));
    } else {
      QCOMPARE(g_comPort, 1);
      QCOMPARE(m_frame->m_instrumentInfo.m_channelCount, 5);
    }
    QCOMPARE(m_frame->m_connected, 0);  // only the automatic search sets it
    QVERIFY(!m_frame->SearchRunning());
  }

  // "添加网络串口...": a refused host or a number already taken keeps the
  // dialog open with the reason; the entry made is listed and chosen at
  // once, and the recorder behind ser2net answers through it.
  void addNetworkPortInTheConnectDialog() {
    // The manual connect makes one attempt, here through ser2net: the wait
    // ends as soon as the reply is in, and a busy machine must not turn a
    // late one into a wrong port.
    g_replyWait = 1000;
    SimProcess sim({"--port", "3", "--serial", "3030303030"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    QVERIFY(QFile::remove(QString::fromStdString(PortTable::Folder() + "/COM3")));
    Ser2netProcess server(sim.device());
    QVERIFY2(server.ok(), server.error().c_str());
    std::string error;
    QVERIFY2(PortTable::AddEntry(21, "rfc2217://other.example:4001", &error), error.c_str());
    MakeFrame(false);

    int suggested = 0;
    QStringList openAfter;  // whether the dialog stayed open after each refusal
    OnDialog(IDD_ADD_NETWORK_PORT, [&](QWidget* dlg) {
      auto* host = FindControl<QLineEdit>(dlg, IDC_NET_HOST);
      auto* tcp = FindControl<QSpinBox>(dlg, IDC_NET_TCP_PORT);
      auto* number = FindControl<QSpinBox>(dlg, IDC_NET_COM);
      auto* ok = FindControl<QPushButton>(dlg, IDOK);
      suggested = number->value();
      host->setText(U("bad host!"));
      ok->click();
      openAfter << (dlg->isVisible() ? U("open") : U("closed"));
      host->setText(U("127.0.0.1"));
      tcp->setValue(server.port());
      number->setValue(21);  // taken
      ok->click();
      openAfter << (dlg->isVisible() ? U("open") : U("closed"));
      number->setValue(20);
      ok->click();
    });
    QString chosen;
    OnDialog(IDD_COM_DLG, [&](QWidget* dlg) {
      FindControl<QPushButton>(dlg, IDC_ADD_NETWORK_PORT)->click();
      chosen = FindControl<QComboBox>(dlg, IDC_PORT_LIST)->currentText();
      FindControl<QPushButton>(dlg, IDOK)->click();
    });
    m_frame->Action(ID_CONNECT)->trigger();

    QCOMPARE(suggested, 20);  // the first free number from 20 up
    QCOMPARE(openAfter, (QStringList{U("open"), U("open")}));
    const std::vector<SeenMessage>& seen = m_messages->Seen();
    QCOMPARE(seen.size(), size_t(3));
    QVERIFY2(seen[0].text.contains(U("bad host!")), qPrintable(seen[0].text));
    QVERIFY2(seen[1].text.contains(U("COM21")), qPrintable(seen[1].text));
    QCOMPARE(seen[2].text, U(txt::kManualConnected));
    QCOMPARE(chosen, QStringLiteral("网络串口 127.0.0.1:%1 (COM20)").arg(server.port()));
    QCOMPARE(QString::fromLatin1(m_frame->m_instrumentInfo.m_serialNumber), U("3030303030"));
    QCOMPARE(g_comPort, 20);
  }

  void connectDialogButtons() {
    MakeFrame(false);
    // Cancel changes nothing; auto-select asks for the search a second later.
    OnDialog(IDD_COM_DLG, [](QWidget* dlg) { static_cast<QDialog*>(dlg)->reject(); });
    m_frame->Action(ID_CONNECT)->trigger();
    QCOMPARE(m_frame->m_searchTimer, 0);
    QVERIFY(m_messages->Seen().empty());
    OnDialog(IDD_COM_DLG,
             [](QWidget* dlg) { FindControl<QPushButton>(dlg, IDC_AUTO_SELECT)->click(); });
    m_frame->Action(ID_CONNECT)->trigger();
    QCOMPARE(m_frame->m_searchTimer, 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->SearchRunning(), 3000);
    QVERIFY(m_messages->Seen().empty());

    // An empty port list (whatever this machine has).
    CComDlg dlg(m_frame.get(), m_frame->m_instrumentInfo, m_frame->m_statusReply);
    dlg.m_ports.clear();
    OnDialog(IDD_COM_DLG, [](QWidget* d) { FindControl<QPushButton>(d, IDOK)->click(); });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kNoPorts)});
  }

  // ---- stop and restart ------------------------------------------------------------

  void stopRefusedWhenStopped() {
    SilentPort port(4);
    QVERIFY(port.registered);
    g_comPort = 4;
    MakeFrame(false);
    m_frame->m_instrumentInfo.m_workState = 0;
    m_frame->Action(ID_STOP_RECORD)->trigger();
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kAlreadyStopped)});
    QTest::qWait(3 * kWait);
    QVERIFY(port.pty.LastRequest().empty());  // the port was not touched
  }

  void stopAndRestart_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("caption");
    QTest::newRow("stop") << ID_STOP_RECORD << QString() << U(txt::kStopOk) << U("停止记录");
    QTest::newRow("stop refused") << ID_STOP_RECORD << U("refuse") << U(txt::kStopFailed)
                                  << U("停止记录");
    QTest::newRow("stop unanswered")
        << ID_STOP_RECORD << U("no-reply:all:0x02") << U(txt::kStopFailed) << U("停止记录");
    QTest::newRow("restart") << ID_RESTART << QString() << U(txt::kRestartOk) << U("重启仪器");
    QTest::newRow("restart refused")
        << ID_RESTART << U("refuse") << U(txt::kRestartFailed) << U("PELLIX");
  }
  void stopAndRestart() {
    QFETCH(int, command);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(QString, caption);
    std::vector<std::string> args{"--port", "3", "--work-state", "1"};
    if (!fault.isEmpty()) {
      args.push_back("--fault");
      args.push_back(fault.toStdString());
    }
    SimProcess sim(args);
    QVERIFY(sim.ok());
    MakeFrame(false);
    g_comPort = 3;
    QVERIFY(
        ProbePort({m_frame->Channel(), 3}, 1, m_frame->m_instrumentInfo, m_frame->m_statusReply));
    QCOMPARE(m_frame->m_instrumentInfo.m_workState, 1);
    m_frame->m_instrumentInfo.m_recordCount = 12345;  // a re-read puts the instrument's count back

    m_frame->Action(command)->trigger();
    QStringList expected;
    if (command == ID_RESTART) expected << U(txt::kRestartQuestion);
    expected << message;
    QCOMPARE(m_messages->Texts(), expected);
    QCOMPARE(m_messages->Seen().back().caption, caption);
    const bool success = fault.isEmpty();
    // Success re-reads the status; failure leaves the record as it was.
    QCOMPARE(m_frame->m_instrumentInfo.m_recordCount == 12345, !success);
    if (success && command == ID_STOP_RECORD) {
      QCOMPARE(m_frame->m_instrumentInfo.m_workState, 0);
      QTRY_VERIFY(TreeTexts(m_frame.get()).contains(U("工作状态:停止记录")));
    }
  }

  void restartQuestion() {
    SilentPort port(4);
    QVERIFY(port.registered);
    g_comPort = 4;
    MakeFrame(false);
    m_messages->Answer(QMessageBox::Cancel);
    m_frame->Action(ID_RESTART)->trigger();
    QCOMPARE(m_messages->Seen().size(), size_t(1));
    const SeenMessage& q = m_messages->Seen()[0];
    QCOMPARE(q.text, U(txt::kRestartQuestion));
    QCOMPARE(q.caption, U("重启"));
    QCOMPARE(q.icon, QMessageBox::Warning);
    QCOMPARE(q.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QTest::qWait(3 * kWait);
    QVERIFY(port.pty.LastRequest().empty());  // cancelled: nothing sent
  }

  // ---- a command and the search --------------------------------------------------

  void commandPausesTheSearch() {
    SilentPort port(4);
    QVERIFY(port.registered);
    MakeFrame(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->SearchRunning(), 3000);
    m_frame->m_instrumentInfo.m_workState = 1;
    bool searchedMeanwhile = true;
    int portDuringCommand = 0;
    g_messageHook = [&](const MessageRequest& r) {
      searchedMeanwhile = m_frame->SearchRunning();
      portDuringCommand = g_comPort;
      return QMessageBox::Ok;
    };
    m_frame->Action(ID_STOP_RECORD)->trigger();
    QVERIFY(!searchedMeanwhile);
    QCOMPARE(portDuringCommand, 1);  // the port from before the search, not one it tried
    // Nothing answered the command, so the search starts again.
    QCOMPARE(m_frame->m_searchTimer, 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->SearchRunning(), 3000);
    g_messageHook = nullptr;
  }

  void arrivalWhileTheConnectDialogIsOpenWaitsForIt() {
    MakeFrame(false);
    std::unique_ptr<SilentPort> arrived;
    bool searchedMeanwhile = false;
    bool helloMeanwhile = false;
    OnDialog(IDD_COM_DLG, [&](QWidget* dlg) {
      arrived = std::make_unique<SilentPort>(5);  // plugged in now
      // The port watch sees it within a second; a search would start a
      // second after that.
      for (int i = 0; i < 50; ++i) {
        QTest::qWait(50);
        searchedMeanwhile |= m_frame->SearchRunning();
        helloMeanwhile |= VisibleWindow(QString::number(IDD_HELLO)) != nullptr;
      }
      static_cast<QDialog*>(dlg)->reject();
    });
    m_frame->Action(ID_CONNECT)->trigger();
    QVERIFY(arrived && arrived->registered);
    QVERIFY(!searchedMeanwhile);
    QVERIFY(!helloMeanwhile);
    QCOMPARE(m_frame->PortHolders(), 0);
    // Remembered: the search runs once the dialog is gone.
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->SearchRunning(), 3000);
  }

  void commandKeepsTheWindowServed() {
    SilentPort port(4);
    QVERIFY(port.registered);
    g_comPort = 4;
    g_replyWait = 250;  // five unanswered attempts: over a second
    MakeFrame(false);
    m_frame->m_instrumentInfo.m_workState = 1;
    int ticks = 0;
    bool noteSeen = false;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
      ++ticks;
      noteSeen |= VisibleWindow(QStringLiteral("exchangeNote")) != nullptr;
    });
    ticker.start(50);
    m_frame->Action(ID_STOP_RECORD)->trigger();
    QVERIFY(ticks >= 15);  // the event loop ran all along
    QVERIFY(noteSeen);     // and said what it waited for
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kStopFailed)});
    QVERIFY(VisibleWindow(QStringLiteral("exchangeNote")) == nullptr);
  }

  void exitStopsTheSearch() {
    SilentPort port(4);
    QVERIFY(port.registered);
    MakeFrame(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->SearchRunning(), 3000);
    QVERIFY(m_frame->close());
    QVERIFY(!m_frame->SearchRunning());
  }

 private:
  void MakeFrame(bool startupConnection) {
    m_frame = std::make_unique<CMainFrame>(startupConnection);
    m_frame->resize(1000, 700);
    m_frame->show();
  }

  std::unique_ptr<TempPortDir> m_ports;
  std::unique_ptr<MessageRecorder> m_messages;
  std::unique_ptr<CMainFrame> m_frame;
};

QTEST_MAIN(ShellSimTest)
#include "shell_sim_test.moc"
