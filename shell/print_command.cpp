#include "shell/print_command.h"

#include <QApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "print/print_report.h"
#include "records/document.h"
#include "records/record_file.h"
#include "view/chart_render.h"
#include "view/talvo_view.h"

namespace {

// The chart of a report made without a window: a fixed view size whose plot
// (1048 x 800 pixels) has about the proportions of the report's curve frame.
constexpr int PRINT_CHART_VIEW_WIDTH = 1088;
constexpr int PRINT_CHART_VIEW_HEIGHT = 952;

void SetAxisRecords(ReportSource& s, double xScale, int plotWidth) {
  for (int t = 0; t < REPORT_AXIS_COLUMNS; ++t) {
    s.axisRecords[t] = TimeAxisRecord(t, s.first, s.end, xScale, plotWidth);
  }
}

ReportJob JobOfView(CTalvoView& view, ReportKind kind) {
  ReportJob job;
  job.kind = kind;
  ReportSource& s = job.source;
  s.doc = view.GetDocument();
  s.first = view.m_viewFirst;
  s.end = view.m_viewEnd;
  ClampReportRange(*s.doc, &s.first, &s.end);
  std::copy(std::begin(view.m_viewMax), std::end(view.m_viewMax), s.viewMax);
  std::copy(std::begin(view.m_viewMin), std::end(view.m_viewMin), s.viewMin);
  std::copy(std::begin(view.m_viewAverage), std::end(view.m_viewAverage), s.viewAverage);
  if (kind != REPORT_DATA) {
    job.chart = view.ChartImage();
    SetAxisRecords(s, view.m_xScale, std::max(1, job.chart.width()));
  }
  return job;
}

// The report of a whole document as a view that shows all its records with
// every channel checked would print it: the chart drawn at a fixed size and
// the statistics of all records.
ReportJob JobOfDocument(const CTalvoDoc& doc, ReportKind kind) {
  ReportJob job;
  job.kind = kind;
  ReportSource& s = job.source;
  s.doc = &doc;
  s.first = 0;
  s.end = doc.m_count;
  ClampReportRange(doc, &s.first, &s.end);

  ChartRequest rq = MakeChartRequest();
  rq.source.values = doc.m_values.data();
  rq.source.records = s.end;
  rq.source.channelCount = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  rq.source.alarmLow = doc.m_alarmLow;
  rq.source.alarmHigh = doc.m_alarmHigh;
  for (int c = 0; c < rq.source.channelCount; ++c) rq.source.checked[c] = true;
  rq.source.first = s.first;
  rq.source.end = s.end;
  rq.times = &doc.m_times;
  rq.geometry = ChartGeometry{PRINT_CHART_VIEW_WIDTH, PRINT_CHART_VIEW_HEIGHT};
  ChartPicture picture;
  DrawChart(rq, &picture);

  const ChartLayout& l = picture.layout;
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    s.viewMax[c] = doc.m_maximum[c];
    s.viewMin[c] = doc.m_minimum[c];
    s.viewAverage[c] = doc.m_average[c];
    if (!l.figuresSet[c]) continue;
    s.viewMax[c] = l.figures[c].maximum;
    s.viewMin[c] = l.figures[c].minimum;
    if (l.figures[c].hasAverage) s.viewAverage[c] = l.figures[c].average;
  }
  if (kind != REPORT_DATA) {
    job.chart = picture.image;
    SetAxisRecords(s, l.xScale, rq.geometry.PlotWidth());
  }
  return job;
}

constexpr const char* USAGE = "用法: pellix --print FILE --pdf OUT.pdf [--data] [--curve]\n";

}  // namespace

void PrintRecordView(CTalvoView* view) {
  if (!view || !view->GetDocument()) return;
  CPrintChooseDlg dlg(view);
  if (dlg.exec() != QDialog::Accepted) return;
  const int kind = ReportKindOf(dlg.m_printData, dlg.m_printCurve);
  if (!kind) return;
  if (kind != REPORT_DATA) {
    // The report prints the chart's pixel copy: draw it now, for the range
    // and channels shown.
    view->DrawChart();
    view->update();
  }
  PrintReport(view, JobOfView(*view, ReportKind(kind)));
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
  if (!r) {
    std::fprintf(stderr, "pellix: %s\n", r.message.c_str());
    return 1;
  }
  const ReportJob job = JobOfDocument(doc, ReportKind(ReportKindOf(data, curve)));
  QString error;
  if (!PrintReportToPdf(QString::fromStdString(pdf), job, &error)) {
    std::fprintf(stderr, "pellix: %s\n", error.toUtf8().constData());
    return 1;
  }
  return 0;
}
