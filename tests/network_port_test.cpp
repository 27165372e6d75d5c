// Recorders reached over the network and through bridges, with real
// components: ser2net serving instrument-sim's line with RFC 2217, socat
// bridging it to a pseudo-terminal of its own, and pellix-cli.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "link/discovery.h"
#include "link/frame.h"
#include "link/status.h"
#include "platform/rfc2217.h"
#include "platform/serial_port.h"
#include "res/texts.h"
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

// ---- a recorder on a serial device server, end to end -------------------------

namespace {

// The simulator (as COM9) behind ser2net, entered as COM20 with `ports add`.
// The simulator's own entry is taken out, so nothing reaches it but through
// the server: every speed it hears was set by ser2net on its line.
class OnTheNetwork {
 public:
  explicit OnTheNetwork(std::vector<std::string> simArgs) : sim(WithPort(std::move(simArgs))) {
    if (!sim.ok()) {
      error = sim.error();
      return;
    }
    std::error_code ec;
    fs::remove(ports.path() + "/COM9", ec);
    server = std::make_unique<Ser2netProcess>(sim.device());
    if (!server->ok()) {
      error = server->error();
      return;
    }
    ProgramResult add = Cli({"ports", "add", "20", server->address()});
    if (add.status != 0) error = "ports add: " + add.err;
  }
  bool ok() const { return error.empty(); }

  TempPortDir ports;
  SimProcess sim;
  std::unique_ptr<Ser2netProcess> server;
  std::string error;

 private:
  static std::vector<std::string> WithPort(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", "9"});
    return args;
  }
};

// A folder of its own for one test.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/pellix-net-XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// The client ports of the connections the server on `port` holds now, from
// the kernel's table (IPv4 loopback).
std::set<int> ClientsOf(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::set<int> clients;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    if (fields >> slot >> address >> remote >> state && address == local && state == "01")
      clients.insert(std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16));
  }
  return clients;
}

// The number in "N 条记录" of a download's report, -1 when there is none.
int RecordsReported(const std::string& out) {
  const size_t at = out.find(" 条记录");
  if (at == std::string::npos) return -1;
  size_t from = at;
  while (from > 0 && std::isdigit(static_cast<unsigned char>(out[from - 1]))) --from;
  return from == at ? -1 : std::stoi(out.substr(from, at - from));
}

}  // namespace

// Status, new parameters and real-time readings through the server.
TEST(Ser2netEndToEnd, StatusSetParamsAndRealtime) {
  OnTheNetwork net({"--channels", "3", "--serial", "2405170042"});
  ASSERT_TRUE(net.ok()) << net.error;

  ProgramResult status = Cli({"--port", "20", "status", "--json"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_TRUE(Contains(status.out, "\"m_serialNumber\": \"2405170042\"")) << status.out;
  EXPECT_TRUE(Contains(status.out, "\"m_channelCount\": 3")) << status.out;

  ProgramResult set =
      Cli({"--port", "20", "set-params", "--yes", "--interval", "45分钟", "--start", "manual"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, std::string(txt::kRestartOk) + "\n");
  status = Cli({"--port", "20", "status", "--json"});
  EXPECT_TRUE(Contains(status.out, "\"m_interval\": 2700")) << status.out;
  EXPECT_TRUE(Contains(status.out, "\"m_startMode\": 3")) << status.out;

  TempFolder logs;
  ProgramResult realtime = Cli({"--port", "20", "realtime", "--count", "2", "--interval", "1",
                                "--folder", logs.path()});
  ASSERT_EQ(realtime.status, 0) << realtime.err;
  EXPECT_EQ(std::count(realtime.out.begin(), realtime.out.end(), '\n'), 2) << realtime.out;
}

// A whole download at each link's speed: the simulator answers history
// blocks only at 9600 baud on the slow link and at 115200 on the fast one,
// so every block that came was asked for at the speed ser2net set on its line
// when the program asked it to.
TEST(Ser2netEndToEnd, DownloadOnTheSlowAndTheFastLink) {
  const struct {
    const char* name;
    std::vector<std::string> sim;
    int records;
  } cases[] = {
      {"slow link", {"--link-type", "1", "--channels", "3", "--records", "300"}, 300},
      {"fast link",
       {"--link-type", "2", "--channels", "8", "--time-stamps", "--records", "1200"},
       1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnTheNetwork net(c.sim);
    ASSERT_TRUE(net.ok()) << net.error;
    TempFolder out;
    const std::string file = out.path() + "/records.Pellixx";
    ProgramResult r =
        RunProgram(PELLIX_CLI_PATH, {"--port", "20", "download", "-o", file, "--no-archive"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RecordsReported(r.out), c.records) << r.out;
    EXPECT_TRUE(fs::exists(file));
  }
}

// The server going away in the middle of a download: the program says the
// device is gone, makes no document and saves nothing.
TEST(Ser2netEndToEnd, TheServerStoppedInTheMiddleOfADownload) {
  OnTheNetwork net({"--pace", "--link-type", "1", "--channels", "3", "--records", "1500"});
  ASSERT_TRUE(net.ok()) << net.error;
  TempFolder out;
  const std::string file = out.path() + "/records.Pellixx";
  ProgramResult r;
  std::thread download([&] {
    r = RunProgram(PELLIX_CLI_PATH, {"--port", "20", "download", "-o", file, "--no-archive"});
  });
  // The third connection carries the blocks (the first the status, the
  // second the history information); let a block or two come, then stop.
  std::set<int> seen;
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (seen.size() < 3 && Clock::now() < until) {
    for (int client : ClientsOf(net.server->port())) seen.insert(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(seen.size(), 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  net.server->Stop();
  download.join();

  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.err, txt::kDeviceRemoved)) << r.err;
  EXPECT_FALSE(Contains(r.out, "已保存")) << r.out;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(out.path()));
}

// A server that is not there is a port that cannot be opened, with the
// reason; the search keeps trying it and finds the recorder once the server
// is back where it was.
TEST(Ser2netEndToEnd, TheSearchFindsTheServerWhenItComesBack) {
  OnTheNetwork net({"--serial", "2405170099"});
  ASSERT_TRUE(net.ok()) << net.error;
  const int port = net.server->port();
  net.server->Stop();

  ProgramResult status = Cli({"--port", "20", "status"});
  EXPECT_NE(status.status, 0);
  EXPECT_TRUE(Contains(status.err, std::string(txt::kPortOpenError) + " (COM20)")) << status.err;
  EXPECT_TRUE(Contains(status.err, "被拒绝")) << status.err;

  std::atomic<bool> stop{false};
  std::atomic<int> found{-1};
  InstrumentInfo info;
  uint8_t reply[STATUS_REPLY_SIZE] = {};
  CSerialPort channel;
  std::thread search([&] { found = SearchInstrument(channel, info, reply, &stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(found, -1) << "found with the server away";

  Ser2netProcess back(net.sim.device(), "4800n81", port);
  EXPECT_TRUE(back.ok()) << back.error();
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (found == -1 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  search.join();
  EXPECT_EQ(found, 20);
  EXPECT_EQ(std::string(info.m_serialNumber), "2405170099");
}
