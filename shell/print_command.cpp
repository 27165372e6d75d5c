#include "shell/print_command.h"

#include <QApplication>
#include <QString>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/audit.h"
#include "print/print_report.h"
#include "records/document.h"
#include "records/record_file.h"
#include "ui/part_commands.h"

namespace {

constexpr const char* USAGE = "用法: pellix --print FILE --pdf OUT.pdf [--data] [--curve]\n";

}  // namespace

void PrintRecordView(QWidget* view) {
  ReportJob job;
  if (!MakeShownReport(view, REPORT_DATA, &job)) return;  // no record view
  CPrintChooseDlg dlg(view);
  if (dlg.exec() != QDialog::Accepted) return;
  const int kind = ReportKindOf(dlg.m_printData, dlg.m_printCurve);
  if (!kind) return;
  MakeShownReport(view, ReportKind(kind), &job);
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
  bool data = false, curve = false;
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
    } else {
      std::fprintf(stderr, "pellix: 无法识别的参数 %s\n%s", a.c_str(), USAGE);
      return 2;
    }
  }
  if (file.empty() || pdf.empty()) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  if (!data && !curve) data = curve = true;

  // No window: the offscreen platform works without a display (ssh, scripts).
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The toolkit's notes about the session (no runtime folder over ssh, ...)
  // are not this command's business; stderr carries only its own errors.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      std::fprintf(stderr, "pellix: %s\n", message.toLocal8Bit().constData());
  });
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  CTalvoDoc doc;
  const FileResult r = OpenDocument(file, doc);
  if (r) LookUpOrigin(doc, file);
  if (!r) {
    std::fprintf(stderr, "pellix: %s\n", r.message.c_str());
    return 1;
  }
  const ReportJob job = MakeDocumentReport(doc, ReportKind(ReportKindOf(data, curve)));
  QString error;
  if (!PrintReportToPdf(QString::fromStdString(pdf), job, &error)) {
    std::fprintf(stderr, "pellix: %s\n", error.toUtf8().constData());
    return 1;
  }
  return 0;
}
