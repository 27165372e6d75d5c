// The record view at full size: 200000 records of 8 channels in a 1600x900
// view. One chart drawing (statistics, scale, grid, labels and curves), one
// mouse read-out (the pixel copy painted back with the time box, the cursor
// line and the 选定值 column), and switching to the 数据 tab
// (docs/PERFORMANCE.md).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>

#include "examples/demo_document.h"
#include "records/document.h"
#include "res/view_ids.h"
#include "view/chart_render.h"
#include "view/talvo_view.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 900;

ChartRequest FullRequest(bool reduce) {
  const CTalvoDoc& d = FullDemoDocument();
  ChartRequest r = MakeChartRequest();
  r.source.values = d.m_values.data();
  r.source.records = d.m_count;
  r.source.channelCount = 8;
  r.source.alarmLow = d.m_alarmLow;
  r.source.alarmHigh = d.m_alarmHigh;
  for (bool& c : r.source.checked) c = true;
  r.source.first = 0;
  r.source.end = d.m_count;
  r.times = &d.m_times;
  r.geometry = ChartGeometry{kWidth, kHeight};
  r.reduceCurves = reduce;
  return r;
}

void BM_DrawChart(benchmark::State& state) {
  const ChartRequest r = FullRequest(true);
  ChartPicture pic;
  for (auto _ : state) {
    DrawChart(r, &pic);
    benchmark::DoNotOptimize(pic.image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(MAX_RECORDS) * 8);
}
BENCHMARK(BM_DrawChart)->Unit(benchmark::kMillisecond);

// The same picture drawn segment by segment, for comparison.
void BM_DrawChartEverySegment(benchmark::State& state) {
  const ChartRequest r = FullRequest(false);
  ChartPicture pic;
  for (auto _ : state) {
    DrawChart(r, &pic);
    benchmark::DoNotOptimize(pic.image.constBits());
  }
}
BENCHMARK(BM_DrawChartEverySegment)->Unit(benchmark::kMillisecond);

// The statistics and scale alone: one pass over every value.
void BM_ChartLayout(benchmark::State& state) {
  const ChartRequest r = FullRequest(true);
  for (auto _ : state) benchmark::DoNotOptimize(ComputeChartLayout(r.source, r.geometry));
}
BENCHMARK(BM_ChartLayout)->Unit(benchmark::kMillisecond);

// The view painted into an image of the window's size, as the window system
// would have it painted (the offscreen platform paints nothing by itself).
struct ViewFixture {
  CTalvoDoc doc = FullDemoDocument();
  CTalvoView view{&doc};
  QImage surface{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
  ViewFixture() {
    view.resize(kWidth, kHeight);
    view.show();
    Paint(QRect(0, 0, kWidth, kHeight));
  }
  void Paint(const QRect& area) { view.render(&surface, area.topLeft(), QRegion(area)); }
  void Move(int x) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, 300), view.mapToGlobal(QPointF(x, 300)),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  }
};

// A mouse move over the chart and the repaint of the chart area it causes.
void BM_MouseReadout(benchmark::State& state) {
  ViewFixture f;
  const QRect chart(20, 20, kWidth - 40, kHeight - 152);
  int x = 100;
  for (auto _ : state) {
    f.Move(x);
    f.Paint(chart);
    x = x >= kWidth - 100 ? 100 : x + 7;
  }
}
BENCHMARK(BM_MouseReadout)->Unit(benchmark::kMillisecond);

// Switching to the 数据 tab: the table with 200000 rows shown and painted.
void BM_SwitchToDataTab(benchmark::State& state) {
  ViewFixture f;
  auto* tabs = f.view.findChild<QTabBar*>(QString::number(viewid::IDC_TABS));
  const QRect all(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    tabs->setCurrentIndex(1);
    f.Paint(all);
    state.PauseTiming();
    tabs->setCurrentIndex(0);
    f.Paint(all);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SwitchToDataTab)->Unit(benchmark::kMillisecond);

// Binding the data list to a new range (after zoom, drag, find or restore).
void BM_FillDataList(benchmark::State& state) {
  ViewFixture f;
  int first = 0;
  for (auto _ : state) {
    f.view.m_viewFirst = first;
    f.view.m_viewEnd = MAX_RECORDS;
    f.view.FillDataList();
    first = first ? 0 : 1;
  }
}
BENCHMARK(BM_FillDataList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
