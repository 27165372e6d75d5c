// The record view at full size: 200000 records of 8 channels in a 1600x900
// view. One chart drawing (statistics, scale, grid, labels and curves) of the
// whole document, of a range shifted by a drag step and of a range zoomed to
// 1000 records; the summaries the chart draws from; one mouse read-out (the
// pixel copy painted back with the time box, the cursor line and the 选定值
// column), a drag step through the view, and switching to the 数据 tab
// (docs/PERFORMANCE.md).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <chrono>
#include <thread>

#include "examples/demo_document.h"
#include "records/document.h"
#include "view/record_summary.h"
#include "res/view_ids.h"
#include "view/chart_render.h"
#include "view/talvo_view.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 900;

// The summaries of the demo document, as a record view builds them.
const RecordSummary& FullSummary() {
  static const RecordSummary summary = [] {
    const CTalvoDoc& d = FullDemoDocument();
    RecordSummary s;
    s.Build(d.m_values.data(), d.m_count, 8);
    return s;
  }();
  return summary;
}

// The chart of records [first, end): reduced and drawn from the summaries
// as the view draws it, or segment by segment for comparison.
ChartRequest Request(bool reduce, int first = 0, int end = MAX_RECORDS) {
  const CTalvoDoc& d = FullDemoDocument();
  ChartRequest r = MakeChartRequest();
  r.source.values = d.m_values.data();
  r.source.records = d.m_count;
  r.source.channelCount = 8;
  r.source.alarmLow = d.m_alarmLow;
  r.source.alarmHigh = d.m_alarmHigh;
  for (bool& c : r.source.checked) c = true;
  r.source.first = first;
  r.source.end = end;
  if (reduce) r.source.summary = &FullSummary();
  r.times = &d.m_times;
  r.geometry = ChartGeometry{kWidth, kHeight};
  r.reduceCurves = reduce;
  return r;
}

void BM_DrawChart(benchmark::State& state) {
  const ChartRequest r = Request(true);
  ChartPicture pic;
  for (auto _ : state) {
    DrawChart(r, &pic);
    benchmark::DoNotOptimize(pic.image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(MAX_RECORDS) * 8);
}
BENCHMARK(BM_DrawChart)->Unit(benchmark::kMillisecond);

// The first drawing in a program: every line shape the chart needs is
// drawn once by the painter and kept (each iteration runs on a new thread,
// whose kept shapes start empty).
void BM_DrawChartFirst(benchmark::State& state) {
  const ChartRequest r = Request(true);
  for (auto _ : state) {
    std::thread([&r] {
      ChartPicture pic;
      DrawChart(r, &pic);
      benchmark::DoNotOptimize(pic.image.constBits());
    }).join();
  }
}
BENCHMARK(BM_DrawChartFirst)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A drag: a range of 180000 records moved by one drag step (15 pixels) at
// every drawing, to and fro across the document.
void BM_DrawChartDragStep(benchmark::State& state) {
  const int width = 180000;
  const int step = DragStep(XScale(width, ChartGeometry{kWidth, kHeight}.PlotWidth()));
  ChartRequest r = Request(true, 0, width);
  ChartPicture pic;
  int direction = 1;
  for (auto _ : state) {
    if (r.source.end + step > MAX_RECORDS || r.source.first - step < 0) direction = -direction;
    r.source.first += direction * step;
    r.source.end += direction * step;
    DrawChart(r, &pic);
    benchmark::DoNotOptimize(pic.image.constBits());
  }
  state.counters["step"] = step;
}
BENCHMARK(BM_DrawChartDragStep)->Unit(benchmark::kMillisecond);

// Zoomed in to 1000 records (about one and a half pixels each).
void BM_DrawChartZoomed(benchmark::State& state) {
  const ChartRequest r = Request(true, 120000, 121000);
  ChartPicture pic;
  for (auto _ : state) {
    DrawChart(r, &pic);
    benchmark::DoNotOptimize(pic.image.constBits());
  }
}
BENCHMARK(BM_DrawChartZoomed)->Unit(benchmark::kMillisecond);

// The same picture drawn segment by segment, for comparison.
void BM_DrawChartEverySegment(benchmark::State& state) {
  const ChartRequest r = Request(false);
  ChartPicture pic;
  for (auto _ : state) {
    DrawChart(r, &pic);
    benchmark::DoNotOptimize(pic.image.constBits());
  }
}
BENCHMARK(BM_DrawChartEverySegment)->Unit(benchmark::kMillisecond);

// The statistics and scale alone, from the summaries.
void BM_ChartLayout(benchmark::State& state) {
  const ChartRequest r = Request(true);
  for (auto _ : state) benchmark::DoNotOptimize(ComputeChartLayout(r.source, r.geometry));
}
BENCHMARK(BM_ChartLayout)->Unit(benchmark::kMicrosecond);

// The same without summaries: one pass over 1.6 million values.
void BM_ChartLayoutEveryRecord(benchmark::State& state) {
  const ChartRequest r = Request(false);
  for (auto _ : state) benchmark::DoNotOptimize(ComputeChartLayout(r.source, r.geometry));
}
BENCHMARK(BM_ChartLayoutEveryRecord)->Unit(benchmark::kMillisecond);

// Building the summaries of the whole document, and their size.
void BM_BuildSummary(benchmark::State& state) {
  const CTalvoDoc& d = FullDemoDocument();
  RecordSummary s;
  for (auto _ : state) {
    s.Build(d.m_values.data(), d.m_count, 8);
    benchmark::DoNotOptimize(s.Records());
  }
  const double valueBytes = double(d.m_count) * 8 * sizeof(float);
  state.counters["bytes"] = double(s.MemoryBytes());
  state.counters["share_%"] = 100.0 * double(s.MemoryBytes()) / valueBytes;
}
BENCHMARK(BM_BuildSummary)->Unit(benchmark::kMillisecond);

// The view painted into an image of the window's size, as the window system
// would have it painted (the offscreen platform paints nothing by itself).
struct ViewFixture {
  CTalvoDoc doc = FullDemoDocument();
  CTalvoView view{&doc};
  QImage surface{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
  ViewFixture() {
    view.resize(kWidth, kHeight);
    view.show();
    // The summaries are built on a thread of their own; measure the view
    // as it is once they are there.
    while (!view.SummariesReady()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Paint(QRect(0, 0, kWidth, kHeight));
  }
  void Paint(const QRect& area) { view.render(&surface, area.topLeft(), QRegion(area)); }
  void Mouse(QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(x, 300), view.mapToGlobal(QPointF(x, 300)), button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  }
  void Move(int x) { Mouse(QEvent::MouseMove, x, Qt::NoButton, Qt::NoButton); }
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

// A drag in the view: after restricting it to 180000 records, each mouse
// move with the button held in drag mode shifts the range by a drag step,
// and the repaint draws the chart anew and shows it.
void BM_DragInView(benchmark::State& state) {
  ViewFixture f;
  f.view.m_viewFirst = 10000;
  f.view.m_viewEnd = 190000;
  f.view.SetDragMode(true);
  const QRect all(0, 0, kWidth, kHeight);
  f.Paint(all);
  int x = 800;
  f.Mouse(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton);
  int direction = 1;
  for (auto _ : state) {
    if (f.view.m_viewEnd >= MAX_RECORDS || f.view.m_viewFirst <= 0) direction = -direction;
    x += direction * 20;
    // Moving left shows later records.
    f.Mouse(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
    f.Paint(all);
  }
  f.Mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_DragInView)->Unit(benchmark::kMillisecond);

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
