#include "live/reading_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/error_text.h"

namespace {

constexpr size_t kTimeBytes = 8;
constexpr size_t kEntryBytes = kTimeBytes + sizeof(float) * MAX_CHANNELS;

// An unnamed file in `folder` (a named one removed at once where the file
// system has no unnamed files); -1 with errno set when neither can be made.
int UnnamedFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = folder + "/pellix-readings-XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

ReadingLog::ReadingLog() {
  // $TMPDIR when set; else /var/tmp, which lies on a disk where /tmp is
  // often kept in memory; else /tmp.
  const char* t = std::getenv("TMPDIR");
  if (t && *t) {
    m_fd = UnnamedFile(t);
  } else {
    m_fd = UnnamedFile("/var/tmp");
    if (m_fd < 0) m_fd = UnnamedFile("/tmp");
  }
  if (m_fd < 0) m_error = ErrorText(errno);
}

ReadingLog::~ReadingLog() {
  if (m_fd >= 0) ::close(m_fd);
}

bool ReadingLog::Append(std::time_t time, const PollValues& values) {
  if (m_fd < 0) {
    ++m_lost;
    return false;
  }
  char entry[kEntryBytes];
  const int64_t t = time;
  std::memcpy(entry, &t, kTimeBytes);
  std::memcpy(entry + kTimeBytes, values.values, sizeof values.values);
  const off_t at = off_t(m_count) * off_t(kEntryBytes);
  size_t done = 0;
  while (done < kEntryBytes) {
    const ssize_t n = ::pwrite(m_fd, entry + done, kEntryBytes - done, at + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m_error = ErrorText(n < 0 ? errno : ENOSPC);
      ++m_lost;
      // The next reading goes where this one failed: a part written stays
      // beyond the count and is overwritten.
      return false;
    }
    done += size_t(n);
  }
  ++m_count;
  m_error.clear();
  return true;
}

bool ReadingLog::Read(int64_t first, int64_t count, std::vector<LoggedReading>* out) const {
  out->clear();
  first = std::clamp<int64_t>(first, 0, m_count);
  count = std::clamp<int64_t>(count, 0, m_count - first);
  if (count == 0) return true;
  if (m_fd < 0) return false;
  // In slices, so a look at a long run needs no second copy of its bytes.
  constexpr int64_t kSlice = 4096;
  std::vector<char> bytes(size_t(std::min(count, kSlice)) * kEntryBytes);
  out->reserve(size_t(count));
  for (int64_t k = 0; k < count; k += kSlice) {
    const int64_t n = std::min(kSlice, count - k);
    const size_t want = size_t(n) * kEntryBytes;
    const off_t at = off_t(first + k) * off_t(kEntryBytes);
    size_t done = 0;
    while (done < want) {
      const ssize_t r = ::pread(m_fd, bytes.data() + done, want - done, at + off_t(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        out->clear();
        return false;
      }
      done += size_t(r);
    }
    for (int64_t j = 0; j < n; ++j) {
      const char* e = bytes.data() + size_t(j) * kEntryBytes;
      LoggedReading reading;
      int64_t t = 0;
      std::memcpy(&t, e, kTimeBytes);
      reading.time = std::time_t(t);
      std::memcpy(reading.values.values, e + kTimeBytes, sizeof reading.values.values);
      out->push_back(reading);
    }
  }
  return true;
}
