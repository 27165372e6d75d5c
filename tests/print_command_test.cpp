// The printed report from the desktop program: command 32783 on an open
// record window, and `pellix --print FILE --pdf OUT.pdf` without a window,
// also on a file downloaded from instrument-sim.
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/app_globals.h"
#include "platform/cp936.h"
#include "print/print_report.h"
#include "print/print_texts.h"
#include "records/document.h"
#include "records/record_file.h"
#include "res/resource.h"
#include "res/view_ids.h"
#include "shell/main_frame.h"
#include "tests/shell_test_util.h"
#include "tests/sim_process.h"
#include "ui/res_qt.h"

namespace {

// Prints reports through the separate program and through the main frame in this process, then
// reads the PDFs back with pdftotext and pdfinfo, which must be installed, as must sha256sum.
// initTestCase writes one file of 600 records that the later tests print or copy, except the
// simulator test, which downloads its own. The helpers reduce a PDF to facts that can be compared:
// its text, page count, row numbers and page labels. PdfText returns an empty string if the tool
// does not finish, so checks for expected text then fail.
QString PdfText(const QString& pdf, bool raw = true) {
  QProcess p;
  QStringList args;
  if (raw) args << QStringLiteral("-raw");
  args << pdf << QStringLiteral("-");
  p.start(QStringLiteral("pdftotext"), args);
  if (!p.waitForFinished(60000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives -1 when the output has no "Pages:" line, which also covers pdfinfo failing to start or to
// read the file.
int PdfPages(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {pdf});
  p.waitForFinished(60000);
  const QString info = QString::fromUtf8(p.readAllStandardOutput());
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Takes the number at the start of a line when a date and a blank follow. The blanks between them
// are optional because extraction may join the columns: "122024-03-05 " still gives 12, as the
// match backs off until "2024" is left for the year. A line that starts with the date itself has
// no digits to spare and is not counted.
QList<int> RowNumbers(const QString& text) {
  QList<int> out;
  static const QRegularExpression row(QStringLiteral("(?:^|\\n)(\\d+)\\s*20\\d\\d-\\d\\d-\\d\\d "));
  for (auto it = row.globalMatch(text); it.hasNext();) out << it.next().captured(1).toInt();
  return out;
}

// Every page says its number of the pages the PDF has.
bool PagesNumbered(const QString& pdf) {
  const int pages = PdfPages(pdf);
  // Line breaks and runs of blanks become single blanks, so a label broken up by the extraction
  // still matches.
  const QString text = PdfText(pdf).simplified();
  for (int i = 1; i <= pages; ++i)
    if (!text.contains(QStringLiteral("第 %1 页 / 共 %2 页").arg(i).arg(pages))) return false;
  // With 0 or -1 pages the loop checks nothing, so an unreadable PDF has to be turned down here.
  return pages > 0;
}

QList<int> Range(int from, int to) {
  QList<int> out;
  for (int i = from; i <= to; ++i) out << i;
  return out;
}

ProgramResult Pellix(const std::vector<std::string>& args) { return RunProgram(PELLIX_PATH, args); }

std::string ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

}  // namespace

// Qt Test runs initTestCase once before the other slots, which rely on m_file being written by
// then.
class PrintCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QuietOffscreenWarnings();
    QVERIFY(m_dir.isValid());
    CTalvoDoc doc;
    doc.m_channelCount = 2;
    doc.m_interval = 60;
    doc.m_title = Utf8ToCp936("样品库");
    doc.m_startTime = "2024-03-05 08:00:00";
    doc.m_softwareVersion = 0x90;
    doc.m_hasRecordTimes = 1;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
      doc.m_kind[c] = 1;
      doc.m_unit[c] = 1;
      doc.m_decimals[c] = 2;
      doc.m_alarmLow[c] = -20;
      doc.m_alarmHigh[c] = 50;
    }
    const int n = 600;
    // Each record takes MAX_CHANNELS places however many channels are in use: channel c of record
    // k is at k * MAX_CHANNELS + c. Channels beyond the first two stay 0.
    doc.m_values.assign(size_t(n) * MAX_CHANNELS, 0.0f);
    for (int k = 0; k < n; ++k) {
      // The first channel runs from 10 to 16 (k % 7 is 0 to 6), which gives the maximum 16.0 and
      // minimum 10.0 that commandLine looks for.
      doc.m_values[size_t(k) * MAX_CHANNELS] = 10 + k % 7;
      doc.m_values[size_t(k) * MAX_CHANNELS + 1] = 40 + k % 5;
      char t[32];
      // One record a minute: the last, k = 599, is at 8 + 9 = 17 hours and 59 minutes, so all 600
      // stay on one date.
      std::snprintf(t, sizeof t, "2024-03-05 %02d:%02d:00", 8 + k / 60, k % 60);
      doc.m_times.push_back(t);
    }
    doc.m_count = n;
    doc.m_rangeEnd = n;
    doc.m_recordCount = n;
    m_file = m_dir.filePath(QStringLiteral("a.Pellixx")).toStdString();
    QVERIFY(SaveDocument(doc, m_file).ok());
  }

  void commandLine() {
    const std::string out = m_dir.filePath(QStringLiteral("cli.pdf")).toStdString();
    struct Case {
      std::vector<std::string> args;
      int status;
      bool table, curve;
    };
    // Without --data or --curve both parts are printed; naming one leaves out the other, and the
    // options may come in any order. Status 2 is for arguments that are incomplete or unknown, 1
    // for a file that cannot be read or written.
    const Case cases[] = {
        {{"--print", m_file, "--pdf", out}, 0, true, true},
        {{"--print", m_file, "--pdf", out, "--data", "--curve"}, 0, true, true},
        {{"--print", m_file, "--pdf", out, "--data"}, 0, true, false},
        {{"--curve", "--print", m_file, "--pdf", out}, 0, false, true},
        {{"--print", m_file}, 2, false, false},
        {{"--print", m_file, "--pdf"}, 2, false, false},
        {{"--print", m_file, "--pdf", out, "--colour"}, 2, false, false},
        {{"--print", "/nonexistent/a.Pellixx", "--pdf", out}, 1, false, false},
        {{"--print", m_file, "--pdf", "/nonexistent-folder/x.pdf"}, 1, false, false},
    };
    for (const Case& c : cases) {
      // An existing output is refused without --force, so the PDF of the case before has to go
      // first.
      std::remove(out.c_str());
      const ProgramResult r = Pellix(c.args);
      QCOMPARE(r.status, c.status);
      if (c.status != 0) {
        QVERIFY(!r.err.empty());
        continue;
      }
      QCOMPARE(r.err, std::string());  // nothing but errors on stderr
      const QString pdf = QString::fromStdString(out);
      const QString text = PdfText(pdf);
      QVERIFY(text.contains(QStringLiteral("标题:样品库")));
      // All records: the statistics of the whole range and its dates.
      QVERIFY(text.contains(QStringLiteral("开始时间:2024-03-05 08:00:00")) ||
              text.simplified().contains(QStringLiteral("开始时间:2024-03-05 08:00:00")));
      QVERIFY(text.simplified().contains(QStringLiteral("最大值:16.0 最小值:10.0")));
      // The column heading stands for the table: it must be there exactly when the table was asked
      // for.
      QCOMPARE(text.contains(QStringLiteral("序号")), c.table);
      // The curve's time labels: a line that starts with the first record's
      // time (table rows start with their number).
      static const QRegularExpression labels(QStringLiteral("(?:^|\\n)08:00:00[ \\n]"));
      QCOMPARE(text.contains(labels), c.curve);
      if (c.table) {
        // Each record appears once and in order, also across page breaks.
        QCOMPARE(RowNumbers(text), Range(1, 600));
        QVERIFY(PdfPages(pdf) >= 2);
        QVERIFY(PagesNumbered(pdf));
      } else {
        QVERIFY(PagesNumbered(pdf));
      }
    }
  }

  // The output never takes the place of the record file, an existing file
  // only with --force, and a failed run leaves no PDF behind.
  void outputIsGuarded() {
    // A folder of its own, because the files in it are counted at the end: the record copy, the
    // two links and old.pdf make four.
    QTemporaryDir dir;
    const std::string input = dir.filePath(QStringLiteral("in.Pellixx")).toStdString();
    // Works on a copy, so that the file shared with the other tests is not at stake.
    QVERIFY(QFile::copy(QString::fromStdString(m_file), QString::fromStdString(input)));
    const std::string original = ReadAll(input);
    const std::string link = dir.filePath(QStringLiteral("link.pdf")).toStdString();
    QCOMPARE(::symlink(input.c_str(), link.c_str()), 0);
    const std::string hard = dir.filePath(QStringLiteral("hard.pdf")).toStdString();
    // A hard link has no target to resolve: its path differs from the input's and only the
    // identity of the file shows they are the same.
    QCOMPARE(::link(input.c_str(), hard.c_str()), 0);
    const std::string existing = dir.filePath(QStringLiteral("old.pdf")).toStdString();
    {
      QFile f(QString::fromStdString(existing));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("old");
    }
    // --force lifts only the refusal of an existing file; the record file under any of its three
    // names, and a folder, stay refused.
    struct Case {
      std::vector<std::string> args;
      int status;
      const char* says;
    } cases[] = {
        {{"--print", input, "--pdf", input}, 1, "记录文件本身"},
        {{"--print", input, "--pdf", input, "--force"}, 1, "记录文件本身"},
        {{"--print", input, "--pdf", link, "--force"}, 1, "记录文件本身"},
        {{"--print", input, "--pdf", hard, "--force"}, 1, "记录文件本身"},
        {{"--print", input, "--pdf", existing}, 1, "--force"},
        {{"--print", input, "--pdf", dir.path().toStdString(), "--force"}, 1, "文件夹"},
    };
    for (const Case& c : cases) {
      const ProgramResult r = Pellix(c.args);
      QCOMPARE(r.status, c.status);
      QVERIFY2(r.err.find(c.says) != std::string::npos, r.err.c_str());
    }
    QCOMPARE(ReadAll(input), original);
    QCOMPARE(ReadAll(existing), std::string("old"));

    // --force replaces it, as PDF/A on request.
    ProgramResult r = Pellix({"--print", input, "--pdf", existing, "--force", "--pdfa", "--data"});
    QVERIFY2(r.status == 0, r.err.c_str());
    const std::string pdf = ReadAll(existing);
    QCOMPARE(pdf.substr(0, 5), std::string("%PDF-"));
    // Looks for the PDF/A part entry of the XMP metadata in the raw bytes, so the metadata must be
    // stored uncompressed.
    QVERIFY(pdf.find("pdfaid:part") != std::string::npos);
    // Nothing else left in the folder: no temporary files.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);

    // The first page names the file and its SHA-256, the program and who
    // printed it.
    const QString text = PdfText(QString::fromStdString(existing)).simplified();
    QProcess sum;
    sum.start(QStringLiteral("sha256sum"), {QString::fromStdString(input)});
    QVERIFY(sum.waitForFinished(30000));
    // sha256sum prints the 64 hex digits first and the file name after them.
    const QString hash = QString::fromLatin1(sum.readAllStandardOutput()).left(64);
    QVERIFY2(text.contains(QStringLiteral("SHA-256:") + hash), qPrintable(text.left(1000)));
    QVERIFY(text.contains(QStringLiteral("源文件:in.Pellixx")));
    QVERIFY(text.contains(QStringLiteral("登录级别:未登录")));
    QVERIFY(text.contains(QStringLiteral("程序版本:PELLIX ")));
    QVERIFY(text.contains(QStringLiteral("打印时间:")));
  }

  void fromSimulator() {
    // Declared before the simulator, so it is destroyed after it and the port directory outlasts
    // the process using it.
    TempPortDir ports;
    SimProcess sim({"--port", "4", "--records", "300", "--channels", "3", "--title", "二号库"});
    QVERIFY2(sim.ok(), sim.error().c_str());
    const std::string base = m_dir.filePath(QStringLiteral("sim")).toStdString();
    // The download gets a base name without extension; the record file is then read from base +
    // ".Pellixx".
    ProgramResult r =
        RunProgram(PELLIX_CLI_PATH, {"--wait", "60", "--port", "4", "download", "-o", base});
    QVERIFY2(r.status == 0, r.err.c_str());
    const std::string pdf = base + ".pdf";
    r = Pellix({"--print", base + ".Pellixx", "--pdf", pdf});
    QVERIFY2(r.status == 0, r.err.c_str());
    const QString text = PdfText(QString::fromStdString(pdf));
    QVERIFY(text.contains(QStringLiteral("标题:二号库")));
    QVERIFY(text.contains(QStringLiteral("开启通道数:3")));
    // Three channels: two blocks, 35 rows each on the curve page, then 105.
    QCOMPARE(RowNumbers(text), Range(1, 300));
    QVERIFY(PagesNumbered(QString::fromStdString(pdf)));
  }

  void command32783() {
    MessageRecorder messages;
    CMainFrame frame(false);
    frame.show();
    QVERIFY(frame.OpenRecordFile(QString::fromStdString(m_file)));
    QTest::qWait(50);
    const QString pdf = m_dir.filePath(QStringLiteral("command.pdf"));
    int setups = 0;
    // Stands in for the printer setup: it sends the output to a PDF and returns true to go on. The
    // count shows whether a command got as far as setup.
    g_printSetupHook = [&](QPrinter* printer) {
      ++setups;
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(pdf);
      return true;
    };
    // Must be called before the action is triggered, since the dialog opens and is answered inside
    // trigger(). The inner lambda copies both flags because it runs after choose has returned.
    auto choose = [](bool data, bool curve) {
      OnDialog(res::IDD_PRINT_CHOOSE, [=](QWidget* dlg) {
        res::FindControl<QCheckBox>(dlg, viewid::IDC_PRINT_DATA)->setChecked(data);
        res::FindControl<QCheckBox>(dlg, viewid::IDC_PRINT_CURVE)->setChecked(curve);
        res::FindControl<QPushButton>(dlg, res::IDOK)->click();
      });
    };

    // Neither box: nothing happens.
    choose(false, false);
    frame.Action(res::ID_PRINT)->trigger();
    QCOMPARE(setups, 0);
    QVERIFY(messages.Seen().empty());

    // Cancel: nothing either.
    OnDialog(res::IDD_PRINT_CHOOSE,
             [](QWidget* dlg) { res::FindControl<QPushButton>(dlg, res::IDCANCEL)->click(); });
    frame.Action(res::ID_PRINT)->trigger();
    QCOMPARE(setups, 0);

    choose(true, true);
    // No wait is needed after this: the report is written and the message shown by the time
    // trigger() returns.
    frame.Action(res::ID_PRINT)->trigger();
    QCOMPARE(setups, 1);
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(printtxt::kPrinted)});
    QCOMPARE(RowNumbers(PdfText(pdf)), Range(1, 600));
    QVERIFY(PagesNumbered(pdf));

    // Ctrl+P prints the same report.
    messages.Clear();
    choose(true, false);
    // The hook names the same file again, so the checks below read the new report in place of the
    // first. The setup count runs on to 2, while the messages were cleared to show just this run.
    frame.Action(res::ID_FILE_PRINT)->trigger();
    QCOMPARE(setups, 2);
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(printtxt::kPrinted)});
    QVERIFY(PagesNumbered(pdf));
    // No curve: no time labels (a line that starts with the first time).
    QVERIFY(!PdfText(pdf).contains(QRegularExpression(QStringLiteral("(?:^|\\n)08:00:00[ \\n]"))));
    // The hook holds references to setups and pdf, locals of this test, and must not outlive them.
    g_printSetupHook = nullptr;
    g_skipClosePrompt = 1;
  }

 private:
  // Lives as long as the test object, so the record file and the PDFs remain for all slots and are
  // deleted at the end.
  QTemporaryDir m_dir;
  std::string m_file;
};

// The main frame and its dialogs are widgets and need the QApplication this macro creates; the
// variant without a GUI would not do.
QTEST_MAIN(PrintCommandTest)
#include "print_command_test.moc"
