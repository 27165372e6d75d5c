#pragma once
// One real-time acquisition run as the real-time view and `pellix-cli
// realtime` share it: the reading buffer, the day file, the alarms and why
// no readings come. The poll itself (PollKeptPort) runs wherever the face
// wants it (a worker thread in the desktop program); its outcome is applied
// here.
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "link/current.h"
#include "live/alarm.h"
#include "live/day_file.h"
#include "live/reading_buffer.h"
#include "live/reading_log.h"

class RealtimeSession {
 public:
  // Creates the day file in `folder`, named by the local date of `opened`.
  RealtimeSession(const PollChannels& channels, int pollInterval, const std::string& folder,
                  std::time_t opened, const ChannelAlarms& alarms = ChannelAlarms());

  struct TickReport {
    bool valid = false;
    std::string line;      // the day-file line of a valid poll (code page 936)
    bool written = false;  // that line is in the day file
    DayFileEvent fileEvent = DayFileEvent::None;
    std::vector<AlarmEvent> alarms;  // excursions that started or ended
  };
  // The outcome of the poll of the tick that began at `tickStart`: a valid
  // reply (`values`) becomes a row, a day-file line stamped with `tickStart`
  // and, when kept, an entry of the reading log.
  TickReport Apply(PollOutcome outcome, const PollValues* values, std::time_t tickStart,
                   int rightEdge);
  // The same for a poll that either passed (values given) or went unanswered.
  TickReport Apply(const PollValues* values, std::time_t tickStart, int rightEdge) {
    return Apply(values ? PollOutcome::Valid : PollOutcome::Silent, values, tickStart, rightEdge);
  }

  // Keeps every valid reading from now on in a reading log (for looking
  // back and saving the run).
  void KeepReadings();
  const ReadingLog* Log() const { return m_log.get(); }
  ReadingBuffer& Buffer() { return m_buffer; }
  const ReadingBuffer& Buffer() const { return m_buffer; }

  const PollChannels& Channels() const { return m_channels; }
  int PollInterval() const { return m_pollInterval; }
  const DayFile& File() const { return m_file; }
  const AlarmWatch& Alarms() const { return m_alarms; }
  // What opening the day file did (Failed: it could not be created).
  DayFileEvent OpenEvent() const { return m_openEvent; }
  // Why the latest poll gave no readings (Valid while they come).
  PollOutcome Trouble() const { return m_trouble; }
  // Start of the first tick of the current run of failed polls; 0 while the
  // instrument answers.
  std::time_t SilentSince() const { return m_silentSince; }
  // The newest valid reading and its time (time 0 before the first).
  const PollValues& Latest() const { return m_latest; }
  std::time_t LatestTime() const { return m_latestTime; }

 private:
  PollChannels m_channels;
  int m_pollInterval;
  ReadingBuffer m_buffer;
  DayFile m_file;
  AlarmWatch m_alarms;
  std::unique_ptr<ReadingLog> m_log;
  DayFileEvent m_openEvent = DayFileEvent::None;
  PollOutcome m_trouble = PollOutcome::Valid;
  std::time_t m_silentSince = 0;
  PollValues m_latest;
  std::time_t m_latestTime = 0;
};

// Why no readings come, as a note for the view and a line for the terminal
// (UTF-8): "仪器未应答（自 ... 起）", or the port's trouble naming COM<port>;
// "" for PollOutcome::Valid.
std::string TroubleText(PollOutcome trouble, int portNumber, std::time_t since);
