// The real-time view and its settings dialog in the desktop program (Qt
// Test, offscreen), against instrument-sim; desktop notifications on a
// private session bus (dbus-daemon) with a notification service of the
// test's own.
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QVariantMap>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/app_globals.h"
#include "link/discovery.h"
#include "link/sensors.h"
#include "live/settings.h"
#include "platform/cp936.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "realtime/desktop_notifier.h"
#include "realtime/sample_dlg.h"
#include "realtime/set_sample_dlg.h"
#include "records/record_file.h"
#include "res/resource.h"
#include "res/texts.h"
#include "shell/child_frame.h"
#include "shell/info_bar.h"
#include "shell/main_frame.h"
#include "tests/own_probe.h"
#include "tests/pty_pair.h"
#include "tests/realtime_expect.h"
#include "tests/shell_test_util.h"
#include "tests/sim_process.h"
#include "ui/file_dialog.h"
#include "ui/port_lease.h"
#include "ui/res_qt.h"

using namespace res;

namespace {

const int kWait = 40;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find("\r\n", at);
    if (e == std::string::npos) e = text.size();
    lines.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return lines;
}

// Pixels of one colour in the chart of a view.
int CountColor(const QImage& whole, QColor color) {
  const QImage image = whole.copy(20, 20, whole.width() - 40, whole.height() - 150);
  int n = 0;
  const QRgb want = color.rgb();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == want) ++n;
  return n;
}

// Rows of the chart with a dotted grid line across most of its width.
int GridLines(const QImage& whole, const QRect& plot) {
  const QImage image = whole.copy(plot);
  const QRgb grey = QColor(0x64, 0x64, 0x64).rgb();
  int lines = 0;
  for (int y = 0; y < image.height(); ++y) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == grey) ++n;
    if (n > image.width() / 5) ++lines;  // a dotted line: every third pixel
  }
  return lines;
}

// The freedesktop notification service as a desktop runs it, on its own
// connection to the test's session bus: records what it is asked to show.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    uint replaces;
    QString summary, body;
    QVariantMap hints;
    int timeout;
  };
  std::vector<Shown> shown;

  bool Start() {
    m_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifier")));
    return m_bus->isConnected() &&
           m_bus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                 QDBusConnection::ExportAllSlots) &&
           m_bus->registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  ~FakeNotifications() override {
    if (m_bus) {
      m_bus->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
      m_bus->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("notifier"));
  }

 public slots:
  uint Notify(const QString&, uint replaces, const QString&, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int timeout) {
    shown.push_back({replaces, summary, body, hints, timeout});
    return replaces != 0 ? replaces : uint(100 + shown.size());
  }
  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("sound")}; }
  void CloseNotification(uint) {}

 private:
  std::unique_ptr<QDBusConnection> m_bus;
};

// Counts what the view asks of the port's owner.
struct FakePortHost : PortHost {
  void AcquirePort() override { ++acquired; }
  void ReleasePort(bool r) override {
    ++released;
    reached = r;
  }
  SerialChannel& Channel() override { return channel; }
  CSerialPort channel;
  int acquired = 0, released = 0;
  bool reached = false;
};

}  // namespace

class RealtimeGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QuietOffscreenWarnings(); }
  void init() {
    m_ports = std::make_unique<TempPortDir>();
    m_messages = std::make_unique<MessageRecorder>();
    char pattern[] = "/tmp/pellix-rtgui-XXXXXX";
    m_config = mkdtemp(pattern);
    setenv("PELLIX_CONFIG_DIR", m_config.c_str(), 1);
    char data[] = "/tmp/pellix-rtdata-XXXXXX";
    m_data = mkdtemp(data);
    setenv("XDG_DATA_HOME", m_data.c_str(), 1);
    setenv("PELLIX_LOCK_DIR", m_data.c_str(), 1);
    g_replyWait = kWait;
    g_comPort = 1;
    g_skipClosePrompt = 0;
  }
  void cleanup() {
    m_messages.reset();
    m_ports.reset();
    unsetenv("PELLIX_CONFIG_DIR");
    unsetenv("XDG_DATA_HOME");
    unsetenv("PELLIX_LOCK_DIR");
    std::error_code ec;
    std::filesystem::remove_all(m_config, ec);
    std::filesystem::remove_all(m_data, ec);
    g_replyWait = 1100;
    g_comPort = 1;
  }

  // A few polls of the simulator: rows, day-file lines byte for byte, the
  // mouse read-out.
  void pollsTheSimulatorIntoTheDayFile() {
    const std::vector<std::string> simArgs = {
        "--port", "3", "--channels", "3", "--decimals", "1,2,3", "--fault", "second-form:1:0x05"};
    SimProcess sim(simArgs);
    QVERIFY2(sim.ok(), sim.error().c_str());
    InstrumentInfo info;
    uint8_t status[STATUS_REPLY_SIZE];
    QVERIFY(ProbeOwnPort(3, 1, info, status));
    g_comPort = 3;
    FakePortHost host;
    SetPortHost(&host);
    int stop = 0;
    auto owned = std::make_unique<CSampleDlg>(info, &stop);
    CSampleDlg& view = *owned;
    view.resize(900, 600);
    view.show();
    QCOMPARE(g_skipClosePrompt, 0);  // set only as its own window closes
    QCOMPARE(view.m_list->topLevelItemCount(), 3);
    QCOMPARE(view.m_list->topLevelItem(1)->text(0), U("通道2"));
    QCOMPARE(view.m_list->topLevelItem(1)->text(2), U("%RH"));
    QCOMPARE(view.m_list->topLevelItem(2)->checkState(0), Qt::Checked);
    QCOMPARE(view.m_pollInterval, DEFAULT_POLL_INTERVAL);
    // Without path.txt the day file lies in the data folder.
    QCOMPARE(QString::fromStdString(view.m_logPath).left(int(m_data.size()) + 17),
             QString::fromStdString(m_data + "/pellix/realtime/"));

    QSignalSpy applied(&view, &CSampleDlg::TickApplied);
    for (int k = 0; k < 3; ++k) {
      view.OnPollTick();
      QVERIFY(applied.wait(3000));
      QCOMPARE(applied.last().at(0).toBool(), true);
      if (k < 2) QTest::qWait(1000);  // a new second for the next line
    }
    QCOMPARE(view.Session().Buffer().RowCount(), 3);
    QVERIFY(view.NoteText().isEmpty());
    // Every channel's newest reading and its time, without the mouse.
    const std::string stamp = FormatLocalTime(view.Session().LatestTime());
    for (int i = 0; i < 3; ++i) {
      QTreeWidgetItem* item = view.m_list->topLevelItem(i);
      QCOMPARE(item->text(CSampleDlg::COL_CURRENT),
               QString::fromStdString(Cp936ToUtf8(FormatValue(
                   view.Session().Latest().values[i], info.m_decimals[i]))));
      QCOMPARE(item->text(CSampleDlg::COL_TIME), QString::fromStdString(stamp.substr(11)));
    }

    const std::vector<std::string> lines = CrLfLines(ReadAll(view.m_logPath));
    QCOMPARE(int(lines.size()), 3);
    for (const std::string& line : lines)
      QVERIFY2(LineMatchesSimulator(line, simArgs), Cp936ToUtf8(line).c_str());

    // The read-out shows row 1 when the mouse is over it...
    QTest::mouseMove(&view, QPoint(22, 100));
    const ReadingBuffer& b = view.Session().Buffer();
    QCOMPARE(view.m_list->topLevelItem(1)->text(3),
             QString::fromStdString(FormatValue(b.Value(1, 1), 2)));
    QVERIFY(view.m_cursorTime.endsWith(
        QString::fromStdString(FormatLocalTime(b.RowTime(1)).substr(11))));
    // ... and stays so right of the newest point, where the cursor stops.
    const QString before = view.m_cursorTime;
    QTest::mouseMove(&view, QPoint(400, 100));
    QCOMPARE(view.m_cursorTime, before);
    view.repaint();
    QCOMPARE(view.m_cursorX, 2 * 2 + 20);
    QVERIFY(m_messages->Seen().empty());
    owned.reset();
    SetPortHost(nullptr);
    QCOMPARE(host.acquired, 1);
    QCOMPARE(host.released, 1);
    QVERIFY(host.reached);
  }

  // Unticking a channel takes its curve and alarm lines off the chart.
  void untickedChannelsAreNotDrawn() {
    SimProcess sim({"--port", "3", "--channels", "2"});
    QVERIFY(sim.ok());
    InstrumentInfo info;
    uint8_t status[STATUS_REPLY_SIZE];
    QVERIFY(ProbeOwnPort(3, 1, info, status));
    g_comPort = 3;
    int stop = 0;
    CSampleDlg view(info, &stop);
    view.resize(700, 500);
    view.show();
    QSignalSpy applied(&view, &CSampleDlg::TickApplied);
    for (int k = 0; k < 2; ++k) {
      view.OnPollTick();
      QVERIFY(applied.wait(3000));
    }
    const QColor red = view.m_colors[1];
    QVERIFY(CountColor(view.grab().toImage(), red) > 100);
    view.m_list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(CountColor(view.grab().toImage(), red), 0);
    view.m_list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(CountColor(view.grab().toImage(), view.m_colors[0]), 0);
  }

  // An instrument that is gone: the window goes on working while the poll
  // waits, and the view says since when the instrument is silent; a day file
  // that cannot be written is shown there too. No message box.
  void silenceAndAnUnwritableDayFileAreShownInTheView() {
    std::ofstream(m_config + "/path.txt", std::ios::binary) << m_config + "/missing";
    // A port that is there but never answers.
    PtyPair silent;
    std::string error;
    QVERIFY(PortTable::Register(9, silent.tablePath(), &error));
    InstrumentInfo info;
    info.m_channelCount = 1;
    info.m_decimals[0] = 2;
    g_comPort = 9;
    g_replyWait = 100;
    FakePortHost host;
    SetPortHost(&host);
    int stop = 0;
    auto owned = std::make_unique<CSampleDlg>(info, &stop);
    CSampleDlg& view = *owned;
    QCOMPARE(host.acquired, 1);  // the search stays off the port meanwhile
    view.show();
    QVERIFY(view.NoteText().contains(U(txt::kDayFileFailed)));
    QVERIFY(view.NoteText().contains(QString::fromStdString(m_config + "/missing")));

    QSignalSpy applied(&view, &CSampleDlg::TickApplied);
    bool eventsRan = false;
    QTimer::singleShot(0, [&] { eventsRan = true; });
    view.OnPollTick();
    QVERIFY(view.Polling());  // the exchange is not on this thread
    view.OnPollTick();        // a tick while one is in flight waits its turn
    QTRY_VERIFY(eventsRan);
    QVERIFY(view.Polling());
    QVERIFY(applied.wait(3000));
    QCOMPARE(applied.count(), 1);
    QCOMPARE(applied.last().at(0).toBool(), false);
    QVERIFY(view.NoteText().contains(U(txt::kSilentBefore)));
    QCOMPARE(view.Session().Buffer().RowCount(), 0);
    QVERIFY(m_messages->Seen().empty());
    QCOMPARE(host.released, 0);
    owned.reset();
    SetPortHost(nullptr);
    QCOMPARE(host.released, 1);
    QVERIFY(!host.reached);  // the search may look for the instrument again
  }

  // 32778 opens the window (once), 32788 closes it, 32778 opens a fresh one.
  void commandsOpenAndStopTheView() {
    SimProcess sim({"--port", "3", "--channels", "2"});
    QVERIFY(sim.ok());
    g_comPort = 3;
    CMainFrame frame(false);
    frame.show();
    ProbePort({frame.Channel(), 3}, 1, frame.m_instrumentInfo, frame.m_statusReply);
    frame.Action(ID_REALTIME)->trigger();
    QVERIFY(frame.m_pRealtimeFrame);
    auto* view = qobject_cast<CSampleDlg*>(frame.m_pRealtimeFrame->View());
    QVERIFY(view);
    QVERIFY(frame.m_pRealtimeFrame->isMaximized());
    QCOMPARE(g_openViewCount, 1);
    CChildFrame* first = frame.m_pRealtimeFrame;
    frame.Action(ID_REALTIME)->trigger();
    QCOMPARE(frame.m_pRealtimeFrame, first);
    QCOMPARE(frame.MdiArea()->subWindowList().size(), 1);

    QSignalSpy applied(view, &CSampleDlg::TickApplied);
    view->OnPollTick();
    QVERIFY(applied.wait(3000));
    const std::string path = view->m_logPath;

    frame.Action(ID_STOP_REALTIME)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frame.m_pRealtimeFrame == nullptr, 1000);
    QCOMPARE(g_openViewCount, 0);
    QVERIFY(m_messages->Seen().empty());  // no close question
    QCOMPARE(int(CrLfLines(ReadAll(path)).size()), 1);

    frame.Action(ID_REALTIME)->trigger();
    QVERIFY(frame.m_pRealtimeFrame);
    view = qobject_cast<CSampleDlg*>(frame.m_pRealtimeFrame->View());
    QCOMPARE(view->Session().Buffer().RowCount(), 0);
    QCOMPARE(frame.m_stopRealtime, 0);
    QCOMPARE(g_skipClosePrompt, 0);
    // Closed by hand: no question either, and no flag left for other windows.
    frame.m_pRealtimeFrame->close();
    QTRY_VERIFY(frame.m_pRealtimeFrame == nullptr);
    QVERIFY(m_messages->Seen().empty());
    QCOMPARE(g_skipClosePrompt, 0);
  }

  // A window made narrower shows its newest readings at its right edge at
  // once (it used to lose one old row per tick, minutes behind).
  void aNarrowerWindowShowsTheNewestReadingsAtOnce() {
    DriveTicksByHand();
    SimProcess sim({"--port", "3", "--channels", "1"});
    QVERIFY(sim.ok());
    InstrumentInfo info;
    uint8_t status[STATUS_REPLY_SIZE];
    QVERIFY(ProbeOwnPort(3, 1, info, status));
    g_comPort = 3;
    int stop = 0;
    CSampleDlg view(info, &stop);
    view.resize(1000, 600);
    view.show();
    QSignalSpy applied(&view, &CSampleDlg::TickApplied);
    for (int k = 0; k < 300; ++k) {
      view.OnPollTick();
      QVERIFY(applied.wait(3000));
    }
    QCOMPARE(view.Session().Buffer().RowCount(), 300);
    view.resize(400, 600);
    const int fit = view.PlotRect().width() / 2;
    QCOMPARE(view.Session().Buffer().RowCount(), fit);
    const ReadingBuffer& b = view.Session().Buffer();
    QCOMPARE(b.RowTime(b.m_lastRow), view.Session().LatestTime());
    // The newest reading is on the plot: its marker is drawn inside it.
    QVERIFY(2 * b.m_lastRow < view.PlotRect().width());
  }

  // A CO2 channel of 0 to 5000 and a channel of +-30000: a few grid lines
  // (it used to draw hundreds, and thousands).
  void wideRangesDrawAReadableGrid() {
    DriveTicksByHand();
    for (const char* limits : {"0:5000", "-30000:30000"}) {
      SimProcess sim({"--port", "3", "--channels", "1", "--kinds", "42", "--units", "30",
                      "--decimals", "1", "--ranges", limits, "--limits", limits});
      QVERIFY(sim.ok());
      InstrumentInfo info;
      uint8_t status[STATUS_REPLY_SIZE];
      QVERIFY(ProbeOwnPort(3, 1, info, status));
      g_comPort = 3;
      int stop = 0;
      CSampleDlg view(info, &stop);
      view.resize(900, 600);
      view.show();
      QSignalSpy applied(&view, &CSampleDlg::TickApplied);
      view.OnPollTick();
      QVERIFY(applied.wait(3000));
      const int lines = GridLines(view.grab().toImage(), view.PlotRect());
      QVERIFY2(lines >= 4 && lines <= 12, qPrintable(QString::number(lines)));
    }
  }

  // The simulator killed and started again on the same number (an adapter
  // pulled out and plugged back in): the view says the port is gone, and
  // reads again as soon as the main frame's port watch sees it back,
  // without waiting for its ten-second tick.
  void aPortThatComesBackIsUsedAgain() {
    DriveTicksByHand();
    auto sim = std::make_unique<SimProcess>(std::vector<std::string>{"--port", "3"});
    QVERIFY(sim->ok());
    g_comPort = 3;
    CMainFrame frame(false);
    frame.show();
    QVERIFY(ProbePort({frame.Channel(), 3}, 1, frame.m_instrumentInfo, frame.m_statusReply));
    frame.Action(ID_REALTIME)->trigger();
    auto* view = qobject_cast<CSampleDlg*>(frame.m_pRealtimeFrame->View());
    QVERIFY(view);
    QSignalSpy applied(view, &CSampleDlg::TickApplied);
    view->OnPollTick();
    QVERIFY(applied.wait(3000));
    QVERIFY2(applied.last().at(0).toBool(), qPrintable(view->NoteText()));

    sim.reset();
    view->OnPollTick();
    QVERIFY(applied.wait(5000));
    QCOMPARE(applied.last().at(0).toBool(), false);
    QVERIFY2(view->NoteText().contains(U("串口 COM3 已断开或不存在")), qPrintable(view->NoteText()));
    QVERIFY(!view->NoteText().contains(U(txt::kSilentBefore)));

    sim = std::make_unique<SimProcess>(std::vector<std::string>{"--port", "3"});
    QVERIFY(sim->ok());
    QTRY_VERIFY_WITH_TIMEOUT(!applied.isEmpty() && applied.last().at(0).toBool(), 6000);
    QVERIFY2(view->NoteText().isEmpty(), qPrintable(view->NoteText()));
    QCOMPARE(view->Session().Buffer().RowCount(), 2);
  }

  // A port another program holds is named as such, not as a silent
  // instrument; once it is free the view reads.
  void aBusyPortIsNamed() {
    DriveTicksByHand();
    SimProcess sim({"--port", "3"});
    QVERIFY(sim.ok());
    InstrumentInfo info;
    uint8_t status[STATUS_REPLY_SIZE];
    QVERIFY(ProbeOwnPort(3, 1, info, status));
    CSerialPort probe;
    QVERIFY(probe.Open(3, 9600, 'N', 8, 1));
    const std::string lock = LockFilePath(probe.DeviceName());
    probe.Close();
    std::ofstream(lock) << getppid() << "\n";
    g_comPort = 3;
    int stop = 0;
    CSampleDlg view(info, &stop);
    view.show();
    QSignalSpy applied(&view, &CSampleDlg::TickApplied);
    view.OnPollTick();
    QVERIFY(applied.wait(3000));
    QCOMPARE(applied.last().at(0).toBool(), false);
    QVERIFY2(view.NoteText().contains(U("串口 COM3 正被其他程序占用")), qPrintable(view.NoteText()));
    std::filesystem::remove(lock);
    view.OnPollTick();
    QVERIFY(applied.wait(3000));
    QCOMPARE(applied.last().at(0).toBool(), true);
    QVERIFY(view.NoteText().isEmpty());
  }

  // While the view holds the port the other instrument commands are off
  // and say why (they used to fail with "停止记录失败!"); the restored
  // window keeps a sensible size.
  void theViewHoldsThePortAndRestoresToASensibleSize() {
    SimProcess sim({"--port", "3"});
    QVERIFY(sim.ok());
    g_comPort = 3;
    CMainFrame frame(false);
    frame.resize(1200, 800);
    frame.show();
    QVERIFY(ProbePort({frame.Channel(), 3}, 1, frame.m_instrumentInfo, frame.m_statusReply));
    const int held[] = {ID_CONNECT,        ID_STOP_RECORD,     ID_DOWNLOAD,       ID_RESTART,
                        ID_SET_PARAMETERS, ID_ALARM_SETTINGS, ID_PHONE_SETTINGS};
    for (int id : held) QVERIFY(frame.Action(id)->isEnabled());
    frame.Action(ID_REALTIME)->trigger();
    QVERIFY(frame.m_pRealtimeFrame);
    for (int id : held) {
      QVERIFY2(!frame.Action(id)->isEnabled(), qPrintable(QString::number(id)));
      QVERIFY(frame.Action(id)->statusTip().endsWith(U(txt::kHeldByRealtime)));
    }
    QVERIFY(frame.Action(ID_STOP_REALTIME)->isEnabled());
    QVERIFY(frame.Action(ID_REALTIME_SETTINGS)->isEnabled());

    frame.m_pRealtimeFrame->showNormal();
    QVERIFY2(frame.m_pRealtimeFrame->width() >= 600 && frame.m_pRealtimeFrame->height() >= 400,
             qPrintable(QStringLiteral("%1x%2").arg(frame.m_pRealtimeFrame->width())
                            .arg(frame.m_pRealtimeFrame->height())));

    frame.Action(ID_STOP_REALTIME)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(frame.m_pRealtimeFrame == nullptr, 1000);
    for (int id : held) {
      QVERIFY(frame.Action(id)->isEnabled());
      QVERIFY(!frame.Action(id)->statusTip().contains(U(txt::kHeldByRealtime)));
    }
  }

  // A limit crossing is seen without watching the curve: the channel's row
  // and curve marker turn red, the caption, the note and the information
  // bar say it, and one desktop notification per excursion, its end
  // replacing it.
  void alarmsAreSeen() {
    DriveTicksByHand();
    FakeNotifications service;
    QVERIFY(service.Start());
    QTRY_VERIFY(DesktopNotifier::Available());
    // Channel 1 (limits -10..40): 20, 41, 45, back to 30.
    SimProcess sim({"--port", "3", "--channels", "2", "--readings", "20,50/41,50/45,50/30,50"});
    QVERIFY(sim.ok());
    g_comPort = 3;
    CMainFrame frame(false);
    frame.show();
    QVERIFY(ProbePort({frame.Channel(), 3}, 1, frame.m_instrumentInfo, frame.m_statusReply));
    frame.RebuildInfoTree(frame.m_instrumentInfo);
    frame.Action(ID_REALTIME)->trigger();
    auto* view = qobject_cast<CSampleDlg*>(frame.m_pRealtimeFrame->View());
    QVERIFY(view);
    view->findChild<QCheckBox*>(QStringLiteral("alarmSound"))->setChecked(true);
    QSignalSpy applied(view, &CSampleDlg::TickApplied);
    auto tick = [&] {
      view->OnPollTick();
      return applied.wait(3000);
    };
    QVERIFY(tick());
    QVERIFY(!frame.m_pRealtimeFrame->windowTitle().contains(U("报警")));
    const QColor normal = view->m_list->topLevelItem(0)->background(0).color();

    QVERIFY(tick());  // 41: the excursion starts
    QTreeWidgetItem* row = view->m_list->topLevelItem(0);
    QCOMPARE(row->text(CSampleDlg::COL_CURRENT), U("41.0"));
    QVERIFY(row->background(0).color() != normal);
    QCOMPARE(row->foreground(CSampleDlg::COL_CURRENT).color(), QColor(210, 0, 0));
    QVERIFY(view->m_list->topLevelItem(1)->background(0).style() == Qt::NoBrush);
    QVERIFY2(frame.m_pRealtimeFrame->windowTitle().contains(U("报警：通道1 超上限")),
             qPrintable(frame.m_pRealtimeFrame->windowTitle()));
    QVERIFY(frame.windowTitle().contains(U("通道1 超上限")));
    QVERIFY(view->NoteText().contains(U("通道1 超上限：41.0 ℃（上限 40.0 ℃）")));
    QTreeWidgetItem* top = frame.InfoBar()->Tree()->topLevelItem(0);
    QCOMPARE(top->text(0), U(txt::kRealtimeAlarmItem));
    QCOMPARE(top->child(0)->text(0), U("通道1 超上限：41.0 ℃（上限 40.0 ℃）"));
    QVERIFY(CountColor(view->grab().toImage(), QColor(210, 0, 0)) > 20);  // the curve marker
    QTRY_COMPARE(service.shown.size(), size_t(1));
    QCOMPARE(service.shown[0].summary, U(txt::kAlarmNotifyTitle));
    QVERIFY(service.shown[0].body.contains(U("通道1 超上限：41.0 ℃")));
    QCOMPARE(service.shown[0].hints.value(QStringLiteral("urgency")).toInt(), 2);
    QCOMPARE(service.shown[0].hints.value(QStringLiteral("sound-name")).toString(),
             QStringLiteral("alarm-clock-elapsed"));

    QVERIFY(tick());  // 45: the same excursion, no second notification
    QCOMPARE(view->m_list->topLevelItem(0)->text(CSampleDlg::COL_CURRENT), U("45.0"));
    QCOMPARE(frame.InfoBar()->Tree()->topLevelItem(0)->child(0)->text(0),
             U("通道1 超上限：45.0 ℃（上限 40.0 ℃）"));
    QTest::qWait(200);
    QCOMPARE(service.shown.size(), size_t(1));

    QVERIFY(tick());  // 30: it ends; its notification is replaced
    QTRY_COMPARE(service.shown.size(), size_t(2));
    QCOMPARE(service.shown[1].summary, U(txt::kAlarmEndNotifyTitle));
    QCOMPARE(service.shown[1].replaces, uint(101));
    QVERIFY(service.shown[1].body.contains(U("通道1 报警解除：30.0 ℃")));
    QVERIFY(!frame.m_pRealtimeFrame->windowTitle().contains(U("报警")));
    QVERIFY(view->m_list->topLevelItem(0)->background(0).style() == Qt::NoBrush);
    QVERIFY(view->NoteText().isEmpty());
    QVERIFY(frame.InfoBar()->Tree()->topLevelItem(0)->text(0) != U(txt::kRealtimeAlarmItem));
    QVERIFY(m_messages->Seen().empty());
  }

  // Without a notification service the alarm is still seen in the window,
  // and nothing waits or fails.
  void alarmsWithoutANotificationService() {
    DriveTicksByHand();
    QVERIFY(!DesktopNotifier::Available());
    SimProcess sim({"--port", "3", "--channels", "1", "--readings", "50"});
    QVERIFY(sim.ok());
    InstrumentInfo info;
    uint8_t status[STATUS_REPLY_SIZE];
    QVERIFY(ProbeOwnPort(3, 1, info, status));
    g_comPort = 3;
    int stop = 0;
    std::vector<std::string> shown;  // outlives the view, which clears it as it goes
    CSampleDlg view(info, &stop);
    view.m_showAlarms = [&](const std::vector<std::string>& lines) { shown = lines; };
    view.show();
    QSignalSpy applied(&view, &CSampleDlg::TickApplied);
    view.OnPollTick();
    QVERIFY(applied.wait(3000));
    QCOMPARE(shown.size(), size_t(1));
    QVERIFY(view.NoteText().contains(U("通道1 超上限")));
    QVERIFY(view.windowTitle().contains(U("通道1 超上限")));
  }

  // The run's readings saved as a record file (all of them, not only what
  // the chart's width holds) open in the program like a download.
  void theWatchedSessionSavesAsARecordFile() {
    DriveTicksByHand();
    SimProcess sim({"--port", "3", "--channels", "2"});
    QVERIFY(sim.ok());
    g_comPort = 3;
    CMainFrame frame(false);
    frame.show();
    QVERIFY(ProbePort({frame.Channel(), 3}, 1, frame.m_instrumentInfo, frame.m_statusReply));
    frame.Action(ID_REALTIME)->trigger();
    auto* view = qobject_cast<CSampleDlg*>(frame.m_pRealtimeFrame->View());
    QVERIFY(view);
    // Nothing yet: said so, no file.
    view->findChild<QPushButton*>(QStringLiteral("saveSession"))->click();
    QVERIFY(m_messages->Saw(txt::kSessionEmpty));
    frame.m_pRealtimeFrame->showNormal();
    frame.m_pRealtimeFrame->resize(300, 500);  // room for about 100 rows
    QSignalSpy applied(view, &CSampleDlg::TickApplied);
    for (int k = 0; k < 150; ++k) {
      view->OnPollTick();
      QVERIFY(applied.wait(3000));
    }
    QVERIFY(view->Session().Buffer().RowCount() < 150);

    const QString path = QString::fromStdString(m_config + "/watched");
    QString proposed;
    g_fileDialogHook = [&](const FileDialogRequest& r) {
      proposed = r.defaultName;
      FileDialogAnswer a;
      a.paths << path;
      return a;
    };
    m_messages->Clear();
    view->findChild<QPushButton*>(QStringLiteral("saveSession"))->click();
    g_fileDialogHook = nullptr;
    QVERIFY(proposed.startsWith(QString::fromStdString(Cp936ToUtf8(frame.m_instrumentInfo.m_title))));
    QCOMPARE(m_messages->Seen().size(), size_t(1));
    QVERIFY(m_messages->Seen()[0].text.startsWith(U(txt::kSessionSaved)));
    const std::string file = m_config + "/watched.Pellixx";
    CTalvoDoc doc;
    const FileResult r = OpenDocument(file, doc);
    QVERIFY2(r.ok(), r.message.c_str());
    QCOMPARE(doc.m_count, 150);
    QCOMPARE(doc.m_channelCount, 2);
    QCOMPARE(doc.m_times[149], FormatLocalTime(view->Session().LatestTime()));
    QCOMPARE(doc.Value(149, 0), view->Session().Latest().values[0]);
    // It opens in a record window like any record file.
    QVERIFY(frame.OpenRecordFile(QString::fromStdString(file)));
    QCOMPARE(frame.MdiArea()->subWindowList().size(), 2);
  }

  // Pausing keeps the picture still while readings go on arriving and
  // being written; zoom and scroll look back over the whole run; one click
  // goes back to live.
  void pauseZoomScrollAndBackToLive() {
    DriveTicksByHand();
    SimProcess sim({"--port", "3", "--channels", "1"});
    QVERIFY(sim.ok());
    InstrumentInfo info;
    uint8_t status[STATUS_REPLY_SIZE];
    QVERIFY(ProbeOwnPort(3, 1, info, status));
    g_comPort = 3;
    int stop = 0;
    CSampleDlg view(info, &stop);
    view.resize(440, 500);  // the live chart holds 200 rows
    view.show();
    QSignalSpy applied(&view, &CSampleDlg::TickApplied);
    auto ticks = [&](int n) {
      for (int k = 0; k < n; ++k) {
        view.OnPollTick();
        if (!applied.wait(3000)) return false;
      }
      return true;
    };
    QVERIFY(ticks(250));
    auto* pause = view.findChild<QPushButton*>(QStringLiteral("pause"));
    QCOMPARE(pause->text(), U(txt::kPauseButton));
    pause->click();
    QVERIFY(view.Paused());
    QCOMPARE(pause->text(), U(txt::kLiveButton));
    QVERIFY(view.NoteText().contains(U(txt::kPausedNote)));
    const int64_t first = view.Window().first;
    QCOMPARE(first, int64_t(250 - view.Session().Buffer().RowCount()));
    const QImage still = view.grab().toImage();
    QVERIFY(ticks(20));  // readings go on, into the day file too
    QCOMPARE(view.Window().first, first);
    QCOMPARE(view.Session().Log()->Count(), int64_t(270));
    QCOMPARE(int(CrLfLines(ReadAll(view.m_logPath)).size()), 270);
    QCOMPARE(view.grab().toImage().copy(view.PlotRect()), still.copy(view.PlotRect()));

    // Zoom out: the whole run fits; scroll bar at its start.
    view.findChild<QPushButton*>(QStringLiteral("zoomOut"))->click();
    view.findChild<QPushButton*>(QStringLiteral("zoomOut"))->click();
    QCOMPARE(view.Window().PixelsPerRow(), 0.5);
    QCOMPARE(view.Window().first, int64_t(0));
    // Zoom in and scroll with the wheel and by dragging.
    view.Zoom(2, 0);
    QCOMPARE(view.Window().PixelsPerRow(), 2.0);
    auto* bar = view.findChild<QScrollBar*>(QStringLiteral("timeScroll"));
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 270 - 200);
    const QPoint inside = view.PlotRect().center();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseMove(&view, inside - QPoint(40, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, inside - QPoint(40, 0));
    QCOMPARE(view.Window().first, int64_t(20));
    QCOMPARE(bar->value(), 20);
    // The read-out follows the paused rows.
    QTest::mouseMove(&view, QPoint(view.PlotRect().left() + 10, inside.y()));
    std::vector<LoggedReading> row;
    QVERIFY(view.Session().Log()->Read(20 + 5, 1, &row));
    QCOMPARE(view.m_cursorTime.right(8), QString::fromStdString(FormatLocalTime(row[0].time).substr(11)));

    pause->click();  // back to live
    QVERIFY(!view.Paused());
    QCOMPARE(pause->text(), U(txt::kPauseButton));
    QVERIFY(!bar->isVisible());
    QVERIFY(!view.NoteText().contains(U(txt::kPausedNote)));
  }

  // The settings dialog refuses what it cannot read exactly and stays open,
  // writing nothing.
  void settingsDialogRefusesAnEmptyFolderAndABadInterval() {
    CMainFrame frame(false);
    const struct {
      const char* folder;
      const char* interval;
      const char* message;
    } cases[] = {
        {"/data/实时", "abc", txt::kRealtimeIntervalInvalid},
        {"/data/实时", "5分钟30秒", txt::kRealtimeIntervalInvalid},
        {"/data/实时", "", txt::kRealtimeIntervalInvalid},
        {"", "10秒", txt::kRealtimeFolderEmpty},
        {"  ", "10秒", txt::kRealtimeFolderEmpty},
    };
    for (const auto& c : cases) {
      m_messages->Clear();
      bool stillOpen = false;
      OnDialog(IDD_SET_SAMPLE, [&](QWidget* dlg) {
        res::FindControl<QLineEdit>(dlg, IDC_SAMPLE_FOLDER)->setText(U(c.folder));
        res::FindControl<QComboBox>(dlg, IDC_SAMPLE_INTERVAL)->setEditText(U(c.interval));
        res::FindControl<QPushButton>(dlg, IDOK)->click();
        stillOpen = dlg->isVisible();
        static_cast<QDialog*>(dlg)->reject();
      });
      frame.Action(ID_REALTIME_SETTINGS)->trigger();
      QVERIFY2(stillOpen, c.interval);
      QCOMPARE(m_messages->Texts(), QStringList{U(c.message)});
      QVERIFY(!std::filesystem::exists(m_config + "/path.txt"));
      QVERIFY(!std::filesystem::exists(m_config + "/sampletime.txt"));
    }
  }

  // The settings dialog: defaults, choices written to the files, the folder
  // chooser, and a file that cannot be written.
  void settingsDialogWritesBothFiles() {
    CMainFrame frame(false);
    g_fileDialogHook = [](const FileDialogRequest& r) {
      FileDialogAnswer a;
      if (r.mode == FileDialogRequest::Folder && r.title == U(txt::kChooseFolderTitle))
        a.paths << U("/data/实时");
      return a;
    };
    QString shownFolder, shownInterval;
    OnDialog(IDD_SET_SAMPLE, [&](QWidget* dlg) {
      auto* folder = res::FindControl<QLineEdit>(dlg, IDC_SAMPLE_FOLDER);
      auto* interval = res::FindControl<QComboBox>(dlg, IDC_SAMPLE_INTERVAL);
      shownFolder = folder->text();
      shownInterval = interval->currentText();
      QCOMPARE(interval->count(), INTERVAL_CHOICE_COUNT);
      QCOMPARE(dlg->windowTitle(), U("实时采集设置"));
      res::FindControl<QPushButton>(dlg, IDC_SAMPLE_BROWSE)->click();
      interval->setEditText(U("5分钟"));
      res::FindControl<QPushButton>(dlg, IDOK)->click();
    });
    frame.Action(ID_REALTIME_SETTINGS)->trigger();
    g_fileDialogHook = nullptr;
    QCOMPARE(shownFolder, QString::fromStdString(m_data + "/pellix/realtime/"));
    QCOMPARE(shownInterval, U("10秒"));
    QCOMPARE(ReadAll(m_config + "/path.txt"), std::string("/data/实时"));
    QCOMPARE(ReadAll(m_config + "/sampletime.txt"), std::string("5分钟"));

    // Opened again: the files' texts; "10秒" chosen replaces "5分钟".
    OnDialog(IDD_SET_SAMPLE, [&](QWidget* dlg) {
      shownFolder = res::FindControl<QLineEdit>(dlg, IDC_SAMPLE_FOLDER)->text();
      auto* interval = res::FindControl<QComboBox>(dlg, IDC_SAMPLE_INTERVAL);
      shownInterval = interval->currentText();
      interval->setCurrentIndex(2);
      res::FindControl<QPushButton>(dlg, IDOK)->click();
    });
    frame.Action(ID_REALTIME_SETTINGS)->trigger();
    QCOMPARE(shownFolder, U("/data/实时"));
    QCOMPARE(shownInterval, U("5分钟"));
    QCOMPARE(ReadAll(m_config + "/sampletime.txt"), std::string("10秒"));
    QCOMPARE(ReadPollInterval(), 10);

    // A settings folder that is a file: OK says so and the dialog stays.
    const std::string blocked = m_config + "/sampletime.txt";
    setenv("PELLIX_CONFIG_DIR", blocked.c_str(), 1);
    bool stillOpen = false;
    OnDialog(IDD_SET_SAMPLE, [&](QWidget* dlg) {
      res::FindControl<QPushButton>(dlg, IDOK)->click();
      stillOpen = dlg->isVisible();
      static_cast<QDialog*>(dlg)->reject();
    });
    frame.Action(ID_REALTIME_SETTINGS)->trigger();
    setenv("PELLIX_CONFIG_DIR", m_config.c_str(), 1);
    QVERIFY(stillOpen);
    QCOMPARE(m_messages->Seen().size(), size_t(1));
    QVERIFY(m_messages->Seen()[0].text.startsWith(U(txt::kSettingsNotSaved)));
  }

 private:
  // Tests that count ticks drive every one themselves: the view's own
  // timer must not add one on a slow machine.
  void DriveTicksByHand() {
    std::ofstream(m_config + "/sampletime.txt", std::ios::binary) << "1小时";
  }

  std::unique_ptr<TempPortDir> m_ports;
  std::unique_ptr<MessageRecorder> m_messages;
  std::string m_config;
  std::string m_data;
};

namespace {

// A session bus of the test's own (a real dbus-daemon), so the view's
// notifications go to the test's service and never to the desktop the
// tests run on.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--print-address=1", (char*)nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~PrivateBus() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }

 private:
  pid_t m_pid = -1;
};

}  // namespace

int main(int argc, char** argv) {
  PrivateBus bus;  // before anything asks for the session bus
  QApplication app(argc, argv);
  QTEST_SET_MAIN_SOURCE_PATH
  RealtimeGuiTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "realtime_gui_test.moc"
