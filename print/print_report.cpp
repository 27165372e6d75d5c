/*
 * Draws the report of a recording page by page and brings it to the preview, a printer or a PDF
 * file. RenderReport has the pages planned for the size of the given device and draws those in its
 * page range. DrawJob puts a painter around that and turns the result into a PrintOutcome;
 * PrintReportOn adds the handling of a PDF's temporary file. PrintReport (with dialogs) and
 * PrintReportToPdf (without) are the ways in. Positions are in device pixels, so plan, fonts and
 * painter must belong to the same device.
 */
#include "print/print_report.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTranslator>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/cp936.h"
#include "print/print_texts.h"
#include "records/document.h"
#include "records/file_io.h"
#include "res/resource.h"
#include "res/view_ids.h"
#include "ui/message_box.h"
#include "ui/res_qt.h"

// When set, it takes the place of the preview in PrintReport; returning false ends the printing
// without a message.
PrintSetupHook g_printSetupHook;

namespace {

using res::U8;

// Code page 936 text as a QString; table rows are plain ASCII nearly always
// and skip the conversion.
QString ToQ(const std::string& cp936) {
  const bool ascii =
      std::all_of(cp936.begin(), cp936.end(), [](char c) { return (unsigned char)c < 0x80; });
  if (ascii) return QString::fromLatin1(cp936.data(), qsizetype(cp936.size()));
  return QString::fromStdString(Cp936ToUtf8(cp936));
}

// The fonts and their ascents are worked out once and then used for all the texts drawn with them.
struct ReportFonts {
  QFont text;
  QFont label;
  QFont table;
  int textAscent = 0;
  int labelAscent = 0;
  int tableAscent = 0;
};

// Measured against the output device, because the same font has other pixel metrics at another
// resolution.
ReportFonts MakeFonts(const ReportPlan& plan, QPaintDevice* device) {
  ReportFonts f;
  f.text = ReportQFont(plan.metrics.font, device);
  f.label = ReportQFont(plan.metrics.labelFont, device);
  f.table = ReportQFont(plan.tableFont, device);
  f.textAscent = QFontMetrics(f.text, device).ascent();
  f.labelAscent = QFontMetrics(f.label, device).ascent();
  f.tableAscent = QFontMetrics(f.table, device).ascent();
  return f;
}

// Text with the top of its cell at y, as the report's positions mean.
void TextAt(QPainter& p, int ascent, int x, int y, const QString& text) {
  // QPainter places text by its baseline: a cell top at 100 with an ascent of 12 draws at 112.
  p.drawText(QPoint(x, y + ascent), text);
}

void DrawPage(QPainter& p, const ReportPlan& plan, int index, const ReportJob& job,
              const ReportFonts& fonts) {
  if (index < 0 || index >= int(plan.pages.size())) return;
  const ReportPage& page = plan.pages[size_t(index)];
  // Everything opaque: a PDF/A-1 file may hold nothing translucent.
  p.setBackgroundMode(Qt::TransparentMode);
  // Width 0 is a cosmetic pen, one pixel wide whatever the resolution.
  p.setPen(QPen(Qt::black, 0));
  p.setBrush(Qt::NoBrush);
  p.setFont(fonts.text);
  for (const ReportText& t : page.texts) TextAt(p, fonts.textAscent, t.x, t.y, ToQ(t.text));

  if (page.curve) {
    const ReportRect& f = page.curveFrame;
    // A QRect made from two corners includes both, so right and bottom are reduced by 1: left 10
    // and right 110 give a width of 100.
    p.drawRect(QRect(QPoint(f.left, f.top), QPoint(f.right - 1, f.bottom - 1)));
    const ReportRect& i = page.curveImage;
    if (!job.chart.isNull()) {
      const QImage chart =
          job.chart.hasAlphaChannel() ? job.chart.convertToFormat(QImage::Format_RGB32) : job.chart;
      p.drawImage(QRect(i.left, i.top, i.right - i.left, i.bottom - i.top), chart);
    }
    p.setFont(fonts.label);
    for (const ReportText& t : page.labels) TextAt(p, fonts.labelAscent, t.x, t.y, ToQ(t.text));
    p.setFont(fonts.text);
  }
  for (const ReportSwatch& s : page.swatches) {
    // A channel outside the color array gives an invalid color, which turns black on the next
    // line.
    QColor c = s.channel >= 0 && s.channel < REPORT_CHANNELS ? job.colors[s.channel] : QColor();
    if (!c.isValid()) c = Qt::black;
    c.setAlpha(255);
    // Unlike the curve's frame, the swatch includes its right and bottom edges: 10 to 20 is 11
    // pixels wide.
    p.fillRect(QRect(QPoint(s.rect.left, s.rect.top), QPoint(s.rect.right, s.rect.bottom)), c);
  }

  if (page.blocks.empty() || !job.source.doc) return;
  const CTalvoDoc& doc = *job.source.doc;
  const QString header = ToQ(ReportTableHeader(doc, plan.table));
  const double L = plan.metrics.lineStep;
  p.setFont(fonts.table);
  for (const ReportBlock& b : page.blocks) {
    TextAt(p, fonts.tableAscent, b.x, b.headerY, header);
    for (int k = 0; k < b.rows; ++k) {
      // Record index and printed number advance together from separate starts: with first record
      // 40 and first number 1, the row at k = 2 shows record 42 as number 3.
      TextAt(p, fonts.tableAscent, b.x, BlockRowY(b, L, k),
             ToQ(ReportRowText(doc, plan.table, b.firstRecord + k, b.firstNumber + k)));
    }
  }
}

// Shows a progress dialog for reports of more than a few pages; Cancel
// stops the report.
class ProgressWindow {
 public:
  explicit ProgressWindow(QWidget* parent) : m_parent(parent) {}
  // The callback holds `this`, so the window object must outlive the report it is passed to. The
  // dialog is created on the first call, once a page is done and the total is known.
  ReportProgress Callback() {
    return [this](int done, int total) {
      // Ten pages or fewer show no dialog and so cannot be cancelled.
      if (total <= 10) return true;
      if (!m_dialog) {
        m_dialog = std::make_unique<QProgressDialog>(U8(printtxt::kPrinting), U8("取消"), 0, total,
                                                     m_parent);
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setMinimumDuration(300);
      }
      if (m_dialog->wasCanceled()) return false;
      // setValue on a modal dialog handles waiting events, so a click on Cancel may arrive during
      // this call; hence the second question below.
      m_dialog->setValue(done);
      return !m_dialog->wasCanceled();
    };
  }
  // Lets the next report start with a fresh dialog, with its own total and no leftover Cancel.
  void Reset() { m_dialog.reset(); }

 private:
  QWidget* m_parent;
  std::unique_ptr<QProgressDialog> m_dialog;
};

void ShowOutcome(QWidget* parent, PrintOutcome outcome, const QString& error = QString()) {
  if (outcome == PrintOutcome::Printed) {
    ShowMessage(parent, printtxt::kPrinted, nullptr, QMessageBox::Information);
  } else if (outcome == PrintOutcome::Cancelled) {
    ShowMessage(parent, printtxt::kPrintCancelled, nullptr, QMessageBox::Information);
  } else {
    // The reason is added only here; a cancelled report ignores it, although PrintReportOn may
    // have filled it in.
    QString text = U8(printtxt::kPrintFailed);
    if (!error.isEmpty()) text += QLatin1Char('\n') + error;
    ShowMessage(parent, text, QString(), QMessageBox::Warning);
  }
}

// The name of the print job and the PDF's title: the recording's title.
QString DocumentName(const ReportJob& job) {
  if (job.source.doc && !job.source.doc->m_title.empty()) return ToQ(job.source.doc->m_title);
  return U8(printtxt::kDocumentName);
}

// A PDF file that the engine finished ends with its trailer; a full disk
// leaves it short.
bool PdfComplete(const std::string& path) {
  FileBytes bytes;
  if (!ReadWholeFile(path, bytes, size_t(1) << 34)) return false;
  const std::string_view v = bytes.view();
  // The end mark may be followed by a line end, so it is searched for in the last 64 bytes. The
  // minimum keeps the subtraction below from going under zero in a shorter file.
  const size_t tail = std::min<size_t>(v.size(), 64);
  return v.size() > 8 && v.substr(0, 5) == "%PDF-" &&
         v.substr(v.size() - tail).find("%%EOF") != std::string_view::npos;
}

// Draws the job on a printer whose output is set; no file handling.
PrintOutcome DrawJob(QPrinter* printer, const ReportJob& job, const ReportProgress& progress) {
  QPainter p;
  if (!p.begin(printer)) return PrintOutcome::Failed;
  // RenderReport returns 0 both for a cancel and for a page that could not be started; this flag
  // tells them apart.
  bool stopped = false;
  const int done = RenderReport(p, printer, job, [&](int d, int total) {
    if (progress && !progress(d, total)) {
      stopped = true;
      return false;
    }
    return true;
  });
  if (!done) {
    // Aborted before the painter ends, since ending it would complete the job with the pages drawn
    // so far.
    printer->abort();
    p.end();
    return stopped ? PrintOutcome::Cancelled : PrintOutcome::Failed;
  }
  if (!p.end()) return PrintOutcome::Failed;
  // Asked after end(), because the last output is written there and may still fail.
  const QPrinter::PrinterState state = printer->printerState();
  if (state == QPrinter::Error || state == QPrinter::Aborted) return PrintOutcome::Failed;
  return PrintOutcome::Printed;
}

// Replaces a single text of Qt's print dialog. For any other text the null string means "no
// translation", and Qt goes on to its other translators.
class PrintDialogTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override {
    if (source && std::strcmp(source, "Print to File (PDF)") == 0)
      return U8(printtxt::kPrintToFile);
    return QString();
  }
  // A translator that has loaded no file calls itself empty by default; false makes
  // installTranslator treat it as one that holds texts.
  bool isEmpty() const override { return false; }
};

}  // namespace

// ---------------------------------------------------------------------------
// CPrintChooseDlg

CPrintChooseDlg::CPrintChooseDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(res::IDD_PRINT_CHOOSE));
  setWindowTitle(U8("选择打印序号范围"));
  setFixedSize(230, 160);
  // The first two boxes have no text of their own: paintEvent draws it beside them at fixed
  // positions, so box and label must be moved together.
  m_data = new QCheckBox(this);
  res::SetControlId(m_data, viewid::IDC_PRINT_DATA);
  m_data->setGeometry(52, 10, 20, 20);
  m_curve = new QCheckBox(this);
  res::SetControlId(m_curve, viewid::IDC_PRINT_CURVE);
  m_curve->setGeometry(52, 43, 20, 20);
  // Applies when the print dialog's printer is "打印到文件 (PDF)".
  m_pdfaBox = new QCheckBox(U8(printtxt::kPdfa), this);
  m_pdfaBox->setObjectName(QStringLiteral("pdfa"));
  m_pdfaBox->setGeometry(52, 76, 170, 20);

  auto* ok = new QPushButton(U8("确定"), this);
  res::SetControlId(ok, res::IDOK);
  ok->setGeometry(25, 115, 80, 28);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CPrintChooseDlg::OnOK);
  auto* cancel = new QPushButton(U8("取消"), this);
  res::SetControlId(cancel, res::IDCANCEL);
  cancel->setGeometry(125, 115, 80, 28);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CPrintChooseDlg::OnOK() {
  // The choices reach the members only here; Cancel leaves them as they were.
  m_printData = m_data->isChecked() ? 1 : 0;
  m_printCurve = m_curve->isChecked() ? 1 : 0;
  m_pdfa = m_pdfaBox->isChecked() ? 1 : 0;
  accept();
}

void CPrintChooseDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background is painted first, as the labels are drawn transparently on top of it.
  p.fillRect(rect(), res::ResPatternBrush(res::IDB_PATTERN));
  p.setBackgroundMode(Qt::TransparentMode);
  p.setPen(Qt::black);
  const int ascent = p.fontMetrics().ascent();
  TextAt(p, ascent, 75, 12, U8("打印数据"));
  TextAt(p, ascent, 75, 45, U8("打印曲线"));
}

int ReportKindOf(int printData, int printCurve) {
  if (printData && printCurve) return REPORT_DATA_AND_CURVE;
  if (printData) return REPORT_DATA;
  if (printCurve) return REPORT_CURVE;
  // With neither box ticked there is no kind to name, and the result is 0.
  return 0;
}

// ---------------------------------------------------------------------------
// Drawing

QFont ReportQFont(const ReportFont& rf, QPaintDevice* device) {
  QFont f(QStringLiteral("WenQuanYi Zen Hei Mono"));
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  f.setWeight(QFont::Normal);
  // Qt refuses a pixel size of 0 or less.
  f.setPixelSize(std::max(1, rf.height));
  // Stretch the face to the report's character width.
  const qreal advance = QFontMetricsF(f, device).horizontalAdvance(QLatin1Char('0'));
  if (advance > 0 && rf.width > 0) {
    const int stretch = int(std::lround(100.0 * rf.width / advance));
    // 1 to 4000 is the range setStretch accepts.
    f.setStretch(std::clamp(stretch, 1, 4000));
  }
  return f;
}

// For a single page of a plan the caller already has. The fonts are made anew on each call, which
// RenderReport avoids for a whole report.
void RenderReportPage(QPainter& p, const ReportPlan& plan, int index, const ReportJob& job) {
  DrawPage(p, plan, index, job, MakeFonts(plan, p.device()));
}

int RenderReport(QPainter& p, QPagedPaintDevice* device, const ReportJob& job,
                 const ReportProgress& progress) {
  // Planned anew for each device, as preview, printer and PDF may differ in page size and
  // resolution.
  const ReportPlan plan = PlanReport(job.source, job.kind, device->width(), device->height());
  const ReportFonts fonts = MakeFonts(plan, device);
  const QPageRanges ranges = device->pageRanges();
  const int total = int(plan.pages.size());
  bool pageOpen = false;
  for (int i = 0; i < total; ++i) {
    // Page ranges count from 1, and an empty range means the whole report.
    if (!ranges.isEmpty() && !ranges.contains(i + 1)) continue;
    // The painter already stands on a first sheet, so a new one is asked for only between drawn
    // pages. For the range 3-4, page 3 goes on that sheet and newPage is called once, before page
    // 4.
    if (pageOpen && !device->newPage()) return 0;
    pageOpen = true;
    DrawPage(p, plan, i, job, fonts);
    // Counts in pages of the whole plan: the range 3-4 of 20 reports 3 and 4 of 20.
    if (progress && !progress(i + 1, total)) return 0;
  }
  return 1;
}

PrintOutcome PrintReportOn(QPrinter* printer, const ReportJob& job, const ReportProgress& progress,
                           QString* error) {
  printer->setDocName(DocumentName(job));
  const QString target =
      printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
  // A real printer, or a PDF printer without a file name, has no file to look after.
  if (target.isEmpty()) return DrawJob(printer, job, progress);

  // Must come before DrawJob, since the version has to be known when painting begins.
  if (job.pdfa) printer->setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
  // Filled in by the callback, because the FileResult alone cannot tell a cancelled report from a
  // failed one.
  PrintOutcome outcome = PrintOutcome::Failed;
  const std::string path = target.toStdString();
  const FileResult r = WriteFileThrough(path, [&](const std::string& temporary) {
    printer->setOutputFileName(QString::fromStdString(temporary));
    outcome = DrawJob(printer, job, progress);
    // A cancel is returned as an error too, so that WriteFileThrough does not take the unfinished
    // file for a good one.
    if (outcome != PrintOutcome::Printed) return MakeFileError(FileStatus::WriteFailed, path);
    if (!PdfComplete(temporary)) {
      outcome = PrintOutcome::Failed;
      return MakeFileError(FileStatus::WriteFailed, path, printtxt::kPdfIncomplete);
    }
    return FileResult{};
  });
  // Puts the caller's file name back, so the printer is not left pointing at the temporary file.
  printer->setOutputFileName(target);
  if (r) return PrintOutcome::Printed;
  if (outcome == PrintOutcome::Printed) outcome = PrintOutcome::Failed;  // the rename failed
  if (error) *error = QString::fromStdString(r.message);
  return outcome;
}

// Shows nothing and passes no progress callback, so it cannot be cancelled; the reason for a
// failure goes to `error`, which may be null.
bool PrintReportToPdf(const QString& path, const ReportJob& job, QString* error,
                      const PdfPaper& paper) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setResolution(600);
  // The margins of 6.35 mm are a quarter of an inch, 150 pixels at 600 dpi.
  printer.setPageLayout(QPageLayout(QPageSize(paper.size), paper.orientation,
                                    QMarginsF(6.35, 6.35, 6.35, 6.35), QPageLayout::Millimeter));
  printer.setOutputFileName(path);
  printer.setCreator(U8("PELLIX"));
  QString reason;
  const PrintOutcome outcome = PrintReportOn(&printer, job, {}, &reason);
  if (outcome == PrintOutcome::Printed) return true;
  if (error) {
    *error = U8(printtxt::kPdfFailed) + path;
    if (!reason.isEmpty()) *error += QStringLiteral(" (") + reason + QLatin1Char(')');
  }
  return false;
}

void PrintReport(QWidget* parent, const ReportJob& job) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(DocumentName(job));

  if (g_printSetupHook) {
    if (!g_printSetupHook(&printer)) return;
    ProgressWindow progress(parent);
    QString error;
    const PrintOutcome outcome = PrintReportOn(&printer, job, progress.Callback(), &error);
    // The progress dialog goes first, so that it does not stand behind the message.
    progress.Reset();
    ShowOutcome(parent, outcome, error);
    return;
  }

  QPrintPreviewDialog preview(&printer, parent);
  preview.setWindowTitle(U8(printtxt::kPreviewTitle));
  // Stays false when the preview is closed without printing, and then no message is shown.
  bool printed = false;
  PrintOutcome outcome = PrintOutcome::Cancelled;
  QString error;
  ProgressWindow previewProgress(&preview);
  // The signal comes again whenever the preview has to be rebuilt, and each time the whole report
  // is drawn anew. The captured references hold because exec() returns before these locals go.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* pr) {
    // The preview draws on a recording engine; its print button draws on
    // the printer chosen in the print dialog.
    const bool forPreview = pr->paintEngine() && pr->paintEngine()->type() == QPaintEngine::Picture;
    if (forPreview) {
      QPainter p;
      if (!p.begin(pr)) return;
      const int done = RenderReport(p, pr, job, previewProgress.Callback());
      p.end();
      previewProgress.Reset();
      // A preview of some pages would pass for the whole report: Cancel
      // while it is built closes it.
      if (!done) QMetaObject::invokeMethod(&preview, &QDialog::reject, Qt::QueuedConnection);
      return;
    }
    printed = true;
    outcome = PrintReportOn(pr, job, previewProgress.Callback(), &error);
    previewProgress.Reset();
  });
  preview.exec();
  // The message waits until the preview has closed.
  if (printed) ShowOutcome(parent, outcome, error);
}

void InstallPrintDialogTexts() {
  static PrintDialogTranslator* translator = nullptr;
  // Needs the application object: a call before it exists does nothing and can be repeated, while
  // one after a successful call changes nothing.
  if (translator || !QCoreApplication::instance()) return;
  // Not deleted here, as the application keeps the pointer without owning it.
  translator = new PrintDialogTranslator;
  QCoreApplication::installTranslator(translator);
}
