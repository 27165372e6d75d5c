#pragma once
// Exchanges of the instrument commands that need no dialog: stop recording,
// restart, and the status re-read that follows a command which changed the
// instrument. The GUI and the command-line tool both call these and only
// choose how to show the outcome.
//
// A set `stop` flag ends an exchange at the next attempt boundary: the
// attempt under way gets its whole wait, no further one is sent.
#include <atomic>
#include <cstdint>
#include <ctime>

#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"

enum class CommandResult {
  Done,            // acknowledged (status re-read attempted)
  Failed,          // no acknowledgement after five attempts
  AlreadyStopped,  // stop refused: the instrument record says it is stopped
  Cancelled,       // stopped by the user before an acknowledgement came
  PortNotOpened,   // the port could not be opened: nothing was sent
  PortLost,        // the line went away before an acknowledgement came
};
// The exchange status the result carries: NotOpened, PortLost or Complete.
ExchangeStatus PortStatusOf(CommandResult result);

// Up to five attempts of the fixed status request on the open `port`;
// decodes the first good reply into `info`. Returns false when none passed
// (the record keeps its contents) or the stop flag ended the attempts first.
bool RereadStatus(SerialChannel& port, InstrumentInfo& info, uint8_t* statusReply,
                  const std::atomic<bool>* stop = nullptr);

// Sends `request` up to five times (8-byte reply, acknowledgement check) on
// the already open `port`, until the first acknowledged reply.
AttemptsEnd SendWithAck(SerialChannel& port, const uint8_t* request, int length, uint8_t command,
                        const std::atomic<bool>* stop = nullptr);

// Stop recording on `port`: refused without touching the port when
// m_workState is 0; otherwise the stop request, then the status re-read.
CommandResult StopRecording(PortTarget port, InstrumentInfo& info, uint8_t* statusReply,
                            const std::atomic<bool>* stop = nullptr);

// Restart with the given local time (read once; retries send the same time).
CommandResult RestartInstrument(PortTarget port, InstrumentInfo& info, uint8_t* statusReply,
                                const std::tm& now, const std::atomic<bool>* stop = nullptr);

// Current local time.
std::tm LocalNow();
