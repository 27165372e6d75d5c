#include "live/realtime_session.h"

RealtimeSession::RealtimeSession(const PollChannels& channels, int pollInterval,
                                 const std::string& folder, std::time_t opened)
    : m_channels(channels), m_pollInterval(pollInterval) {
  std::tm day{};
  localtime_r(&opened, &day);
  m_openEvent = m_file.Open(folder, day);
}

RealtimeSession::TickReport RealtimeSession::Apply(const PollValues* values, std::time_t tickStart,
                                                   int rightEdge) {
  TickReport r;
  m_buffer.Tick(values, tickStart, rightEdge);
  if (!values) {
    if (m_silentSince == 0) m_silentSince = tickStart;
    return r;
  }
  m_silentSince = 0;
  r.valid = true;
  s_lineClock = tickStart;
  r.line = FormatDayLine(tickStart, *values, m_channels);
  r.fileEvent = m_file.Append(r.line);
  return r;
}
