// Frames, checksums, the two reply checks and the transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "link/frame.h"
#include "tests/pty_pair.h"
#include "tests/ser2net_process.h"

using Bytes = std::vector<uint8_t>;

// ---- request frames: byte-exact examples -------------------------------------

TEST(RequestFrames, KnownFrames) {
  std::tm t{};
  t.tm_year = 2024 - 1900, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 9;
  std::tm eve{};
  eve.tm_year = 2025 - 1900, eve.tm_mon = 11, eve.tm_mday = 31, eve.tm_hour = 23, eve.tm_min = 59,
  eve.tm_sec = 58;
  struct Case {
    const char* name;
    Bytes got, want;
  } cases[] = {
      {"status", MakeStatusRequest(), {0x55, 0xAA, 0x00, 0x01, 0x02, 0x00, 0xAD, 0xCC}},
      {"stop addr 1", MakeStopRequest(1), {0x55, 0xAA, 0x01, 0x02, 0x02, 0x00, 0xAF, 0xCC}},
      {"restart 2024-03-05 14:07:09",
       MakeRestartRequest(1, t),
       {0x55, 0xAA, 0x01, 0x03, 0x08, 0x00, 0x24, 0x03, 0x05, 0x14, 0x07, 0x09, 0x06, 0xCC}},
      {"history info addr 1", MakeHistoryInfoRequest(1), {0x55, 0xAA, 0x01, 0x11, 0x02, 0x00, 0xBE, 0xCC}},
      {"block 0 addr 1",
       MakeReadBlockRequest(1, 0),
       {0x55, 0xAA, 0x01, 0x12, 0x04, 0x00, 0x00, 0x00, 0xC1, 0xCC}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  Bytes r = MakeRestartRequest(1, eve);
  EXPECT_EQ(Bytes(r.begin() + 6, r.begin() + 12), (Bytes{0x25, 0x12, 0x31, 0x23, 0x59, 0x58}));
}

TEST(RequestFrames, BlockIndexIsLittleEndianAndChecksumFollowsIt) {
  Bytes b = MakeReadBlockRequest(1, 256);
  EXPECT_EQ(b[6], 0x00);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(b[8], uint8_t(Checksum8(b.data(), 8) - 0x55));
}

TEST(RequestFrames, SetAlarmChecksumIsSumOfBytesOneToEleven) {
  // Channel 1, address 1, both limits 0, alarm off: bytes 1..11 sum to 0xBE.
  Bytes f = MakeSetAlarmRequest(1, 1, 0, 0, 0, 0, 0);
  ASSERT_EQ(f.size(), 14u);
  EXPECT_EQ(f[12], 0xBE);
  EXPECT_EQ(f[4], 0x08);
}

TEST(RequestFrames, WritePhonesAndSetParametersSizes) {
  uint8_t digits[33] = {};
  Bytes w = MakeWritePhonesRequest(1, 1, digits);
  EXPECT_EQ(w.size(), 42u);
  EXPECT_EQ(w[4], 0x24);
  ParameterPacket p;
  p.address = 1;
  p.interval = 259200;
  p.userName.assign(25, 'a');  // longer than the field: cut to 20
  Bytes normal = MakeSetParametersRequest(p);
  ASSERT_EQ(normal.size(), 92u);
  EXPECT_EQ(normal[4], 86);
  EXPECT_EQ(Bytes(normal.begin() + 10, normal.begin() + 14), (Bytes{0x80, 0xF4, 0x03, 0x00}));
  EXPECT_EQ(normal[16], 1);
  EXPECT_EQ(normal[17], 1);
  EXPECT_EQ(normal[37], 'a');
  EXPECT_EQ(normal[38], 0);  // title starts right after 20 name bytes
  EXPECT_EQ(normal[91], 0xCC);
  EXPECT_EQ(normal[90], uint8_t(Checksum8(normal.data(), 90) - 0x55));
  p.longUserName = true;
  Bytes lng = MakeSetParametersRequest(p);
  ASSERT_EQ(lng.size(), 112u);
  EXPECT_EQ(lng[4], 106);
  EXPECT_EQ(lng[111], 0xCC);
}

// ---- reply checks ------------------------------------------------------------

Bytes Ack(uint8_t cmd, uint8_t result) {
  Bytes r{0xBB, 0x01, cmd, 0x03, 0x00, result, 0, 0xDD};
  r[6] = Checksum8(r.data(), 6);
  return r;
}

// A framed reply with `payload` bytes; `secondForm` moves checksum and DD one
// byte earlier and adds one trailing byte.
Bytes Framed(uint8_t cmd, int payload, bool secondForm) {
  int n = payload + 7;
  Bytes r(size_t(n), 0x11);
  r[0] = 0xBB;
  r[2] = cmd;
  int L = n - 5;
  if (secondForm) ++n, r.push_back(0x77), L = n - 5;
  r[3] = uint8_t(L), r[4] = uint8_t(L >> 8);
  int sumAt = secondForm ? n - 3 : n - 2;
  r[size_t(sumAt)] = Checksum8(r.data(), sumAt);
  r[size_t(sumAt + 1)] = 0xDD;
  return r;
}

TEST(ReplyChecks, Acknowledgement) {
  Bytes good{0xBB, 0x01, 0x02, 0x03, 0x00, 0x01, 0xC2, 0xDD};
  EXPECT_TRUE(IsValidAck(good.data(), 8, CMD_STOP));
  EXPECT_FALSE(IsValidAck(good.data(), 7, CMD_STOP));
  EXPECT_FALSE(IsValidAck(good.data(), 8, CMD_RESTART));
  Bytes refused = Ack(CMD_STOP, 0);
  EXPECT_FALSE(IsValidAck(refused.data(), 8, CMD_STOP));
  Bytes badSum = good;
  badSum[6] ^= 1;
  EXPECT_FALSE(IsValidAck(badSum.data(), 8, CMD_STOP));
}

TEST(ReplyChecks, FramedBothForms) {
  Bytes first = Framed(CMD_READ_STATUS, 220, false);  // 227 bytes
  EXPECT_TRUE(IsValidStatusReply(first.data(), int(first.size()), CMD_READ_STATUS));
  Bytes second = Framed(CMD_READ_STATUS, 220, true);  // 228 bytes, L = 223
  ASSERT_EQ(second.size(), 228u);
  EXPECT_EQ(second[3], 223);
  EXPECT_TRUE(IsValidStatusReply(second.data(), 228, CMD_READ_STATUS));
  EXPECT_FALSE(IsValidStatusReply(first.data(), int(first.size()) - 1, CMD_READ_STATUS));
  EXPECT_FALSE(IsValidStatusReply(first.data(), int(first.size()), CMD_STOP));
  Bytes bad = first;
  bad[100] ^= 0x40;
  EXPECT_FALSE(IsValidStatusReply(bad.data(), int(bad.size()), CMD_READ_STATUS));
  // Lengths too short to hold a frame are refused, not read past.
  for (int n = 0; n < 7; ++n) EXPECT_FALSE(IsValidStatusReply(first.data(), n, CMD_READ_STATUS));
}

TEST(ReplyChecks, Checksum8) {
  const uint8_t b[] = {0xFF, 0x02, 0x10};
  EXPECT_EQ(Checksum8(b, 0), 0);
  EXPECT_EQ(Checksum8(b, 3), 0x11);
}

// ---- the transaction on a real pseudo-terminal -------------------------------
//
// Every exchange runs over both channels: the pseudo-terminal opened as a
// local line, and the same pseudo-terminal served by ser2net with RFC 2217
// on a loopback port, opened as a network port.

enum class Over { Line, Server };

std::string OverName(Over over) { return over == Over::Line ? "Line" : "Server"; }

// A scripted peer and the client opened over one channel; the server, when
// there is one, ends before the peer.
class ExchangeChannel {
 public:
  explicit ExchangeChannel(Over over) : m_over(over) {}
  // Starts the server when there is one and opens the client.
  ::testing::AssertionResult Open() {
    if (m_over == Over::Line)
      return pty.OpenClient() ? ::testing::AssertionSuccess()
                              : ::testing::AssertionFailure() << "the line did not open";
    m_server = std::make_unique<Ser2netProcess>(pty.slavePath());
    if (!m_server->ok()) return ::testing::AssertionFailure() << m_server->error();
    if (!pty.OpenClientAt(m_server->address()))
      return ::testing::AssertionFailure() << pty.client().FailureText();
    return ::testing::AssertionSuccess();
  }
  CSerialPort& client() { return pty.client(); }

  PtyPair pty;

 private:
  Over m_over;
  std::unique_ptr<Ser2netProcess> m_server;
};

class TransactOver : public ::testing::TestWithParam<Over> {};

TEST_P(TransactOver, ReadsWhatArrivedWithinTheWait) {
  ExchangeChannel channel(GetParam());
  ASSERT_TRUE(channel.Open());
  PtyPair& pty = channel.pty;
  Bytes req = MakeStatusRequest();
  Bytes reply = Ack(CMD_STOP, 1);
  pty.AnswerNext(reply);
  uint8_t buf[32] = {};
  int n = Transact(pty.client(), req.data(), int(req.size()), buf, sizeof buf, 50);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(pty.LastRequest(), req);
  EXPECT_TRUE(IsValidAck(buf, n, CMD_STOP));
}

TEST_P(TransactOver, NoReplyNotBbCapacityAndClosedPort) {
  ExchangeChannel channel(GetParam());
  ASSERT_TRUE(channel.Open());
  PtyPair& pty = channel.pty;
  Bytes req = MakeStatusRequest();
  uint8_t buf[8] = {};
  EXPECT_EQ(Transact(pty.client(), req.data(), int(req.size()), buf, sizeof buf, 30), 0);

  pty.AnswerNext(Bytes{0xAA, 1, 2, 3});  // does not start with BB
  EXPECT_EQ(Transact(pty.client(), req.data(), int(req.size()), buf, sizeof buf, 50), 0);

  Bytes big(40, 0xBB);  // longer than the buffer: never more than its capacity
  pty.AnswerNext(big);
  EXPECT_EQ(Transact(pty.client(), req.data(), int(req.size()), buf, 8, 50), 8);

  // The 32 bytes left over are purged by the next transaction.
  pty.AnswerNext(Ack(CMD_STOP, 1));
  uint8_t buf2[64] = {};
  EXPECT_EQ(Transact(pty.client(), req.data(), int(req.size()), buf2, sizeof buf2, 50), 8);

  pty.client().Close();
  EXPECT_EQ(Transact(pty.client(), req.data(), int(req.size()), buf, sizeof buf, 10), 0);
}

// ---- a complete reply ends the exchange; the outcome stays that of the wait --

TEST(Transact, ExpectedReplyLengthFromTheCommand) {
  const Bytes status = MakeStatusRequest(), stop = MakeStopRequest(1),
              phones = MakeReadPhonesRequest(1), info = MakeHistoryInfoRequest(1),
              current = MakeReadCurrentRequest(1), block = MakeReadBlockRequest(1, 3);
  const Bytes framed = {0xBB, 0x01, 0x12, 0x10, 0x02};  // length field 0x210
  const Bytes other = {0xAA, 0x01, 0x01, 0x03, 0x00};
  struct Case {
    const char* name;
    const Bytes& request;
    const Bytes& reply;
    int received, hint, want;
  } cases[] = {
      {"nothing yet", status, framed, 0, 0, 0},
      {"length field not yet in", block, framed, 4, 0, 0},
      {"framed", block, framed, 5, 0, 0x210 + 5},
      {"status framed", status, framed, 5, 0, 0x210 + 5},
      {"ack whatever its length field", stop, framed, 1, 0, 8},
      {"phones", phones, framed, 1, 0, 41},
      {"history info", info, framed, 1, 0, 20},
      {"current readings, channels known", current, framed, 1, 23, 23},
      {"current readings, from the frame", current, framed, 5, 0, 0x210 + 5},
      {"not BB", status, other, 5, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpectedReplyLength(c.request.data(), int(c.request.size()), c.reply.data(),
                                  c.received, c.hint),
              c.want)
        << c.name;
  const Bytes noFrame = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(ExpectedReplyLength(noFrame.data(), 8, framed.data(), 5), -1);
}

class TransactModes : public ::testing::TestWithParam<std::tuple<bool, Over>> {
 protected:
  void SetUp() override { g_fixedReplyWait = std::get<0>(GetParam()); }
  void TearDown() override { g_fixedReplyWait = false; }
  Over over() const { return std::get<1>(GetParam()); }
};

// Every outcome is the same whether the wait is a pause or an upper bound.
TEST_P(TransactModes, OutcomesOfTheFixedWait) {
  const Bytes ack = Ack(CMD_STOP, 1);
  Bytes longer = ack;
  longer.push_back(0x00);
  const Bytes head(ack.begin(), ack.begin() + 3), tail(ack.begin() + 3, ack.end());
  Bytes twoAcks = ack;
  twoAcks.insert(twoAcks.end(), ack.begin(), ack.end());
  struct Case {
    const char* name;
    std::vector<PtyPair::Piece> pieces;
    int capacity;
    int want;
  } cases[] = {
      {"complete", {{0, ack}}, 32, 8},
      {"one byte too many still comes in", {{0, longer}}, 32, 9},
      {"in two pieces", {{0, head}, {20, tail}}, 32, 8},
      {"cut short: what came by the end of the wait", {{0, head}}, 32, 3},
      {"longer than the buffer", {{0, twoAcks}}, 8, 8},
      {"too late for the wait", {{400, ack}}, 32, 0},
  };
  ExchangeChannel channel(over());
  ASSERT_TRUE(channel.Open());
  PtyPair& pty = channel.pty;
  const Bytes req = MakeStopRequest(1);
  for (const Case& c : cases) {
    pty.AnswerNextInPieces(c.pieces);
    uint8_t buf[32] = {};
    EXPECT_EQ(Transact(pty.client(), req.data(), int(req.size()), buf, c.capacity, 200), c.want)
        << c.name;
  }
  // Whatever came after an exchange is purged by the next one: the late
  // reply above is not taken for this one's.
  pty.AnswerNext(ack);
  uint8_t buf[32] = {};
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Transact(pty.client(), req.data(), int(req.size()), buf, sizeof buf, 200), 8);
  EXPECT_TRUE(IsValidAck(buf, 8, CMD_STOP));
}

// A stop flag ends any wait within 50 ms (not a speed figure: the bound is
// a hundred times looser than the wait it cuts short).
TEST_P(TransactModes, StopFlagEndsTheWait) {
  ExchangeChannel channel(over());
  ASSERT_TRUE(channel.Open());
  PtyPair& pty = channel.pty;
  const Bytes req = MakeStatusRequest();
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  uint8_t buf[32] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Transact(pty.client(), req.data(), int(req.size()), buf, sizeof buf, 600000, &stop), 0);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

INSTANTIATE_TEST_SUITE_P(Wait, TransactModes,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(Over::Line, Over::Server)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Fixed" : "UpperBound") +
                                  OverName(std::get<1>(info.param));
                         });

// The upper bound ends the exchange when the reply is complete, not at the
// end of a wait of ten minutes.
TEST_P(TransactOver, ACompleteReplyEndsTheExchange) {
  ExchangeChannel channel(GetParam());
  ASSERT_TRUE(channel.Open());
  PtyPair& pty = channel.pty;
  const Bytes req = MakeStopRequest(1);
  pty.AnswerNext(Ack(CMD_STOP, 1));
  uint8_t buf[32] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Transact(pty.client(), req.data(), int(req.size()), buf, sizeof buf, 600000), 8);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

INSTANTIATE_TEST_SUITE_P(Channels, TransactOver, ::testing::Values(Over::Line, Over::Server),
                         [](const auto& info) { return OverName(info.param); });
