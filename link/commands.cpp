#include "link/commands.h"

#include <cstring>
#include <vector>

#include "link/frame.h"
#include "platform/serial_port.h"

bool RereadStatus(InstrumentInfo& info, uint8_t* statusReply, const std::atomic<bool>* stop) {
  const std::vector<uint8_t> request = MakeStatusRequest();
  for (int a = 0; a < MAX_ATTEMPTS && !StopAsked(stop); ++a) {
    std::memset(statusReply, 0, STATUS_REPLY_SIZE);
    int n = Transact(request.data(), int(request.size()), statusReply, STATUS_REPLY_SIZE,
                     g_replyWait);
    if (IsValidStatusReply(statusReply, n, CMD_READ_STATUS) && HoldsStatusFields(statusReply, n)) {
      DecodeStatus(statusReply, n, info);
      return true;
    }
  }
  return false;
}

AttemptsEnd SendWithAck(const uint8_t* request, int length, uint8_t command,
                        const std::atomic<bool>* stop) {
  AttemptLog log;
  for (int a = 0; a < MAX_ATTEMPTS && !log.accepted; ++a) {
    if (StopAsked(stop)) {
      log.cancelled = true;
      break;
    }
    uint8_t reply[8] = {};
    const int n = Transact(request, length, reply, sizeof reply, g_replyWait);
    // A well-formed acknowledgement with another result byte is a refusal.
    const bool wellFormed =
        n == 8 && reply[2] == command && reply[6] == Checksum8(reply, 6) && reply[7] == 0xDD;
    log.Note(n, IsValidAck(reply, n, command), wellFormed && reply[5] != 1);
  }
  return log.End();
}

namespace {

CommandResult RunAcknowledged(const std::vector<uint8_t>& request, uint8_t command,
                              InstrumentInfo& info, uint8_t* statusReply,
                              const std::atomic<bool>* stop) {
  g_serialPort.Open(g_comPort, 9600, 'N', 8, 1, stop);
  const AttemptsEnd end = SendWithAck(request.data(), int(request.size()), command, stop);
  if (end != AttemptsEnd::Accepted) {
    g_serialPort.Close();
    return end == AttemptsEnd::Cancelled ? CommandResult::Cancelled : CommandResult::Failed;
  }
  RereadStatus(info, statusReply, stop);  // a failed re-read is not reported
  g_serialPort.Close();
  return CommandResult::Done;
}

}  // namespace

CommandResult StopRecording(InstrumentInfo& info, uint8_t* statusReply,
                            const std::atomic<bool>* stop) {
  if (info.m_workState == 0) return CommandResult::AlreadyStopped;
  return RunAcknowledged(MakeStopRequest(info.m_address), CMD_STOP, info, statusReply, stop);
}

CommandResult RestartInstrument(InstrumentInfo& info, uint8_t* statusReply, const std::tm& now,
                                const std::atomic<bool>* stop) {
  return RunAcknowledged(MakeRestartRequest(info.m_address, now), CMD_RESTART, info, statusReply,
                         stop);
}

std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
