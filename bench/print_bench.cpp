// The printed report of a full document: 200000 records of 8 channels.
// Laying out the pages, and the whole report with curve and data table
// written to a PDF file (A4, 600 dpi), every one of its pages
// (docs/PERFORMANCE.md).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "examples/demo_document.h"
#include "print/print_report.h"
#include "records/document.h"

namespace {

ReportJob FullJob(ReportKind kind) {
  const CTalvoDoc& d = FullDemoDocument();
  ReportJob job;
  job.kind = kind;
  job.source.doc = &d;
  job.source.end = d.m_count;
  for (int t = 0; t < REPORT_AXIS_COLUMNS; ++t) job.source.axisRecords[t] = t * d.m_count / 10;
  job.chart = QImage(1048, 802, QImage::Format_RGB32);
  job.chart.fill(Qt::white);
  return job;
}

void BM_PlanReport(benchmark::State& state) {
  const ReportJob job = FullJob(REPORT_DATA_AND_CURVE);
  for (auto _ : state) {
    ReportPlan plan = PlanReport(job.source, job.kind, 4760, 6864);
    benchmark::DoNotOptimize(plan);
    state.counters["pages"] = double(plan.pages.size());
  }
}
BENCHMARK(BM_PlanReport)->Unit(benchmark::kMillisecond);

void BM_ReportToPdf(benchmark::State& state) {
  const ReportJob job = FullJob(REPORT_DATA_AND_CURVE);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.pdf"));
  for (auto _ : state) {
    QString error;
    if (!PrintReportToPdf(path, job, &error)) state.SkipWithError(qPrintable(error));
  }
  state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_ReportToPdf)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
