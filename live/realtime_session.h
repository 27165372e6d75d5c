#pragma once
// One real-time acquisition run as the real-time view and `pellix-cli
// realtime` share it: the reading buffer, the day file and the instrument's
// silence. The poll itself (PollCurrentValues) runs wherever the face wants
// it (a worker thread in the desktop program); its outcome is applied here.
#include <ctime>
#include <string>

#include "link/current.h"
#include "live/day_file.h"
#include "live/reading_buffer.h"

class RealtimeSession {
 public:
  // Creates the day file in `folder`, named by the local date of `opened`.
  RealtimeSession(const PollChannels& channels, int pollInterval, const std::string& folder,
                  std::time_t opened);

  struct TickReport {
    bool valid = false;
    std::string line;  // the day-file line of a valid poll (code page 936)
    DayFileEvent fileEvent = DayFileEvent::None;
  };
  // The outcome of the poll of the tick that began at `tickStart`: a valid
  // reply becomes a row and a day-file line stamped with `tickStart`.
  TickReport Apply(const PollValues* values, std::time_t tickStart, int rightEdge);

  const PollChannels& Channels() const { return m_channels; }
  int PollInterval() const { return m_pollInterval; }
  const ReadingBuffer& Buffer() const { return m_buffer; }
  const DayFile& File() const { return m_file; }
  // What opening the day file did (Failed: it could not be created).
  DayFileEvent OpenEvent() const { return m_openEvent; }
  // Start of the first tick of the current run of failed polls; 0 while the
  // instrument answers.
  std::time_t SilentSince() const { return m_silentSince; }

 private:
  PollChannels m_channels;
  int m_pollInterval;
  ReadingBuffer m_buffer;
  DayFile m_file;
  DayFileEvent m_openEvent = DayFileEvent::None;
  std::time_t m_silentSince = 0;
};
