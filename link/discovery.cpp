/*
 * Lists the serial ports and finds the one with an instrument on it by sending the status request
 * to each in turn. ReadComPortNumbers supplies the numbers, SearchRound tries them through
 * ProbePort, and SearchInstrument repeats the rounds until a reply passes or the stop flag is set.
 * SearchProgress carries the state of the search to other threads under its mutex, and
 * NoAnswerAdvice turns the report of a fruitless round into text. ParsePortNumber gets the number
 * back out of the names that EnumeratePorts builds.
 */
#include "link/discovery.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "link/frame.h"
#include "link/session.h"
#include "platform/cp936.h"
#include "platform/port_names.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "res/texts.h"

void EnumeratePorts(std::vector<SSerInfo>& ports) {
  ports.clear();
  std::vector<SkippedPort> skipped;
  const std::vector<PortEntry> list = PortTable::List(&skipped);
  NoticeSkippedPorts(skipped);
  for (const PortEntry& p : list) {
    SSerInfo s;
    s.devicePath = p.devicePath;
    s.portName = "COM" + std::to_string(p.number);
    s.isUsb = p.isUsb ? 1 : 0;
    // The name the desktop knows the device by; the number stays last,
    // where the manual connect reads it.
    s.description = SerialDeviceName(p.target);
    s.friendlyName = s.description + " (" + s.portName + ")";
    ports.push_back(s);
  }
}

int ReadComPortNumbers(int numbers[100]) {
  for (int i = 0; i < 100; ++i) numbers[i] = 0;
  numbers[0] = 1;
  std::vector<SkippedPort> skipped;
  const std::vector<PortEntry> list = PortTable::List(&skipped);
  NoticeSkippedPorts(skipped);
  if (list.empty()) {
    // Slot 0 already holds 1, so COM1 is in the list twice; SearchRound walks it backwards, from
    // COM18 down.
    for (int i = 1; i < 19; ++i) numbers[i] = i;
    return 19;
  }
  int count = 0;
  for (const PortEntry& p : list) {
    // The caller's array has 100 slots; ports beyond that are left out.
    if (count == 100) break;
    numbers[count++] = p.number;
  }
  return count;
}

int ParsePortNumber(const std::string& name) {
  size_t end = name.size();
  if (end > 0 && name[end - 1] == ')') {
    // The last "(COM" counts, so a bracket inside the description does no harm. In "x (COM34)" it
    // is at 2, the digits start at 6 and the closing bracket at 8 leaves two of them, giving 34.
    size_t open = name.rfind("(COM");
    if (open == std::string::npos) return -1;
    std::string digits = name.substr(open + 4, end - 1 - (open + 4));
    // Six digits at most keep the value within an int, so std::stoi cannot throw for range.
    if (digits.empty() || digits.size() > 6) return -1;
    for (char c : digits)
      if (c < '0' || c > '9') return -1;
    return std::stoi(digits);
  }
  // The same limit as above: 3 letters and up to 6 digits make 9 characters.
  if (name.rfind("COM", 0) == 0 && name.size() > 3 && name.size() <= 9) {
    for (size_t i = 3; i < name.size(); ++i)
      if (name[i] < '0' || name[i] > '9') return -1;
    return std::stoi(name.substr(3));
  }
  return -1;
}

bool ProbePort(PortTarget port, int attempts, InstrumentInfo& info, uint8_t* statusReply,
               const std::atomic<bool>* stop) {
  PortSession session(port, 9600, stop);
  AttemptPlan plan;
  plan.attempts = attempts;
  // Without this RunAttempts would not pass the flag on to Exchange, and a stop would have to sit
  // out the wait under way.
  plan.stopWithin = true;
  const AttemptLog log = RunAttempts(
      session.Port(), MakeStatusRequest(), statusReply, STATUS_REPLY_SIZE,
      [](const uint8_t* reply, int n) {
        return IsValidStatusReply(reply, n, CMD_READ_STATUS) && HoldsStatusFields(reply, n)
                   ? ReplyVerdict::Accepted
                   : ReplyVerdict::Other;
      },
      stop, plan);
  if (log.accepted) DecodeStatus(statusReply, log.received, info);
  return log.accepted;
}

void SearchProgress::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_port = 0;
  m_portName.clear();
  m_rounds = 0;
  m_lastRound = SearchRoundReport{};
}

void SearchProgress::Trying(int port, const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_port = port;
  m_portName = name;
}

void SearchProgress::RoundEnded(const SearchRoundReport& report) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_rounds;
  m_lastRound = report;
}

int SearchProgress::Port() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_port;
}

// Returns a copy made under the lock, since Trying may replace the string at any moment.
std::string SearchProgress::PortName() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_portName;
}

int SearchProgress::Rounds() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rounds;
}

SearchRoundReport SearchProgress::LastRound() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastRound;
}

std::string NoAnswerAdvice(const SearchRoundReport& r) {
  if (r.portsPresent == 0) return txt::kAdviceNoPorts;
  std::string text = txt::kAdviceHeading;
  if (!r.deniedDevice.empty()) text += std::string("\n· ") + PermissionProblemText(r.deniedDevice);
  if (!r.busyDevice.empty())
    text += std::string("\n· ") + txt::kAdviceBusy + r.busyDevice + txt::kAdviceBusyAfter;
  text += std::string("\n· ") + txt::kAdviceCable;
  text += std::string("\n· ") + txt::kAdviceAsleep;
  return text;
}

int SearchRound(SerialChannel& channel, InstrumentInfo& info, uint8_t* statusReply,
                const std::atomic<bool>* stop, SearchProgress* progress) {
  int numbers[100];
  int count = ReadComPortNumbers(numbers);
  // The names the desktop knows the ports by, for the window that shows
  // the search (looked up once a round).
  std::vector<PortEntry> entries;
  if (progress) entries = PortTable::List();
  SearchRoundReport report;
  for (int i = count - 1; i >= 0; --i) {
    // Leaves without RoundEnded, so an interrupted round is not counted as one without an answer.
    if (stop && stop->load()) return 0;
    if (progress) {
      // Stays empty when the number is not in the port table, as with the fallback numbers.
      std::string name;
      for (const PortEntry& e : entries)
        if (e.number == numbers[i]) name = Cp936ToUtf8(SerialDeviceName(e.target));
      progress->Trying(numbers[i], name);
    }
    if (ProbePort({channel, numbers[i]}, MAX_ATTEMPTS, info, statusReply, stop)) return numbers[i];
    // The probe has closed the port again, but the channel still holds why an open failed. That
    // tells a missing port from one that exists and gave no answer.
    switch (channel.LastFailure()) {
      case OpenFailure::NoSuchPort:
        break;
      case OpenFailure::Permission:
        ++report.portsPresent;
        // The first one met is kept; as the round runs backwards, that is the one latest in the
        // list.
        if (report.deniedDevice.empty()) report.deniedDevice = channel.DeviceName();
        break;
      case OpenFailure::Busy:
        ++report.portsPresent;
        if (report.busyDevice.empty()) report.busyDevice = channel.DeviceName();
        break;
      // Also takes in a port that opened but gave no valid reply: it exists, so it counts as
      // present.
      default:
        ++report.portsPresent;
    }
  }
  // The flag is looked at again because a stop during the last probe also ends the loop.
  if (progress && !(stop && stop->load())) progress->RoundEnded(report);
  return 0;
}

int SearchInstrument(SerialChannel& channel, InstrumentInfo& info, uint8_t* statusReply,
                     const std::atomic<bool>* stop, SearchProgress* progress) {
  for (;;) {
    int port = SearchRound(channel, info, statusReply, stop, progress);
    if (port > 0) return port;
    for (int k = 0; k < 20; ++k) {  // one second, but notice a stop within 50 ms
      // A round cut short by a stop also returns 0, and this check then ends the search without a
      // pause.
      if (stop && stop->load()) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}
