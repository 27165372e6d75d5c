// The history download against instrument-sim on a pseudo-terminal, and the
// block parser on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ctime>
#include <vector>

#include "link/commands.h"
#include "link/frame.h"
#include "link/sensors.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "pty_pair.h"
#include "records/download.h"
#include "records/record_texts.h"
#include "records/time_texts.h"
#include "res/texts.h"
#include "sim/instrument.h"
#include "sim/options.h"
#include "sim_process.h"

namespace {

// Stores what the download reports so a test can compare it afterwards. blockCount starts at -1,
// so a download that never announced its number of blocks can be told from one that announced 0.
class Progress : public DownloadObserver {
 public:
  void OnBlockCount(int n) override { blockCount = n; }
  void OnBlockDone(int done) override { lastDone = done, ++calls; }
  int blockCount = -1, lastDone = 0, calls = 0;
};

// The naive time text of seconds since 2000-01-01 (the simulator's clock).
std::string SimTime(int64_t seconds) {
  // 946684800 is the number of seconds from 1970-01-01 to 2000-01-01, so 0 gives 2000-01-01
  // 00:00:00. gmtime_r keeps the machine's time zone out of the expected text.
  std::time_t t = std::time_t(seconds + 946684800);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Exactly the 19 characters of a time such as 2024-01-02 03:04:05. There is no room for a
  // terminating zero, so the string below is built with an explicit length.
  char text[19];
  FormatRecordTime(tm, text);
  return std::string(text, 19);
}

// Start has to come before Run and ExpectRecords: it sets the port, fills m_info from the status
// block and prepares m_expected, the reference the downloaded records are compared with.
class Download : public testing::Test {
 protected:
  // The reply wait and the port number are globals shared by the whole test program. They are
  // saved here and put back in TearDown, so the short wait does not reach other tests.
  void SetUp() override {
    m_wait = g_replyWait;
    m_port = g_comPort;
    g_replyWait = 60;
  }
  void TearDown() override {
    g_replyWait = m_wait;
    g_comPort = m_port;
    m_channel.Close();
  }

  // Starts the simulator with `args` and reads its status block.
  void Start(const std::vector<std::string>& args) {
    std::string error;
    sim::Options options;
    // The same arguments go to the simulator process and to m_expected, so this process can work
    // out what the other one sends without asking it.
    ASSERT_TRUE(sim::ParseOptions(args, &m_expected, &options, &error)) << error;
    m_sim = std::make_unique<SimProcess>(args);
    ASSERT_TRUE(m_sim->ok()) << m_sim->error();
    g_comPort = m_sim->port();
    ASSERT_EQ(1, m_channel.Open(g_comPort, 9600, 'N', 8, 1));
    uint8_t reply[STATUS_REPLY_SIZE];
    ASSERT_TRUE(RereadStatus(m_channel, m_info, reply));
    // Closed again because DownloadHistory opens the port itself; the channel served here just to
    // read the status.
    m_channel.Close();
  }

  DownloadResult Run() {
    return DownloadHistory({m_channel, g_comPort}, m_info, m_history, m_stats, m_progress);
  }

  // Every record held, as the simulator made it, with statistics to match.
  void ExpectRecords(int count) {
    ASSERT_EQ(count, m_history.count);
    ASSERT_EQ(count, m_history.times.size());
    const int channels = m_info.m_channelCount;
    for (int c = 0; c < channels; ++c) {
      double sum = 0;
      int valid = 0;
      // The starting values are also the expected result for a channel without a valid reading:
      // minimum 32765, maximum -32765 and, below, average 0.
      float lo = 32765, hi = -32765;
      for (int k = 0; k < count; ++k) {
        uint8_t low, high;
        m_expected.RecordReading(k, c, &low, &high);
        const float v = DecodeReading(low, high, m_info.m_decimals[c]);
        ASSERT_EQ(v, m_history.Value(k, c)) << k << "," << c;
        // Readings under -2000 are markers, not measurements. They must still match in the buffer
        // but stay out of the sum, the count and both limits.
        if (v >= -2000) sum += v, ++valid, lo = std::min(lo, v), hi = std::max(hi, v);
      }
      EXPECT_FLOAT_EQ(valid ? float(sum / valid) : 0.0f, m_history.average[c]);
      EXPECT_EQ(lo, m_history.minimum[c]);
      EXPECT_EQ(hi, m_history.maximum[c]);
    }
    // Times are sampled, not all compared: 700 records give a step of 100. Without the lower bound
    // of 1, fewer than seven records would give a step of 0 and an endless loop.
    for (int k = 0; k < count; k += std::max(1, count / 7)) {
      EXPECT_EQ(SimTime(m_expected.RecordTime(k)), m_history.times[k]) << k;
    }
  }

  // Declared first, so it is constructed before the channel and the simulator process and
  // destroyed after them.
  TempPortDir m_ports;
  CSerialPort m_channel;
  std::unique_ptr<SimProcess> m_sim;
  sim::Instrument m_expected;
  InstrumentInfo m_info;
  HistoryBuffer m_history;
  DownloadStats m_stats;
  Progress m_progress;
  int m_wait = 0, m_port = 0;
};

TEST_F(Download, DerivedTimesOnTheSlowLink) {
  Start({"--records", "700", "--channels", "3", "--decimals", "1,2,3"});
  EXPECT_EQ(DownloadResult::Success, Run());
  EXPECT_TRUE(DownloadMakesDocument(DownloadResult::Success));
  EXPECT_EQ(700, m_info.m_recordCount);
  // The number announced at the start and the last block reported done must both equal the
  // simulator's own count, so progress ends exactly at its total.
  EXPECT_EQ(m_expected.BlockCount(), m_progress.blockCount);
  EXPECT_EQ(m_expected.BlockCount(), m_progress.lastDone);
  EXPECT_EQ(1, m_stats.succeeded);
  ExpectRecords(700);
  EXPECT_FALSE(m_channel.IsOpen());
}

TEST_F(Download, TimeStampsOnTheFastLinkWithEightChannels) {
  // A record needs 6 bytes of time and 8 readings of 2 bytes, 22 in all. A size of 24 leaves two
  // bytes per record that the parser has to step over.
  Start({"--records", "300", "--channels", "8", "--time-stamps", "--link-type", "2",
         "--record-size", "24"});
  EXPECT_EQ(DownloadResult::Success, Run());
  ExpectRecords(300);
}

TEST_F(Download, AfterAnOverflowTheTimesStartLater) {
  Start({"--records", "2500", "--capacity", "400", "--overflow", "2", "--channels", "1"});
  EXPECT_EQ(DownloadResult::Success, Run());
  // The instrument's count stays at 2500 in the info, while the buffer holds just the 400 records
  // that fit the capacity.
  EXPECT_EQ(2500, m_info.m_recordCount);
  ExpectRecords(400);  // the simulator stamps them the same way
}

TEST_F(Download, ABlockIsRetried) {
  // With 4 the download still succeeds; Failures uses the same fault with 5 and expects
  // BlockFailed. Together they pin the limit of attempts.
  Start({"--records", "600", "--fault", "block-fail:4:1"});
  EXPECT_EQ(DownloadResult::Success, Run());
  ExpectRecords(600);
}

TEST_F(Download, Failures) {
  struct Case {
    std::vector<std::string> args;
    DownloadResult result;
    int recordsKept;
  } cases[] = {
      {{"--records", "600", "--fault", "block-fail:5:1"}, DownloadResult::BlockFailed, 128},
      {{"--records", "0"}, DownloadResult::NoData, 0},
      {{"--fault", "no-reply:all:0x11"}, DownloadResult::InfoFailed, 0},
      {{"--fault", "bad-checksum:1:0x11"}, DownloadResult::InfoFailed, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.args.back());
    // Without a fresh buffer, the 128 records of the first case could be taken for records of the
    // next.
    m_history = HistoryBuffer();
    Start(t.args);
    EXPECT_EQ(t.result, Run());
    EXPECT_NE("", std::string(DownloadMessage(t.result)));
    EXPECT_FALSE(DownloadMakesDocument(t.result));
    EXPECT_EQ(t.recordsKept, m_history.count);
    EXPECT_EQ(0, m_stats.succeeded);
    EXPECT_FALSE(m_channel.IsOpen());
    // The statistics as they start reach the buffer whatever the outcome.
    if (t.recordsKept == 0) {
      EXPECT_EQ(32765.0f, m_history.minimum[0]);
      EXPECT_EQ(-32765.0f, m_history.maximum[0]);
    }
    // Ends this simulator before the next Start, which would otherwise create the new process
    // while the old one still existed.
    m_sim.reset();
  }
}

// A block reply of `records` records of 2 channels, framed as the instrument
// frames it (block index, records, checksum, DD).
std::vector<uint8_t> Block(int records, int recordSize, const std::vector<uint8_t>& record) {
  std::vector<uint8_t> f(size_t(7 + records * recordSize + 2), 0);
  // The length field leaves out five bytes of the frame and is stored low byte first: 100 records
  // of 4 bytes make 409 bytes, so L is 404, sent as 0x94, 0x01.
  const int L = int(f.size()) - 5;
  f[0] = 0xBB, f[2] = CMD_READ_BLOCK, f[3] = uint8_t(L & 0xFF), f[4] = uint8_t(L >> 8);
  for (int j = 0; j < records; ++j)
    std::memcpy(&f[size_t(7 + j * recordSize)], record.data(), record.size());
  // Must follow the copying. When the record is longer than recordSize, the copies overlap and the
  // last one runs into this byte: 3 records at size 3 end at index 16, which is the checksum's
  // place.
  f[f.size() - 2] = Checksum8(f.data(), int(f.size()) - 2);
  f.back() = 0xDD;
  return f;
}

TEST(HistoryBlock, Parsing) {
  InstrumentInfo info;
  info.m_channelCount = 2;
  // A value of 2 means tenths and 1 means whole numbers: 0x05 with the high byte 0x80 as sign
  // reads -0.5, and further down 0x10, 0x00 reads 1.6.
  info.m_decimals[0] = 2, info.m_decimals[1] = 1;
  const std::vector<uint8_t> record = {0x05, 0x80, 0xFE, 0xFF};  // -0.5, NULL
  struct Case {
    int records, recordSize, stamped;
    int parsed;
  } cases[] = {
      {3, 4, 0, 3},
      {3, 6, 0, 3},  // the rest of a longer record is ignored
      {3, 3, 0, 3},  // overlapping records are read where their bytes lie inside the reply
      {0, 4, 0, 0},
  };
  for (const Case& t : cases) {
    HistoryBuffer history;
    DownloadStats stats;
    info.m_hasRecordTimes = t.stamped;
    std::vector<uint8_t> b = Block(t.records, t.recordSize, record);
    ASSERT_TRUE(ParseHistoryBlock(b.data(), int(b.size()), t.recordSize, info, history, stats));
    EXPECT_EQ(t.parsed, history.count) << t.recordSize;
    // At size 3 the next record's first byte overwrites the last byte of this one, so the values
    // are not those of the pattern and just the count is checked.
    if (t.parsed > 0 && t.recordSize >= 4) {
      EXPECT_FLOAT_EQ(-0.5f, history.Value(0, 0));
      EXPECT_EQ(VALUE_NULL, history.Value(0, 1));
      EXPECT_EQ(t.parsed, stats.invalid[1]);
    }
  }

  // Time stamps: six BCD bytes before the readings.
  info.m_hasRecordTimes = 1;
  HistoryBuffer history;
  DownloadStats stats;
  std::vector<uint8_t> b =
      Block(2, 10, {0x24, 0x03, 0x15, 0x08, 0x30, 0x00, 0x10, 0x00, 0xFD, 0xFF});
  ASSERT_TRUE(ParseHistoryBlock(b.data(), int(b.size()), 10, info, history, stats));
  ASSERT_EQ(2, history.count);
  EXPECT_EQ("2024-03-15 08:30:00", history.times[0]);
  EXPECT_FLOAT_EQ(1.6f, history.Value(1, 0));
  EXPECT_EQ(VALUE_30FF, history.Value(1, 1));

  // A full buffer takes no more.
  info.m_hasRecordTimes = 0;
  HistoryBuffer full;
  // One free place is left and a block of three arrives: the first record is stored, then parsing
  // returns false. Values take MAX_CHANNELS places per record even though two channels are in use.
  full.values.assign(size_t(MAX_RECORDS - 1) * MAX_CHANNELS, 0.0f);
  full.count = MAX_RECORDS - 1;
  b = Block(3, 4, record);
  EXPECT_FALSE(ParseHistoryBlock(b.data(), int(b.size()), 4, info, full, stats));
  EXPECT_EQ(MAX_RECORDS, full.count);
  EXPECT_EQ(size_t(MAX_RECORDS) * MAX_CHANNELS, full.values.size());
}

TEST(HistoryBlock, InformationReplyCheck) {
  sim::Instrument instrument;
  std::vector<uint8_t> r = instrument.HistoryInfo();
  EXPECT_TRUE(IsValidHistoryInfo(r.data(), 20));
  // A byte after the complete 20-byte reply is tolerated, one byte too few is not. Byte 18 is the
  // checksum, so flipping one bit there must fail.
  r.push_back(0x00);
  EXPECT_TRUE(IsValidHistoryInfo(r.data(), 21));
  EXPECT_FALSE(IsValidHistoryInfo(r.data(), 19));
  r[18] ^= 1;
  EXPECT_FALSE(IsValidHistoryInfo(r.data(), 20));
}

// A scripted instrument on a pseudo-terminal for replies the simulator does
// not make.
class ScriptedDownload : public testing::Test {
 protected:
  void SetUp() override {
    m_wait = g_replyWait;
    m_port = g_comPort;
    g_replyWait = 60;
    std::string error;
    ASSERT_TRUE(PortTable::Register(5, m_pty.tablePath(), &error)) << error;
    g_comPort = 5;
    // No status block is read here, so the fields the download relies on are set by hand. Start
    // time and interval are what the record times are derived from.
    m_info.m_address = 1;
    m_info.m_channelCount = 2;
    m_info.m_decimals[0] = m_info.m_decimals[1] = 1;
    m_info.m_linkType = 1;
    m_info.m_startTime = "2024-01-02 03:04:05";
    m_info.m_interval = 60;
  }
  void TearDown() override {
    g_replyWait = m_wait;
    g_comPort = m_port;
    m_channel.Close();
  }
  static std::vector<uint8_t> Info(int blocks, int recordSize, uint32_t records) {
    std::vector<uint8_t> f(20, 0);
    f[0] = 0xBB, f[1] = 1, f[2] = CMD_HISTORY_INFO, f[3] = 0x0F;
    // Numbers go low byte first: 300 records are 0x2C, 0x01, 0, 0 from byte 14. The length 0x0F is
    // the frame's 20 bytes less five, as in Block.
    f[5] = uint8_t(blocks), f[6] = uint8_t(blocks >> 8), f[11] = uint8_t(recordSize);
    for (int i = 0; i < 4; ++i) f[size_t(14 + i)] = uint8_t(records >> (8 * i));
    f[18] = Checksum8(f.data(), 18);
    f[19] = 0xDD;
    return f;
  }

  DownloadResult Run() {
    return DownloadHistory({m_channel, 5}, m_info, m_history, m_stats, m_observer);
  }

  TempPortDir m_ports;
  CSerialPort m_channel;
  PtyPair m_pty;
  InstrumentInfo m_info;
  HistoryBuffer m_history;
  DownloadStats m_stats;
  DownloadObserver m_observer;
  int m_wait = 0, m_port = 0;
};

TEST_F(ScriptedDownload, ABlockLongerThanTheBufferStopsAndKeepsWhatCame) {
  const std::vector<uint8_t> record = {0x01, 0x00, 0x02, 0x00};
  m_pty.AnswerNext(Info(3, 4, 300));
  m_pty.AnswerNext(Block(100, 4, record));  // 409 bytes
  m_pty.AnswerNext(Block(140, 4, record));  // 569 bytes: more than 533
  DownloadResult r = Run();
  EXPECT_EQ(DownloadResult::BlockTooLong, r);
  EXPECT_TRUE(DownloadMakesDocument(r));
  EXPECT_NE("", std::string(DownloadMessage(r)));
  EXPECT_EQ(100, m_history.count);
  EXPECT_EQ(100, m_history.times.size());
  // The first record lies one interval after the start: 03:04:05 plus 60 seconds.
  EXPECT_EQ("2024-01-02 03:05:05", m_history.times[0]);
  EXPECT_FLOAT_EQ(1.0f, m_history.average[0]);
}

// A block longer than the buffer once is asked again like any other bad
// reply: the next attempt brings it whole and the download goes on.
TEST_F(ScriptedDownload, ABlockLongerThanTheBufferOnceIsAskedAgain) {
  const std::vector<uint8_t> record = {0x01, 0x00, 0x02, 0x00};
  m_pty.AnswerNext(Info(2, 4, 200));
  m_pty.AnswerNext(Block(100, 4, record));
  m_pty.AnswerNext(Block(140, 4, record));  // 569 bytes: more than 533
  m_pty.AnswerNext(Block(100, 4, record));
  EXPECT_EQ(DownloadResult::Success, Run());
  // 100 from each good block; the 140 records of the overlong reply leave no trace.
  EXPECT_EQ(200, m_history.count);
}

// Calls `then` once block `after` is stored, on the downloading thread.
class AfterBlock : public DownloadObserver {
 public:
  AfterBlock(int after, std::function<void()> then) : m_after(after), m_then(std::move(then)) {}
  void OnBlockDone(int done) override {
    // Blocks are counted from 1 here, so 1 means right after the first block is stored and before
    // the second is requested.
    if (done == m_after) m_then();
  }

 private:
  int m_after;
  std::function<void()> m_then;
};

// Each way the port, or the user, ends a download is said as such: never
// as a failure of the instrument, and never with a document.
TEST_F(ScriptedDownload, ThePortsPartAndAStopAreSaidAsSuch) {
  const std::vector<uint8_t> record = {0x01, 0x00, 0x02, 0x00};

  // No such port: nothing is sent, and the port says why.
  {
    CSerialPort channel;
    DownloadObserver quiet;
    const DownloadResult r = DownloadHistory({channel, 6}, m_info, m_history, m_stats, quiet);
    EXPECT_EQ(DownloadResult::PortNotOpened, r);
    EXPECT_FALSE(DownloadMakesDocument(r));
    EXPECT_EQ(PortStatusOf(r), ExchangeStatus::NotOpened);
    EXPECT_EQ(DownloadText(r, channel), "串口打不开！（COM6：没有这个串口）");
  }

  // The line goes away after the first block: a lost connection, at once.
  {
    // A full second per wait makes the difference measurable: sitting out five attempts would take
    // about five seconds, far over the 1500 ms allowed below.
    g_replyWait = 1000;
    auto pty = std::make_unique<PtyPair>();
    std::string error;
    ASSERT_TRUE(PortTable::Register(8, pty->tablePath(), &error)) << error;
    pty->AnswerNext(Info(3, 4, 300));
    pty->AnswerNext(Block(100, 4, record));
    AfterBlock unplug(1, [&] { pty.reset(); });
    CSerialPort channel;
    const auto before = std::chrono::steady_clock::now();
    const DownloadResult r = DownloadHistory({channel, 8}, m_info, m_history, m_stats, unplug);
    EXPECT_EQ(DownloadResult::Disconnected, r);
    EXPECT_FALSE(DownloadMakesDocument(r));
    EXPECT_EQ(DownloadText(r, channel), txt::kDeviceRemoved);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500))
        << "not five waits of a second";
    EXPECT_FALSE(channel.IsOpen());
    g_replyWait = 60;
  }

  // Stopped after the first block: no further request, cancelled.
  {
    std::atomic<bool> stop{false};
    m_pty.AnswerNext(Info(3, 4, 300));
    m_pty.AnswerNext(Block(100, 4, record));
    AfterBlock user(1, [&] { stop = true; });
    const DownloadResult r =
        DownloadHistory({m_channel, 5}, m_info, m_history, m_stats, user, &stop);
    EXPECT_EQ(DownloadResult::Cancelled, r);
    EXPECT_FALSE(DownloadMakesDocument(r));
    EXPECT_EQ(DownloadText(r, m_channel), txt::kDownloadCancelled);
    // Block 0 is still the last one requested although three were announced, which shows that the
    // stop took effect before the next request.
    EXPECT_EQ(m_pty.LastRequest(), MakeReadBlockRequest(1, 0));
    EXPECT_FALSE(m_channel.IsOpen());
  }
}

TEST_F(ScriptedDownload, RecordSizeZeroIsRefused) {
  m_pty.AnswerNext(Info(3, 0, 300));
  EXPECT_EQ(DownloadResult::BadRecordSize, Run());
}

}  // namespace
