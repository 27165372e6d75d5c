// instrument-sim as a serial line: which requests it hears at which speed,
// the pace of its replies, and faults that strike only the first replies.
#include <gtest/gtest.h>

#include <vector>

#include "link/frame.h"
#include "platform/serial_port.h"
#include "tests/sim_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One exchange on COM<port> opened at `baud`: what came back within `waitMs`.
Bytes Exchange(int port, int baud, const Bytes& request, int waitMs) {
  CSerialPort line;
  if (line.Open(port, baud, 'N', 8, 1) != 1) return {};
  Bytes reply(600);
  int n = Transact(line, request.data(), int(request.size()), reply.data(), int(reply.size()),
                   waitMs);
  reply.resize(size_t(n));
  return reply;
}

TEST(SimLine, HearsEachCommandOnlyAtItsSpeed) {
  TempPortDir ports;
  SimProcess slow({"--port", "3", "--link-type", "1", "--records", "10"});
  SimProcess fast({"--port", "4", "--link-type", "2", "--records", "10"});
  ASSERT_TRUE(slow.ok()) << slow.error();
  ASSERT_TRUE(fast.ok()) << fast.error();
  const Bytes status = MakeStatusRequest(), block = MakeReadBlockRequest(1, 0);
  struct Case {
    int port, baud;
    const Bytes& request;
    bool answered;
  } cases[] = {
      {3, 9600, status, true},   {3, 115200, status, false}, {3, 19200, status, false},
      {3, 9600, block, true},    {3, 115200, block, false},  {4, 9600, status, true},
      {4, 115200, block, true},  {4, 9600, block, false},    {4, 115200, status, false},
  };
  for (const Case& c : cases) {
    const Bytes r = Exchange(c.port, c.baud, c.request, 300);
    EXPECT_EQ(!r.empty(), c.answered) << "COM" << c.port << " at " << c.baud << " command "
                                      << int(c.request[3]);
    if (c.answered) {
      EXPECT_TRUE(IsValidStatusReply(r.data(), int(r.size()), c.request[3]));
    }
  }
}

// An 8-channel block at 9600 baud is some 550 ms of line; after 100 ms only
// the first part of it can have come (a lower bound: a busy machine only
// delays it further). Given the wait, it arrives whole.
TEST(SimLine, RepliesLeaveAtTheLinePace) {
  TempPortDir ports;
  SimProcess sim({"--pace", "--port", "5", "--channels", "8", "--records", "1000"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  const Bytes block = MakeReadBlockRequest(1, 0);
  const Bytes early = Exchange(5, 9600, block, 100);
  EXPECT_LT(early.size(), 120u);
  // The rest of that reply is still on the line: let it pass first.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const Bytes whole = Exchange(5, 9600, block, 3000);
  EXPECT_EQ(whole.size(), 521u);
  EXPECT_TRUE(IsValidStatusReply(whole.data(), int(whole.size()), CMD_READ_BLOCK));
}

// "late" holds back only the first COUNT replies; the ones after come on
// time even while a late one is still waiting to be sent.
TEST(SimLine, LateDelaysOnlyTheFirstReplies) {
  TempPortDir ports;
  SimProcess sim({"--port", "6", "--fault", "late:2", "--late", "1500"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  const Bytes status = MakeStatusRequest();
  EXPECT_TRUE(Exchange(6, 9600, status, 150).empty());
  EXPECT_TRUE(Exchange(6, 9600, status, 150).empty());
  EXPECT_FALSE(Exchange(6, 9600, status, 1000).empty());
  EXPECT_FALSE(Exchange(6, 9600, status, 1000).empty());
}

}  // namespace
