// The record archive in the desktop program, against instrument-sim: a
// download kept before it is saved, the 记录库 window finding it and opening
// it again, a changed title and its save in the trail, the 审计记录 window,
// a CSV conversion marked in the window title, a damaged archive that
// costs neither the download nor more than one message, and what was kept
// on the computer while the archive's server was away sent on at start.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/app_globals.h"
#include "archive/archive.h"
#include "archive/pg_engine.h"
#include "archive/program_archive.h"
#include "archive_ui/archive_window.h"
#include "records/file_io.h"  // Sha256Hex
#include "link/discovery.h"
#include "platform/cp936.h"
#include "records/file_io.h"
#include "records/record_file.h"
#include "records_ui/process_dlg.h"
#include "res/resource.h"
#include "shell/child_frame.h"
#include "shell/main_frame.h"
#include "shell/settings.h"
#include "tests/shell_test_util.h"
#include "tests/sim_process.h"
#include "ui/file_dialog.h"
#include "ui/part_commands.h"
#include "ui/res_qt.h"
#include "view/view_host.h"
#include "view/talvo_view.h"

using namespace res;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Binary mode keeps the bytes exactly as they are on disk, since callers hash or compare them. A
// file that can't be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Presses OK of the download's progress dialog once the transfer has ended.
void FinishProgress() {
  // Download() calls this before OnDownload(), so the first ticks may find no dialog yet; they
  // just return and the next one looks again 5 ms later.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer] {
    QWidget* dlg = VisibleWindow(QString::number(IDD_PROCESS));
    if (!dlg) return;
    auto* ok = FindControl<QPushButton>(dlg, IDOK);
    // A disabled OK means the transfer is still running.
    if (!ok->isEnabled()) return;
    // Stopped before the click, so that no further tick can press OK again while the click is
    // being handled. The timer is deleted later because this code runs inside its own signal.
    timer->stop();
    timer->deleteLater();
    ok->click();
  });
  timer->start();
}

// A small recording of one channel, as a download would give it.
std::string SmallRecording(const char* serial) {
  // Ten records one minute apart, 08:00 to 08:09, matching the interval of 60. Only the serial
  // number varies between callers.
  CTalvoDoc doc;
  doc.m_channelCount = 1;
  doc.m_interval = 60;
  doc.m_softwareVersion = 0x8C;
  doc.m_hasRecordTimes = 1;
  doc.m_recordCount = 10;
  doc.m_capacity = 32000;
  doc.m_startTime = "2024-03-05 08:00:00";
  doc.m_title = "冷库";
  std::snprintf(doc.m_model, sizeof doc.m_model, "PX-200");
  std::snprintf(doc.m_serialNumber, sizeof doc.m_serialNumber, "%s", serial);
  doc.m_kind[0] = 1;
  doc.m_unit[0] = 1;
  doc.m_decimals[0] = 1;
  // Values lie record by record with MAX_CHANNELS slots each, even though one channel is used.
  // Record 3 has its value, 4.3, at index 3 * MAX_CHANNELS; the slots of the other channels stay
  // zero.
  doc.m_values.resize(size_t(10) * MAX_CHANNELS);
  for (int k = 0; k < 10; ++k) {
    doc.m_values[size_t(k) * MAX_CHANNELS] = 4.0f + float(k) / 10;
    char t[32];
    std::snprintf(t, sizeof t, "2024-03-05 08:%02d:00", k);
    doc.m_times.push_back(t);
  }
  doc.m_count = 10;
  doc.m_rangeEnd = 10;
  return StoreDocument(doc, RecordLayout::Pellixx);
}

// Finds the first visible top-level window of the given class, or null. Hidden ones are passed
// over, so a window that was closed but still exists doesn't count.
template <class W>
W* TopLevel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
  return nullptr;
}

}  // namespace

// Each test gets its own scratch directory, archive path, port directory, message recorder and
// main frame from init(), and cleanup() takes them down again. Tests therefore start from an
// archive that holds nothing, which is why they can expect fixed archive numbers such as 1 and 2.
class ArchiveGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QuietOffscreenWarnings();
    // Test mode makes QStandardPaths answer with locations apart from the user's own, so it is
    // switched on before the settings are first touched.
    QStandardPaths::setTestModeEnabled(true);
    AppSettings()->clear();
  }
  void cleanupTestCase() { AppSettings()->clear(); }
  void init() {
    // The process number keeps parallel runs apart and the counter keeps the tests of one run
    // apart.
    m_scratch = std::filesystem::temp_directory_path() /
                ("pellix-archive-gui-" + std::to_string(getpid()) + "-" + std::to_string(++m_run));
    std::filesystem::create_directories(m_scratch);
    m_archive = (m_scratch / "archive.sqlite").string();
    // The variable is set before the program archive is closed, so that the next use opens this
    // test's path and not one left open earlier.
    qputenv("PELLIX_ARCHIVE", QByteArray::fromStdString(m_archive));
    CloseProgramArchive();
    m_ports = std::make_unique<TempPortDir>();
    // The recorder exists before the frame, so messages shown while the frame starts are caught
    // too.
    m_messages = std::make_unique<MessageRecorder>();
    loadedFromFile = 0;
    fileDocumentOpen = false;
    g_openViewCount = 0;
    g_replyWait = 50;
    m_frame = std::make_unique<CMainFrame>(false);
    m_frame->resize(1000, 700);
    m_frame->show();
  }
  void cleanup() {
    // The CSV test sets this flag; clearing it here keeps it from reaching the next test.
    g_skipClosePrompt = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<CArchiveWindow*>(w) || qobject_cast<CAuditWindow*>(w)) w->close();
    // The frame goes first, while the recorder, the ports and the archive it works with still
    // exist. The archive is closed before its directory is removed.
    m_frame.reset();
    m_messages.reset();
    m_ports.reset();
    CloseProgramArchive();
    qunsetenv("PELLIX_ARCHIVE");
    qunsetenv("PELLIX_CONFIG_DIR");
    // The hook set by a test captures that test's local variables by reference, so it must not
    // outlive the test.
    g_fileDialogHook = nullptr;
    std::error_code ec;
    // With an error code passed in, a directory that can't be removed is ignored and does not
    // throw.
    std::filesystem::remove_all(m_scratch, ec);
    g_replyWait = 1100;
    g_comPort = 1;
  }

  // What this computer kept while the site's archive server was away is
  // sent on when the program starts, off the window's thread, and the user
  // is told; a start with nothing new pending says nothing.
  void pendingRecordingsAreSentAtStart() {
    // This test needs a real PostgreSQL server. Without one it fails; it is not skipped.
    const std::string server = qgetenv("PELLIX_TEST_PG").toStdString();
    QVERIFY2(!server.empty(), "PELLIX_TEST_PG names no test server");
    // The frame from init() has already started with the local archive. The test needs a start of
    // its own, after the pending recording is in place.
    m_frame.reset();
    const std::string name = "gui_sync_" + std::to_string(getpid());
    DbResult made;
    {
      // The connection goes to the postgres database because PostgreSQL can't drop the database a
      // session is connected to, and a new one has to be created from an existing one.
      auto admin = OpenPgEngine(server + " dbname=postgres", &made);
      QVERIFY2(admin, made.detail.c_str());
      admin->Exec("DROP DATABASE IF EXISTS " + name);
      made = admin->Exec("CREATE DATABASE " + name);
      QVERIFY2(made.ok(), made.detail.c_str());
    }
    const std::string location = server + " dbname=" + name;
    std::filesystem::create_directories(m_scratch / "settings");
    qputenv("PELLIX_CONFIG_DIR", QByteArray::fromStdString((m_scratch / "settings").string()));
    qputenv("PELLIX_ARCHIVE", QByteArray::fromStdString(location));
    CloseProgramArchive();
    {
      ArchiveResult r;
      // Puts one recording in the pending archive directly, in place of a download made while the
      // server was away. The block ends the test's use of that archive before the frame starts.
      auto pending = Archive::Open(PendingArchiveLocation(), ProgramActor(), &r);
      QVERIFY2(pending, r.message.c_str());
      RecordingRow row;
      r = pending->AddRecording(SmallRecording("SN-AWAY"), RecordLayout::Pellixx,
                                source::kDownload, "", event::kDownload, {}, &row);
      QVERIFY2(r.ok(), r.message.c_str());
    }

    m_frame = std::make_unique<CMainFrame>(false);
    m_frame->show();
    // The sending runs on another thread, so the text is polled for, with events processed in
    // between, for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(m_messages->Texts().join('|').contains(U("已送到记录库服务器")),
                             30000);
    QVERIFY2(m_messages->Texts().join('|').contains(U("1 条记录")),
             qPrintable(m_messages->Texts().join('|')));
    {
      ArchiveResult r;
      // The message alone doesn't prove arrival, so the server's archive is opened separately: it
      // must hold exactly the one recording and pass its own verification.
      auto shared = Archive::Open(location, ProgramActor(), &r);
      QVERIFY2(shared, r.message.c_str());
      std::vector<RecordingRow> rows;
      QVERIFY(shared->ListRecordings({}, &rows).ok());
      QCOMPARE(rows.size(), size_t(1));
      QCOMPARE(rows[0].serial, std::string("SN-AWAY"));
      VerifyReport report;
      const ArchiveResult verified = shared->Verify(&report);
      QVERIFY2(verified.ok(), verified.message.c_str());
    }

    // The next start: nothing new, no word.
    m_frame.reset();
    const size_t told = m_messages->Texts().size();
    m_frame = std::make_unique<CMainFrame>(false);
    m_frame->show();
    // Gives a message time to appear while the frame is alive. The count is compared only after
    // the frame is gone, when the sync has ended and can add nothing more.
    QTest::qWait(500);
    m_frame.reset();  // waits for the start's sync to end
    QCOMPARE(m_messages->Texts().size(), told);

    // PostgreSQL refuses to drop a database that still has connections, so the program's own is
    // closed first.
    CloseProgramArchive();
    auto admin = OpenPgEngine(server + " dbname=postgres", &made);
    if (admin) admin->Exec("DROP DATABASE IF EXISTS " + name);
  }

  void downloadIsKeptFoundAndOpenedAgain() {
    SimProcess sim({"--port", "2", "--records", "120", "--serial", "SN-GUI", "--title", "冷库"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    Download(sim.port());
    CTalvoDoc* doc = ActiveDocument();
    QVERIFY(doc);
    // A number other than 0 right after the download, with no save in between, shows that the
    // recording was already kept.
    QCOMPARE(doc->m_archiveId, 1LL);
    QCOMPARE(doc->m_source, std::string("download"));
    // What is kept is what saving the whole download writes.
    QCOMPARE(doc->m_sha256, Sha256Hex(StoreDocument(*doc, RecordLayout::Pellixx)));
    QVERIFY2(m_messages->Texts().isEmpty(), qPrintable(m_messages->Texts().join('|')));

    // 记录库: found by serial number, opened as it was kept.
    m_frame->OnArchive();
    auto* window = TopLevel<CArchiveWindow>();
    QVERIFY(window);
    QCOMPARE(window->m_tree->topLevelItemCount(), 1);
    window->m_serial->setEditText(U("SN-NONE"));
    // A search that finds nothing still succeeds; false is for limits that can't be read, as with
    // month 13 below.
    QVERIFY(window->Search());
    QCOMPARE(window->m_tree->topLevelItemCount(), 0);
    window->m_serial->setEditText(U("SN-GUI"));
    // Limits may be a bare date or a date with a time; both forms are tried here.
    window->m_from->setText(U("2024-03-05"));
    window->m_to->setText(U("2024-03-05 15:00"));
    QVERIFY(window->Search());
    QCOMPARE(window->m_tree->topLevelItemCount(), 1);
    // Recordings are children of the top-level items, so the row to read or open is one level
    // down.
    QTreeWidgetItem* recording = window->m_tree->topLevelItem(0)->child(0);
    QCOMPARE(recording->text(1), U("冷库"));
    QCOMPARE(recording->text(4), U("120"));
    QCOMPARE(recording->text(5), U("下载"));
    window->m_to->setText(U("2024-13-01"));
    QVERIFY(!window->Search());
    QVERIFY(m_messages->Texts().join('|').contains(U("2024-03-05")));
    m_messages->Clear();
    window->m_to->clear();
    QVERIFY(window->Search());

    window->OpenItem(window->m_tree->topLevelItem(0)->child(0));
    // The kept copy opens in a second child window beside the download. Its hash must equal the
    // download's, which shows the bytes came back unchanged.
    QCOMPARE(m_frame->MdiArea()->subWindowList().size(), 2);
    QCOMPARE(m_frame->ActiveChild()->windowTitle(), U("记录库 1 - 冷库"));
    CTalvoDoc* again = ActiveDocument();
    QCOMPARE(again->m_count, 120);
    QCOMPARE(again->m_sha256, doc->m_sha256);
    QCOMPARE(again->m_archiveId, 1LL);
  }

  // A changed title is an event; saving the changed document keeps it as
  // "edited"; both show in 审计记录.
  void changedTitleAndSaveInTheTrail() {
    SimProcess sim({"--port", "2", "--records", "40", "--title", "旧"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    Download(sim.port());
    auto* view = qobject_cast<CTalvoView*>(m_frame->ActiveChild()->View());
    // Stands in for the title dialog; returning true accepts the change. The title is handed over
    // in CP936, while the trail checked below holds it in UTF-8.
    g_viewHost.editTitle = [](QWidget*, std::string* user, std::string* title) {
      *title = Utf8ToCp936("新");
      return true;
    };
    view->OnModify();
    QVERIFY(view->GetDocument()->m_headerEdited);
    const std::string saved = (m_scratch / "edited").string();
    // The answer has no extension; the save adds .Pellixx, as the check after it expects.
    g_fileDialogHook = [&](const FileDialogRequest&) {
      return FileDialogAnswer{{QString::fromStdString(saved)}, 0};
    };
    m_frame->OnFileSave();
    QVERIFY(FileExists(saved + ".Pellixx"));
    CTalvoDoc* doc = view->GetDocument();
    QCOMPARE(doc->m_source, std::string("edited"));
    // The edited document is kept as a recording of its own, number 2, next to the download's
    // number 1. Its hash is that of the file just written.
    QCOMPARE(doc->m_archiveId, 2LL);
    QCOMPARE(doc->m_sha256, Sha256Hex(ReadAll(saved + ".Pellixx")));

    Archive* archive = ProgramArchive();
    QVERIFY(archive);
    std::vector<AuditEvent> events;
    QVERIFY(archive->ListEvents({}, &events));
    // The events come in the order they happened: the download, the title change, the save.
    QCOMPARE(events.size(), size_t(3));
    QCOMPARE(events[1].kind, std::string(event::kTitleChanged));
    QVERIFY(events[1].details.find(R"("title":{"old":"旧","new":"新"})") != std::string::npos);
    QCOMPARE(events[2].kind, std::string(event::kFileSaved));
    QVERIFY(events[2].details.find(R"("source":"edited")") != std::string::npos);

    m_frame->OnAudit();
    auto* audit = TopLevel<CAuditWindow>();
    QVERIFY(audit);
    QCOMPARE(audit->m_table->rowCount(), 3);
    QCOMPARE(audit->m_table->item(1, 2)->text(), U("修改标题或用户名"));
    QVERIFY(audit->m_table->item(1, 6)->text().contains(U("标题: 旧 → 新")));
    // The kind is picked by the item's data, which holds the event's key, and not by the text
    // shown. The filter cuts the three rows to the one save.
    audit->m_kind->setCurrentIndex(audit->m_kind->findData(U(event::kFileSaved)));
    QVERIFY(audit->Search());
    QCOMPARE(audit->m_table->rowCount(), 1);
  }

  // A file the CSV import made says so in its window title, and its source.
  void csvConversionIsMarked() {
    InstrumentInfo info;
    info.m_channelCount = 1;
    info.m_softwareVersion = 0x8C;
    info.m_startTime = "2024-03-05 14:07:09";
    info.m_interval = 60;
    HistoryBuffer history;
    // The buffer's parts must agree: three records need 3 * MAX_CHANNELS values, three times and a
    // count of 3.
    history.values.assign(MAX_CHANNELS * 3, 1.0f);
    for (const char* t : {"2024-03-05 14:08:09", "2024-03-05 14:09:09", "2024-03-05 14:10:09"})
      history.times.push_back(t);
    history.count = 3;
    // The mark is stored in the history's file tag, so it has to be set before the file is
    // written.
    SetCsvMark(history.fileTag);
    const std::string path = (m_scratch / "a-副本.Pellixx").string();
    QVERIFY(WriteRecordFile(path, RecordLayout::Pellixx, info, history).ok());
    QVERIFY(m_frame->OpenRecordFile(QString::fromStdString(path)));
    QCOMPARE(m_frame->ActiveChild()->windowTitle(), U("a-副本.Pellixx (由CSV转换)"));
    QCOMPARE(ActiveDocument()->m_source, std::string("csv"));
    // Lets the window close without a question that nobody is there to answer.
    g_skipClosePrompt = 1;
    m_frame->ActiveChild()->close();
  }

  // A damaged archive: the download opens all the same, one message says
  // why the archive was left alone, the file is unchanged.
  void damagedArchiveCostsNothing() {
    { std::ofstream(m_archive, std::ios::binary) << std::string(8192, 'x'); }
    // The 8192 bytes of 'x' lack the SQLite file header, so they can't be opened as an archive.
    // They are read back now to be compared at the end.
    const std::string before = ReadAll(m_archive);
    SimProcess sim({"--port", "2", "--records", "30"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    Download(sim.port());
    QVERIFY(ActiveDocument());
    QCOMPARE(ActiveDocument()->m_count, 30);
    // Number 0 means the document was not kept in the archive, though all 30 records opened.
    QCOMPARE(ActiveDocument()->m_archiveId, 0LL);
    QTRY_COMPARE(m_messages->Texts().size(), 1);
    QVERIFY(m_messages->Texts()[0].contains(U("已损坏")));
    Download(sim.port());  // not told twice
    // Leaves time for a second message to show up before counting.
    QTest::qWait(50);
    QCOMPARE(m_messages->Texts().size(), 1);
    QCOMPARE(ReadAll(m_archive), before);
  }

 private:
  void Download(int port) {
    g_comPort = port;
    // The probe fills the frame's own instrument information and status reply before the download
    // is started.
    QVERIFY(ProbePort({m_frame->Channel(), port}, 3, m_frame->m_instrumentInfo,
                      m_frame->m_statusReply));
    FinishProgress();
    m_frame->OnDownload();
  }
  // Null when no child window is active or its view is not a CTalvoView, so tests can check that a
  // download really opened a document.
  CTalvoDoc* ActiveDocument() {
    CChildFrame* child = m_frame->ActiveChild();
    auto* view = child ? qobject_cast<CTalvoView*>(child->View()) : nullptr;
    return view ? view->GetDocument() : nullptr;
  }

  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<TempPortDir> m_ports;
  std::unique_ptr<MessageRecorder> m_messages;
  std::filesystem::path m_scratch;
  std::string m_archive;
  // Counts the calls of init(), giving each test its own scratch directory name.
  int m_run = 0;
};

QTEST_MAIN(ArchiveGuiTest)
#include "archive_gui_test.moc"
