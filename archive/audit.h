#pragma once
// What the commands put into the program's record archive: the recordings
// they bring in and one event per thing done, with the values before and
// after. One function per kind; both faces (the desktop program's dialogs
// and commands, and pellix-cli) call the same one after the command's
// outcome is known.
//
// Each works on ProgramArchive() with the login level set by
// SetArchiveLogin; a failure is told once (TellArchiveProblem) and never
// changes the command's own outcome.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "link/alarm_limits.h"
#include "link/commands.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "link/phones.h"
#include "link/status.h"
#include "records/document.h"
#include "records/record_file.h"


struct KeptRecording {
  bool kept = false;    // in the archive now (added, or the same bytes were there)
  bool added = false;   // a new copy was stored
  int64_t id = 0;       // its number in the archive
  // Kept in the computer's own archive until the server is back: `id` is
  // that archive's number, not the one the server will give it.
  bool pending = false;
  std::string sha256;   // of the bytes, whether kept or not ("" when unreadable)
  std::string source;   // as the archive keeps it
};

// A download, as the record file `bytes` that it was (or would be) saved as;
// `savedPath` is the file written ("" when the desktop program keeps it
// before the user saves).
KeptRecording KeepDownload(std::string_view bytes, const std::string& savedPath);
// A record file opened or added (layout by its name). A file the CSV import
// made (it carries the import's mark) is kept as a CSV conversion.
KeptRecording KeepRecordFile(const std::string& path);
// The same, saying what failed instead of telling it (`archive add`).
ArchiveResult AddRecordFile(Archive& archive, const std::string& path, KeptRecording* kept);
// A record file the CSV import wrote from `csvPath`.
KeptRecording KeepCsvConversion(const std::string& csvPath, const std::string& copyPath);
// A record file saved from a document: the save's event with the file's
// SHA-256; a document whose title or user name was changed is kept as well
// ("edited"), since its file is no longer what the recorder gave.
KeptRecording KeepSavedFile(const CTalvoDoc& doc, const std::string& path);
// Where the records of a document read from `path` came from, without
// adding anything: the file's SHA-256, and what the record archive (when
// there is one) knows of those bytes; "csv" for a file with the CSV import's
// mark, else "file" when the archive does not know it.
void LookUpOrigin(CTalvoDoc& doc, const std::string& path);
// An export written to `path`; `format` as the format table notes it
// (ExportFormatInfo::auditWord: "csv", "text", "xlsx").
void AuditExport(const CTalvoDoc& doc, const std::string& path, const std::string& format);
// The title dialog changed a document's user name or title (code page 936
// texts before; the document holds the new ones). `where` names the window
// or file.
void AuditTitleChanged(const CTalvoDoc& doc, const std::string& oldUserName,
                       const std::string& oldTitle, const std::string& where);

// Recording parameters: every field as the instrument had it and as sent,
// and what it reports afterwards. A restart that was acknowledged set the
// instrument's clock to `clock` (the PC's local time), noted as its own
// event.
void AuditParameters(const InstrumentInfo& before, const ParameterOutcome& outcome,
                     const InstrumentInfo& after, const std::tm& clock);
// Alarm limits: per channel the limits and switch before, as sent and as
// read back, and whether the channel accepted them.
void AuditAlarmLimits(const InstrumentInfo& before, const std::vector<AlarmRow>& rows,
                      const AlarmOutcome& outcome, const InstrumentInfo& after);
// SMS phone numbers: the ones stored before (null when they were not read)
// and the ones sent.
void AuditPhones(const InstrumentInfo& info, const PhoneBook* before, int count,
                 const std::string numbers[MAX_PHONES], bool written);
// Stop and restart, with the record count the instrument held. A restart
// that was acknowledged also sets the clock.
void AuditStop(const InstrumentInfo& before, CommandResult result, const InstrumentInfo& after);
void AuditRestart(const InstrumentInfo& before, CommandResult result, const InstrumentInfo& after,
                  const std::tm& clock);
// A login (level after it) or a failed one (the reason when the credentials
// file could not be used). Never the typed text.
void AuditLogin(int isLoggedIn, int isAdmin, const std::string& problem);
