/*
 * Sends the stop and restart commands and, once one is acknowledged, reads the status again into
 * the caller's record. Both go through RunAcknowledged, which keeps one port session for the two
 * exchanges and turns the end of the attempts into a CommandResult. The retrying is done by
 * RunAttempts; the functions here supply the request, the reply buffer and a judge that says which
 * replies count.
 */
#include "link/commands.h"

#include <cstring>
#include <vector>

#include "link/frame.h"
#include "link/session.h"

bool RereadStatus(SerialChannel& port, InstrumentInfo& info, uint8_t* statusReply,
                  const std::atomic<bool>* stop) {
  // The buffer is cleared before each attempt, so its old bytes are lost even when no reply
  // passes; info changes only after an accepted one.
  const AttemptLog log = RunAttempts(
      port, MakeStatusRequest(), statusReply, STATUS_REPLY_SIZE,
      [](const uint8_t* reply, int n) {
        return IsValidStatusReply(reply, n, CMD_READ_STATUS) && HoldsStatusFields(reply, n)
                   ? ReplyVerdict::Accepted
                   : ReplyVerdict::Other;
      },
      stop);
  if (log.accepted) DecodeStatus(statusReply, log.received, info);
  return log.accepted;
}

AttemptsEnd SendWithAck(SerialChannel& port, const uint8_t* request, int length, uint8_t command,
                        const std::atomic<bool>* stop) {
  // Exchange drops what does not fit, so a stray ninth byte still leaves n at 8 for the checks.
  uint8_t reply[8] = {};
  return RunAttempts(
             port, std::vector<uint8_t>(request, request + length), reply, sizeof reply,
             [command](const uint8_t* r, int n) {
               if (IsValidAck(r, n, command)) return ReplyVerdict::Accepted;
               // A well-formed acknowledgement with another result byte is a refusal.
               const bool wellFormed =
                   n == 8 && r[2] == command && r[6] == Checksum8(r, 6) && r[7] == 0xDD;
               // A refusal does not end the attempts: RunAttempts sends again until one is
               // accepted or its attempts are used up.
               return wellFormed && r[5] != 1 ? ReplyVerdict::Refused : ReplyVerdict::Other;
             },
             stop)
      .End();
}

namespace {

CommandResult RunAcknowledged(PortTarget port, const std::vector<uint8_t>& request, uint8_t command,
                              InstrumentInfo& info, uint8_t* statusReply,
                              const std::atomic<bool>* stop) {
  // A failed open is not tested here; it comes back from SendWithAck as NotOpened.
  PortSession session(port, 9600, stop);
  switch (SendWithAck(session.Port(), request.data(), int(request.size()), command, stop)) {
    case AttemptsEnd::Accepted:
      break;
    case AttemptsEnd::Cancelled:
      return CommandResult::Cancelled;
    case AttemptsEnd::NotOpened:
      return CommandResult::PortNotOpened;
    case AttemptsEnd::PortLost:
      return CommandResult::PortLost;
    case AttemptsEnd::Refused:
    case AttemptsEnd::Unclear:
    case AttemptsEnd::Silent:
      return CommandResult::Failed;
  }
  RereadStatus(session.Port(), info, statusReply, stop);  // a failed re-read is not reported
  return CommandResult::Done;
}

}  // namespace

CommandResult StopRecording(PortTarget port, InstrumentInfo& info, uint8_t* statusReply,
                            const std::atomic<bool>* stop) {
  // Decided from the record alone, before a session is made.
  if (info.m_workState == 0) return CommandResult::AlreadyStopped;
  return RunAcknowledged(port, MakeStopRequest(info.m_address), CMD_STOP, info, statusReply, stop);
}

CommandResult RestartInstrument(PortTarget port, InstrumentInfo& info, uint8_t* statusReply,
                                const std::tm& now, const std::atomic<bool>* stop) {
  return RunAcknowledged(port, MakeRestartRequest(info.m_address, now), CMD_RESTART, info,
                         statusReply, stop);
}

std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's own struct, where localtime would share a static one between
  // threads.
  localtime_r(&t, &tm);
  return tm;
}

// Failed, Cancelled and AlreadyStopped give Complete too: it means only that the port was not the
// cause.
ExchangeStatus PortStatusOf(CommandResult result) {
  if (result == CommandResult::PortNotOpened) return ExchangeStatus::NotOpened;
  if (result == CommandResult::PortLost) return ExchangeStatus::PortLost;
  return ExchangeStatus::Complete;
}
