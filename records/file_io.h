#pragma once
// Whole-file reads and all-or-nothing writes for record files, exports and
// the CSV import's copies.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

enum class FileStatus {
  Ok,
  OpenFailed,       // cannot open for reading
  CreateFailed,     // cannot create the file (or its temporary neighbour)
  WriteFailed,      // a write, flush or close failed (full disk, ...)
  TooLarge,         // larger than any file of its kind can be
  Truncated,        // ends before a required item
  BadRecordCount,   // record count below 0 or above MAX_RECORDS
  BadChannelCount,  // channel count below 0 or above 8
  BadText,          // a text whose length runs past the end of the file
  NothingToSave,    // the records to be saved are none
  NotARecordFile,   // a name that says no layout, and neither layout reads it whole
  Exists,           // a new file was asked for and the name is taken
};

struct FileResult {
  FileStatus status = FileStatus::Ok;
  std::string message;  // UTF-8, empty when Ok; says what failed and where
  bool ok() const { return status == FileStatus::Ok; }
  explicit operator bool() const { return ok(); }
};

FileResult MakeFileError(FileStatus status, const std::string& path,
                         const std::string& detail = {});

// The bytes of a whole file.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  std::string_view view() const { return std::string_view(data.get(), size); }
};

// Reads the whole file into `out`. Files above `maxBytes` are refused.
FileResult ReadWholeFile(const std::string& path, FileBytes& out, size_t maxBytes);
FileResult ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes);

// Writes `bytes` as the new content of `path`, all or nothing. A regular
// file (or a missing one) is replaced only when everything reached the
// disk: the bytes go to a temporary file in the same folder, which is
// synced, closed and renamed over the target; on any failure the temporary
// file is removed and an existing target is left as it was. The new file
// keeps the old one's permission bits, owner and group. An existing file
// the user may not write is refused.
// The existing file itself is written instead (the same file, the same
// links and owner) when a new one would change something: it has other
// hard links, its owner or group could not be given to a new file, or its
// folder takes no new files. That write makes sure of the space first
// (a full disk refuses it before the old content is touched), and puts the
// old content back should it still fail. A symbolic link is followed; a
// device or a pipe is written to as it is.
FileResult WriteFileAtomically(const std::string& path, std::string_view bytes);

// Writes `bytes` as a new file, never replacing anything: FileStatus::Exists
// when the name is taken, also when another program takes it while the
// bytes are written. Complete or not there at all, like the write above.
FileResult WriteNewFile(const std::string& path, std::string_view bytes);

// Faults the tests make happen in the write of an existing file in place:
// no room for the new content, or a write that fails after the room was
// made (an I/O error half way).
enum class FileWriteFault { None, Reserve, InPlace };
extern FileWriteFault g_fileWriteFault;

// For writers that make a file by its name (a spreadsheet library, a PDF
// engine): `write` fills the temporary file it is given, in the folder of
// `path`; when it succeeds the temporary file is synced and renamed into
// place (an existing `path` gets the finished bytes by the rules of
// WriteFileAtomically), otherwise it is removed and an existing `path` is
// left as it was.
// `write` returns its own error; the rename's failure is a WriteFailed.
FileResult WriteFileThrough(const std::string& path,
                            const std::function<FileResult(const std::string& temporary)>& write);

// True when both paths name one existing file (the same device and inode,
// through links too): an output that would overwrite its own input.
bool SameFile(const std::string& a, const std::string& b);

bool FileExists(const std::string& path);

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);
