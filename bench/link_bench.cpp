// The history download from the paced simulator against the wire time of
// the bytes it moves: 2000 records of 8 channels on the fast link (blocks at
// 115200 baud) and 500 records of 3 channels on the slow link (everything at
// 9600 baud), on the simulator's line and through ser2net serving that line
// with RFC 2217 on a loopback port. Reported per run: the time, the wire
// time and their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "link/discovery.h"
#include "link/frame.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "records/download.h"
#include "sim/instrument.h"
#include "tests/ser2net_process.h"
#include "tests/sim_process.h"

namespace {

// Seconds the bytes of one download take on the line, both ways, at 10 bits
// a character: the information exchange at 9600, the blocks at the link's
// speed.
double WireSeconds(const sim::Instrument& in) {
  const double slow = 10.0 / 9600;
  const double blockChar = 10.0 / (in.linkType == 1 ? 9600 : 115200);
  double s = (8 + 20) * slow;  // information request and reply
  for (int b = 0; b < in.BlockCount(); ++b)
    s += (10 + double(in.HistoryBlock(b).size())) * blockChar;
  return s;
}

void Download(benchmark::State& state, int linkType, int channels, int records,
              bool fixedWait = false, bool throughServer = false) {
  TempPortDir ports;
  const std::vector<std::string> args = {"--pace", "--port", "9", "--link-type",
                                         std::to_string(linkType), "--channels",
                                         std::to_string(channels), "--records",
                                         std::to_string(records)};
  SimProcess simulator(args);
  if (!simulator.ok()) {
    state.SkipWithError(simulator.error().c_str());
    return;
  }
  // Through the server: the simulator's own entry goes, and COM10 is the
  // network port in front of its line.
  int port = 9;
  std::unique_ptr<Ser2netProcess> server;
  if (throughServer) {
    unlink((PortTable::Folder() + "/COM9").c_str());
    server = std::make_unique<Ser2netProcess>(simulator.device());
    std::string problem;
    if (!server->ok() || !PortTable::AddEntry(10, server->address(), &problem)) {
      state.SkipWithError((server->error() + problem).c_str());
      return;
    }
    port = 10;
  }
  sim::Instrument model;  // the same instrument, for the sizes of its replies
  std::string error;
  model.linkType = linkType;
  model.recordCount = uint32_t(records);
  model.channels.assign(size_t(channels), sim::Channel());
  const double wire = WireSeconds(model);

  g_replyWait = 1100;  // the program's default
  g_fixedReplyWait = fixedWait;
  InstrumentInfo info;
  uint8_t status[STATUS_REPLY_SIZE];
  CSerialPort channel;
  if (!ProbePort({channel, port}, MAX_ATTEMPTS, info, status)) {
    state.SkipWithError("the simulator did not answer");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    HistoryBuffer history;
    DownloadStats stats;
    DownloadObserver quiet;
    const auto start = std::chrono::steady_clock::now();
    DownloadResult r = DownloadHistory({channel, port}, info, history, stats, quiet);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    if (r != DownloadResult::Success || history.count != records) {
      state.SkipWithError("download failed");
      return;
    }
  }
  g_fixedReplyWait = false;
  state.counters["wire_s"] = wire;
  state.counters["ratio"] = total / double(state.iterations()) / wire;
  state.counters["records"] = records;
}

void BM_DownloadFastLink(benchmark::State& state) { Download(state, 2, 8, 2000); }
void BM_DownloadSlowLink(benchmark::State& state) { Download(state, 1, 3, 500); }
// For comparison: the reply wait as a fixed pause (--fixed-wait).
void BM_DownloadFastLinkFixedWait(benchmark::State& state) { Download(state, 2, 8, 2000, true); }
void BM_DownloadSlowLinkFixedWait(benchmark::State& state) { Download(state, 1, 3, 500, true); }
// The same recorder on a serial device server (ser2net on loopback).
void BM_DownloadFastLinkSer2net(benchmark::State& state) {
  Download(state, 2, 8, 2000, false, true);
}
void BM_DownloadSlowLinkSer2net(benchmark::State& state) {
  Download(state, 1, 3, 500, false, true);
}

}  // namespace

BENCHMARK(BM_DownloadFastLink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadSlowLink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadFastLinkSer2net)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DownloadSlowLinkSer2net)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DownloadFastLinkFixedWait)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_DownloadSlowLinkFixedWait)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
