// The real-time chart's arithmetic at its largest: the live buffer full
// (1025 rows of 8 channels spanning +-30000, the range that used to draw
// 12002 grid lines), and a paused chart zoomed out as far as it goes on a
// wide plot (every row of about 118000 read back from the reading log), and
// one reading added to the log, as every poll does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "live/reading_buffer.h"
#include "live/reading_log.h"
#include "live/realtime_chart.h"

namespace {

constexpr int kWidth = 1840, kHeight = 640, kChannels = MAX_CHANNELS;

PollValues Wave(int k) {
  PollValues v;
  for (int c = 0; c < kChannels; ++c)
    v.values[c] = float(30000 * std::sin(k / (40.0 + 13 * c)));
  return v;
}

// Everything a paint computes before it draws: range, grid, every curve.
size_t ChartWork(const ChartRows& rows, double perRow) {
  bool ticked[kChannels];
  float low[kChannels], high[kChannels];
  for (int c = 0; c < kChannels; ++c) {
    ticked[c] = true;
    low[c] = -10;
    high[c] = 40;
  }
  const RealtimeGrid grid =
      RealtimeGridOf(RealtimeValueRange(rows, kChannels, ticked, low, high), kHeight / 20);
  size_t columns = size_t(grid.lines);
  for (int c = 0; c < kChannels; ++c)
    columns += CurveColumns(rows, c, perRow, kWidth, grid, kHeight).size();
  return columns;
}

void BM_LiveChartFullBuffer(benchmark::State& state) {
  ReadingBuffer buffer;
  for (int k = 0; k < POLL_ROWS + 100; ++k) {
    const PollValues v = Wave(k);
    buffer.Tick(&v, 1714500000 + k, 4000);
  }
  const BufferRows rows(buffer);
  for (auto _ : state) benchmark::DoNotOptimize(ChartWork(rows, 2.0));
}
BENCHMARK(BM_LiveChartFullBuffer)->Unit(benchmark::kMillisecond);

void BM_PausedChartWidest(benchmark::State& state) {
  ReadingLog log;
  ChartWindow window;
  window.live = false;
  window.zoom = ChartWindow::MIN_ZOOM;
  const int64_t visible = window.VisibleRows(kWidth);
  for (int64_t k = 0; k < visible; ++k) log.Append(1714500000 + k, Wave(int(k)));
  std::vector<LoggedReading> shown;
  for (auto _ : state) {
    log.Read(0, visible, &shown);
    benchmark::DoNotOptimize(ChartWork(LoggedRows(shown), window.PixelsPerRow()));
  }
  state.counters["rows"] = double(visible);
}
BENCHMARK(BM_PausedChartWidest)->Unit(benchmark::kMillisecond);

// A paint of that paused chart once its rows are read (a mouse move over it).
void BM_PausedChartWidestRowsRead(benchmark::State& state) {
  ChartWindow window;
  window.live = false;
  window.zoom = ChartWindow::MIN_ZOOM;
  std::vector<LoggedReading> shown(size_t(window.VisibleRows(kWidth)));
  for (size_t k = 0; k < shown.size(); ++k) shown[k] = {std::time_t(1714500000 + k), Wave(int(k))};
  for (auto _ : state)
    benchmark::DoNotOptimize(ChartWork(LoggedRows(shown), window.PixelsPerRow()));
}
BENCHMARK(BM_PausedChartWidestRowsRead)->Unit(benchmark::kMillisecond);

void BM_ReadingLogAppend(benchmark::State& state) {
  ReadingLog log;
  const PollValues v = Wave(7);
  int64_t k = 0;
  for (auto _ : state) log.Append(1714500000 + ++k, v);
}
BENCHMARK(BM_ReadingLogAppend)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
