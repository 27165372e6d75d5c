/*
 * Applies each poll's outcome to one shared state. A valid reply goes through the buffer, the
 * latest reading, the day file, the kept log and the alarms in that order; a failed one reaches
 * the buffer as a null tick and leaves the reason and its start time behind. TroubleText turns
 * those two into the message shown.
 */
#include "live/realtime_session.h"

#include <cstdio>

#include "res/texts.h"

RealtimeSession::RealtimeSession(const PollChannels& channels, int pollInterval,
                                 const std::string& folder, std::time_t opened,
                                 const ChannelAlarms& alarms)
    : m_channels(channels), m_pollInterval(pollInterval), m_alarms(alarms) {
  std::tm day{};
  localtime_r(&opened, &day);
  m_openEvent = m_file.Open(folder, day);
}

void RealtimeSession::KeepReadings() {
  // A second call keeps the log there is, with the readings already in it.
  if (!m_log) m_log = std::make_unique<ReadingLog>();
}

RealtimeSession::TickReport RealtimeSession::Apply(PollOutcome outcome, const PollValues* values,
                                                   std::time_t tickStart, int rightEdge) {
  TickReport r;
  if (outcome != PollOutcome::Valid || !values) {
    // Valid without values counts as Silent, so the trouble never reads Valid while a silent time
    // is set.
    if (outcome == PollOutcome::Valid) outcome = PollOutcome::Silent;
    m_buffer.Tick(nullptr, tickStart, rightEdge);
    // Set only by the first failure of a run: failures at 100, 110 and 120 leave 100, until a
    // valid reply resets it to 0.
    if (m_silentSince == 0) m_silentSince = tickStart;
    m_trouble = outcome;
    return r;
  }
  m_buffer.Tick(values, tickStart, rightEdge);
  m_silentSince = 0;
  m_trouble = PollOutcome::Valid;
  m_latest = *values;
  m_latestTime = tickStart;
  r.valid = true;
  s_lineClock = tickStart;
  r.line = FormatDayLine(tickStart, *values, m_channels);
  r.fileEvent = m_file.Append(r.line);
  r.written = !m_file.Failing();
  if (m_log) m_log->Append(tickStart, *values);
  r.alarms = m_alarms.Update(*values, tickStart);
  return r;
}

std::string TroubleText(PollOutcome trouble, int portNumber, std::time_t since) {
  const std::string when = FormatLocalTime(since);
  const char* format = nullptr;
  switch (trouble) {
    case PollOutcome::Valid:
      return "";
    case PollOutcome::Silent:
      return std::string(txt::kSilentBefore) + when + txt::kSilentAfter;
    case PollOutcome::PortLost:
      format = txt::kPortLost;
      break;
    case PollOutcome::PortBusy:
      format = txt::kPortBusy;
      break;
    case PollOutcome::PortDenied:
      format = txt::kPortDenied;
      break;
  }
  char text[256];
  // Each of the three formats must take the port number and then the time, in this order; a longer
  // text is cut to 255 bytes.
  std::snprintf(text, sizeof text, format, portNumber, when.c_str());
  return text;
}
