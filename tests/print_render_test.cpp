// The printed report on paint devices: the PDF's text (pdftotext) holds the
// header block and the rows in order on the right number of pages, a long
// table prints every page, the first page as an image shows the chart in its
// frame, the print job reports its outcome, and the choice dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPageRanges>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "platform/cp936.h"
#include "platform/error_text.h"
#include "print/print_report.h"
#include "print/print_texts.h"
#include "records/document.h"
#include "res/view_ids.h"
#include "shell_test_util.h"
#include "ui/res_qt.h"

namespace {

CTalvoDoc MakeDoc(int channels, int records, int decimals = 2) {
  CTalvoDoc doc;
  doc.m_channelCount = channels;
  doc.m_interval = 3600;
  doc.m_userName = Utf8ToCp936("张三");
  doc.m_title = Utf8ToCp936("一号冷库");
  std::snprintf(doc.m_serialNumber, sizeof doc.m_serialNumber, "SN00000042");
  doc.m_recordCount = records;
  doc.m_capacity = 32000;
  doc.m_startTime = "2024-03-05 08:00:00";
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    doc.m_kind[c] = 1;
    doc.m_unit[c] = 1;
    doc.m_decimals[c] = decimals;
    doc.m_alarmLow[c] = -20;
    doc.m_alarmHigh[c] = 50;
  }
  doc.m_values.assign(size_t(records) * MAX_CHANNELS, 0.0f);
  for (int k = 0; k < records; ++k) {
    for (int c = 0; c < channels; ++c)
      doc.m_values[size_t(k) * MAX_CHANNELS + c] = float(k % 100) / 4 + c;
    char t[32];
    std::snprintf(t, sizeof t, "20%02d-%02d-%02d %02d:00:00", 24 + k / 8760, 1 + k / 720 % 12,
                  1 + k / 24 % 30, k % 24);
    doc.m_times.push_back(t);
  }
  doc.m_count = records;
  doc.m_rangeEnd = records;
  return doc;
}

ReportJob JobOf(const CTalvoDoc& doc, ReportKind kind) {
  ReportJob job;
  job.kind = kind;
  job.source.doc = &doc;
  job.source.end = doc.m_count;
  for (int c = 0; c < 8; ++c) job.colors[c] = QColor::fromHsv(c * 45, 255, 200);
  for (int t = 0; t < REPORT_AXIS_COLUMNS; ++t)
    job.source.axisRecords[t] = t * doc.m_count / REPORT_AXIS_COLUMNS;
  if (kind != REPORT_DATA) {
    job.chart = QImage(400, 300, QImage::Format_RGB32);
    job.chart.fill(QColor(0, 200, 0));
  }
  return job;
}

QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(120000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

int PdfPages(const QString& pdf) {
  const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The PDF's text in drawing order, one entry per page.
QStringList PdfPageTexts(const QString& pdf) {
  QStringList pages =
      Run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")})
          .split(QLatin1Char('\f'));
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

// Row numbers of a page's table rows, in the order they were drawn.
QList<int> RowNumbers(const QString& page) {
  QList<int> out;
  static const QRegularExpression row(QStringLiteral("(?:^|\\n)(\\d+)\\s*20\\d\\d-\\d\\d-\\d\\d "));
  for (auto it = row.globalMatch(page); it.hasNext();) out << it.next().captured(1).toInt();
  return out;
}

QPrintPreviewDialog* findPreview() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

QList<int> Range(int from, int to) {
  QList<int> out;
  for (int i = from; i <= to; ++i) out << i;
  return out;
}

}  // namespace

class PrintRenderTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QuietOffscreenWarnings();
    QVERIFY(m_dir.isValid());
  }

  void dataReportTextAndPages() {
    const CTalvoDoc doc = MakeDoc(2, 500);
    const QString pdf = m_dir.filePath(QStringLiteral("data.pdf"));
    QString error;
    QVERIFY2(PrintReportToPdf(pdf, JobOf(doc, REPORT_DATA), &error), qPrintable(error));
    const QStringList pages = PdfPageTexts(pdf);
    QCOMPARE(PdfPages(pdf), pages.size());
    QVERIFY(pages.size() >= 2);
    const QString& p1 = pages[0];
    // The header block, line by line in its order.
    const QStringList lines = {
        QStringLiteral("用户名:张三  标题:一号冷库 SN:SN00000042"),
        QStringLiteral("记录次数:500  溢出次数:0  记录容量:32000   记录间隔:1小时"),
        QStringLiteral("启动时间:2024-03-05 08:00:00"),
        QStringLiteral("开启通道数:2 开始时间:2024-01-01  00:00:00 结束时间:2024-01-21  19:00:00"),
        QStringLiteral("通道1:"),
        QStringLiteral("最大值:24.8  最小值:0.0  平均值:12.4  报警关闭  读数:500  缺失:0"),
        QStringLiteral("序号   时间   通道1(℃)   通道2(℃)"),
    };
    qsizetype at = 0;
    for (const QString& l : lines) {
      // pdftotext keeps runs of spaces only roughly; compare without them.
      QString simple = p1.simplified();
      const qsizetype found = simple.indexOf(l.simplified(), at);
      QVERIFY2(found >= 0, qPrintable(l + QStringLiteral("\n--- page 1 ---\n") + p1.left(1200)));
      at = found;
    }
    QList<int> rows;
    for (const QString& page : pages) rows << RowNumbers(page);
    QCOMPARE(rows, Range(1, 500));
    QVERIFY(pages.join(QString()).simplified().contains(
        QStringLiteral("500 2024-01-21 19:00:00 24.8 25.8")));
    for (int i = 0; i < pages.size(); ++i) {
      QVERIFY(pages[i].simplified().contains(
          QStringLiteral("第 %1 页 / 共 %2 页").arg(i + 1).arg(pages.size())));
    }
    QVERIFY(pages.last().contains(QStringLiteral("批准")));
  }

  // Every row exactly once, in order, on other paper and in landscape, for
  // one to eight channels: the rows per page follow the page used. (On
  // Letter 8 channels of 5000 rows printed 4808; landscape half.)
  void everyRowOnceOnEveryPaper() {
    struct Case {
      QPageSize::PageSizeId size;
      QPageLayout::Orientation orientation;
      int channels;
      int records;
    } cases[] = {
        {QPageSize::A4, QPageLayout::Portrait, 8, 2000},
        {QPageSize::Letter, QPageLayout::Portrait, 8, 5000},
        {QPageSize::A5, QPageLayout::Portrait, 4, 2000},
        {QPageSize::A4, QPageLayout::Landscape, 8, 3000},
        {QPageSize::Letter, QPageLayout::Landscape, 1, 3000},
        {QPageSize::A4, QPageLayout::Landscape, 5, 2000},
    };
    for (const Case& c : cases) {
      const CTalvoDoc doc = MakeDoc(c.channels, c.records);
      const QString pdf = m_dir.filePath(QStringLiteral("paper.pdf"));
      QFile::remove(pdf);
      QString error;
      QVERIFY2(PrintReportToPdf(pdf, JobOf(doc, REPORT_DATA_AND_CURVE), &error,
                                PdfPaper{c.size, c.orientation}),
               qPrintable(error));
      QList<int> rows;
      for (const QString& page : PdfPageTexts(pdf)) rows << RowNumbers(page);
      QCOMPARE(rows, Range(1, c.records));
    }
  }

  // Pages chosen in the print dialog: only those are printed, each with the
  // rows it holds in the whole report.
  void chosenPagesOnly() {
    const CTalvoDoc doc = MakeDoc(2, 1000);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = m_dir.filePath(QStringLiteral("pages.pdf"));
    printer.setOutputFileName(pdf);
    QPageRanges ranges;
    ranges.addRange(2, 3);
    printer.setPageRanges(ranges);
    QCOMPARE(PrintReportOn(&printer, JobOf(doc, REPORT_DATA)), PrintOutcome::Printed);
    const QStringList pages = PdfPageTexts(pdf);
    QCOMPARE(pages.size(), 2);
    const QList<int> second = RowNumbers(pages[0]);
    const QList<int> third = RowNumbers(pages[1]);
    QVERIFY(!second.isEmpty() && second.first() > 1);
    QCOMPARE(third.first(), second.last() + 1);
    QVERIFY(pages[0].contains(QStringLiteral("第 2 页")));
  }

  void curveAndDataReport() {
    const CTalvoDoc doc = MakeDoc(8, 40);
    const QString pdf = m_dir.filePath(QStringLiteral("both.pdf"));
    QVERIFY(PrintReportToPdf(pdf, JobOf(doc, REPORT_DATA_AND_CURVE), nullptr));
    const QStringList pages = PdfPageTexts(pdf);
    QList<int> rows;
    for (const QString& page : pages) rows << RowNumbers(page);
    QCOMPARE(rows, Range(1, 40));
    // The time labels under the chart: first column and the last record.
    QVERIFY(pages[0].contains(QStringLiteral("2024-01-01")));
    QVERIFY(pages[0].contains(QStringLiteral("15:00:00")));
  }

  // A long table used to stop after 83 later pages and fail the job.
  void longTablePrintsEveryPage() {
    const CTalvoDoc doc = MakeDoc(1, 30000);
    const QString pdf = m_dir.filePath(QStringLiteral("long.pdf"));
    QVERIFY(PrintReportToPdf(pdf, JobOf(doc, REPORT_DATA), nullptr));
    const QStringList pages = PdfPageTexts(pdf);
    QVERIFY(pages.size() > 84);
    QList<int> rows;
    for (const QString& page : pages) rows << RowNumbers(page);
    QCOMPARE(rows, Range(1, 30000));
  }

  void firstPageAsImage() {
    const CTalvoDoc doc = MakeDoc(3, 100);
    const ReportJob job = JobOf(doc, REPORT_DATA_AND_CURVE);
    QImage page(1200, 1700, QImage::Format_RGB32);
    page.fill(Qt::white);
    const ReportPlan plan = PlanReport(job.source, job.kind, page.width(), page.height());
    {
      QPainter p(&page);
      RenderReportPage(p, plan, 0, job);
    }
    const ReportPage& first = plan.pages[0];
    const ReportRect& img = first.curveImage;
    QCOMPARE(page.pixelColor((img.left + img.right) / 2, (img.top + img.bottom) / 2),
             QColor(0, 200, 0));
    QCOMPARE(page.pixelColor(img.left + 1, img.bottom - 2), QColor(0, 200, 0));
    QCOMPARE(page.pixelColor(img.right - 2, img.top + 1), QColor(0, 200, 0));
    // The frame around it.
    const ReportRect& f = first.curveFrame;
    QCOMPARE(page.pixelColor(f.left, (f.top + f.bottom) / 2), QColor(Qt::black));
    QCOMPARE(page.pixelColor((f.left + f.right) / 2, f.top), QColor(Qt::black));
    // Ink on the header lines and on the table rows; none left of the margin.
    auto inkIn = [&](int top, int bottom, int left, int right) {
      int n = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += page.pixelColor(x, y) != QColor(Qt::white);
      return n;
    };
    const int lh = plan.metrics.font.height;
    QVERIFY(inkIn(first.texts[0].y, first.texts[0].y + lh, plan.metrics.x0, page.width() / 2) > 50);
    const ReportBlock& b = first.blocks[0];
    QVERIFY(inkIn(b.headerY, b.headerY + lh, b.x, b.x + page.width() / 3) > 50);
    QCOMPARE(inkIn(0, first.texts[0].y, 0, page.width()), 0);
  }

  // The padded columns line up only when half-width characters are W/160
  // wide and CJK characters twice that.
  void fontKeepsColumns() {
    QImage device(4800, 6800, QImage::Format_RGB32);
    const ReportMetrics m = MakeReportMetrics(4800, 6800);
    const QFont f = ReportQFont(m.font, &device);
    const QFontMetricsF fm(f, &device);
    QVERIFY(QFontInfo(f).fixedPitch() || QFontInfo(f).family().contains(QStringLiteral("Mono")));
    QVERIFY(qAbs(fm.horizontalAdvance(QStringLiteral("0123456789")) - 10 * m.font.width) <= 10);
    QVERIFY(qAbs(fm.horizontalAdvance(QStringLiteral(" ")) - m.font.width) <= 1);
    QVERIFY(qAbs(fm.horizontalAdvance(QStringLiteral("通道")) - 4 * m.font.width) <= 4);
  }

  void pdfThatCannotBeWritten() {
    const CTalvoDoc doc = MakeDoc(2, 10);
    QString error;
    QVERIFY(!PrintReportToPdf(QStringLiteral("/nonexistent-folder/x.pdf"), JobOf(doc, REPORT_DATA),
                              &error));
    QVERIFY(error.contains(QStringLiteral("/nonexistent-folder/x.pdf")));
    // With the reason.
    QVERIFY2(error.contains(QString::fromStdString(ErrorText(ENOENT))), qPrintable(error));
  }

  // Cancel during a PDF job leaves no PDF of the pages done, and an
  // existing file as it was; a failed job says so.
  void cancelledJobLeavesNoFile() {
    const CTalvoDoc doc = MakeDoc(2, 3000);
    const ReportJob job = JobOf(doc, REPORT_DATA);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("cancel.pdf"));
    for (bool existing : {false, true}) {
      if (existing) {
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
      }
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(pdf);
      int calls = 0;
      const PrintOutcome outcome =
          PrintReportOn(&printer, job, [&](int done, int) { return ++calls < 3 && done > 0; });
      QCOMPARE(outcome, PrintOutcome::Cancelled);
      QCOMPARE(printer.outputFileName(), pdf);
      QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
               existing ? QStringList{QStringLiteral("cancel.pdf")} : QStringList());
      if (existing) {
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
      }
    }
    // The whole job replaces the old file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QCOMPARE(PrintReportOn(&printer, job), PrintOutcome::Printed);
    QVERIFY(PdfPages(pdf) > 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  }

  // PDF/A-1b on request: the identification and the output intent are in
  // the file, nothing in it is translucent, the title is the recording's.
  void pdfaAndTitle() {
    const CTalvoDoc doc = MakeDoc(3, 200);
    ReportJob job = JobOf(doc, REPORT_DATA_AND_CURVE);
    job.chart = QImage(400, 300, QImage::Format_ARGB32);
    job.chart.fill(QColor(0, 200, 0, 128));  // an image with alpha is drawn opaque
    job.pdfa = true;
    const QString pdf = m_dir.filePath(QStringLiteral("archive.pdf"));
    QString error;
    QVERIFY2(PrintReportToPdf(pdf, job, &error), qPrintable(error));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.contains("pdfaid:part"));
    QVERIFY(bytes.contains("GTS_PDFA1"));
    // No soft mask (only "/SMask /None" of the graphics state), no
    // constant alpha below 1.
    const QString text = QString::fromLatin1(bytes);
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("/SMask\\s+\\d+\\s+0\\s+R"))));
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("/(CA|ca)\\s+0\\.\\d*[1-9]"))));
    const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title:\\s+一号冷库"))),
             qPrintable(info));

    // Without the request: a plain PDF.
    job.pdfa = false;
    QVERIFY(PrintReportToPdf(pdf, job, &error));
    QFile plain(pdf);
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QVERIFY(!plain.readAll().contains("pdfaid:part"));
  }

  void printJobOutcomes() {
    const CTalvoDoc doc = MakeDoc(2, 50);
    const ReportJob job = JobOf(doc, REPORT_DATA);
    MessageRecorder messages;
    QString target;
    g_printSetupHook = [&](QPrinter* printer) {
      if (target.isEmpty()) return false;
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(target);
      return true;
    };
    // Cancel in the print dialog: nothing printed, nothing said.
    PrintReport(nullptr, job);
    QVERIFY(messages.Seen().empty());

    target = m_dir.filePath(QStringLiteral("job.pdf"));
    PrintReport(nullptr, job);
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(printtxt::kPrinted)});
    QCOMPARE(messages.Seen()[0].icon, QMessageBox::Information);
    QCOMPARE(PdfPages(target), 1);

    messages.Clear();
    target = QStringLiteral("/nonexistent-folder/job.pdf");
    PrintReport(nullptr, job);
    // With the reason.
    QCOMPARE(messages.Texts().size(), 1);
    QVERIFY(messages.Texts()[0].startsWith(QString::fromUtf8(printtxt::kPrintFailed)));
    QVERIFY(messages.Texts()[0].contains(QString::fromStdString(ErrorText(ENOENT))));
    QCOMPARE(messages.Seen()[0].icon, QMessageBox::Warning);
    g_printSetupHook = nullptr;
  }

  // Without a hook the job opens Qt's print preview: it shows every page of
  // the report; closing it prints nothing, its print button prints.
  void previewThenPrint() {
    const CTalvoDoc doc = MakeDoc(2, 700);
    const ReportJob job = JobOf(doc, REPORT_DATA);
    MessageRecorder messages;
    const QString pdf = m_dir.filePath(QStringLiteral("preview.pdf"));
    int previewPages = -1;
    for (bool print : {false, true}) {
      QTimer::singleShot(0, [&] {
        QTRY_VERIFY(findPreview());
        QPrintPreviewDialog* dlg = findPreview();
        auto* widget = dlg->findChild<QPrintPreviewWidget*>();
        QTRY_VERIFY(widget->pageCount() > 0);
        previewPages = widget->pageCount();
        if (!print) {
          dlg->reject();
          return;
        }
        dlg->printer()->setOutputFormat(QPrinter::PdfFormat);
        dlg->printer()->setOutputFileName(pdf);
        widget->print();
        dlg->accept();
      });
      PrintReport(nullptr, job);
      QCOMPARE(previewPages, 3);
      if (!print) QVERIFY(messages.Seen().empty());
    }
    QCOMPARE(messages.Texts(), QStringList{QString::fromUtf8(printtxt::kPrinted)});
    QCOMPARE(PdfPages(pdf), 3);
    QCOMPARE(RowNumbers(PdfPageTexts(pdf).join(QString())), Range(1, 700));
  }

  // Cancel while the preview is built closes the preview rather than
  // leaving some of the pages on show as if they were the report.
  void cancelWhileThePreviewIsBuilt() {
    const CTalvoDoc doc = MakeDoc(2, 60000);
    const ReportJob job = JobOf(doc, REPORT_DATA);
    MessageRecorder messages;
    bool cancelled = false, watchdog = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible() && !cancelled) {
          p->cancel();
          cancelled = true;
        }
      }
    });
    poll.start();
    QTimer::singleShot(60000, [&] {
      if (QPrintPreviewDialog* dlg = findPreview()) {
        watchdog = true;
        dlg->reject();
      }
    });
    PrintReport(nullptr, job);
    poll.stop();
    QVERIFY(cancelled);
    QVERIFY2(!watchdog, "the partial preview stayed open");
    QVERIFY(messages.Seen().empty());
  }

  void chooseDialog() {
    struct Case {
      bool data, curve;
      int kind;
    };
    const Case cases[] = {{true, false, REPORT_DATA},
                          {false, true, REPORT_CURVE},
                          {true, true, REPORT_DATA_AND_CURVE},
                          {false, false, 0}};
    for (const Case& c : cases) {
      CPrintChooseDlg dlg;
      QCOMPARE(dlg.windowTitle(), QStringLiteral("选择打印序号范围"));
      res::FindControl<QCheckBox>(&dlg, viewid::IDC_PRINT_DATA)->setChecked(c.data);
      res::FindControl<QCheckBox>(&dlg, viewid::IDC_PRINT_CURVE)->setChecked(c.curve);
      QCOMPARE(dlg.m_printData, 0);  // read only by OK
      res::FindControl<QPushButton>(&dlg, res::IDOK)->click();
      QCOMPARE(dlg.result(), int(QDialog::Accepted));
      QCOMPARE(ReportKindOf(dlg.m_printData, dlg.m_printCurve), c.kind);
    }
    // The PDF/A box, read by OK too.
    CPrintChooseDlg pdfa;
    auto* box = pdfa.findChild<QCheckBox*>(QStringLiteral("pdfa"));
    QVERIFY(box);
    QCOMPARE(box->text(), QString::fromUtf8(printtxt::kPdfa));
    box->setChecked(true);
    QCOMPARE(pdfa.m_pdfa, 0);
    res::FindControl<QPushButton>(&pdfa, res::IDOK)->click();
    QCOMPARE(pdfa.m_pdfa, 1);

    CPrintChooseDlg dlg;
    res::FindControl<QCheckBox>(&dlg, viewid::IDC_PRINT_DATA)->setChecked(true);
    res::FindControl<QPushButton>(&dlg, res::IDCANCEL)->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(dlg.m_printData, 0);
  }

  void printDialogOffersPdfFile() {
    InstallPrintDialogTexts();
    QPrinter printer;
    QPrintDialog dlg(&printer);
    dlg.show();  // the printer list is filled when the dialog is shown
    auto* printers = dlg.findChild<QComboBox*>(QStringLiteral("printers"));
    if (!printers) QSKIP("this Qt's print dialog has no printer list");
    QStringList names;
    for (int i = 0; i < printers->count(); ++i) names << printers->itemText(i);
    dlg.hide();
    QVERIFY2(names.contains(QString::fromUtf8(printtxt::kPrintToFile)),
             qPrintable(names.join(',')));
  }

 private:
  QTemporaryDir m_dir;
};

QTEST_MAIN(PrintRenderTest)
#include "print_render_test.moc"
