#include "link/commands.h"

#include <cstring>
#include <vector>

#include "link/frame.h"
#include "platform/serial_port.h"

bool RereadStatus(InstrumentInfo& info, uint8_t* statusReply) {
  const std::vector<uint8_t> request = MakeStatusRequest();
  for (int a = 0; a < MAX_ATTEMPTS; ++a) {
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

bool SendWithAck(const uint8_t* request, int length, uint8_t command) {
  for (int a = 0; a < MAX_ATTEMPTS; ++a) {
    uint8_t reply[8] = {};
    int n = Transact(request, length, reply, sizeof reply, g_replyWait);
    if (IsValidAck(reply, n, command)) return true;
  }
  return false;
}

namespace {

CommandResult RunAcknowledged(const std::vector<uint8_t>& request, uint8_t command,
                              InstrumentInfo& info, uint8_t* statusReply) {
  g_serialPort.Open(g_comPort, 9600, 'N', 8, 1);
  if (!SendWithAck(request.data(), int(request.size()), command)) {
    g_serialPort.Close();
    return CommandResult::Failed;
  }
  RereadStatus(info, statusReply);  // a failed re-read is not reported
  g_serialPort.Close();
  return CommandResult::Done;
}

}  // namespace

CommandResult StopRecording(InstrumentInfo& info, uint8_t* statusReply) {
  if (info.m_workState == 0) return CommandResult::AlreadyStopped;
  return RunAcknowledged(MakeStopRequest(info.m_address), CMD_STOP, info, statusReply);
}

CommandResult RestartInstrument(InstrumentInfo& info, uint8_t* statusReply, const std::tm& now) {
  return RunAcknowledged(MakeRestartRequest(info.m_address, now), CMD_RESTART, info, statusReply);
}

std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}
