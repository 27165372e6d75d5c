#pragma once
// The record archive: every recording that reached the program, kept once
// by the SHA-256 of its record file, found again by recorder and date, and
// the audit trail of what was done to recorders and records, each event
// chained to the one before by its hash.
//
// The archive stands on one database engine (engine.h); everything here is
// written once for every engine. Texts are UTF-8 (titles and user names are
// converted from code page 936 when a recording is described).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "archive/engine.h"
#include "records/document.h"
#include "records/record_file.h"

using ArchiveJson = nlohmann::ordered_json;

// Where a recording came from ("source" in lists and JSON).
namespace source {
inline constexpr const char* kDownload = "download";  // read from the recorder
inline constexpr const char* kFile = "file";          // a record file opened or added
inline constexpr const char* kCsv = "csv";            // made by the CSV import
inline constexpr const char* kEdited = "edited";      // saved after its title or user name changed
}  // namespace source
// "下载", "文件", "由CSV转换", "表头已改"; the name itself for others.
std::string SourceText(const std::string& source);

// The kinds of event in the audit trail.
namespace event {
inline constexpr const char* kDownload = "download";
inline constexpr const char* kFileAdded = "file_added";
inline constexpr const char* kCsvConverted = "csv_converted";
inline constexpr const char* kParameters = "parameters_written";
inline constexpr const char* kAlarmLimits = "alarm_limits_written";
inline constexpr const char* kPhones = "phones_written";
inline constexpr const char* kStop = "stop";
inline constexpr const char* kRestart = "restart";
inline constexpr const char* kTimeSet = "time_set";
inline constexpr const char* kTitleChanged = "title_changed";
inline constexpr const char* kFileSaved = "file_saved";
inline constexpr const char* kFileExported = "file_exported";
inline constexpr const char* kLogin = "login";
inline constexpr const char* kLoginFailed = "login_failed";
inline constexpr const char* kArchiveOpened = "archive_opened";
inline constexpr const char* kArchiveMigrated = "archive_migrated";
inline constexpr const char* kArchiveCopied = "archive_copied";  // another archive copied in
}  // namespace event
// The Chinese name of an event kind ("下载", "写入报警上下限", ...).
std::string EventKindText(const std::string& kind);

// One line for people of what an event says: what changed, old -> new.
std::string EventSummary(const std::string& kind, const std::string& details);

// Who acts: the login level ("none", "operator", "admin"), the computer's
// host name and the operating-system user.
struct ArchiveActor {
  std::string level = "none";
  std::string host;
  std::string osUser;
};
// The actor of this process at a login level.
ArchiveActor CurrentActor(int isAdmin, int isLoggedIn);
// "未登录", "操作员", "管理员".
std::string LevelText(const std::string& level);

enum class ArchiveStatus {
  Ok,
  NotFound,    // no recording of that number (or SHA-256)
  BadFile,     // the bytes are no record file
  Newer,       // written by a newer program: refused, left as it is
  Busy,
  ReadOnly,
  Full,
  Damaged,
  CannotOpen,
  Failed,
  Broken,      // `archive verify` found a changed or missing item
};

struct ArchiveResult {
  ArchiveStatus status = ArchiveStatus::Ok;
  std::string message;  // UTF-8, says what failed and which archive
  bool ok() const { return status == ArchiveStatus::Ok; }
  explicit operator bool() const { return ok(); }
};

// One recording of the archive.
struct RecordingRow {
  int64_t id = 0;
  std::string sha256;  // of the record file, lower-case hex
  std::string source;  // source::k...
  std::string layout;  // "Pellixx" or "Pellix": how the bytes are read
  std::string model;
  std::string serial;
  int address = 0;
  std::string title;
  std::string userName;
  std::string startTime;
  int64_t interval = 0;  // seconds
  std::string channels;  // JSON array: kind, unit, decimals, range, alarm limits and switch
  int64_t records = 0;
  std::string firstTime;  // record time texts of the first and last record
  std::string lastTime;
  std::string fileName;  // the path it came from ("" for a download kept before saving)
  std::string addedUtc;
  std::string addedLocal;
  std::string level;  // of who added it
  std::string host;
  std::string osUser;
  std::string series;  // serial "|" start time: the recordings of one recording start
  int64_t size = 0;    // bytes of the record file
};

// The description of a record document as the archive keeps it (every
// field but the id, SHA-256, source, layout, file name, size and who/when).
RecordingRow DescribeRecording(const CTalvoDoc& doc);

struct AuditEvent {
  int64_t seq = 0;
  std::string timeUtc;    // 2024-03-05T06:07:09Z
  std::string timeLocal;  // 2024-03-05 14:07:09 +0800
  std::string kind;
  std::string level;
  std::string host;
  std::string osUser;
  std::string serial;   // "" when no recorder is concerned
  std::string details;  // JSON object
  std::string prevHash;
  std::string hash;
};

// The hash of an event: SHA-256 over its sequence number, every field and
// the previous event's hash, each field length-prefixed so that no two
// different events give the same input.
std::string EventHash(const AuditEvent& e);
// The previous hash of the first event.
extern const char* const CHAIN_START;

// Search of recordings and events. `from` and `to` are local times
// "YYYY-MM-DD[ hh:mm[:ss]]" (made whole by NormalizeFilterTime); a
// recording matches when its records overlap [from, to], an event when its
// local time lies in it.
struct ArchiveFilter {
  std::string serial;  // exactly
  std::string text;    // part of the title (recordings), or the kind (events)
  std::string from;
  std::string to;
};
// "2024-03-05" is 2024-03-05 00:00:00 as a start and 23:59:59 as an end;
// minutes without seconds likewise. False for a text of another form.
bool NormalizeFilterTime(const std::string& text, bool end, std::string* out);

// What `archive verify` went through.
struct VerifyReport {
  int64_t files = 0;
  int64_t recordings = 0;
  int64_t events = 0;
  std::string problem;  // the first broken item, "" when none
};

// What a copy between archives brought over.
struct CopyReport {
  int64_t recordings = 0;  // recordings the target did not hold
  int64_t events = 0;      // events the target did not hold
  int64_t known = 0;       // events the target held already (copied before)
};

class Archive {
 public:
  // Opens the archive at `location` (a file path): checks it, refuses one of
  // a newer schema, brings an older one up to date, and notes in the trail
  // when a program of another version opened it last. Null on failure with
  // `result` saying why; a damaged or newer archive is left exactly as it
  // was.
  static std::unique_ptr<Archive> Open(const std::string& location, const ArchiveActor& actor,
                                       ArchiveResult* result);
  // An archive on an engine already opened (tests, other engines).
  static std::unique_ptr<Archive> OnEngine(std::unique_ptr<ArchiveEngine> engine,
                                           const ArchiveActor& actor, ArchiveResult* result);
  ~Archive();

  std::string Location() const;
  bool Writable() const;
  void SetActor(const ArchiveActor& actor);
  ArchiveActor Actor() const;

  // Keeps the record file `bytes` (read with `layout`) unless a recording of
  // the same bytes is kept already, and appends the event `kind` with
  // `details` plus the recording's id, SHA-256 and whether it was added, in
  // one transaction. `row` gets the recording (the one kept before, when
  // the bytes were known).
  ArchiveResult AddRecording(std::string_view bytes, RecordLayout layout, const std::string& source,
                             const std::string& fileName, const std::string& kind,
                             ArchiveJson details, RecordingRow* row, bool* added = nullptr);
  // Appends one event to the trail.
  ArchiveResult AppendEvent(const std::string& kind, const std::string& serial,
                            const ArchiveJson& details, AuditEvent* appended = nullptr);

  // Recordings in the order of their records' first time, then id; without
  // their channel settings and size (GetRecording gives them).
  ArchiveResult ListRecordings(const ArchiveFilter& filter, std::vector<RecordingRow>* rows);
  ArchiveResult GetRecording(int64_t id, RecordingRow* row, std::string* bytes);
  ArchiveResult FindBySha256(const std::string& sha256, RecordingRow* row);
  // Every recording of one series, in the order they were added.
  ArchiveResult SeriesRecordings(const std::string& series, std::vector<RecordingRow>* rows);
  // One record document of a whole series: the records of all its
  // recordings, each record time once, in time order.
  ArchiveResult ExportSeries(const std::string& series, CTalvoDoc* doc);
  // Events in order of their sequence number.
  ArchiveResult ListEvents(const ArchiveFilter& filter, std::vector<AuditEvent>* events);

  // Checks the database, re-hashes every stored file, compares every
  // recording with the event that added it, and walks the event chain to
  // its recorded head. `progress` is told the items done so far.
  ArchiveResult Verify(VerifyReport* report,
                       const std::function<void(const VerifyReport&)>& progress = nullptr);

  // Copies into this archive every recording and event of `source` it does
  // not hold yet, in the source's order: each event keeps its time, login
  // level, host, user and details, and joins this archive's chain with a
  // note of where it came from ("copied": its sequence number and hash
  // there, kept through further copies), so copying again, or back, copies
  // nothing twice. A recording is copied with the event that added it, in
  // the same transaction, and keeps who added it when. The source's own
  // copy events stay there. When anything was
  // copied, the copy is an event of its own naming the source and the
  // head of its chain. `progress` sees the counts so far.
  ArchiveResult CopyFrom(Archive& source, CopyReport* report,
                         const std::function<void(const CopyReport&)>& progress = nullptr);

  // The head of the event chain ("SEQ HASH", "" for none).
  ArchiveResult ChainHead(std::string* head);
  // A note the program keeps in the archive under `key` ("" when none).
  ArchiveResult ReadNote(const std::string& key, std::string* value);
  ArchiveResult WriteNote(const std::string& key, const std::string& value);

 private:
  explicit Archive(std::unique_ptr<ArchiveEngine> engine, const ArchiveActor& actor);
  ArchiveResult Prepare();
  ArchiveResult Fail(const DbResult& r) const;
  DbResult AppendLocked(const std::string& kind, const std::string& serial,
                        const std::string& details, AuditEvent* appended);
  // Appends `e` (its time, actor, kind, serial and details as given) at
  // the head of the chain.
  DbResult AppendAs(AuditEvent e, AuditEvent* appended);
  // Stores the file and the recording `row` describes; `row->id` is set.
  DbResult InsertRecording(RecordingRow* row, std::string_view bytes);

  std::unique_ptr<ArchiveEngine> m_db;
  ArchiveActor m_actor;
  mutable std::recursive_mutex m_lock;
};

// The words of a database failure at `location` (UTF-8).
ArchiveResult ArchiveFailure(const DbResult& r, const std::string& location);

// The program's version, as it notes itself in the archive.
const char* ArchiveProgramVersion();
