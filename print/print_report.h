#pragma once
// The printed report of a record view, on Qt Print Support: the print
// choice dialog, the drawing of the report's pages on any paint device
// (printer, PDF file, preview, image), and the print job with its preview.
//
// The layout of every page is the plain plan of print/report_plan.h; this
// file only draws it. The chart image is handed in by whoever holds the
// view (the shell), so this part knows nothing of the record view.
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <functional>

#include "print/report_plan.h"
#include "ui/report_job.h"

class QCheckBox;
class QPagedPaintDevice;
class QPainter;
class QPrinter;

// ---------------------------------------------------------------------------
// CPrintChooseDlg (template 165): what to print. Both flags stay 0 until OK
// reads them from the check boxes 1051 (data) and 1052 (curve).
class CPrintChooseDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CPrintChooseDlg(QWidget* parent = nullptr);

  int m_printData = 0;
  int m_printCurve = 0;
  // A PDF file printed from this job is PDF/A-1b.
  int m_pdfa = 0;

 public slots:
  void OnOK();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCheckBox* m_data = nullptr;
  QCheckBox* m_curve = nullptr;
  QCheckBox* m_pdfaBox = nullptr;
};

// The report kind the two flags ask for; 0 when neither is set.
int ReportKindOf(int printData, int printCurve);

// Fonts of the report on a device: a monospaced CJK face whose half-width
// characters are `f.width` pixels wide, so the padded table columns line up.
QFont ReportQFont(const ReportFont& f, QPaintDevice* device);

// Draws page `index` of `plan` with `p` (already begun on a device whose
// page is plan.metrics.width x height pixels).
void RenderReportPage(QPainter& p, const ReportPlan& plan, int index, const ReportJob& job);

// Called after each page with the pages done and the pages in all; false
// stops the report.
using ReportProgress = std::function<bool(int done, int total)>;

// Draws every page of the report on `device` through `p` (begun on it),
// starting a new page between pages; pages outside the device's chosen page
// ranges are skipped. The last page stays open: ending the painter ends it.
// 1 when every page was drawn; 0 when a page could not be started or
// `progress` stopped the report.
int RenderReport(QPainter& p, QPagedPaintDevice* device, const ReportJob& job,
                 const ReportProgress& progress = {});

enum class PrintOutcome { Printed, Cancelled, Failed };

// The job on a printer that is set up already (a real printer or a PDF
// file): starts the document named by the recording's title, draws the
// report, ends it. A PDF file is written to a temporary file beside it and
// renamed into place only when every page was drawn and the file is
// complete: a cancelled or failed job leaves no file (and an existing one
// as it was). `error` (UTF-8) gets the reason of a failure where known.
PrintOutcome PrintReportOn(QPrinter* printer, const ReportJob& job,
                           const ReportProgress& progress = {}, QString* error = nullptr);

// Paper of a PDF file made without a dialog.
struct PdfPaper {
  QPageSize::PageSizeId size = QPageSize::A4;
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

// The report as a PDF file (600 dpi; PDF/A-1b when job.pdfa). Returns false
// with `error` set (UTF-8, with the reason) when the file could not be
// written.
bool PrintReportToPdf(const QString& path, const ReportJob& job, QString* error,
                      const PdfPaper& paper = {});

// The print job of the desktop program: Qt's print preview of the report,
// whose print button leads to the print dialog (printers through CUPS and
// "打印到文件 (PDF)"); long reports show their progress, and Cancel while
// the preview is built closes it. Closing the preview prints nothing and
// says nothing; a printed report says "打印完毕", a cancelled one
// "打印已取消", a failed one "Encountered Error While Printing\nPrint Job
// Aborted" with the reason.
void PrintReport(QWidget* parent, const ReportJob& job);

// Replaced by tests: sets up the printer instead of the preview and the
// print dialog, and returns false for Cancel.
using PrintSetupHook = std::function<bool(QPrinter* printer)>;
extern PrintSetupHook g_printSetupHook;

// Names the file printer of the print dialog "打印到文件 (PDF)".
void InstallPrintDialogTexts();
