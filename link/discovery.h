#pragma once
// Finding the instrument: the port list, the search order and the
// status-request probe used by both the automatic search and the manual
// connect.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "link/session.h"
#include "link/status.h"

// One port as the connect dialog lists it.
struct SSerInfo {
  std::string devicePath;
  std::string portName;      // "COM3"
  // Code page 936, like every text of the core:
  // "CP2102 USB to UART Bridge Controller (COM34)", "通讯端口 (COM1)",
  // "instrument-sim (COM5)" (see platform/port_names.h).
  std::string friendlyName;
  int isUsb = 0;
  std::string description;   // the name without " (COMn)"
};

// The ports present now, in port-number order.
void EnumeratePorts(std::vector<SSerInfo>& ports);

// The port numbers the search tries (at most 100), in port-table order.
// With no port at all the list is 1, 1, 2, ..., 18 (19 entries), so the
// search still knocks on the usual numbers.
int ReadComPortNumbers(int numbers[100]);

// Port number of a listed name: the number in its trailing "(COMn)", or in a
// bare "COMn". -1 when there is none.
int ParsePortNumber(const std::string& friendlyName);

// Opens COM<port.number> on port.channel at 9600 8N1, sends the status
// request up to `attempts` times and decodes the first reply that passes the
// framed check into `info`. The port is closed again; when it could not be
// opened the channel keeps the reason. `statusReply` must hold 533 bytes.
bool ProbePort(PortTarget port, int attempts, InstrumentInfo& info, uint8_t* statusReply,
               const std::atomic<bool>* stop = nullptr);

// What a round of the search that found nothing met on the way.
struct SearchRoundReport {
  int portsPresent = 0;      // ports of the round that exist
  std::string deniedDevice;  // the first device the user may not open
  std::string busyDevice;    // the first device another program holds
};

// What the automatic search is doing, for a window that shows it: the
// search thread writes it, any thread reads it.
class SearchProgress {
 public:
  void Reset();
  // COM<port> is being tried; `name` is its description (UTF-8).
  void Trying(int port, const std::string& name);
  void RoundEnded(const SearchRoundReport& report);

  // The port being tried (0 before the first), its description.
  int Port() const;
  std::string PortName() const;
  // Rounds that ended without an answer, and what the last one met.
  int Rounds() const;
  SearchRoundReport LastRound() const;

 private:
  mutable std::mutex m_mutex;
  int m_port = 0;
  std::string m_portName;
  int m_rounds = 0;
  SearchRoundReport m_lastRound;
};

// The likely causes after a round without an answer, in Chinese, one per
// line: no port at all, or the cable, a recorder that sleeps, and what the
// round met (a port the user may not open, with the dialout hint; a port
// another program holds).
std::string NoAnswerAdvice(const SearchRoundReport& report);

// One round of the automatic search on `channel`: every port number from the
// last to the first. Returns the port that answered, or 0. Stops early when
// `stop` becomes true. `progress`, when given, hears of each port and of a
// round's end.
int SearchRound(SerialChannel& channel, InstrumentInfo& info, uint8_t* statusReply,
                const std::atomic<bool>* stop, SearchProgress* progress = nullptr);

// The automatic search: rounds separated by one second until an instrument
// answers or `stop` becomes true. Returns the port or 0 when stopped.
int SearchInstrument(SerialChannel& channel, InstrumentInfo& info, uint8_t* statusReply,
                     const std::atomic<bool>* stop, SearchProgress* progress = nullptr);
