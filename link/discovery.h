#pragma once
// Finding the instrument: the port list, the search order and the
// status-request probe used by both the automatic search and the manual
// connect.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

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

// Opens COM<port> at 9600 8N1, sends the status request up to `attempts`
// times and decodes the first reply that passes the framed check into
// `info`. The port is closed again. `statusReply` must hold 533 bytes.
bool ProbePort(int port, int attempts, InstrumentInfo& info, uint8_t* statusReply,
               const std::atomic<bool>* stop = nullptr);

// One round of the automatic search: every port number from the last to the
// first. Returns the port that answered (and sets g_comPort), or 0. Stops
// early when `stop` becomes true.
int SearchRound(InstrumentInfo& info, uint8_t* statusReply, const std::atomic<bool>* stop);

// The automatic search: rounds separated by one second until an instrument
// answers or `stop` becomes true. Returns the port or 0 when stopped.
int SearchInstrument(InstrumentInfo& info, uint8_t* statusReply, const std::atomic<bool>* stop);
