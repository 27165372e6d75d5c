#include "live/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/config_dir.h"
#include "platform/cp936.h"

const char* const kIntervalChoices[INTERVAL_CHOICE_COUNT] = {
    "2秒",    "5秒",    "10秒",   "20秒",   "30秒",   "1分钟", "2分钟", "5分钟",
    "10分钟", "20分钟", "30分钟", "1小时",  "2小时",  "5小时", "6小时", "8小时",
    "10小时", "12小时", "24小时", "48小时", "72小时", "",
};

std::string SettingsFilePath(const char* name) {
  std::string dir = ConfigDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

bool ReadSettingsFile(const char* name, std::string* text) {
  std::ifstream in(SettingsFilePath(name), std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteSettingsFile(const char* name, const std::string& text, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(ConfigDir(), ec);
  const std::string path = SettingsFilePath(name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  int failure = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    *error = std::strerror(failure);
    return false;
  }
  return true;
}

namespace {

// The leading number of a text ("%d" with its leading blanks), false when
// there is none. Numbers too large for an interval come back as -1.
bool LeadingNumber(const std::string& text, long long* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = v > MAX_POLL_INTERVAL ? v : v * 10 + (text[i] - '0');
  if (i == first) return false;
  *value = negative ? -v : v;
  return true;
}

int ParseUtf8Interval(const std::string& text) {
  static const struct {
    const char* word;
    long long seconds;
  } units[] = {{"秒", 1}, {"分钟", 60}, {"小时", 3600}};
  for (const auto& u : units) {
    if (text.find(u.word) == std::string::npos) continue;
    long long n = 0;
    if (!LeadingNumber(text, &n)) return 0;
    const long long seconds = n * u.seconds;
    return seconds >= 1 && seconds <= MAX_POLL_INTERVAL ? int(seconds) : 0;
  }
  return 0;
}

}  // namespace

int ParseIntervalText(const std::string& text) {
  if (int s = ParseUtf8Interval(text)) return s;
  // Written by a program that kept the text in code page 936.
  return ParseUtf8Interval(Cp936ToUtf8(text));
}

int ReadPollInterval() {
  std::string text;
  if (!ReadSettingsFile(SAMPLE_TIME_FILE, &text)) return DEFAULT_POLL_INTERVAL;
  const int s = ParseIntervalText(text);
  return s > 0 ? s : DEFAULT_POLL_INTERVAL;
}

std::string ReadLogFolder() {
  std::string text;
  if (ReadSettingsFile(PATH_FILE, &text)) return text;
  // The program's own folder: made when it is not there yet.
  std::error_code ec;
  std::filesystem::create_directories(ConfigDir(), ec);
  return ConfigDir();
}
