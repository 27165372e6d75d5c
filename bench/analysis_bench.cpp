// The analysis of a whole recording: 200000 records of 8 channels, every
// figure of every channel and the daily summary in one pass
// (docs/PERFORMANCE.md).
#include <benchmark/benchmark.h>

#include "examples/demo_document.h"
#include "records/analysis.h"

namespace {

// The demo document: two ℃ channels among the eight, alarm limits on, a
// few excursions a day on each channel, held time texts.
void BM_AnalyseRecords(benchmark::State& state) {
  const CTalvoDoc& doc = FullDemoDocument();
  size_t excursions = 0;
  for (auto _ : state) {
    const RecordAnalysis r = AnalyseRecords(doc, {});
    excursions = 0;
    for (const ChannelAnalysis& c : r.channels) excursions += c.excursions.size();
    benchmark::DoNotOptimize(r.days.data());
  }
  state.counters["excursions"] = double(excursions);
}
BENCHMARK(BM_AnalyseRecords)->Unit(benchmark::kMillisecond);

// Every channel in ℃: an exponential per reading for the mean kinetic
// temperature.
void BM_AnalyseRecordsAllCelsius(benchmark::State& state) {
  static const CTalvoDoc doc = [] {
    CTalvoDoc d = FullDemoDocument();
    for (int c = 0; c < MAX_CHANNELS; ++c) d.m_unit[c] = UNIT_CELSIUS;
    return d;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(AnalyseRecords(doc, {}).channels.data());
}
BENCHMARK(BM_AnalyseRecordsAllCelsius)->Unit(benchmark::kMillisecond);

// Times worked out from the start time, made as the analysis reads them.
void BM_AnalyseRecordsDerivedTimes(benchmark::State& state) {
  static const CTalvoDoc doc = [] {
    CTalvoDoc d = FullDemoDocument();
    DeriveRecordTimes(d.m_startTime, 0, 0, 0, d.m_interval, d.m_count, d.m_times);
    return d;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(AnalyseRecords(doc, {}).channels.data());
}
BENCHMARK(BM_AnalyseRecordsDerivedTimes)->Unit(benchmark::kMillisecond);

// Without the daily summary (the time texts are not read).
void BM_AnalyseRecordsWithoutDays(benchmark::State& state) {
  const CTalvoDoc& doc = FullDemoDocument();
  AnalysisOptions o;
  o.days = false;
  for (auto _ : state) benchmark::DoNotOptimize(AnalyseRecords(doc, o).channels.data());
}
BENCHMARK(BM_AnalyseRecordsWithoutDays)->Unit(benchmark::kMillisecond);

// The worst case for the lists: every channel leaves its limits at every
// other record (800000 excursions), and they are put in start order as the
// 分析 tab does.
void BM_AnalyseRecordsManyExcursions(benchmark::State& state) {
  static const CTalvoDoc doc = [] {
    CTalvoDoc d = FullDemoDocument();
    for (int k = 0; k < d.m_count; ++k)
      for (int c = 0; c < MAX_CHANNELS; ++c)
        d.m_values[size_t(k) * MAX_CHANNELS + size_t(c)] =
            k % 2 == 0 ? d.m_alarmHigh[c] + 1 : (d.m_alarmLow[c] + d.m_alarmHigh[c]) / 2;
    return d;
  }();
  size_t n = 0;
  for (auto _ : state) {
    const RecordAnalysis r = AnalyseRecords(doc, {});
    n = ExcursionsInOrder(r).size();
  }
  state.counters["excursions"] = double(n);
}
BENCHMARK(BM_AnalyseRecordsManyExcursions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
