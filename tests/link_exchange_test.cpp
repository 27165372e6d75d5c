// How exchanges end, and that every command's outcome keeps the reason when
// the port, not the instrument, failed it: a port that cannot be opened, a
// line that goes away mid-exchange, a user who stops.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/alarm_limits.h"
#include "link/commands.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "link/phones.h"
#include "platform/serial_port.h"
#include "res/texts.h"
#include "tests/pty_pair.h"
#include "tests/ser2net_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ack(uint8_t cmd, uint8_t result) {
  Bytes r{0xBB, 0x01, cmd, 0x03, 0x00, result, 0, 0xDD};
  r[6] = Checksum8(r.data(), 6);
  return r;
}

// ---- one table of exchange cases on every channel ---------------------------

// Where the channel's far end is: a pseudo-terminal opened as a local line
// (termios), or the same pseudo-terminal served by ser2net and opened as a
// network port (RFC 2217). Every case must end the same way on both.
enum class Line { Termios, Network };

class EveryWayAnExchangeEnds : public ::testing::TestWithParam<Line> {};

TEST_P(EveryWayAnExchangeEnds, OnTheChannel) {
  const Bytes request = MakeStopRequest(1);
  struct Case {
    const char* name;
    std::vector<PtyPair::Piece> answer;  // none: the peer keeps quiet
    bool closeFirst;                     // the channel is not open
    bool stopAfter50ms;
    bool lineGoes;  // the far end goes away during the wait (the adapter, the server)
    ExchangeStatus status;
    int count;
  } cases[] = {
      {"complete", {{0, Ack(CMD_STOP, 1)}}, false, false, false, ExchangeStatus::Complete, 8},
      {"no reply", {}, false, false, false, ExchangeStatus::NoReply, 0},
      {"wrong reply", {{0, Bytes{0xAA, 1, 2, 3}}}, false, false, false, ExchangeStatus::WrongReply, 0},
      {"stopped", {}, false, true, false, ExchangeStatus::Stopped, 0},
      {"port lost", {}, false, false, true, ExchangeStatus::PortLost, 0},
      {"not open", {}, true, false, false, ExchangeStatus::NotOpened, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pty = std::make_unique<PtyPair>();
    std::unique_ptr<Ser2netProcess> server;
    CSerialPort port;
    if (GetParam() == Line::Termios) {
      ASSERT_EQ(port.OpenPath(pty->tablePath(), 7, 9600, 'N', 8, 1), 1);
    } else {
      server = std::make_unique<Ser2netProcess>(pty->slavePath(), "9600n81");
      ASSERT_TRUE(server->ok()) << server->error();
      ASSERT_EQ(port.OpenAddress(server->address(), 7, 9600, 'N', 8, 1), 1) << port.FailureText();
    }
    if (!c.answer.empty()) pty->AnswerNextInPieces(c.answer);
    if (c.closeFirst) port.Close();
    std::atomic<bool> stop{false};
    std::thread helper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (c.stopAfter50ms) stop = true;
      if (c.lineGoes && server) server->Stop();
      if (c.lineGoes && !server) pty.reset();
    });
    uint8_t reply[16] = {};
    // A stop and a line that goes away end the wait early: for them the
    // wait is long, so that a busy machine cannot make "early" look late.
    const bool endsEarly = c.stopAfter50ms || c.lineGoes;
    const int waitMs = endsEarly ? 4000 : 400;
    const auto before = std::chrono::steady_clock::now();
    const ExchangeResult r =
        Exchange(port, request.data(), int(request.size()), reply, sizeof reply, waitMs, &stop);
    helper.join();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.count, c.count);
    if (endsEarly) {
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2000));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, EveryWayAnExchangeEnds,
                         ::testing::Values(Line::Termios, Line::Network),
                         [](const ::testing::TestParamInfo<Line>& info) {
                           return info.param == Line::Termios ? "Termios" : "Network";
                         });

// ---- the commands keep the port's reason ---------------------------------------

class CommandPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellix-exchange-XXXXXX";
    m_root = mkdtemp(pattern);
    std::filesystem::create_directories(m_root + "/table");
    setenv("PELLIX_PORT_DIR", (m_root + "/table").c_str(), 1);
    setenv("PELLIX_LOCK_DIR", m_root.c_str(), 1);
    m_savedWait = g_replyWait;
    g_replyWait = 300;
    m_info.m_address = 1;
    m_info.m_workState = 1;
    m_info.m_channelCount = 1;
    m_info.m_decimals[0] = 1;
  }
  void TearDown() override {
    m_channel.Close();
    g_replyWait = m_savedWait;
    unsetenv("PELLIX_PORT_DIR");
    unsetenv("PELLIX_LOCK_DIR");
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  void Register(const std::string& target) {
    std::filesystem::create_symlink(target, m_root + "/table/COM6");
  }
  ParameterPacket Packet() const {
    ParameterPacket p;
    p.address = 1;
    p.interval = 60;
    return p;
  }
  std::vector<AlarmWrite> AlarmWrites() const {
    AlarmWrite w;
    w.channel = 1;
    w.frame = MakeSetAlarmRequest(1, 1, 0, 0, 0, 0, 0);
    return {w};
  }
  // COM6 on the test's own channel, as a face hands it to a command.
  PortTarget Port() { return {m_channel, 6}; }
  CSerialPort m_channel;
  std::string m_root;
  int m_savedWait = 0;
  InstrumentInfo m_info;
  uint8_t m_status[STATUS_REPLY_SIZE] = {};
};

// COM6 has no entry: every command says the port could not be opened and
// why, never that the instrument failed, and sends nothing.
TEST_F(CommandPortTest, NoSuchPortIsSaidByEveryCommand) {
  const std::string said = "串口打不开！（COM6：没有这个串口）";

  const CommandResult stopped = StopRecording(Port(), m_info, m_status);
  EXPECT_EQ(stopped, CommandResult::PortNotOpened);
  EXPECT_EQ(PortStatusText(PortStatusOf(stopped), m_channel), said);
  EXPECT_EQ(RestartInstrument(Port(), m_info, m_status, LocalNow()), CommandResult::PortNotOpened);

  const ParameterOutcome p = ProgramParameters(Port(), Packet(), m_info, m_status);
  EXPECT_EQ(p.result, ParameterResult::PortNotOpened);
  EXPECT_EQ(p.port, ExchangeStatus::NotOpened);
  EXPECT_EQ(ParameterOutcomeText(p, m_info), said);

  const AlarmOutcome a = WriteAlarmLimits(Port(), AlarmWrites(), m_info, m_status);
  EXPECT_EQ(a.port, ExchangeStatus::NotOpened);
  EXPECT_FALSE(a.statusRead);
  EXPECT_EQ(a.NotTried(), std::vector<int>{1});
  EXPECT_EQ(AlarmProblemText(a, m_info).rfind(said, 0), 0u) << AlarmProblemText(a, m_info);

  PhoneBook book;
  AttemptsEnd end = AttemptsEnd::Accepted;
  EXPECT_FALSE(ReadPhones(Port(), 1, &book, nullptr, &end));
  EXPECT_EQ(end, AttemptsEnd::NotOpened);
  EXPECT_EQ(WritePhones(Port(), MakeReadPhonesRequest(1)), AttemptsEnd::NotOpened);
}

// Until the peer has the command's request (at most 5 s).
void WaitForRequest(PtyPair& pty) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pty.LastRequest().empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The instrument's line goes away while the command waits for its reply:
// the command ends at once as a lost connection, without the attempts left.
TEST_F(CommandPortTest, PortLostMidExchangeIsSaidAsALostConnection) {
  // Waits long enough that five of them cannot pass for "at once" on a busy
  // machine.
  g_replyWait = 1000;
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    auto pty = std::make_unique<PtyPair>();
    std::filesystem::remove(m_root + "/table/COM6");
    Register(pty->tablePath());
    // Unplugged once the request has arrived: a busy machine must not let
    // the unplug come before the port is even open.
    std::thread unplug([&] {
      WaitForRequest(*pty);
      pty.reset();
    });
    const auto before = std::chrono::steady_clock::now();
    std::string text;
    if (which == 0) {
      const ParameterOutcome p = ProgramParameters(Port(), Packet(), m_info, m_status);
      EXPECT_EQ(p.result, ParameterResult::PortLost);
      text = ParameterOutcomeText(p, m_info);
    } else if (which == 1) {
      const CommandResult r = StopRecording(Port(), m_info, m_status);
      EXPECT_EQ(r, CommandResult::PortLost);
      text = PortStatusText(PortStatusOf(r), m_channel);
    } else {
      const AlarmOutcome a = WriteAlarmLimits(Port(), AlarmWrites(), m_info, m_status);
      EXPECT_EQ(a.port, ExchangeStatus::PortLost);
      EXPECT_FALSE(a.statusRead);
      text = AlarmProblemText(a, m_info);
    }
    unplug.join();
    EXPECT_EQ(text.rfind("连接已断开！", 0), 0u) << text;
    // Not five waits of a second.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3000));
    EXPECT_FALSE(m_channel.IsOpen());
  }
}

// The user stops during the first attempt: it gets its whole wait, no
// further attempt is sent, and the outcome says cancelled, not failed.
TEST_F(CommandPortTest, StoppedIsSaidAsCancelled) {
  PtyPair pty;
  Register(pty.tablePath());
  std::atomic<bool> stop{false};
  std::thread user([&] {
    WaitForRequest(pty);
    stop = true;
  });
  const ParameterOutcome p = ProgramParameters(Port(), Packet(), m_info, m_status, &stop);
  user.join();
  EXPECT_EQ(p.result, ParameterResult::Cancelled);
  EXPECT_EQ(p.port, ExchangeStatus::Complete);
  EXPECT_EQ(ParameterOutcomeText(p, m_info), txt::kParamsCancelled);
  EXPECT_EQ(pty.LastRequest(), MakeSetParametersRequest(Packet()));

  stop = true;
  EXPECT_EQ(StopRecording(Port(), m_info, m_status, &stop), CommandResult::Cancelled);
  EXPECT_EQ(PortStatusText(PortStatusOf(CommandResult::Cancelled), m_channel), "");
}

}  // namespace
