#pragma once
// Every reading of a real-time run, kept in a file rather than in memory:
// the reading buffer holds only what the chart's width shows, this list
// holds the whole run so that it can be looked back at and saved as a
// record file however long it ran.
//
// The file is an unnamed temporary file (in $TMPDIR, else /var/tmp, else
// /tmp): it takes no room in memory, and nothing is left behind when the
// program ends, however it ends. One fixed-size entry per reading: the time (64-bit) and the
// eight values (floats), so entry k lies at k times the entry size.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "link/current.h"

struct LoggedReading {
  std::time_t time = 0;
  PollValues values;
};

class ReadingLog {
 public:
  ReadingLog();
  ~ReadingLog();
  ReadingLog(const ReadingLog&) = delete;
  ReadingLog& operator=(const ReadingLog&) = delete;

  // Adds a reading at the end. False when it could not be written (no
  // temporary folder, a full disk): the reading is then not in the list,
  // and Error() says why.
  bool Append(std::time_t time, const PollValues& values);
  int64_t Count() const { return m_count; }
  // Entries [first, first + count) clamped to the list, into `out`
  // (replacing what it held). False when the file could not be read.
  bool Read(int64_t first, int64_t count, std::vector<LoggedReading>* out) const;
  // The reason of the latest failure (ErrorText); "" while all is well.
  const std::string& Error() const { return m_error; }
  // Readings that could not be kept.
  int64_t Lost() const { return m_lost; }

 private:
  int m_fd = -1;
  int64_t m_count = 0;
  int64_t m_lost = 0;
  std::string m_error;
};
