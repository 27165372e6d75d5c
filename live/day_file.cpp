/*
 * Writes poll lines to a text file named by date and reports changes between working and failing.
 * Open builds the path that later Append calls reuse, so it comes first; Append does not move to a
 * new name at midnight. Both end in Outcome, which keeps the failure state and error text.
 */
#include "live/day_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/sensors.h"
#include "platform/error_text.h"

std::time_t s_lineClock = 0;

std::string DayFileName(const std::tm& day) {
  char text[32];
  std::strftime(text, sizeof text, "20%y-%m-%d.txt", &day);
  return text;
}

std::string FormatLocalTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "20%y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::string FormatDayLine(std::time_t stamp, const PollValues& values,
                          const PollChannels& channels) {
  std::string line = FormatLocalTime(stamp) + "  ";
  for (int i = 0; i < channels.channelCount; ++i) {
    const float v = values.values[i];
    // The lower bound has to be tested first: -3500 gives NULL and -2500 gives 30FF, yet both are
    // below -2000.
    if (v < -3000) {
      line += "NULL  ";
    } else if (v < -2000) {
      line += "30FF  ";
    } else {
      char number[64];
      std::snprintf(number, sizeof number, NumberFormat(channels.decimals[i]), double(v));
      line += number;
      line += ' ';
      line += UnitName(channels.unit[i]);
      line += "  ";
    }
  }
  line += "\r\n";
  return line;
}

DayFileEvent DayFile::Outcome(bool ok, int errorCode) {
  // The old state is saved before it is overwritten: two failures in a row return Failed then
  // None, and a success after them returns Recovered.
  const bool wasFailing = m_failing;
  m_failing = !ok;
  if (!ok) {
    m_error = ErrorText(errorCode);
    return wasFailing ? DayFileEvent::None : DayFileEvent::Failed;
  }
  m_error.clear();
  return wasFailing ? DayFileEvent::Recovered : DayFileEvent::None;
}

DayFileEvent DayFile::Open(const std::string& folder, const std::tm& opened) {
  m_path = folder;
  if (!m_path.empty() && m_path.back() != '/') m_path += '/';
  m_path += DayFileName(opened);
  const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Outcome(false, errno);
  const bool closed = ::close(fd) == 0;
  return Outcome(closed, errno);
}

DayFileEvent DayFile::Append(const std::string& line) {
  const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    ++m_lost;
    return Outcome(false, errno);
  }
  struct stat st {};
  // The size before writing is where a partial line is cut off; -1 means it is unknown and no cut
  // is made.
  const off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
  size_t done = 0;
  int error = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is recorded as a full disk.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  if (error != 0 && done > 0 && before >= 0) {
    // A full disk took part of the line: take it back off.
    [[maybe_unused]] int ignored = ftruncate(fd, before);
  }
  // An earlier write error is kept; a close failure counts only when the writing itself succeeded.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ++m_lost;
  return Outcome(error == 0, error);
}
