// Copying one archive into another (a computer's own archive into the
// site's server, and back), on whatever engines the two stand on.
#include <set>

#include "archive/archive.h"

namespace {

// Where an event first came from: the hash it had in the archive that
// wrote it.
std::string OriginHash(const std::string& hash, const ArchiveJson& details) {
  if (details.is_object() && details.contains("copied") && details["copied"].is_object()) {
    const std::string first = details["copied"].value("hash", "");
    if (!first.empty()) return first;
  }
  return hash;
}

ArchiveJson Parse(const std::string& text) {
  ArchiveJson d = ArchiveJson::parse(text, nullptr, false);
  return d.is_discarded() ? ArchiveJson() : d;
}

std::string Dump(const ArchiveJson& j) {
  return j.dump(-1, ' ', false, ArchiveJson::error_handler_t::replace);
}

// Events per transaction: a copy cut short leaves whole batches behind,
// and the next copy goes on after them.
constexpr size_t kBatch = 200;

}  // namespace

ArchiveResult Archive::CopyFrom(Archive& source, CopyReport* report,
                                const std::function<void(const CopyReport&)>& progress) {
  *report = {};
  if (&source == this || source.Location() == Location())
    return {ArchiveStatus::Failed, "来源和目标是同一个记录库: " + Location()};
  std::scoped_lock hold(m_lock, source.m_lock);
  if (!Writable())
    return {ArchiveStatus::ReadOnly, "记录库 " + Location() + " 不能写入（只读或没有权限）"};

  // What this archive holds already, by where each event first came from.
  std::set<std::string> held;
  DbResult r = m_db->Exec("SELECT hash, details FROM events", {}, [&](const DbRow& row) {
    held.insert(OriginHash(row.Text(0), Parse(row.Text(1))));
    return true;
  });
  if (!r) return Fail(r);

  std::vector<AuditEvent> events;
  ArchiveResult a = source.ListEvents({}, &events);
  if (!a) return a;

  std::string problem;
  for (size_t start = 0; start < events.size(); start += kBatch) {
    const size_t end = std::min(events.size(), start + kBatch);
    CopyReport batch;
    std::vector<std::string> origins;  // of this batch, held once it is in
    r = InWriteTransaction(*m_db, [&]() -> DbResult {
      batch = {};
      origins.clear();
      for (size_t i = start; i < end; ++i) {
        const AuditEvent& e = events[i];
        ArchiveJson d = Parse(e.details);
        const std::string origin = OriginHash(e.hash, d);
        origins.push_back(origin);
        // A copy event says what reached the archive it is in; the target
        // notes its own (copying them back and forth would never end).
        if (held.count(origin) || e.kind == event::kArchiveCopied) {
          ++batch.known;
          continue;
        }
        // An event about a recording names it by this archive's number;
        // the recording comes along with the event that added it.
        if (d.is_object() && d.contains("sha256") && d["sha256"].is_string() &&
            d.contains("recording")) {
          const std::string sha = d["sha256"].get<std::string>();
          int64_t id = 0;
          DbResult q = m_db->Exec("SELECT id FROM recordings WHERE sha256 = $1", {sha},
                                  [&](const DbRow& row) {
                                    id = row.Int(0);
                                    return false;
                                  });
          if (!q) return q;
          if (id == 0) {
            RecordingRow row;
            std::string bytes;
            ArchiveResult found = source.FindBySha256(sha, &row);
            if (found) found = source.GetRecording(row.id, &row, &bytes);
            if (found) {
              q = InsertRecording(&row, bytes);
              if (!q) return q;
              id = row.id;
              ++batch.recordings;
            } else if (found.status != ArchiveStatus::NotFound) {
              problem = found.message;
              return {DbStatus::Failed, found.message};
            }
          }
          if (id != 0) d["recording"] = id;
        }
        if (d.is_object() && !d.contains("copied"))
          d["copied"] = {{"seq", e.seq}, {"hash", e.hash}};
        AuditEvent copy = e;
        copy.details = d.is_object() ? Dump(d) : e.details;
        DbResult w = AppendAs(copy, nullptr);
        if (!w) return w;
        ++batch.events;
      }
      return DbResult{};
    });
    if (!r) return problem.empty() ? Fail(r) : ArchiveResult{ArchiveStatus::Failed, problem};
    held.insert(origins.begin(), origins.end());
    report->recordings += batch.recordings;
    report->events += batch.events;
    report->known += batch.known;
    if (progress) progress(*report);
  }

  // Recordings no event of the source added (none that this program
  // stored): copied with an event of this archive's own.
  std::vector<RecordingRow> rows;
  a = source.ListRecordings({}, &rows);
  if (!a) return a;
  for (const RecordingRow& listed : rows) {
    RecordingRow known;
    a = FindBySha256(listed.sha256, &known);
    if (a) continue;
    if (a.status != ArchiveStatus::NotFound) return a;
    RecordingRow row;
    std::string bytes;
    a = source.GetRecording(listed.id, &row, &bytes);
    if (!a) return a;
    const int64_t sourceId = row.id;
    r = InWriteTransaction(*m_db, [&]() -> DbResult {
      DbResult q = InsertRecording(&row, bytes);
      if (!q) return q;
      ArchiveJson d = {
          {"recording", row.id},    {"sha256", row.sha256}, {"added", true},
          {"source", row.source},   {"title", row.title},   {"records", row.records},
          {"first", row.firstTime}, {"last", row.lastTime}, {"copied", {{"recording", sourceId}}}};
      return AppendLocked(event::kFileAdded, row.serial, Dump(d), nullptr);
    });
    if (!r) return Fail(r);
    ++report->recordings;
    ++report->events;
  }

  if (report->recordings == 0 && report->events == 0) return {};
  std::string head = "0 " + std::string(CHAIN_START);
  if (!events.empty()) head = std::to_string(events.back().seq) + " " + events.back().hash;
  ArchiveJson d = {{"from", source.Location()},
                   {"engine", source.m_db->Name()},
                   {"recordings", report->recordings},
                   {"events", report->events},
                   {"source_head", head}};
  r = InWriteTransaction(*m_db,
                         [&] { return AppendLocked(event::kArchiveCopied, "", Dump(d), nullptr); });
  return r ? ArchiveResult{} : Fail(r);
}
