/*
 * Keeps small texts in one file each and reads the poll interval and the day-file folder from
 * them, falling back to defaults when a text is absent or useless. A write goes to a neighbour
 * file that is then renamed over the real one, so the old text stays until the new one is
 * complete. Saving both settings prepares both neighbours before the first rename. It does not
 * judge the texts itself, so CheckRealtimeSettings belongs before it.
 */
#include "live/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "res/words.h"
#include "platform/config_dir.h"
#include "platform/cp936.h"
#include "platform/error_text.h"
#include "res/texts.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without the blanks and line ends around it (an editor's final
// newline, a blank typed after the folder).
std::string Trimmed(const std::string& text) {
  // `end` is one past the last character kept: for " /data \n" first becomes 1 and end 6, giving
  // the 5 characters "/data". A text of blanks only comes out empty.
  size_t first = 0, end = text.size();
  while (first < end && IsSpace(text[first])) ++first;
  while (end > first && IsSpace(text[end - 1])) --end;
  return text.substr(first, end - first);
}

// Writes `text` into a new file `path`; 0 or the errno of the failure (the
// file is removed again then).
int WriteNewFile(const std::string& path, const std::string& text) {
  // O_TRUNC lets a neighbour left by an interrupted save be overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  int failure = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so ENOSPC stands for it; going on would loop forever.
      failure = n < 0 ? errno : ENOSPC;
      break;
    }
    // A write may take only part of the text; the next round sends the rest.
    done += size_t(n);
  }
  // Close can still report a failed write. An earlier failure is kept, as it is the cause.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) ::unlink(path.c_str());
  return failure;
}

// In the same folder as the target, so the rename stays within one file system and replaces the
// file in one step.
std::string Beside(const std::string& path) { return path + ".new"; }

void MakeSettingsFolder() {
  // The error is dropped here: without the folder, the open that follows in both callers fails and
  // gives the reason.
  std::error_code ec;
  std::filesystem::create_directories(ConfigDir(), ec);
}

}  // namespace

std::string SettingsFilePath(const char* name) {
  std::string dir = ConfigDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

bool ReadSettingsFile(const char* name, std::string* text) {
  std::ifstream in(SettingsFilePath(name), std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An empty file counts as read, with an empty text.
  return !in.bad();
}

bool WriteSettingsFile(const char* name, const std::string& text, std::string* error) {
  MakeSettingsFolder();
  const std::string path = SettingsFilePath(name);
  int failure = WriteNewFile(Beside(path), text);
  if (failure == 0 && std::rename(Beside(path).c_str(), path.c_str()) != 0) {
    // Saved before unlink, which may change errno.
    failure = errno;
    ::unlink(Beside(path).c_str());
  }
  if (failure != 0) *error = ErrorText(failure);
  return failure == 0;
}

int PollIntervalOf(const std::string& text) {
  uint32_t seconds = 0;
  // Written by a program that kept the text in code page 936.
  if (!ParseIntervalText(text, &seconds) && !ParseIntervalText(Cp936ToUtf8(text), &seconds))
    return 0;
  // Compared before the conversion to int. 2147483 s is 2147483000 ms and fits a signed 32-bit
  // count; 2147484 s would not and gives 0.
  return seconds <= uint32_t(MAX_POLL_INTERVAL) ? int(seconds) : 0;
}

int ReadPollInterval() {
  std::string text;
  if (!ReadSettingsFile(SAMPLE_TIME_FILE, &text)) return DEFAULT_POLL_INTERVAL;
  const int s = PollIntervalOf(Trimmed(text));
  return s > 0 ? s : DEFAULT_POLL_INTERVAL;
}

std::string DefaultLogFolder() { return DataDir() + "/realtime"; }

std::string ReadLogFolder() {
  std::string text;
  if (ReadSettingsFile(PATH_FILE, &text)) {
    text = Trimmed(text);
    if (!text.empty()) return text;
  }
  // The program's own folder: made when it is not there yet.
  const std::string folder = DefaultLogFolder();
  // A failure is not reported: the folder returned may not exist.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

RealtimeSettingsCheck CheckRealtimeSettings(const std::string& folder,
                                            const std::string& interval) {
  // The folder is judged first, so with both texts wrong only EmptyFolder is reported.
  if (Trimmed(folder).empty()) return RealtimeSettingsCheck::EmptyFolder;
  if (PollIntervalOf(Trimmed(interval)) == 0) return RealtimeSettingsCheck::BadInterval;
  return RealtimeSettingsCheck::Ok;
}

const char* RealtimeSettingsCheckText(RealtimeSettingsCheck check) {
  switch (check) {
    case RealtimeSettingsCheck::EmptyFolder:
      return txt::kRealtimeFolderEmpty;
    case RealtimeSettingsCheck::BadInterval:
      return txt::kRealtimeIntervalInvalid;
    case RealtimeSettingsCheck::Ok:
      break;
  }
  return "";
}

bool SaveRealtimeSettings(const std::string& folder, const std::string& interval,
                          std::string* error) {
  MakeSettingsFolder();
  // Index 0 is the folder and 1 the interval in both arrays; the clean-up and the renames below
  // rely on it.
  const std::string paths[2] = {SettingsFilePath(PATH_FILE), SettingsFilePath(SAMPLE_TIME_FILE)};
  const std::string texts[2] = {Trimmed(folder), Trimmed(interval)};
  auto fail = [&](const std::string& path, int code) {
    *error = std::string(txt::kSettingsNotSaved) + path + txt::kReasonSeparator + ErrorText(code);
    return false;
  };
  // Both new texts beside their files first: a full disk or a folder that
  // takes no files stops here, with neither file changed.
  for (int i = 0; i < 2; ++i) {
    if (const int failure = WriteNewFile(Beside(paths[i]), texts[i])) {
      // WriteNewFile has removed its own failed file; the first neighbour, already complete, must
      // go too.
      if (i == 1) ::unlink(Beside(paths[0]).c_str());
      return fail(paths[i], failure);
    }
  }
  // What path.txt held, to put back should the second rename fail.
  std::string oldFolder;
  // Read before the rename, which replaces the old text.
  const bool hadFolder = ReadSettingsFile(PATH_FILE, &oldFolder);
  if (std::rename(Beside(paths[0]).c_str(), paths[0].c_str()) != 0) {
    const int failure = errno;
    ::unlink(Beside(paths[0]).c_str());
    ::unlink(Beside(paths[1]).c_str());
    return fail(paths[0], failure);
  }
  if (std::rename(Beside(paths[1]).c_str(), paths[1].c_str()) != 0) {
    const int failure = errno;
    ::unlink(Beside(paths[1]).c_str());
    // The message gives the reason of the failed rename; an error while putting the old folder
    // back is dropped.
    std::string ignored;
    if (hadFolder)
      WriteSettingsFile(PATH_FILE, oldFolder, &ignored);
    else
      ::unlink(paths[0].c_str());
    return fail(paths[1], failure);
  }
  return true;
}
