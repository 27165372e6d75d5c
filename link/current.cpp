#include "link/current.h"

#include <algorithm>
#include <vector>

#include "link/sensors.h"
#include "platform/serial_port.h"

PollChannels PollChannelsOf(const InstrumentInfo& info) {
  PollChannels c;
  c.address = info.m_address;
  c.channelCount = std::clamp(info.m_channelCount, 0, MAX_CHANNELS);
  for (int i = 0; i < c.channelCount; ++i) {
    c.decimals[i] = info.m_decimals[i];
    c.unit[i] = info.m_unit[i];
  }
  return c;
}

PollValues DecodeCurrentReply(const uint8_t* reply, const PollChannels& channels,
                              CurrentReplyForm form) {
  PollValues v;
  const int n = std::clamp(channels.channelCount, 0, MAX_CHANNELS);
  for (int i = 0; i < n; ++i) {
    const bool scaled = channels.decimals[i] >= 1 && channels.decimals[i] <= 3;
    const bool present = !(form == CurrentReplyForm::OneEarly && i == n - 1);
    v.values[i] = scaled && present
                      ? DecodeReading(reply[5 + 2 * i], reply[6 + 2 * i], channels.decimals[i])
                      : VALUE_NULL;
  }
  return v;
}

bool PollCurrentValues(SerialChannel& port, const PollChannels& channels, int waitMs, PollValues* out,
                       const std::atomic<bool>* stop) {
  // Room for the longest reply (8 channels) and a stray byte more, so a
  // reply that is too long is seen as such and not cut to a valid length.
  uint8_t reply[32] = {};
  const int expected = CurrentReplyLength(channels.channelCount);
  auto formOf = [&](const uint8_t* r, int n) {
    return n == expected ? CurrentReplyFormOf(r, n, channels.channelCount)
                         : CurrentReplyForm::Invalid;
  };
  // The reply's length field is not to be trusted; its channel count is
  // known, so the exchange ends as soon as that many bytes are in. A stop
  // (a closing window) ends the exchange under way too.
  AttemptPlan plan;
  plan.waitMs = waitMs;
  plan.replyLength = expected;
  plan.stopWithin = true;
  const AttemptLog log = RunAttempts(
      port, MakeReadCurrentRequest(channels.address), reply, int(sizeof reply),
      [&](const uint8_t* r, int n) {
        return formOf(r, n) != CurrentReplyForm::Invalid ? ReplyVerdict::Accepted
                                                         : ReplyVerdict::Other;
      },
      stop, plan);
  if (!log.accepted) return false;
  *out = DecodeCurrentReply(reply, channels, formOf(reply, log.received));
  return true;
}

PollOutcome PollKeptPort(PortSession& session, const PollChannels& channels, int waitMs,
                         PollValues* out, const std::atomic<bool>* stop) {
  SerialChannel& port = session.Port();
  if (!session.IsOpen() && !session.Reopen(9600)) {
    switch (port.LastFailure()) {
      case OpenFailure::Busy:
        return PollOutcome::PortBusy;
      case OpenFailure::Permission:
        return PollOutcome::PortDenied;
      default:
        return PollOutcome::PortLost;
    }
  }
  if (PollCurrentValues(port, channels, waitMs, out, stop)) return PollOutcome::Valid;
  if (port.HungUp()) {
    session.Close();
    return PollOutcome::PortLost;
  }
  return PollOutcome::Silent;
}
