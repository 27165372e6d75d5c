/*
 * Prints the report of a record in two ways: from an open record view after a dialog, or from a
 * file straight to PDF without a window. Both fill a ReportJob, add the identity, copy the pdfa
 * choice and hand the job on. The command-line path checks its arguments and the output path
 * before it creates the QApplication, so those mistakes end early with status 2 or 1.
 */
#include "shell/print_command.h"

#include <sys/stat.h>

#include <QApplication>
#include <QString>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/audit.h"
#include "print/print_report.h"
#include "records/document.h"
#include "records/file_io.h"
#include "records/record_file.h"
#include "ui/part_commands.h"

namespace {

constexpr const char* USAGE =
    "用法: pellix --print FILE --pdf OUT.pdf [--data] [--curve] [--pdfa] [--force]\n"
    "             [--paper A4|A5|Letter|Legal] [--landscape]\n";

}  // namespace

void PrintRecordView(QWidget* view, int isAdmin, int isLoggedIn) {
  ReportJob job;
  // This first call only finds out whether the widget is a record view, before a dialog is shown.
  // The job is built again below, once the dialog has settled the kind.
  if (!MakeShownReport(view, REPORT_DATA, &job)) return;  // no record view
  CPrintChooseDlg dlg(view);
  if (dlg.exec() != QDialog::Accepted) return;
  const int kind = ReportKindOf(dlg.m_printData, dlg.m_printCurve);
  if (!kind) return;
  MakeShownReport(view, ReportKind(kind), &job);
  job.source.identity = MakeReportIdentity(*job.source.doc, isAdmin, isLoggedIn);
  job.pdfa = dlg.m_pdfa != 0;
  PrintReport(view, job);
  view->update();
}

bool IsPrintCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--print") == 0) return true;
  return false;
}

int RunPrintCommandLine(int argc, char** argv) {
  std::string file, pdf;
  bool data = false, curve = false, pdfa = false, force = false;
  PdfPaper paper;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--print" || a == "--pdf") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "pellix: %s 后缺少文件名\n%s", a.c_str(), USAGE);
        return 2;
      }
      (a == "--print" ? file : pdf) = argv[++i];
    } else if (a == "--data") {
      data = true;
    } else if (a == "--curve") {
      curve = true;
    } else if (a == "--pdfa") {
      pdfa = true;
    } else if (a == "--force") {
      force = true;
    } else if (a == "--landscape") {
      paper.orientation = QPageLayout::Landscape;
    } else if (a == "--paper" && i + 1 < argc) {
      // A --paper with nothing after it fails the bound check above and ends in the last branch as
      // an unrecognised argument.
      const std::string name = argv[++i];
      if (name == "A4") {
        paper.size = QPageSize::A4;
      } else if (name == "A5") {
        paper.size = QPageSize::A5;
      } else if (name == "Letter") {
        paper.size = QPageSize::Letter;
      } else if (name == "Legal") {
        paper.size = QPageSize::Legal;
      } else {
        std::fprintf(stderr, "pellix: 不认识的纸张 %s\n%s", name.c_str(), USAGE);
        return 2;
      }
    } else {
      std::fprintf(stderr, "pellix: 无法识别的参数 %s\n%s", a.c_str(), USAGE);
      return 2;
    }
  }
  if (file.empty() || pdf.empty()) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  // Naming neither part means both; --data or --curve alone narrows the report.
  if (!data && !curve) data = curve = true;
  // The report never takes the place of its own record file, nor of any
  // other file unless asked to.
  if (SameFile(file, pdf)) {
    std::fprintf(stderr, "pellix: 输出文件就是记录文件本身，不会覆盖: %s\n", pdf.c_str());
    return 1;
  }
  struct stat st;
  // lstat looks at the link itself, so even a symbolic link whose target is gone counts as
  // existing and needs --force. The record-file check comes earlier, so --force can't lift it.
  if (::lstat(pdf.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "pellix: %s 是文件夹\n", pdf.c_str());
      return 1;
    }
    if (!force) {
      std::fprintf(stderr, "pellix: %s 已存在；要覆盖它请加 --force\n", pdf.c_str());
      return 1;
    }
  }

  // No window: the offscreen platform works without a display (ssh, scripts).
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The toolkit's notes about the session (no runtime folder over ssh, ...)
  // are not this command's business; stderr carries only its own errors.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      std::fprintf(stderr, "pellix: %s\n", message.toLocal8Bit().constData());
  });
  // Qt is given the program name alone; it would otherwise see the report options among its own
  // arguments.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  CTalvoDoc doc;
  const FileResult r = OpenDocument(file, doc);
  if (r) LookUpOrigin(doc, file);
  if (!r) {
    std::fprintf(stderr, "pellix: %s\n", r.message.c_str());
    return 1;
  }
  ReportJob job = MakeDocumentReport(doc, ReportKind(ReportKindOf(data, curve)));
  // No one logs in on the command line, so both login levels are 0.
  job.source.identity = MakeReportIdentity(doc, 0, 0);
  job.pdfa = pdfa;
  QString error;
  if (!PrintReportToPdf(QString::fromStdString(pdf), job, &error, paper)) {
    std::fprintf(stderr, "pellix: %s\n", error.toUtf8().constData());
    return 1;
  }
  return 0;
}
