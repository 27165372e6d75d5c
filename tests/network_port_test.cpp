// Recorders reached over the network and through bridges, with real
// components: ser2net serving instrument-sim's line with RFC 2217, socat
// bridging it to a pseudo-terminal of its own, and pellix-cli.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "link/frame.h"
#include "link/status.h"
#include "platform/rfc2217.h"
#include "tests/ser2net_process.h"
#include "tests/sim_process.h"
#include "tests/terminal_session.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A helper program (socat) running for the length of a test.
class Background {
 public:
  Background(const std::string& binary, const std::vector<std::string>& args) {
    std::vector<std::string> store = {binary};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Background() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

 private:
  pid_t m_pid = -1;
};

ProgramResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), {"--wait", "200"});
  return RunProgram(PELLIX_CLI_PATH, args);
}

// Sends the status request and collects the reply until it is complete or
// `ms` have passed.
std::vector<uint8_t> AskStatus(rfc2217::Connection& c, int ms) {
  const std::vector<uint8_t> request = MakeStatusRequest();
  c.PurgeInput();
  EXPECT_EQ(c.Write(request.data(), int(request.size())), int(request.size()));
  std::vector<uint8_t> reply;
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    if (!c.WaitForInput(20000)) continue;
    uint8_t b[STATUS_REPLY_SIZE];
    const int n = c.Read(b, sizeof b);
    reply.insert(reply.end(), b, b + n);
    if (IsValidStatusReply(reply.data(), int(reply.size()), CMD_READ_STATUS) &&
        HoldsStatusFields(reply.data(), int(reply.size())))
      break;
  }
  return reply;
}

}  // namespace

// The client and a real serial device server: the simulator hears a
// request only once the server has set the line to the simulator's speed,
// which the client waits for.
TEST(Ser2net, StatusThroughASerialDeviceServer) {
  TempPortDir ports;
  SimProcess sim({"--channels", "3", "--serial", "2405170042"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  Ser2netProcess server(sim.device(), "4800n81");
  ASSERT_TRUE(server.ok()) << server.error();

  rfc2217::Connection c;
  std::string error;
  ASSERT_TRUE(c.Open("127.0.0.1", server.port(), nullptr, &error)) << error;

  // At ser2net's own 4800 the request arrives garbled: no answer.
  EXPECT_TRUE(AskStatus(c, 600).empty()) << "heard at a speed it does not listen at";

  ASSERT_TRUE(c.SetLine(9600, 8, 'N', 1, nullptr, &error)) << error;
  EXPECT_EQ(c.BaudRate(), 9600);
  const std::vector<uint8_t> reply = AskStatus(c, 3000);
  ASSERT_TRUE(IsValidStatusReply(reply.data(), int(reply.size()), CMD_READ_STATUS))
      << reply.size() << " bytes";
  InstrumentInfo info;
  DecodeStatus(reply.data(), int(reply.size()), info);
  EXPECT_EQ(info.m_channelCount, 3);
  EXPECT_EQ(std::string(info.m_serialNumber), "2405170042");

  // A speed the simulator does not listen at for this command: unheard again.
  ASSERT_TRUE(c.SetLine(115200, 8, 'N', 1, nullptr, &error)) << error;
  EXPECT_TRUE(AskStatus(c, 600).empty());
  ASSERT_TRUE(c.SetLine(9600, 8, 'N', 1, nullptr, &error)) << error;
  EXPECT_FALSE(AskStatus(c, 3000).empty());

  // The server going away mid-session is a lost connection.
  server.Stop();
  EXPECT_FALSE(c.WaitForInput(500000));
  EXPECT_TRUE(c.IsLost());
  EXPECT_FALSE(c.SetLine(9600, 8, 'N', 1, nullptr, &error));
}

// A bridge's pseudo-terminal (socat in front of the simulator's line) is a
// port like any other: entered with `ports add`, listed under the bridge's
// name, and the status comes through it.
TEST(SocatBridge, StatusThroughABridgePseudoTerminal) {
  TempPortDir ports;
  SimProcess sim({"--port", "3"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  const std::string bridgeLink = ports.path() + "-bridge";
  // socat keeps the simulator's line at 9600, where status requests are heard.
  Background socat("/usr/bin/socat",
                   {"PTY,rawer,link=" + bridgeLink, sim.device() + ",rawer,b9600"});
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!fs::exists(bridgeLink) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(bridgeLink)) << "socat made no pseudo-terminal";

  ProgramResult add = Cli({"ports", "add", "20", bridgeLink});
  EXPECT_EQ(add.status, 0) << add.err;
  ProgramResult list = Cli({"ports"});
  EXPECT_TRUE(Contains(list.out, "COM20\tsocat (COM20)\t")) << list.out;
  EXPECT_TRUE(Contains(list.out, "COM3\tinstrument-sim (COM3)\t")) << list.out;
  ProgramResult status = Cli({"--port", "20", "status", "--json"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_TRUE(Contains(status.out, "\"m_serialNumber\": \"2403050001\"")) << status.out;
}

// A user's terminal named in the table: every face says why it is not
// used, and nothing is written to it.
TEST(CliTerminalRule, TheReasonIsGivenEverywhere) {
  TempPortDir ports;
  TerminalSession term;
  ASSERT_TRUE(term.ok());
  fs::create_symlink(term.slavePath(), ports.path() + "/COM13");
  const std::string reason = "是终端会话（";

  ProgramResult onPort = Cli({"--port", "13", "status"});
  EXPECT_EQ(onPort.status, 1);
  EXPECT_TRUE(Contains(onPort.err, "COM13 (")) << onPort.err;
  EXPECT_TRUE(Contains(onPort.err, reason)) << onPort.err;
  EXPECT_TRUE(Contains(onPort.err, "），不是串口")) << onPort.err;

  ProgramResult list = Cli({"ports"});
  EXPECT_TRUE(Contains(list.out, "已跳过 COM13 (")) << list.out;
  EXPECT_TRUE(Contains(list.out, reason)) << list.out;

  ProgramResult search = Cli({"status"});  // the search's notice
  EXPECT_EQ(search.status, 1);
  EXPECT_TRUE(Contains(search.err, reason)) << search.err;

  ProgramResult add = Cli({"ports", "add", "14", term.slavePath()});
  EXPECT_EQ(add.status, 1);
  EXPECT_TRUE(Contains(add.err, reason)) << add.err;
  EXPECT_FALSE(fs::exists(ports.path() + "/COM14"));

  EXPECT_EQ(term.Written(200), "") << "a frame reached the user's terminal";
  EXPECT_TRUE(term.Settings().c_lflag & ICANON) << "the terminal was left raw";
}

// The faces of the port entries: add, list with the address, refuse what
// would replace or is not a port, remove.
TEST(CliPorts, NetworkEntriesAddListRemove) {
  TempPortDir ports;
  ProgramResult add = Cli({"ports", "add", "20", "RFC2217://Box.example:4001/"});
  EXPECT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "已登记 COM20 -> rfc2217://Box.example:4001\n");

  ProgramResult list = Cli({"ports"});
  EXPECT_TRUE(Contains(list.out, "COM20\t网络串口 Box.example:4001 (COM20)\t" + ports.path() +
                                     "/COM20 -> rfc2217://Box.example:4001\n"))
      << list.out;

  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } refused[] = {
      {{"ports", "add", "20", "rfc2217://other:1"}, 1, "COM20 已经登记"},
      {{"ports", "add", "21", "rfc2217://box"}, 1, "缺少端口号"},
      {{"ports", "add", "21", "/dev/null"}, 1, "/dev/null 不是串口"},
      {{"ports", "add", "0", "/dev/null"}, 2, "串口号"},
      {{"ports", "add", "21"}, 2, "ports add"},
      {{"ports", "remove", "21"}, 1, "没有 COM21 的登记"},
      {{"ports", "remove"}, 2, "ports remove"},
      {{"ports", "list"}, 2, "不认识"},
  };
  for (const auto& r : refused) {
    ProgramResult p = Cli(r.args);
    EXPECT_EQ(p.status, r.status) << r.args[1] << " " << r.err << ": " << p.err;
    EXPECT_TRUE(Contains(p.err, r.err)) << p.err;
  }

  ProgramResult remove = Cli({"ports", "remove", "20"});
  EXPECT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(remove.out, "已删除 COM20 -> rfc2217://Box.example:4001\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(ports.path() + "/COM20")));
}
