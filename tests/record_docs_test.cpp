// Record documents in the desktop program against instrument-sim: the
// download with its progress dialog, the view in its child window, Save,
// Open, the framework's open of a file, Save As and CsvToPellix, with every
// message box and file dialog answered by the tests.
#include <signal.h>
#include <sys/resource.h>

#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/app_globals.h"
#include "link/discovery.h"
#include "link/frame.h"
#include "platform/cp936.h"
#include "platform/port_table.h"
#include "records/csv_import.h"
#include "records/export.h"
#include "records/file_io.h"
#include "records/record_file.h"
#include "records/record_texts.h"
#include "records_ui/process_dlg.h"
#include "records_ui/record_document.h"
#include "res/resource.h"
#include "res/texts.h"
#include "shell/child_frame.h"
#include "shell/main_frame.h"
#include "shell/settings.h"
#include "tests/pty_pair.h"
#include "tests/ser2net_process.h"
#include "tests/shell_test_util.h"
#include "tests/sim_process.h"
#include "ui/file_dialog.h"
#include "ui/res_qt.h"
#include "view/doc_info.h"
#include "view/talvo_view.h"

using namespace res;

namespace {

constexpr int kWait = 50;  // reply wait of these tests (ms)

QString U(const char* s) { return QString::fromUtf8(s); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers file dialogs in order and keeps the requests.
class FileDialogAnswers {
 public:
  FileDialogAnswers() {
    g_fileDialogHook = [this](const FileDialogRequest& r) {
      m_requests.push_back(r);
      if (m_answers.empty()) return FileDialogAnswer{};
      FileDialogAnswer a = m_answers.front();
      m_answers.pop_front();
      return a;
    };
  }
  ~FileDialogAnswers() { g_fileDialogHook = nullptr; }
  void Answer(QStringList paths, int filterIndex = 0) {
    m_answers.push_back({std::move(paths), filterIndex});
  }
  const std::vector<FileDialogRequest>& Requests() const { return m_requests; }

 private:
  std::deque<FileDialogAnswer> m_answers;
  std::vector<FileDialogRequest> m_requests;
};

struct ProgressSeen {
  bool okDisabledWhileRunning = false;
  bool cancelHidden = false;
  QString caption;
  int blocksMax = -1;
  int blocksValue = -1;
};

// Presses OK of the progress dialog once the transfer has ended; notes what
// the dialog showed on the way.
void FinishProgress(ProgressSeen* seen) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, seen] {
    QWidget* dlg = VisibleWindow(QString::number(IDD_PROCESS));
    if (!dlg) return;
    auto* ok = FindControl<QPushButton>(dlg, IDOK);
    auto* cancel = FindControl<QPushButton>(dlg, IDCANCEL);
    seen->cancelHidden = cancel && !cancel->isVisible();
    if (!ok->isEnabled()) {
      seen->okDisabledWhileRunning = true;
      // Escape must not end a running transfer.
      QTest::keyClick(dlg, Qt::Key_Escape);
      return;
    }
    auto* blocks = FindControl<QProgressBar>(dlg, IDC_BLOCKS);
    seen->blocksMax = blocks->maximum();
    seen->blocksValue = blocks->value();
    seen->caption = dlg->windowTitle();
    timer->stop();
    timer->deleteLater();
    ok->click();
  });
  timer->start();
}

// The instrument's history information reply: block count, record size and
// records announced.
std::vector<uint8_t> HistoryInfoReply(int blocks, int recordSize, uint32_t records) {
  std::vector<uint8_t> f(20, 0);
  f[0] = 0xBB, f[1] = 1, f[2] = CMD_HISTORY_INFO, f[3] = 0x0F;
  f[5] = uint8_t(blocks), f[6] = uint8_t(blocks >> 8), f[11] = uint8_t(recordSize);
  for (int i = 0; i < 4; ++i) f[size_t(14 + i)] = uint8_t(records >> (8 * i));
  f[18] = Checksum8(f.data(), 18);
  f[19] = 0xDD;
  return f;
}

// A history block of `records` equal records.
std::vector<uint8_t> HistoryBlockReply(int records, int recordSize,
                                       const std::vector<uint8_t>& record) {
  std::vector<uint8_t> f(size_t(7 + records * recordSize + 2), 0);
  const int length = int(f.size()) - 5;
  f[0] = 0xBB, f[2] = CMD_READ_BLOCK, f[3] = uint8_t(length & 0xFF), f[4] = uint8_t(length >> 8);
  for (int j = 0; j < records; ++j)
    std::copy(record.begin(), record.end(), f.begin() + 7 + j * recordSize);
  f[f.size() - 2] = Checksum8(f.data(), int(f.size()) - 2);
  f.back() = 0xDD;
  return f;
}

QStringList TreeTexts(CMainFrame* frame) {
  QStringList t;
  auto* tree = frame->findChild<QTreeWidget*>(QString::number(IDC_INFO_TREE));
  for (QTreeWidgetItemIterator it(tree); *it; ++it) t << (*it)->text(0);
  return t;
}

QStringList ItemTexts(const std::vector<InfoItem>& items) {
  QStringList t;
  for (const InfoItem& it : items) t << QString::fromStdString(Cp936ToUtf8(it.text));
  return t;
}

}  // namespace

class RecordDocsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QuietOffscreenWarnings();
    QStandardPaths::setTestModeEnabled(true);  // the recent-file list goes elsewhere
    AppSettings()->clear();
  }
  void cleanupTestCase() { AppSettings()->clear(); }
  void init() {
    m_ports = std::make_unique<TempPortDir>();
    m_messages = std::make_unique<MessageRecorder>();
    m_dialogs = std::make_unique<FileDialogAnswers>();
    m_scratch = std::filesystem::temp_directory_path() /
                ("pellix-docs-" + std::to_string(getpid()) + "-" + std::to_string(++m_run));
    std::filesystem::create_directories(m_scratch);
    loadedFromFile = 0;
    fileDocumentOpen = false;
    g_openViewCount = 0;
    g_replyWait = kWait;
    g_comPort = 1;
    m_frame = std::make_unique<CMainFrame>(false);
    m_frame->resize(1000, 700);
    m_frame->show();
  }
  void cleanup() {
    g_skipClosePrompt = 0;
    m_frame.reset();
    QCOMPARE(g_openViewCount, 0);  // every view uncounted itself
    QVERIFY(!fileDocumentOpen);
    m_dialogs.reset();
    m_messages.reset();
    m_ports.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_scratch, ec);
    g_replyWait = 1100;
    g_comPort = 1;
  }

  // A download opens a document with its view; it saves, and the file comes
  // back through Open and through the framework's open path.
  void downloadSaveAndReopen() {
    // At the line's pace, so the transfer lasts long enough to be seen
    // running on a busy machine; the reply wait covers a status reply at
    // 9600 baud (the exchange returns as soon as a reply is in).
    SimProcess sim(
        {"--pace", "--port", "2", "--channels", "3", "--records", "700", "--link-type", "2"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    g_replyWait = 2000;
    Connect(sim.port());

    ProgressSeen seen;
    FinishProgress(&seen);
    m_frame->OnDownload();
    QVERIFY(seen.okDisabledWhileRunning);
    QVERIFY(seen.cancelHidden);
    QCOMPARE(seen.caption, U(txt::kDownloadedCaption));
    QVERIFY(seen.blocksMax > 0);
    QCOMPARE(seen.blocksValue, seen.blocksMax);
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('|')));

    CChildFrame* child = m_frame->ActiveChild();
    QVERIFY(child && child->IsRecordDocument());
    auto* view = qobject_cast<CTalvoView*>(child->View());
    QVERIFY(view);
    CTalvoDoc* doc = view->GetDocument();
    QCOMPARE(doc->m_count, 700);
    QCOMPARE(doc->m_channelCount, 3);
    QCOMPARE(view->DataList().RowCount(), view->m_viewEnd - view->m_viewFirst);
    QCOMPARE(g_openViewCount, 1);
    QVERIFY(!fileDocumentOpen);
    QCOMPARE(m_frame->menuBar()->property("menuId").toInt(), IDR_PELLIXTYPE);
    // The information bar describes the document.
    QTRY_COMPARE(TreeTexts(m_frame.get()), ItemTexts(BuildDocumentInfoTree(*doc)));

    // Save: the default name from the title and time, the extension added.
    const std::string saved = (m_scratch / "first").string();
    m_dialogs->Answer({QString::fromStdString(saved)});
    m_frame->OnFileSave();
    const FileDialogRequest& save = m_dialogs->Requests().back();
    QCOMPARE(save.mode, FileDialogRequest::Save);
    QCOMPARE(save.defaultSuffix, U("Pellixx"));
    QCOMPARE(save.filters, QStringList{U("数据记录仪文件(*.Pellixx)")});
    QVERIFY(save.defaultName.contains(U("年")));
    QVERIFY(FileExists(saved + ".Pellixx"));
    QCOMPARE(child->windowTitle(), U("first.Pellixx"));
    CTalvoDoc back;
    QVERIFY(OpenDocument(saved + ".Pellixx", back).ok());
    QCOMPARE(back.m_count, doc->m_rangeEnd - doc->m_rangeStart);
    QCOMPARE(back.m_times[0], doc->m_times[doc->m_rangeStart]);

    // Open 57601: read by the main frame routine, a new document, the
    // instrument commands stay available.
    m_dialogs->Answer({QString::fromStdString(saved + ".Pellixx")});
    m_frame->OnFileOpen();
    QCOMPARE(m_dialogs->Requests().back().filters, RecordFileFilters());
    QCOMPARE(m_frame->MdiArea()->subWindowList().size(), 2);
    QCOMPARE(g_openViewCount, 2);
    QVERIFY(!fileDocumentOpen);
    auto* opened = qobject_cast<CTalvoView*>(m_frame->ActiveChild()->View());
    QCOMPARE(opened->GetDocument()->m_count, back.m_count);

    // The framework's open (command line, drop, recent files): the
    // instrument commands are off until that document is closed.
    QVERIFY(m_frame->OpenRecordFile(QString::fromStdString(saved + ".Pellixx")));
    QCOMPARE(loadedFromFile, 1);
    QVERIFY(fileDocumentOpen);
    QCOMPARE(g_openViewCount, 3);
    QCOMPARE(m_frame->RecentFiles().value(0), QString::fromStdString(saved + ".Pellixx"));
    m_frame->UpdateCommandUI();
    QVERIFY(!m_frame->Action(ID_DOWNLOAD)->isEnabled());
    QVERIFY(!m_frame->Action(ID_CONNECT)->isEnabled());

    m_messages->Clear();
    m_frame->ActiveChild()->close();  // the close question is answered OK
    QVERIFY(m_messages->Saw(txt::kCloseQuestion));
    QTRY_COMPARE(g_openViewCount, 2);
    QVERIFY(!fileDocumentOpen);
    m_frame->UpdateCommandUI();
    QVERIFY(m_frame->Action(ID_DOWNLOAD)->isEnabled());
  }

  // A block that fails five times: the dialog still ends, no document.
  void downloadWithFailedBlockMakesNoDocument() {
    SimProcess sim(
        {"--port", "2", "--records", "700", "--link-type", "2", "--fault", "block-fail:5:1"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    Connect(sim.port());
    ProgressSeen seen;
    FinishProgress(&seen);
    m_frame->OnDownload();
    QVERIFY(seen.okDisabledWhileRunning);
    QVERIFY(seen.caption != U(txt::kDownloadedCaption));
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kBlockFailed)});
    QVERIFY(m_frame->MdiArea()->subWindowList().isEmpty());
    QCOMPARE(g_openViewCount, 0);
  }

  // A serial device server that stops in the middle of a download: the
  // device is gone ("设备已断开！", once), no document, and the search is
  // asked for so that the port is found again when the server is back.
  void downloadThroughAServerThatStopsSaysTheDeviceIsGone() {
    SimProcess sim(
        {"--pace", "--port", "2", "--records", "1500", "--link-type", "1", "--channels", "3"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    QVERIFY(QFile::remove(QString::fromStdString(PortTable::Folder() + "/COM2")));
    Ser2netProcess server(sim.device());
    QVERIFY2(server.ok(), server.error().c_str());
    std::string error;
    QVERIFY2(PortTable::AddEntry(20, server.address(), &error), error.c_str());
    g_replyWait = 2000;  // a status reply and a block at 9600 baud
    Connect(20);
    // Once two blocks are in, the server goes away.
    QTimer stopper;
    stopper.setInterval(5);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      QWidget* dlg = VisibleWindow(QString::number(IDD_PROCESS));
      if (!dlg || FindControl<QProgressBar>(dlg, IDC_BLOCKS)->value() < 2) return;
      stopper.stop();
      server.Stop();
    });
    stopper.start();
    ProgressSeen seen;
    FinishProgress(&seen);
    m_frame->OnDownload();
    QVERIFY(!stopper.isActive());
    QVERIFY(seen.caption != U(txt::kDownloadedCaption));
    QTRY_COMPARE(m_messages->Texts(), QStringList{U(txt::kDeviceRemoved)});
    QVERIFY(m_frame->MdiArea()->subWindowList().isEmpty());
    QCOMPARE(g_openViewCount, 0);
    QCOMPARE(m_frame->m_searchTimer, 1);
  }

  // A transfer that keeps its records but ends with a warning (here a block
  // longer than the receive buffer) finishes like any other: caption
  // "数据下载完毕", the warning after the dialog, a document.
  void downloadWithWarningEndsLikeAnyOther() {
    PtyPair pty;
    std::string error;
    QVERIFY2(PortTable::Register(5, pty.tablePath(), &error), error.c_str());
    g_comPort = 5;
    InstrumentInfo& info = m_frame->m_instrumentInfo;
    info = InstrumentInfo();
    info.m_address = 1;
    info.m_channelCount = 2;
    info.m_decimals[0] = info.m_decimals[1] = 2;
    info.m_linkType = 1;
    info.m_startTime = "2024-01-02 03:04:05";
    info.m_interval = 60;
    const std::vector<uint8_t> record = {0x01, 0x00, 0x02, 0x00};
    pty.AnswerNext(HistoryInfoReply(3, 4, 300));
    pty.AnswerNext(HistoryBlockReply(100, 4, record));
    pty.AnswerNext(HistoryBlockReply(140, 4, record));  // more than the buffer holds

    ProgressSeen seen;
    FinishProgress(&seen);
    m_frame->OnDownload();
    QCOMPARE(seen.caption, U(txt::kDownloadedCaption));
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kBlockTooLong)});
    CChildFrame* child = m_frame->ActiveChild();
    QVERIFY(child);
    QCOMPARE(qobject_cast<CTalvoView*>(child->View())->GetDocument()->m_count, 100);
    m_frame->Channel().Close();
  }

  // A port that cannot be opened when the download starts (here: no such
  // port any more) is said with the port's reason, not as a device removal
  // or a failure of the instrument; no record window.
  void downloadFromAPortThatCannotBeOpenedSaysWhy() {
    g_comPort = 61;
    m_frame->m_instrumentInfo = InstrumentInfo();
    m_frame->m_instrumentInfo.m_channelCount = 2;
    ProgressSeen seen;
    FinishProgress(&seen);
    m_frame->OnDownload();
    QVERIFY(seen.caption != U(txt::kDownloadedCaption));
    QCOMPARE(m_messages->Texts(), QStringList{U("串口打不开！（COM61：没有这个串口）")});
    QVERIFY(m_frame->MdiArea()->subWindowList().isEmpty());
  }

  // Record windows open maximised, each filling the whole window area (the
  // second and third too, not with grey margins), and restored they keep
  // most of it.
  void recordWindowsOpenMaximised() {
    MakeDocument(10);
    QMdiArea* area = qobject_cast<QMdiArea*>(m_frame->centralWidget());
    QVERIFY(area);
    const QRect whole = area->viewport()->rect();
    QVERIFY(m_frame->ActiveChild()->isMaximized());
    QCOMPARE(m_frame->ActiveChild()->geometry(), whole);
    for (int n = 2; n <= 3; ++n) {
      QVERIFY(m_frame->NewRecordDocument());
      QCoreApplication::processEvents();
      CChildFrame* child = m_frame->ActiveChild();
      QVERIFY(child->isMaximized());
      QCOMPARE(child->geometry(), area->viewport()->rect());
    }
    CChildFrame* child = m_frame->ActiveChild();
    child->showNormal();
    QVERIFY(child->width() >= whole.width() * 8 / 10);
    QVERIFY(child->width() < whole.width());
  }

  // A logged-in user saves a span of the document: the window goes on
  // showing every record, and a second save writes the same span again.
  // After 恢复 a save writes every record again.
  void savingASpanKeepsTheWindowWhole() {
    MakeDocument(300);
    auto* view = qobject_cast<CTalvoView*>(m_frame->ActiveChild()->View());
    CTalvoDoc* doc = view->GetDocument();
    const int rows = view->DataList().RowCount();
    doc->m_hasRecordTimes = 1;  // the file carries the times themselves
    doc->SetRange(100, 200, 0, 1);
    for (const char* name : {"one", "two"}) {
      const std::string path = (m_scratch / name).string();
      m_dialogs->Answer({QString::fromStdString(path)});
      m_frame->OnFileSave();
      CTalvoDoc back;
      QVERIFY(OpenDocument(path + ".Pellixx", back).ok());
      QCOMPARE(back.m_count, 100);
      QCOMPARE(back.m_times[0], doc->m_times[100]);
    }
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('|')));
    QCOMPARE(doc->m_count, 300);
    view->OnRestore();
    QCOMPARE(view->m_viewEnd - view->m_viewFirst, 300);
    QCOMPARE(view->DataList().RowCount(), rows);
    const std::string all = (m_scratch / "all").string();
    m_dialogs->Answer({QString::fromStdString(all)});
    m_frame->OnFileSave();
    CTalvoDoc back;
    QVERIFY(OpenDocument(all + ".Pellixx", back).ok());
    QCOMPARE(back.m_count, 300);
    QCOMPARE(back.m_times[299], doc->m_times[299]);
  }

  // Save As: the chosen filter decides CSV or text; the bytes are the
  // records library's export of the rows the view shows.
  void saveAsExportsTheViewsRows() {
    MakeDocument(40);
    auto* view = qobject_cast<CTalvoView*>(m_frame->ActiveChild()->View());
    struct Case {
      const char* name;
      int filter;
      int isAdmin;
      const char* suffix;
    };
    const Case cases[] = {{"plain", 0, 0, ".csv"},
                          {"admin", 0, 1, ".csv"},
                          {"report", 1, 0, ".txt"},
                          {"book", 2, 0, ".xlsx"}};
    for (const Case& c : cases) {
      m_frame->m_isAdmin = c.isAdmin;
      m_frame->m_isLoggedIn = c.isAdmin;
      const std::string path = (m_scratch / c.name).string();
      m_dialogs->Answer({QString::fromStdString(path)}, c.filter);
      m_frame->OnFileSaveAs();
      QCOMPARE(
          m_dialogs->Requests().back().filters,
          (QStringList{U("Excel FILE (*.csv)"), U("TXT FILE (*.txt)"), U("导出 Excel (*.xlsx)")}));
      QCOMPARE(view->GetDocument()->m_isAdmin, c.isAdmin);
      const DataListModel rows(view->GetDocument(), view->m_viewFirst, view->m_viewEnd);
      if (c.filter == 2) {
        QCOMPARE(ReadAll(path + c.suffix).substr(0, 2), std::string("PK"));
        continue;
      }
      const std::string expected = c.filter == 1 ? BuildTextReport(rows) : BuildCsv(rows);
      QCOMPARE(ReadAll(path + c.suffix), expected);
    }
    QVERIFY(m_messages->Texts().isEmpty());

    // What is shown: the ticked channels only.
    const int channels = view->GetDocument()->m_channelCount;
    QVERIFY(channels >= 2);
    view->SetChannelChecked(0, false);
    const std::string path = (m_scratch / "ticked").string();
    m_dialogs->Answer({QString::fromStdString(path)}, 0);
    m_frame->OnFileSaveAs();
    DataListModel rows(view->GetDocument(), view->m_viewFirst, view->m_viewEnd);
    std::vector<int> ticked;
    for (int c = 1; c < channels; ++c) ticked.push_back(c);
    rows.SetChannels(ticked);
    QCOMPARE(ReadAll(path + ".csv"), BuildCsv(rows));
    QVERIFY(ReadAll(path + ".csv").find(Utf8ToCp936(",通道1 (")) == std::string::npos);
    view->SetChannelChecked(0, true);
  }

  // Modify (double click) runs the title dialog through the main frame and
  // says "修改成功！" once.
  void titleEditThroughTheFrame() {
    MakeDocument(10);
    auto* view = qobject_cast<CTalvoView*>(m_frame->ActiveChild()->View());
    OnDialog(IDD_SET_TITLE, [](QWidget* dlg) {
      FindControl<QLineEdit>(dlg, IDC_TITLE)->setText(U("冷库二号"));
      FindControl<QPushButton>(dlg, IDOK)->click();
    });
    view->OnModify();
    QCOMPARE(view->GetDocument()->m_title, Utf8ToCp936("冷库二号"));
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kTitleChanged)});
  }

  // CsvToPellix with two files: one without its record file, one with.
  void csvToPellixThroughTheCommand() {
    MakeDocument(25);
    auto* view = qobject_cast<CTalvoView*>(m_frame->ActiveChild()->View());
    const std::string base = (m_scratch / "rec").string();
    QVERIFY(SaveDocument(*view->GetDocument(), base + ".Pellixx").ok());
    QVERIFY(ExportDocument(view->DataList(), base + ".csv", ExportFormat::Csv).ok());
    const std::string orphan = (m_scratch / "orphan.csv").string();
    std::ofstream(orphan) << "x";

    m_frame->m_isAdmin = 1;
    m_frame->UpdateCommandUI();
    QVERIFY(m_frame->Action(ID_CSV_TO_PELLIX)->isEnabled());
    m_messages->Clear();
    m_dialogs->Answer({QString::fromStdString(orphan), QString::fromStdString(base + ".csv")});
    m_frame->OnCsvToPellix();
    QCOMPARE(m_dialogs->Requests().back().mode, FileDialogRequest::OpenMany);
    QCOMPARE(m_dialogs->Requests().back().filters, QStringList{U("excel file(*.csv)")});
    QCOMPARE(m_messages->Texts(), (QStringList{U(txt::kNoRecordFile), U(txt::kCsvDone)}));
    CTalvoDoc copy;
    QVERIFY(OpenDocument(base + "-副本.Pellixx", copy).ok());
    QCOMPARE(copy.m_count, 25);

    // Cancelled: nothing happens.
    m_messages->Clear();
    m_frame->OnCsvToPellix();
    QVERIFY(m_messages->Texts().isEmpty());
  }

  // A save that cannot be written says so and leaves the old file alone;
  // a file that is no record file opens no document.
  void failuresAreShownAndLoseNothing() {
    MakeDocument(3000);
    const std::string path = (m_scratch / "keep.Pellixx").string();
    std::ofstream(path) << "old contents";
    // The file size limit makes the write fail (even for root).
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    auto previous = signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    m_dialogs->Answer({QString::fromStdString(path)});
    m_frame->OnFileSave();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    QCOMPARE(m_messages->Seen().size(), size_t(1));
    QVERIFY(m_messages->Texts()[0].contains(U(txt::kFileWriteFailed)));
    QCOMPARE(ReadAll(path), std::string("old contents"));

    // "old contents" is no record file: through Open and the framework's open.
    m_messages->Clear();
    m_dialogs->Answer({QString::fromStdString(path)});
    m_frame->OnFileOpen();
    QVERIFY(!m_frame->OpenRecordFile(QString::fromStdString(path)));
    QCOMPARE(m_messages->Seen().size(), size_t(2));
    QCOMPARE(m_frame->MdiArea()->subWindowList().size(), 1);
    QCOMPARE(g_openViewCount, 1);
    QVERIFY(!fileDocumentOpen);
    QCOMPARE(loadedFromFile, 0);
  }

 private:
  void Connect(int port) {
    g_comPort = port;
    QVERIFY(ProbePort({m_frame->Channel(), port}, 3, m_frame->m_instrumentInfo,
                      m_frame->m_statusReply));
  }

  // A document of `count` records of two channels, as a download leaves it.
  void MakeDocument(int count) {
    InstrumentInfo& info = m_frame->m_instrumentInfo;
    info = InstrumentInfo();
    info.m_channelCount = 2;
    info.m_interval = 60;
    info.m_softwareVersion = 0x8C;
    info.m_startTime = "2024-03-05 14:07:09";
    info.m_title = "T";
    for (int c = 0; c < 2; ++c) {
      info.m_kind[c] = 1 + c;
      info.m_unit[c] = 1 + c;
      info.m_decimals[c] = 2;
    }
    HistoryBuffer& h = m_frame->historyBuffer;
    h.Clear();
    h.values.assign(size_t(count) * MAX_CHANNELS, 0.0f);
    for (int k = 0; k < count; ++k) {
      h.values[size_t(k) * MAX_CHANNELS] = 20.0f + float(k % 7);
      h.values[size_t(k) * MAX_CHANNELS + 1] = 50.0f - float(k % 5);
      char t[32];
      std::snprintf(t, sizeof t, "2024-03-05 %02d:%02d:00", 14 + k / 60 % 10, k % 60);
      h.times.push_back(t);
    }
    h.count = count;
    QVERIFY(m_frame->NewRecordDocument());
    QCOMPARE(g_openViewCount, 1);
  }

  std::unique_ptr<TempPortDir> m_ports;
  std::unique_ptr<MessageRecorder> m_messages;
  std::unique_ptr<FileDialogAnswers> m_dialogs;
  std::unique_ptr<CMainFrame> m_frame;
  std::filesystem::path m_scratch;
  int m_run = 0;
};

QTEST_MAIN(RecordDocsTest)
#include "record_docs_test.moc"
