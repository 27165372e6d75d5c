/*
 * Turns finished commands into entries of the record archive: recordings with the event that
 * brought them in, or events alone. Texts are converted to UTF-8 and gathered as JSON details,
 * which then go through Append (event only) or Keep (bytes plus event). Both rely on KeepIn, which
 * picks the archive and repeats the work on the computer's own one when the server drops out.
 * AddRecordFile instead writes to an archive its caller gives it, and LookUpOrigin only reads.
 * Callers come here after the command has run, because the details need the state from before and
 * after it.
 */
#include "archive/audit.h"

#include <algorithm>
#include <filesystem>

#include "archive/program_archive.h"
#include "records/file_io.h"  // Sha256Hex
#include "link/info_tree.h"
#include "link/parameters.h"
#include "res/words.h"
#include "platform/cp936.h"
#include "records/file_io.h"

namespace {

std::string Utf8(const std::string& cp936) { return Cp936ToUtf8(cp936); }

// Taking the array by reference hands FieldText the whole array, size included; a plain pointer
// parameter would lose the length.
template <size_t N>
std::string Serial(const char (&serial)[N]) {
  return Utf8(FieldText(serial));
}

// An empty path stays empty, so a download not yet saved is noted without a file instead of with
// the current directory. The file need not exist, and "logs/../a" is noted as "a" under the
// current directory. If the path cannot be resolved, it is noted as given.
std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

std::string ClockText(const std::tm& t) {
  char buf[32];
  // Four-digit years need 19 characters and the terminator, well within the 32 bytes.
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
  return buf;
}

// Runs `keep` on the archive things are kept in. When that is the site's
// server and it went away during the run, runs it again on the computer's
// own archive of what waits for the server. `*used` is the archive that gave
// the result; null when there was none (told).
template <class Keeping>
ArchiveResult KeepIn(Keeping keep, Archive** used) {
  *used = ArchiveForKeeping();
  // The empty result counts as success, so a caller has to look at `*used` to learn that nothing
  // was kept.
  if (!*used) return {};
  ArchiveResult r = keep(**used);
  // `keep` can run twice, so whatever it fills in must be right after a second run. Without a
  // second archive, the server's failure is returned and `*used` still names the server.
  if (ServerUnreachable(r)) {
    if (Archive* pending = ArchiveForKeeping(&r)) {
      *used = pending;
      r = keep(*pending);
    }
  }
  return r;
}

void Append(const std::string& kind, const std::string& serial, const ArchiveJson& details) {
  Archive* used = nullptr;
  // With no archive to write to, KeepIn returns an empty result, so the problem it has already
  // told is not told again.
  TellArchiveProblem(
      KeepIn([&](Archive& a) { return a.AppendEvent(kind, serial, details); }, &used));
}

KeptRecording Keep(std::string_view bytes, RecordLayout layout, const std::string& source,
                   const std::string& fileName, const std::string& kind,
                   const ArchiveJson& details) {
  KeptRecording kept;
  // Hash and source are set before the archive is tried, so the caller has them even when keeping
  // fails.
  kept.sha256 = Sha256Hex(bytes);
  kept.source = source;
  RecordingRow row;
  Archive* archive = nullptr;
  const ArchiveResult r = KeepIn(
      [&](Archive& a) {
        return a.AddRecording(bytes, layout, source, fileName, kind, details, &row, &kept.added);
      },
      &archive);
  // This test has to come before the one on `r`, which looks like success when there was no
  // archive.
  if (!archive) return kept;
  if (!r) {
    TellArchiveProblem(r);
    return kept;
  }
  // Asked of the archive that gave the result, since KeepIn may have changed over to the pending
  // one.
  kept.pending = IsPendingArchive(archive);
  kept.kept = true;
  kept.id = row.id;
  // The stored row has the last word on the source: the same bytes may already have been there
  // under another one.
  kept.source = row.source;
  return kept;
}

// For callers that need only yes or no; AddRecordFile reads directly because it passes the
// failure's message on.
bool ReadFile(const std::string& path, FileBytes* bytes) {
  return ReadWholeFile(path, *bytes, MAX_RECORD_FILE_BYTES).ok();
}

// The settings before, as sent and as read back all take their shape here, so AuditParameters can
// match them by name. A timed start or stop is noted only in mode 2; in other modes it is left
// empty, so that a leftover time does not look like a setting in force.
ArchiveJson ParameterFields(const std::string& userName, const std::string& title, int64_t interval,
                            int startMode, const std::string& timedStart, int stopMode,
                            const std::string& timedStop) {
  return {{"user_name", Utf8(userName)},
          {"title", Utf8(title)},
          {"interval", interval},
          {"start_mode", StartModeWord(startMode)},
          {"timed_start", startMode == 2 ? timedStart : ""},
          {"stop_mode", StopModeWord(stopMode)},
          {"timed_stop", stopMode == 2 ? timedStop : ""}};
}

ArchiveJson ParameterFields(const InstrumentInfo& i) {
  return ParameterFields(i.m_userName, i.m_title, i.m_interval, i.m_startMode, i.m_timedStartTime,
                         i.m_stopMode, i.m_timedStopTime);
}

// These words are stored in events, so changing one makes new entries differ from those already
// written. A result not listed becomes "failed".
std::string ParameterResultName(ParameterResult r) {
  if (r == ParameterResult::Done) return "done";
  if (r == ParameterResult::NotAcknowledged) return "not_acknowledged";
  if (r == ParameterResult::RestartFailed) return "restart_failed";
  if (r == ParameterResult::StatusFailed) return "status_not_read";
  if (r == ParameterResult::Refused) return "refused";
  if (r == ParameterResult::ReplyUnclear) return "reply_unclear";
  if (r == ParameterResult::Cancelled) return "cancelled";
  if (r == ParameterResult::RestartCancelled) return "restart_cancelled";
  if (r == ParameterResult::PortNotOpened) return "port_not_opened";
  if (r == ParameterResult::PortLost) return "port_lost";
  return "failed";
}

// `c` counts from 0 and must lie within the instrument's channel arrays. Limits are written with
// that channel's own decimals.
ArchiveJson AlarmChannel(const InstrumentInfo& info, int c) {
  return {{"low", LimitText(info.m_alarmLow[c], info.m_decimals[c])},
          {"high", LimitText(info.m_alarmHigh[c], info.m_decimals[c])},
          {"on", info.m_alarmSwitch[c] != 0}};
}

void TimeSet(const InstrumentInfo& before, const InstrumentInfo& after, const std::tm& clock,
             const char* via) {
  Append(event::kTimeSet, Serial(before.m_serialNumber),
         {{"clock", ClockText(clock)},
          {"via", via},
          {"start_time", {{"old", Utf8(before.m_startTime)}, {"new", Utf8(after.m_startTime)}}}});
}

}  // namespace

KeptRecording KeepDownload(std::string_view bytes, const std::string& savedPath) {
  // Without a path there is no name to tell the layout from, so the caller's bytes must then be in
  // the Pellixx layout.
  const RecordLayout layout = savedPath.empty() ? RecordLayout::Pellixx : LayoutForPath(savedPath);
  const std::string file = Absolute(savedPath);
  return Keep(bytes, layout, source::kDownload, file, event::kDownload, {{"file", file}});
}

// `*kept` is cleared first because KeepIn may call this a second time, and nothing of the failed
// try may remain.
ArchiveResult AddRecordFile(Archive& archive, const std::string& path, KeptRecording* kept) {
  *kept = {};
  FileBytes bytes;
  const FileResult read = ReadWholeFile(path, bytes, MAX_RECORD_FILE_BYTES);
  // BadFile tells KeepRecordFile that the file was at fault and not the archive, which keeps it
  // from telling an archive problem.
  if (!read) return {ArchiveStatus::BadFile, read.message};
  // HasCsvMark gets a bare pointer without a length, so the size is tested first; a file of 13
  // bytes counts as unmarked.
  const bool csv =
      bytes.size >= 14 && HasCsvMark(reinterpret_cast<const uint8_t*>(bytes.data.get()));
  const std::string file = Absolute(path);
  kept->sha256 = Sha256Hex(bytes.view());
  kept->source = csv ? source::kCsv : source::kFile;
  RecordingRow row;
  const ArchiveResult r = archive.AddRecording(bytes.view(), LayoutForPath(path), kept->source,
                                               file, event::kFileAdded, {{"file", file}}, &row,
                                               &kept->added);
  if (!r) return r;
  kept->kept = true;
  kept->id = row.id;
  kept->source = row.source;
  return r;
}

KeptRecording KeepRecordFile(const std::string& path) {
  KeptRecording kept;
  Archive* archive = nullptr;
  const ArchiveResult r =
      KeepIn([&](Archive& a) { return AddRecordFile(a, path, &kept); }, &archive);
  // AddRecordFile did not run in this case, so the hash is worked out here; an unreadable file
  // leaves it empty.
  if (!archive) {
    FileBytes bytes;
    if (ReadFile(path, &bytes)) kept.sha256 = Sha256Hex(bytes.view());
    return kept;
  }
  // Only something really kept can be waiting for the server; a failed try on the pending archive
  // does not count.
  kept.pending = kept.kept && IsPendingArchive(archive);
  // A file that is no record file is the opener's to say; only the
  // archive's own troubles are told here.
  if (r.status != ArchiveStatus::BadFile) TellArchiveProblem(r);
  return kept;
}

// The converted copy is what gets hashed and stored; of the CSV file only the path is noted. If
// the copy cannot be read, nothing is stored and no event is written.
KeptRecording KeepCsvConversion(const std::string& csvPath, const std::string& copyPath) {
  FileBytes bytes;
  if (!ReadFile(copyPath, &bytes)) return {};
  const std::string file = Absolute(copyPath);
  return Keep(bytes.view(), LayoutForPath(copyPath), source::kCsv, file, event::kCsvConverted,
              {{"csv", Absolute(csvPath)}, {"file", file}});
}

KeptRecording KeepSavedFile(const CTalvoDoc& doc, const std::string& path) {
  FileBytes bytes;
  if (!ReadFile(path, &bytes)) return {};
  const std::string file = Absolute(path);
  // The span is half-open: first 10 and end 25 cover 15 records, numbers 10 to 24.
  const SaveSpan span = SaveSpanOf(doc);
  ArchiveJson details = {{"file", file},
                         {"from_recording", doc.m_archiveId},
                         {"from_sha256", doc.m_sha256},
                         {"range", {span.first, span.end}}};
  // An edited document's bytes exist nowhere else in the archive, so the file itself goes in,
  // together with its event.
  if (doc.m_headerEdited) {
    const bool csv =
        bytes.size >= 14 && HasCsvMark(reinterpret_cast<const uint8_t*>(bytes.data.get()));
    return Keep(bytes.view(), LayoutForPath(path), csv ? source::kCsv : source::kEdited, file,
                event::kFileSaved, details);
  }
  // Unedited records get an event only. `kept.kept` stays false here, which is no sign of failure;
  // `from_recording` and `from_sha256` lead back to the origin.
  KeptRecording kept;
  kept.sha256 = Sha256Hex(bytes.view());
  details["sha256"] = kept.sha256;
  details["records"] = span.end - span.first;
  Append(event::kFileSaved, Serial(doc.m_serialNumber), details);
  return kept;
}

void LookUpOrigin(CTalvoDoc& doc, const std::string& path) {
  FileBytes bytes;
  if (ReadFile(path, &bytes)) doc.m_sha256 = Sha256Hex(bytes.view());
  RecordingRow kept;
  Archive* archive = ExistingProgramArchive();
  // A document without a hash is not looked up.
  if (archive && !doc.m_sha256.empty() && archive->FindBySha256(doc.m_sha256, &kept)) {
    doc.m_archiveId = kept.id;
    doc.m_source = kept.source;
  }
  // The order matters: the CSV mark overrides the source found in the archive, and "file" fills in
  // only when no source is set by then.
  if (IsCsvConversion(doc)) doc.m_source = source::kCsv;
  if (doc.m_source.empty()) doc.m_source = source::kFile;
}

void AuditExport(const CTalvoDoc& doc, const std::string& path, const std::string& format) {
  FileBytes bytes;
  // The finished export is read back to hash what is really on disk. If that fails, the event is
  // still written, with an empty hash.
  const bool read = ReadFile(path, &bytes);
  Append(event::kFileExported, Serial(doc.m_serialNumber),
         {{"file", Absolute(path)},
          {"format", format},
          {"sha256", read ? Sha256Hex(bytes.view()) : ""},
          {"from_recording", doc.m_archiveId},
          {"from_sha256", doc.m_sha256}});
}

// Call this once the document holds the new texts, since they are taken from it; the old ones must
// be saved beforehand.
void AuditTitleChanged(const CTalvoDoc& doc, const std::string& oldUserName,
                       const std::string& oldTitle, const std::string& where) {
  Append(event::kTitleChanged, Serial(doc.m_serialNumber),
         {{"where", where},
          {"recording", doc.m_archiveId},
          {"sha256", doc.m_sha256},
          {"user_name", {{"old", Utf8(oldUserName)}, {"new", Utf8(doc.m_userName)}}},
          {"title", {{"old", Utf8(oldTitle)}, {"new", Utf8(doc.m_title)}}}});
}

void AuditParameters(const InstrumentInfo& before, const ParameterOutcome& outcome,
                     const InstrumentInfo& after, const std::tm& clock) {
  const ParameterPacket& sent = outcome.written;
  const ParameterResult result = outcome.result;
  const ArchiveJson old = ParameterFields(before);
  // The packet's raw bytes and BCD times are brought to the same form as InstrumentInfo's fields,
  // so that old and new values can be compared as text.
  const ArchiveJson sentFields = ParameterFields(
      std::string(sent.userName.begin(), sent.userName.end()),
      std::string(sent.title.begin(), sent.title.end()), sent.interval, sent.startMode,
      FormatBcdTime(sent.timedStart), sent.stopMode, FormatBcdTime(sent.timedStop));
  const bool readBack = outcome.statusRead;
  const ArchiveJson now = readBack ? ParameterFields(after) : ArchiveJson();
  ArchiveJson fields = ArchiveJson::object();
  // Looking up a name missing from the constant `sentFields` or `now` would be undefined
  // behaviour; it works because ParameterFields gives all three the same names.
  for (const auto& [name, value] : old.items()) {
    ArchiveJson f = {{"old", value}, {"new", sentFields[name]}};
    // Without a status read the key is left out, so "not read" cannot be taken for an empty value.
    if (readBack) f["read_back"] = now[name];
    fields[name] = f;
  }
  // StatusFailed counts as restarted too: there only the status reading afterwards is missing.
  const bool restarted =
      result == ParameterResult::Done || result == ParameterResult::StatusFailed;
  Append(event::kParameters, Serial(before.m_serialNumber),
         {{"result", ParameterResultName(result)},
          {"fields", fields},
          {"restarted", restarted},
          {"records_before", before.m_recordCount}});
  if (restarted) TimeSet(before, after, clock, "parameters");
}

void AuditAlarmLimits(const InstrumentInfo& before, const std::vector<AlarmRow>& rows,
                      const AlarmOutcome& outcome, const InstrumentInfo& after) {
  const std::vector<int> acceptedChannels = outcome.Accepted();
  ArchiveJson channels = ArchiveJson::array();
  // Extra rows are ignored, because the index also reaches into the instrument's channel arrays.
  for (size_t i = 0; i < rows.size() && i < size_t(MAX_CHANNELS); ++i) {
    const int c = int(i);
    // Accepted channels are numbered from 1 and rows from 0, so row 0 is looked up as channel 1.
    const bool accepted = std::find(acceptedChannels.begin(), acceptedChannels.end(), c + 1) !=
                          acceptedChannels.end();
    ArchiveJson ch = {{"channel", c + 1},
                      {"old", AlarmChannel(before, c)},
                      {"new", {{"low", rows[i].low}, {"high", rows[i].high}, {"on", rows[i].on}}},
                      {"accepted", accepted}};
    if (outcome.statusRead) ch["read_back"] = AlarmChannel(after, c);
    channels.push_back(ch);
  }
  // With three channels tried, three accepted give "done", or "status_not_read" if the status was
  // not read; one or two give "partly_failed", and none gives "failed".
  const std::string result = acceptedChannels.size() == outcome.channels.size()
                                 ? (outcome.statusRead ? "done" : "status_not_read")
                             : !acceptedChannels.empty() ? "partly_failed"
                                                         : "failed";
  Append(event::kAlarmLimits, Serial(before.m_serialNumber),
         {{"result", result},
          {"cancelled", outcome.cancelled},
          {"instrument_gone", outcome.instrumentGone},
          {"channels", channels}});
}

void AuditPhones(const InstrumentInfo& info, const PhoneBook* before, int count,
                 const std::string numbers[MAX_PHONES], bool written) {
  ArchiveJson sent = ArchiveJson::array();
  // The clamp keeps the index inside the array: a count of -1 notes no numbers, and one above
  // MAX_PHONES stops there.
  for (int p = 0; p < std::clamp(count, 0, MAX_PHONES); ++p) sent.push_back(numbers[p]);
  // Null means the old numbers were not read; an empty list means they were read and there were
  // none.
  ArchiveJson old = nullptr;
  if (before) {
    old = ArchiveJson::array();
    for (int p = 0; p < std::clamp(before->count, 0, MAX_PHONES); ++p)
      old.push_back(before->numbers[p]);
  }
  Append(event::kPhones, Serial(info.m_serialNumber),
         {{"result", written ? "done" : "failed"}, {"old", old}, {"new", sent}});
}

void AuditStop(const InstrumentInfo& before, CommandResult result, const InstrumentInfo& after) {
  if (result == CommandResult::AlreadyStopped) return;  // nothing was sent
  const bool done = result == CommandResult::Done;
  Append(event::kStop, Serial(before.m_serialNumber),
         {{"result", done ? "done" : "failed"},
          {"records", before.m_recordCount},
          {"work_state", {{"old", before.m_workState}, {"new", after.m_workState}}}});
}

void AuditRestart(const InstrumentInfo& before, CommandResult result, const InstrumentInfo& after,
                  const std::tm& clock) {
  const bool done = result == CommandResult::Done;
  ArchiveJson details = {{"result", done ? "done" : "failed"},
                         {"records_before", before.m_recordCount},
                         {"clock", ClockText(clock)}};
  // The count afterwards is noted only for a restart that succeeded.
  if (done) details["records_after"] = after.m_recordCount;
  Append(event::kRestart, Serial(before.m_serialNumber), details);
  if (done) TimeSet(before, after, clock, "restart");
}

void AuditLogin(int isLoggedIn, int isAdmin, const std::string& problem) {
  // Only exactly 1 counts as logged in, and below only exactly 1 as admin. No instrument is
  // involved, so the serial number is empty.
  if (isLoggedIn == 1) {
    Append(event::kLogin, "", {{"level", isAdmin == 1 ? "admin" : "operator"}});
  } else {
    // An empty `problem` means the credentials themselves did not match, and the default text says
    // so.
    Append(event::kLoginFailed, "",
           {{"reason", problem.empty() ? "用户名或密码不对" : problem}});
  }
}
