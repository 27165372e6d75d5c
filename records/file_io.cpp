#include "records/file_io.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/error_text.h"
#include "records/record_texts.h"

FileWriteFault g_fileWriteFault = FileWriteFault::None;

namespace {

std::string SystemText(int error) { return ErrorText(error); }

const char* StatusText(FileStatus status) {
  switch (status) {
    case FileStatus::Ok:
      return "";
    case FileStatus::OpenFailed:
      return txt::kFileOpenFailed;
    case FileStatus::CreateFailed:
      return txt::kFileCreateFailed;
    case FileStatus::WriteFailed:
      return txt::kFileWriteFailed;
    case FileStatus::TooLarge:
      return txt::kFileTooLarge;
    case FileStatus::Truncated:
      return txt::kFileTruncated;
    case FileStatus::BadRecordCount:
      return txt::kFileBadRecordCount;
    case FileStatus::BadChannelCount:
      return txt::kFileBadChannelCount;
    case FileStatus::BadText:
      return txt::kFileBadText;
    case FileStatus::NothingToSave:
      return txt::kFileNothingToSave;
    case FileStatus::Exists:
      return txt::kFileExists;
    case FileStatus::NotARecordFile:
      return txt::kFileNoLayout;
  }
  return "";
}

bool WriteAll(int fd, std::string_view bytes, int* error) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = ENOSPC;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a rename or a new name in the folder durable; the data is safe
// either way.
void SyncFolder(const std::string& path) {
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// A failing fsync on a device or pipe means nothing about the data.
bool SyncFailed(int fd, int* error) {
  if (::fsync(fd) == 0) return false;
  if (errno == EINVAL || errno == EROFS) return false;
  *error = errno;
  return true;
}

// A device or a pipe: the bytes go to it as they are.
FileResult WriteToDevice(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return MakeFileError(FileStatus::CreateFailed, path, SystemText(errno));
  int error = 0;
  bool ok = WriteAll(fd, bytes, &error) && !SyncFailed(fd, &error);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) return MakeFileError(FileStatus::WriteFailed, path, SystemText(error));
  return {};
}

bool PutAt(int fd, std::string_view bytes, off_t at, int* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + off_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// A step whose failure changes nothing of the outcome (a file already
// failing gives back its room; the owner is checked afterwards): the
// result is looked at elsewhere or not needed.
inline void BestEffort(int) {}

// Makes sure the file can grow to `size` bytes without running out of
// space, leaving its content as it is. The space is reserved where the
// file system can (fallocate, the length unchanged); elsewhere the file is
// lengthened with zeros, and cut back to its length on failure.
bool ReserveSpace(int fd, off_t oldSize, off_t size, int* error) {
  if (size <= oldSize) return true;
  if (g_fileWriteFault == FileWriteFault::Reserve) {
    *error = ENOSPC;
    return false;
  }
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
    *error = errno;
    BestEffort(::ftruncate(fd, oldSize));  // gives back what was reserved
    return false;
  }
  const std::string zeros(size_t(std::min<off_t>(size - oldSize, off_t(1) << 20)), '\0');
  for (off_t at = oldSize; at < size;) {
    const size_t n = size_t(std::min<off_t>(size - at, off_t(zeros.size())));
    if (!PutAt(fd, std::string_view(zeros.data(), n), at, error)) {
      BestEffort(::ftruncate(fd, oldSize));
      return false;
    }
    at += off_t(n);
  }
  return true;
}

// The new content written into the existing file itself: for a file that
// must stay the same file (other hard links to it, an owner or group the
// user could not give a new file) or whose folder takes no new files. The
// space is made sure of first, so a full disk refuses the save before a
// byte of the old content is touched. Should a write still fail, the old
// content (read first) is put back; if even that fails, the file is
// emptied rather than left as a mix of old and new that might read as a
// valid file.
FileResult WriteInPlaceSafely(const std::string& path, std::string_view bytes) {
  bool readable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    readable = false;
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return MakeFileError(FileStatus::CreateFailed, path, SystemText(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return MakeFileError(FileStatus::WriteFailed, path, SystemText(error));
  }
  const off_t oldSize = st.st_size;
  // The old content, to put back should the new one fail half way.
  std::string old;
  if (readable) {
    old.resize(size_t(oldSize));
    size_t got = 0;
    while (got < old.size()) {
      ssize_t n = ::pread(fd, old.data() + got, old.size() - got, off_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got != old.size()) readable = false;
  }

  int error = 0;
  if (!ReserveSpace(fd, oldSize, off_t(bytes.size()), &error)) {
    ::close(fd);
    return MakeFileError(FileStatus::WriteFailed, path,
                         SystemText(error) + "；" + txt::kFileKeptAsItWas);
  }
  bool ok = g_fileWriteFault != FileWriteFault::InPlace && PutAt(fd, bytes, 0, &error);
  if (!ok && error == 0) error = EIO;
  if (ok && ::ftruncate(fd, off_t(bytes.size())) != 0) {
    ok = false;
    error = errno;
  }
  if (ok && SyncFailed(fd, &error)) ok = false;
  if (!ok) {
    int ignored = 0;
    const bool restored = readable && PutAt(fd, old, 0, &ignored) &&
                          ::ftruncate(fd, oldSize) == 0 && !SyncFailed(fd, &ignored);
    if (!restored) BestEffort(::ftruncate(fd, 0));
    ::close(fd);
    return MakeFileError(
        FileStatus::WriteFailed, path,
        SystemText(error) + "；" + (restored ? txt::kFileKeptAsItWas : txt::kFileEmptied));
  }
  if (::close(fd) != 0) {
    return MakeFileError(FileStatus::WriteFailed, path, SystemText(errno));
  }
  return {};
}

}  // namespace

FileResult MakeFileError(FileStatus status, const std::string& path, const std::string& detail) {
  FileResult r;
  r.status = status;
  r.message = StatusText(status);
  if (!path.empty()) r.message += "：" + path;
  if (!detail.empty()) r.message += "（" + detail + "）";
  return r;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

FileResult ReadWholeFile(const std::string& path, FileBytes& out, size_t maxBytes) {
  out = FileBytes();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MakeFileError(FileStatus::OpenFailed, path, SystemText(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int e = errno;
    if (e == 0 || S_ISDIR(st.st_mode)) e = EISDIR;
    ::close(fd);
    return MakeFileError(FileStatus::OpenFailed, path, SystemText(e));
  }
  const bool regular = S_ISREG(st.st_mode);
  if (regular && size_t(st.st_size) > maxBytes) {
    ::close(fd);
    return MakeFileError(FileStatus::TooLarge, path);
  }
  // Straight into a buffer that is not cleared first: the size is known for
  // a regular file (one spare byte shows that it has not grown), and a pipe
  // or a file that grows meanwhile just takes more rounds.
  size_t capacity = regular ? size_t(st.st_size) + 1 : size_t(1) << 16;
  std::unique_ptr<char[]> data(new char[capacity]);
  size_t used = 0;
  FileResult result;
  for (;;) {
    if (used == capacity) {
      if (capacity > maxBytes) {
        result = MakeFileError(FileStatus::TooLarge, path);
        break;
      }
      const size_t larger = std::min(capacity * 2, maxBytes + 1);
      std::unique_ptr<char[]> grown(new char[larger]);
      std::memcpy(grown.get(), data.get(), used);
      data = std::move(grown);
      capacity = larger;
    }
    ssize_t n = ::read(fd, data.get() + used, capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = MakeFileError(FileStatus::OpenFailed, path, SystemText(errno));
      break;
    }
    if (n == 0) break;
    used += size_t(n);
  }
  ::close(fd);
  if (result.ok() && used > maxBytes) result = MakeFileError(FileStatus::TooLarge, path);
  if (result.ok()) {
    out.data = std::move(data);
    out.size = used;
  }
  return result;
}

FileResult ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes) {
  FileBytes bytes;
  FileResult r = ReadWholeFile(path, bytes, maxBytes);
  out.assign(bytes.view());
  return r;
}

FileResult WriteFileAtomically(const std::string& target, std::string_view bytes) {
  // A symbolic link keeps pointing where it did: the file behind it is
  // replaced, not the link.
  std::string path = target;
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      path = real;
      ::free(real);
    }
  }
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode))
      return MakeFileError(FileStatus::CreateFailed, path, SystemText(EISDIR));
    return WriteToDevice(path, bytes);
  }
  // Replacing a file by rename needs only the folder's permission; a file
  // the user may not write is not replaced whatever its folder allows.
  if (exists && ::access(path.c_str(), W_OK) != 0)
    return MakeFileError(FileStatus::CreateFailed, path, SystemText(errno));
  // A new file in its place would part it from its other names.
  if (exists && st.st_nlink > 1) return WriteInPlaceSafely(path, bytes);

  static std::atomic<unsigned> serial{0};
  int fd = -1;
  std::string temporary;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    // Private until it carries the old file's permissions.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // A writable file in a folder that takes no new files.
    if (exists && (errno == EACCES || errno == EPERM)) return WriteInPlaceSafely(path, bytes);
    return MakeFileError(FileStatus::CreateFailed, path, SystemText(errno));
  }
  if (exists) {
    // The owner and group stay where the user may set them (a user may give
    // a file to any group of theirs, only root to another owner); where they
    // cannot, the file is written in place instead, so that nobody loses
    // access to it. The permission bits always stay, set after the owner
    // since a change of owner clears the set-id bits.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) BestEffort(::fchown(fd, uid_t(-1), st.st_gid));
    struct stat made;
    if (::fstat(fd, &made) != 0 || made.st_uid != st.st_uid || made.st_gid != st.st_gid) {
      ::close(fd);
      ::unlink(temporary.c_str());
      return WriteInPlaceSafely(path, bytes);
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return MakeFileError(FileStatus::WriteFailed, path, SystemText(error));
    }
  }

  int error = 0;
  bool ok = WriteAll(fd, bytes, &error) && !SyncFailed(fd, &error);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return MakeFileError(
        FileStatus::WriteFailed, path,
        exists ? SystemText(error) + "；" + txt::kFileKeptAsItWas : SystemText(error));
  }
  SyncFolder(path);
  return {};
}

// A new file beside `path` under a name nobody else uses, opened for
// writing; -1 with errno set when none could be made.
static int CreateTemporaryBeside(const std::string& path, std::string* temporary) {
  static std::atomic<unsigned> serial{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    *temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

FileResult WriteNewFile(const std::string& path, std::string_view bytes) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return MakeFileError(FileStatus::Exists, path);
  std::string temporary;
  int fd = CreateTemporaryBeside(path, &temporary);
  if (fd < 0) return MakeFileError(FileStatus::CreateFailed, path, SystemText(errno));
  int error = 0;
  bool ok = WriteAll(fd, bytes, &error) && !SyncFailed(fd, &error);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return MakeFileError(FileStatus::WriteFailed, path, SystemText(error));
  }
  // The finished file takes the name only if nobody has taken it meanwhile.
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
      // A file system without that rename: a second name, then the
      // temporary one goes.
      error = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(temporary.c_str());
    if (error == EEXIST) return MakeFileError(FileStatus::Exists, path);
    if (error != 0) return MakeFileError(FileStatus::CreateFailed, path, SystemText(error));
  }
  SyncFolder(path);
  return {};
}

FileResult WriteFileThrough(const std::string& path,
                            const std::function<FileResult(const std::string& temporary)>& write) {
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode))
    return MakeFileError(FileStatus::CreateFailed, path, SystemText(EISDIR));
  std::string temporary;
  int fd = CreateTemporaryBeside(path, &temporary);
  if (fd < 0) return MakeFileError(FileStatus::CreateFailed, path, SystemText(errno));
  ::close(fd);
  FileResult r = write(temporary);
  if (r && exists) {
    // An existing file is replaced by the same rules as every other save
    // (its owner, group, permission bits, links and symbolic link stay, a
    // full disk leaves it as it was), so the finished bytes go through them.
    std::string bytes;
    r = ReadWholeFile(temporary, bytes, size_t(1) << 40);
    ::unlink(temporary.c_str());
    if (!r) return r;
    return WriteFileAtomically(path, bytes);
  }
  if (r) {
    int error = 0;
    fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
    } else {
      (void)SyncFailed(fd, &error);  // sets `error` when the data did not reach the disk
      ::close(fd);
    }
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) r = MakeFileError(FileStatus::WriteFailed, path, SystemText(error));
  }
  if (!r) {
    ::unlink(temporary.c_str());
    return r;
  }
  SyncFolder(path);
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string Sha256Hex(std::string_view bytes) {
  // libcrypto picks the processor's SHA instructions where it has them.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}
