// The real-time view and its settings dialog in the desktop program (Qt
// Test, offscreen), against instrument-sim.
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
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
#include "realtime/sample_dlg.h"
#include "realtime/set_sample_dlg.h"
#include "res/resource.h"
#include "res/texts.h"
#include "shell/child_frame.h"
#include "shell/main_frame.h"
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

// Counts what the view asks of the port's owner.
struct FakePortHost : PortHost {
  void AcquirePort() override { ++acquired; }
  void ReleasePort(bool r) override {
    ++released;
    reached = r;
  }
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
    g_replyWait = kWait;
    g_comPort = 1;
    g_skipClosePrompt = 0;
  }
  void cleanup() {
    m_messages.reset();
    m_ports.reset();
    unsetenv("PELLIX_CONFIG_DIR");
    std::error_code ec;
    std::filesystem::remove_all(m_config, ec);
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
    QVERIFY(ProbePort(3, 1, info, status));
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
    QCOMPARE(QString::fromStdString(view.m_logPath).left(int(m_config.size())),
             QString::fromStdString(m_config));

    QSignalSpy applied(&view, &CSampleDlg::TickApplied);
    for (int k = 0; k < 3; ++k) {
      view.OnPollTick();
      QVERIFY(applied.wait(3000));
      QCOMPARE(applied.last().at(0).toBool(), true);
      if (k < 2) QTest::qWait(1000);  // a new second for the next line
    }
    QCOMPARE(view.Session().Buffer().RowCount(), 3);
    QVERIFY(view.NoteText().isEmpty());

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
    QVERIFY(ProbePort(3, 1, info, status));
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
    ProbePort(3, 1, frame.m_instrumentInfo, frame.m_statusReply);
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
    QCOMPARE(shownFolder, QString::fromStdString(m_config + "/"));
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
  std::unique_ptr<TempPortDir> m_ports;
  std::unique_ptr<MessageRecorder> m_messages;
  std::string m_config;
};

QTEST_MAIN(RealtimeGuiTest)
#include "realtime_gui_test.moc"
