/*
 * Keeps recordings and an audit trail in a database and can check later whether either was
 * changed. Archive::Open picks an engine by location and Prepare checks and upgrades the schema;
 * after that the table operations run under m_lock. Adding a recording stores its bytes under
 * their SHA-256 and appends an event in the same transaction. Each event carries the hash of the
 * one before it, and the meta table keeps the head of that chain apart. Verify compares files,
 * chain and recordings with each other. The helpers ahead of the class format times and numbers,
 * word events and translate engine failures.
 */
#include "archive/archive.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "archive/pg_engine.h"
#include "archive/schema.h"
#include "archive/series.h"
#include "records/file_io.h"  // Sha256Hex
#include "archive/sqlite_engine.h"
#include "link/sensors.h"
#include "platform/cp936.h"

#ifndef PELLIX_VERSION
#define PELLIX_VERSION "0"
#endif

namespace {

// Document texts arrive in code page 936 while the archive keeps UTF-8, so DescribeRecording
// passes them through here.
std::string Utf8(const std::string& cp936) { return Cp936ToUtf8(cp936); }

// The shortest decimal that reads back as the same float: 30.3, not
// 30.299999237060547.
double Shortest(float v) {
  if (!std::isfinite(v)) return 0;
  char buf[32];
  // Nine significant digits tell any two floats apart, so the loop ends with a text that reads
  // back exactly. 16777216 gives 16777200 at six digits and 16777220 at seven, and matches at
  // eight.
  for (int precision = 6; precision <= 9; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, double(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return std::strtod(buf, nullptr);
}

ArchiveJson Number(float v) {
  return std::isfinite(v) ? ArchiveJson(Shortest(v)) : ArchiveJson(nullptr);
}

// The same moment reads 2024-03-05T04:00:00Z in UTC and 2024-03-05 12:00:00 +0800 at UTC+8.
// ListEvents compares the first 19 characters of the local form with its filter times, so that
// layout must not change on its own.
std::string FormatTime(std::time_t t, bool utc) {
  std::tm tm{};
  char buf[64];
  if (utc) {
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  } else {
    localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
  }
  return buf;
}

// "1.10.0" > "1.9.6.6": numbers compared part by part.
int CompareVersions(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  // Runs until both texts are used up; the shorter one contributes parts of 0 from then on, so 1.2
  // equals 1.2.0 and is below 1.2.1.
  while (i < a.size() || j < b.size()) {
    long x = 0, y = 0;
    while (i < a.size() && a[i] != '.') x = x * 10 + (std::isdigit((unsigned char)a[i]) ? a[i] - '0' : 0), ++i;
    while (j < b.size() && b[j] != '.') y = y * 10 + (std::isdigit((unsigned char)b[j]) ? b[j] - '0' : 0), ++j;
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  return 0;
}

// The columns of a recording, in the order ReadRecording takes them.
const char* const kRecordingColumns =
    "r.id, r.sha256, r.source, r.layout, r.model, r.serial, r.address, r.title, r.user_name, "
    "r.start_time, r.interval_s, r.channels, r.records, r.first_time, r.last_time, r.file_name, "
    "r.added_utc, r.added_local, r.level, r.host, r.os_user, r.series, f.size";

// Takes the columns strictly by position, so this sequence and kRecordingColumns must change
// together. GetRecording reads the file's bytes as column 23 after them and Verify tests column
// 22, the file size, for NULL; a column added here shifts both.
RecordingRow ReadRecording(const DbRow& r) {
  RecordingRow row;
  int c = 0;
  row.id = r.Int(c++);
  row.sha256 = r.Text(c++);
  row.source = r.Text(c++);
  row.layout = r.Text(c++);
  row.model = r.Text(c++);
  row.serial = r.Text(c++);
  row.address = int(r.Int(c++));
  row.title = r.Text(c++);
  row.userName = r.Text(c++);
  row.startTime = r.Text(c++);
  row.interval = r.Int(c++);
  row.channels = r.Text(c++);
  row.records = r.Int(c++);
  row.firstTime = r.Text(c++);
  row.lastTime = r.Text(c++);
  row.fileName = r.Text(c++);
  row.addedUtc = r.Text(c++);
  row.addedLocal = r.Text(c++);
  row.level = r.Text(c++);
  row.host = r.Text(c++);
  row.osUser = r.Text(c++);
  row.series = r.Text(c++);
  row.size = r.Int(c++);
  return row;
}

const char* const kEventColumns =
    "seq, time_utc, time_local, kind, level, host, os_user, serial, details, prev_hash, hash";

AuditEvent ReadEvent(const DbRow& r) {
  AuditEvent e;
  e.seq = r.Int(0);
  e.timeUtc = r.Text(1);
  e.timeLocal = r.Text(2);
  e.kind = r.Text(3);
  e.level = r.Text(4);
  e.host = r.Text(5);
  e.osUser = r.Text(6);
  e.serial = r.Text(7);
  e.details = r.Text(8);
  e.prevHash = r.Text(9);
  e.hash = r.Text(10);
  return e;
}

RecordLayout LayoutFromName(const std::string& name) {
  return name == "Pellix" ? RecordLayout::Pellix : RecordLayout::Pellixx;
}

// One recorder and one start time make one series, so repeated downloads of a running recording
// share the key and ExportSeries can merge them.
std::string SeriesKey(const std::string& serial, const std::string& startTime) {
  return serial + "|" + startTime;
}

// A missing key is a success with *found false and *value untouched, so callers must look at found
// or clear the value first, as ChainHead and ReadNote do.
DbResult Meta(ArchiveEngine& db, const std::string& key, std::string* value, bool* found) {
  *found = false;
  return db.Exec("SELECT value FROM meta WHERE key = $1", {key}, [&](const DbRow& r) {
    *value = r.Text(0);
    *found = true;
    return false;
  });
}

DbResult SetMeta(ArchiveEngine& db, const std::string& key, const std::string& value) {
  return db.Exec(
      "INSERT INTO meta (key, value) VALUES ($1, $2) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {key, value});
}

}  // namespace

// ---- words ---------------------------------------------------------------------

std::string SourceText(const std::string& s) {
  if (s == source::kDownload) return "下载";
  if (s == source::kFile) return "文件";
  if (s == source::kCsv) return "由CSV转换";
  if (s == source::kEdited) return "表头已改";
  return s;
}

std::string EventKindText(const std::string& kind) {
  static const std::map<std::string, std::string> kTexts = {
      {event::kDownload, "下载历史数据"},
      {event::kFileAdded, "存入记录文件"},
      {event::kCsvConverted, "CSV转换"},
      {event::kParameters, "写入记录参数"},
      {event::kAlarmLimits, "写入报警上下限"},
      {event::kPhones, "写入手机号码"},
      {event::kStop, "停止记录"},
      {event::kRestart, "重启仪器"},
      {event::kTimeSet, "设置仪器时钟"},
      {event::kTitleChanged, "修改标题或用户名"},
      {event::kFileSaved, "保存记录文件"},
      {event::kFileExported, "导出"},
      {event::kLogin, "登录"},
      {event::kLoginFailed, "登录失败"},
      {event::kArchiveOpened, "其他版本打开记录库"},
      {event::kArchiveMigrated, "记录库升级"},
      {event::kArchiveCopied, "复制记录库"},
  };
  auto it = kTexts.find(kind);
  return it == kTexts.end() ? kind : it->second;
}

namespace {

std::string Text(const ArchiveJson& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "开" : "关";
  if (v.is_null()) return "-";
  return v.dump();
}

std::string ResultWord(const ArchiveJson& d) {
  const std::string r = d.value("result", "");
  if (r == "done") return "成功";
  if (r == "failed") return "失败";
  if (r == "not_acknowledged") return "仪器未确认，未写入";
  if (r == "restart_failed") return "已写入，重启失败";
  if (r == "status_not_read") return "已写入，未能读回仪器状态";
  if (r == "partly_failed") return "部分通道失败";
  return r;
}

// "名称: 旧 → 新" for each changed pair of `fields` (name -> {old, new}).
std::string Changes(const ArchiveJson& fields,
                    const std::vector<std::pair<const char*, const char*>>& names) {
  std::string out;
  for (const auto& [key, word] : names) {
    if (!fields.contains(key)) continue;
    const ArchiveJson& f = fields[key];
    // An event that holds what was read back instead of what was asked for has read_back in place
    // of new; comparison and text then use that value.
    const ArchiveJson& to = f.contains("new") ? f["new"] : f["read_back"];
    // Equal values are left out: an interval going from 60 to 60 gives no entry, from 60 to 120 it
    // does. If no entry remains, the result says that nothing changed.
    if (f.value("old", ArchiveJson()) == to) continue;
    if (!out.empty()) out += "；";
    out += std::string(word) + ": " + Text(f.value("old", ArchiveJson())) + " → " + Text(to);
  }
  return out.empty() ? "各项未变" : out;
}

}  // namespace

// Turns an event's stored details into one line. The shape is looked at before the kind: details
// with both recording and added have the form AddRecording writes and share one wording. A kind
// without a branch falls through to the raw details.
std::string EventSummary(const std::string& kind, const std::string& details) {
  // Parses without exceptions; text that is no JSON object is returned as stored, so an event with
  // damaged details can still be shown.
  const ArchiveJson d = ArchiveJson::parse(details, nullptr, false);
  if (!d.is_object()) return details;
  if (d.contains("recording") && d.contains("added")) {
    std::string s = "记录 " + Text(d["recording"]) + (d.value("added", false) ? "（新存入）" : "（记录库已有）") +
                    " " + d.value("title", "") + " " + Text(d.value("records", ArchiveJson())) +
                    " 条 " + d.value("first", "") + " ~ " + d.value("last", "");
    const std::string file = d.value("file", "");
    if (!file.empty()) s += "；文件 " + file;
    return s;
  }
  if (kind == event::kParameters) {
    return ResultWord(d) + "；" +
           Changes(d.value("fields", ArchiveJson::object()),
                   {{"user_name", "用户名"},
                    {"title", "标题"},
                    {"interval", "记录间隔(秒)"},
                    {"start_mode", "启动方式"},
                    {"timed_start", "定时启动"},
                    {"stop_mode", "停止方式"},
                    {"timed_stop", "定时停止"}});
  }
  if (kind == event::kAlarmLimits) {
    std::string s = ResultWord(d);
    for (const ArchiveJson& c : d.value("channels", ArchiveJson::array())) {
      // Alarm details group the values by side, old: {low, high, on} and new: {low, high, on},
      // while Changes wants old and new under each name. The loop turns them round: a low limit
      // going from 2 to 4 becomes low: {old: 2, new: 4}.
      ArchiveJson pairs = ArchiveJson::object();
      for (const char* k : {"low", "high", "on"})
        pairs[k] = {{"old", c["old"].value(k, ArchiveJson())}, {"new", c["new"].value(k, ArchiveJson())}};
      const std::string changed = Changes(pairs, {{"low", "下限"}, {"high", "上限"}, {"on", "报警"}});
      s += "；通道" + Text(c.value("channel", ArchiveJson())) + " " + changed;
      if (!c.value("accepted", true)) s += "（未接受）";
    }
    return s;
  }
  if (kind == event::kPhones) {
    // Keeps two cases apart: a value that is no array means the numbers were not read, an empty
    // array means there were none.
    auto list = [](const ArchiveJson& a) {
      if (!a.is_array()) return std::string("未读出");
      std::string s;
      for (const ArchiveJson& n : a) s += (s.empty() ? "" : ", ") + Text(n);
      return s.empty() ? std::string("无") : s;
    };
    return ResultWord(d) + "；号码: " + list(d["old"]) + " → " + list(d["new"]);
  }
  if (kind == event::kStop)
    return ResultWord(d) + "；仪器存有 " + Text(d.value("records", ArchiveJson())) + " 条记录";
  if (kind == event::kRestart)
    return ResultWord(d) + "；重启前仪器存有 " + Text(d.value("records_before", ArchiveJson())) +
           " 条记录；时钟 " + d.value("clock", "");
  if (kind == event::kTimeSet) return "仪器时钟设为 " + d.value("clock", "");
  if (kind == event::kTitleChanged)
    return d.value("where", "") + "；" +
           Changes(d, {{"user_name", "用户名"}, {"title", "标题"}});
  if (kind == event::kFileSaved || kind == event::kFileExported)
    return "文件 " + d.value("file", "") + "  SHA-256 " + d.value("sha256", "");
  if (kind == event::kLogin) return LevelText(d.value("level", ""));
  if (kind == event::kLoginFailed) return d.value("reason", "");
  if (kind == event::kArchiveOpened)
    return "程序 " + d.value("program", "") + "，上次 " + d.value("previous", "");
  if (kind == event::kArchiveCopied)
    return "从 " + d.value("from", "") + " 复制 " + Text(d.value("recordings", ArchiveJson())) +
           " 条记录、" + Text(d.value("events", ArchiveJson())) + " 个事件";
  if (kind == event::kArchiveMigrated)
    return "格式 " + Text(d.value("from", ArchiveJson())) + " → " + Text(d.value("to", ArchiveJson()));
  return details;
}

std::string LevelText(const std::string& level) {
  if (level == "admin") return "管理员";
  if (level == "operator") return "操作员";
  return "未登录";
}

ArchiveActor CurrentActor(int isAdmin, int isLoggedIn) {
  ArchiveActor a;
  // The login flag decides first: isAdmin 1 without isLoggedIn 1 still records none. Both flags
  // count only when exactly 1.
  a.level = isLoggedIn != 1 ? "none" : isAdmin == 1 ? "admin" : "operator";
  // Zero-filled and offered one byte short, so the text ends in a 0 even if gethostname cuts a
  // long name without ending it.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) a.host = host;
  // The user the program runs as, from the user database; $USER can say
  // anything.
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // A user id without an entry makes the call return 0 with found still null, so both are tested;
  // the numeric id then identifies the account in the event.
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found)
    a.osUser = found->pw_name;
  else
    a.osUser = std::to_string(geteuid());
  return a;
}

const char* ArchiveProgramVersion() { return PELLIX_VERSION; }

// Previous hash of event 1, and the value Verify starts from. Stored archives depend on it: with
// another value their first event would no longer match its link.
const char* const CHAIN_START =
    "0000000000000000000000000000000000000000000000000000000000000000";

// Each field goes in as length, colon, text and newline, so text moved between neighbours changes
// the input: ab and c give 2:ab and 1:c, while a and bc give 1:a and 2:bc. Stored hashes fix the
// order and the format; changing either makes Verify report older events as altered. The hash
// field itself is left out.
std::string EventHash(const AuditEvent& e) {
  std::string in;
  auto field = [&](const std::string& s) {
    in += std::to_string(s.size());
    in += ':';
    in += s;
    in += '\n';
  };
  field(std::to_string(e.seq));
  field(e.timeUtc);
  field(e.timeLocal);
  field(e.kind);
  field(e.level);
  field(e.host);
  field(e.osUser);
  field(e.serial);
  field(e.details);
  field(e.prevHash);
  return Sha256Hex(in);
}

// Accepts a day, a day with hour and minute, or a full time, and writes the 19-character form that
// the queries compare as text. Missing parts are filled low for a start and high for an end:
// 2024-03-05 becomes 2024-03-05 00:00:00 or, with end, 2024-03-05 23:59:59. *out is untouched when
// this returns false.
bool NormalizeFilterTime(const std::string& text, bool end, std::string* out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0, parts = 0;
  const char* t = text.c_str();
  const int length = int(text.size());
  // The %n is not counted in sscanf's result and sets used only once the whole pattern has
  // matched; comparing used with the length rejects trailing text, as in 2024-03-05 10:20:30x.
  if (std::sscanf(t, "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) == 6 &&
      used == length) {
    parts = 6;
  } else if (used = 0; std::sscanf(t, "%4d-%2d-%2d %2d:%2d%n", &y, &mo, &d, &h, &mi, &used) == 5 &&
                       used == length) {
    parts = 5;
    s = end ? 59 : 0;
  } else if (used = 0;
             std::sscanf(t, "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 && used == length) {
    parts = 3;
    h = end ? 23 : 0;
    mi = end ? 59 : 0;
    s = end ? 59 : 0;
  }
  if (parts == 0 || y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59)
    return false;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  *out = buf;
  return true;
}

// Fills in what the document itself tells; the hash, size, source, layout, file name, adding time
// and actor are left to AddRecording.
RecordingRow DescribeRecording(const CTalvoDoc& doc) {
  RecordingRow row;
  row.model = Utf8(FieldText(doc.m_model));
  row.serial = Utf8(FieldText(doc.m_serialNumber));
  row.address = doc.m_address;
  row.title = Utf8(doc.m_title);
  row.userName = Utf8(doc.m_userName);
  row.startTime = Utf8(doc.m_startTime);
  row.interval = doc.m_interval;
  ArchiveJson channels = ArchiveJson::array();
  // The count comes out of the document, so it is held to 0 to MAX_CHANNELS before it indexes the
  // per-channel arrays.
  const int n = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  for (int c = 0; c < n; ++c) {
    channels.push_back({{"channel", c + 1},
                        {"kind", doc.m_kind[c]},
                        {"kind_name", Utf8(KindName(doc.m_kind[c]))},
                        {"unit", doc.m_unit[c]},
                        {"unit_name", Utf8(UnitName(doc.m_unit[c]))},
                        {"decimals", doc.m_decimals[c]},
                        {"range", {Number(doc.m_rangeLow[c]), Number(doc.m_rangeHigh[c])}},
                        {"alarm", {Number(doc.m_alarmLow[c]), Number(doc.m_alarmHigh[c])}},
                        {"alarm_on", doc.m_alarmSwitch[c] != 0}});
  }
  // With replace, bytes that are no UTF-8 become U+FFFD; the default handling would throw in the
  // middle of adding a file.
  row.channels = channels.dump(-1, ' ', false, ArchiveJson::error_handler_t::replace);
  const int held = HeldRecords(doc);
  row.records = held;
  // Without records, or with fewer time texts than records, both times stay empty instead of
  // reading past the end of m_times.
  if (held > 0 && doc.m_times.size() >= held) {
    row.firstTime = Utf8(doc.m_times[0]);
    row.lastTime = Utf8(doc.m_times[held - 1]);
  }
  row.series = SeriesKey(row.serial, row.startTime);
  return row;
}

// ---- failures --------------------------------------------------------------------

ArchiveResult ArchiveFailure(const DbResult& r, const std::string& location) {
  // Also the answer for DbStatus::Ok. The switch has no default, so a new DbStatus needs its own
  // case; without one its failure would be returned as this untouched result.
  ArchiveResult out;
  const std::string where = "记录库 " + location;
  const std::string detail = r.detail.empty() ? "" : " (" + r.detail + ")";
  switch (r.status) {
    case DbStatus::Ok:
      return out;
    case DbStatus::Busy:
      out.status = ArchiveStatus::Busy;
      // Whole seconds, rounded up: a wait of 1500 ms gives (1500 + 999) / 1000 = 2, and 5000 ms
      // stays 5.
      out.message = where + " 正被其他程序占用，等了" +
                    std::to_string((SqliteBusyWaitMs() + 999) / 1000) + "秒仍未空出" + detail;
      break;
    case DbStatus::ReadOnly:
      out.status = ArchiveStatus::ReadOnly;
      out.message = where + " 不能写入（只读或没有权限）" + detail;
      break;
    case DbStatus::Full:
      out.status = ArchiveStatus::Full;
      out.message = where + " 写不进去: 磁盘空间不足" + detail;
      break;
    case DbStatus::Damaged:
      out.status = ArchiveStatus::Damaged;
      out.message = where + " 已损坏，程序没有改动它；请用备份替换或移走它" + detail;
      break;
    case DbStatus::CannotOpen:
      out.status = ArchiveStatus::CannotOpen;
      out.message = where + " 打不开" + detail;
      break;
    case DbStatus::Failed:
      out.status = ArchiveStatus::Failed;
      out.message = where + " 出错" + detail;
      break;
  }
  return out;
}

// ---- opening ---------------------------------------------------------------------

Archive::Archive(std::unique_ptr<ArchiveEngine> engine, const ArchiveActor& actor)
    : m_db(std::move(engine)), m_actor(actor) {}

Archive::~Archive() = default;

// Returns null with the reason in *result when the engine does not open or Prepare refuses the
// archive, so an Archive that is handed out has passed Prepare.
std::unique_ptr<Archive> Archive::Open(const std::string& location, const ArchiveActor& actor,
                                       ArchiveResult* result) {
  DbResult r;
  const bool server = IsServerLocation(location);
  std::unique_ptr<ArchiveEngine> engine =
      server ? OpenPgEngine(location, &r) : OpenSqliteEngine(location, &r);
  if (!engine) {
    *result = ArchiveFailure(r, server ? MaskedLocation(location) : location);
    return nullptr;
  }
  return OnEngine(std::move(engine), actor, result);
}

std::unique_ptr<Archive> Archive::OnEngine(std::unique_ptr<ArchiveEngine> engine,
                                           const ArchiveActor& actor, ArchiveResult* result) {
  std::unique_ptr<Archive> archive(new Archive(std::move(engine), actor));
  *result = archive->Prepare();
  if (!*result) return nullptr;
  return archive;
}

ArchiveResult Archive::Fail(const DbResult& r) const { return ArchiveFailure(r, m_db->Location()); }

std::string Archive::Location() const { return m_db->Location(); }
bool Archive::Writable() const { return m_db->Writable(); }
void Archive::SetActor(const ArchiveActor& actor) {
  // Events copy m_actor under the same lock, so a login change falls between two events and not
  // into the middle of one.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_actor = actor;
}
ArchiveActor Archive::Actor() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_actor;
}

// Runs before the Archive is handed out, so no other thread can reach it yet and it takes no lock
// itself.
ArchiveResult Archive::Prepare() {
  // Nothing is written before the file has shown it is an archive this
  // program may change: the schema version first (a file that is no
  // database fails here), then the small tables' pages.
  int version = 0;
  DbResult r = m_db->SchemaVersion(&version);
  if (!r) return Fail(r);
  if (version > ARCHIVE_SCHEMA_VERSION) {
    return {ArchiveStatus::Newer, "记录库 " + Location() + " 由较新版本的程序建立（格式 " +
                                      std::to_string(version) + "，本程序只认识到格式 " +
                                      std::to_string(ARCHIVE_SCHEMA_VERSION) +
                                      "）；程序没有改动它，请用新版本打开"};
  }
  r = m_db->Check(false, {std::begin(ARCHIVE_CHECKED_TABLES), std::end(ARCHIVE_CHECKED_TABLES)});
  if (!r) return Fail(r);
  if (!m_db->Writable()) {
    if (version < ARCHIVE_SCHEMA_VERSION)
      return {ArchiveStatus::ReadOnly, "记录库 " + Location() + " 是旧格式（格式 " +
                                           std::to_string(version) +
                                           "），只能读不能写，无法升级；请给它写权限"};
    return {};
  }
  int from = 0, to = 0;
  r = MigrateArchive(*m_db, &from, &to);
  if (!r) return Fail(r);
  // Only a step up from an existing format is logged, for instance from 1 to 2; starting from 0 is
  // no upgrade.
  if (from > 0 && to > from) {
    ArchiveResult noted = AppendEvent(event::kArchiveMigrated, "",
                                      {{"from", from}, {"to", to}, {"program", PELLIX_VERSION}});
    if (!noted) return noted;
  }
  // A program of another version opening the archive is worth a line in the
  // trail: records read by one version and written by another.
  std::string before;
  bool found = false;
  r = Meta(*m_db, "program_version", &before, &found);
  if (!r) return Fail(r);
  if (found && before == PELLIX_VERSION) return {};
  r = InWriteTransaction(*m_db, [&]() -> DbResult {
    // Read again inside the write transaction, because another program may have stored its version
    // since the first look. The event must name the version that is really being replaced, and
    // none is due if it now matches.
    DbResult w = Meta(*m_db, "program_version", &before, &found);
    if (!w || (found && before == PELLIX_VERSION)) return w;
    if (found) {
      ArchiveJson details = {{"program", PELLIX_VERSION},
                             {"previous", before},
                             {"relation", CompareVersions(PELLIX_VERSION, before) > 0
                                              ? "newer"
                                              : "older"}};
      w = AppendLocked(event::kArchiveOpened, "", details.dump(), nullptr);
      if (!w) return w;
    } else {
      w = SetMeta(*m_db, "created_utc", FormatTime(std::time(nullptr), true));
      if (!w) return w;
    }
    // Written last and in the same transaction as the event: if a step fails, the old version
    // stays and the next opening tries again.
    return SetMeta(*m_db, "program_version", PELLIX_VERSION);
  });
  return r ? ArchiveResult{} : Fail(r);
}

// ---- adding ----------------------------------------------------------------------

DbResult Archive::AppendLocked(const std::string& kind, const std::string& serial,
                               const std::string& details, AuditEvent* appended) {
  // The caller must have a write transaction open, as AppendAs needs one. A single time() value
  // serves both forms, so the UTC and local texts name the same second.
  AuditEvent e;
  const std::time_t now = std::time(nullptr);
  e.timeUtc = FormatTime(now, true);
  e.timeLocal = FormatTime(now, false);
  e.kind = kind;
  e.level = m_actor.level;
  e.host = m_actor.host;
  e.osUser = m_actor.osUser;
  e.serial = serial;
  e.details = details;
  return AppendAs(e, appended);
}

// Gives the event its number and link, hashes it, stores it and moves the head. It must run inside
// a write transaction, or two writers could read the same head and take the same number. Whatever
// seq, prevHash and hash the passed event holds is overwritten.
DbResult Archive::AppendAs(AuditEvent e, AuditEvent* appended) {
  // The head of the chain is kept apart from the events, so that removing
  // the last events shows as a gap before the next one.
  e.seq = 1;
  e.prevHash = CHAIN_START;
  std::string head;
  bool found = false;
  DbResult r = Meta(*m_db, "chain_head", &head, &found);
  if (!r) return r;
  if (found) {
    const size_t blank = head.find(' ');
    // The head is number, blank, hash: from 12 ab34 come seq 13 and the previous hash ab34.
    e.seq = std::atoll(head.substr(0, blank).c_str()) + 1;
    if (blank != std::string::npos) e.prevHash = head.substr(blank + 1);
  } else {
    // Without a stored head the last event in the table serves as one; if there are no events
    // either, seq 1 and CHAIN_START stay.
    r = m_db->Exec("SELECT seq, hash FROM events ORDER BY seq DESC LIMIT 1", {},
                   [&](const DbRow& row) {
                     e.seq = row.Int(0) + 1;
                     e.prevHash = row.Text(1);
                     return false;
                   });
    if (!r) return r;
  }
  // Hashed only now because seq and prevHash are part of the input and must be final.
  e.hash = EventHash(e);
  r = m_db->Exec(
      "INSERT INTO events (seq, time_utc, time_local, kind, level, host, os_user, serial, "
      "details, prev_hash, hash) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
      {e.seq, e.timeUtc, e.timeLocal, e.kind, e.level, e.host, e.osUser, e.serial, e.details,
       e.prevHash, e.hash});
  if (!r) return r;
  // Has to commit together with the row above. A head left behind would give the next event a
  // number already used, and Verify would find that it does not match the last event.
  r = SetMeta(*m_db, "chain_head", std::to_string(e.seq) + " " + e.hash);
  if (r && appended) *appended = e;
  return r;
}

ArchiveResult Archive::AppendEvent(const std::string& kind, const std::string& serial,
                                   const ArchiveJson& details, AuditEvent* appended) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // The text is built once, and the same text is hashed and stored, so Verify can hash the column
  // as it stands without rebuilding the JSON.
  const std::string text = details.dump(-1, ' ', false, ArchiveJson::error_handler_t::replace);
  DbResult r = InWriteTransaction(*m_db, [&] { return AppendLocked(kind, serial, text, appended); });
  return r ? ArchiveResult{} : Fail(r);
}

DbResult Archive::InsertRecording(RecordingRow* row, std::string_view bytes) {
  DbResult q = m_db->Exec(
      "INSERT INTO files (sha256, size, bytes) VALUES ($1, $2, $3) "
      "ON CONFLICT (sha256) DO NOTHING",
      {row->sha256, row->size, DbBlob{bytes}});
  if (!q) return q;
  return m_db->Exec(
      "INSERT INTO recordings (sha256, source, layout, model, serial, address, title, "
      "user_name, start_time, interval_s, channels, records, first_time, last_time, "
      "file_name, added_utc, added_local, level, host, os_user, series) VALUES ($1, $2, $3, "
      "$4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21) "
      "RETURNING id",
      {row->sha256, row->source, row->layout, row->model, row->serial, int64_t(row->address),
       row->title, row->userName, row->startTime, row->interval, row->channels, row->records,
       row->firstTime, row->lastTime, row->fileName, row->addedUtc, row->addedLocal, row->level,
       row->host, row->osUser, row->series},
      [&](const DbRow& dbRow) {
        // The id is needed at once: AddRecording writes it into the event by which Verify later
        // finds the recording.
        row->id = dbRow.Int(0);
        return false;
      });
}

// Stores a file once per content. The bytes are parsed first, so an unreadable file leaves neither
// a row nor an event. Adding the same bytes again inserts nothing but still appends an event, with
// added false, and *out is then the row kept from the first time. out and addedOut may be null and
// are set on success only.
ArchiveResult Archive::AddRecording(std::string_view bytes, RecordLayout layout,
                                    const std::string& source, const std::string& fileName,
                                    const std::string& kind, ArchiveJson details,
                                    RecordingRow* out, bool* addedOut) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  CTalvoDoc doc;
  const FileResult read = LoadDocument(bytes, layout, doc);
  if (!read) {
    return {ArchiveStatus::BadFile,
            "不是可以读的记录文件，没有存入记录库" + (fileName.empty() ? "" : ": " + fileName)};
  }
  RecordingRow row = DescribeRecording(doc);
  row.sha256 = Sha256Hex(bytes);
  row.size = int64_t(bytes.size());
  row.source = source;
  row.layout = layout == RecordLayout::Pellix ? "Pellix" : "Pellixx";
  row.fileName = fileName;
  const std::time_t now = std::time(nullptr);
  row.addedUtc = FormatTime(now, true);
  row.addedLocal = FormatTime(now, false);
  row.level = m_actor.level;
  row.host = m_actor.host;
  row.osUser = m_actor.osUser;

  bool added = false;
  RecordingRow kept;
  // Lookup, insert and event share one write transaction, so two programs adding the same file
  // cannot both find it unknown, and no recording stays behind without the event Verify asks for.
  DbResult r = InWriteTransaction(*m_db, [&]() -> DbResult {
    bool known = false;
    DbResult q = m_db->Exec(std::string("SELECT ") + kRecordingColumns +
                                " FROM recordings r JOIN files f ON f.sha256 = r.sha256"
                                " WHERE r.sha256 = $1",
                            {row.sha256}, [&](const DbRow& dbRow) {
                              kept = ReadRecording(dbRow);
                              known = true;
                              return false;
                            });
    if (!q) return q;
    if (!known) {
      q = InsertRecording(&row, bytes);
      if (!q) return q;
      kept = row;
      added = true;
    }
    // Verify compares these keys with the recording's row, so both places must change together.
    // Id, hash and source come from the kept row: a file first stored as a download and later
    // added from disk still gets the download source here.
    details["recording"] = kept.id;
    details["sha256"] = kept.sha256;
    details["added"] = added;
    details["source"] = kept.source;
    details["title"] = row.title;
    details["records"] = row.records;
    details["first"] = row.firstTime;
    details["last"] = row.lastTime;
    return AppendLocked(kind, row.serial,
                        details.dump(-1, ' ', false, ArchiveJson::error_handler_t::replace),
                        nullptr);
  });
  if (!r) return Fail(r);
  if (out) *out = kept;
  if (addedOut) *addedOut = added;
  return {};
}

// ---- reading ---------------------------------------------------------------------

ArchiveResult Archive::ChainHead(std::string* head) {
  // An archive without a stored head gives success and an empty text.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  head->clear();
  bool found = false;
  const DbResult r = Meta(*m_db, "chain_head", head, &found);
  return r ? ArchiveResult{} : Fail(r);
}

// The note: prefix keeps callers' keys apart from the archive's own entries: a note called
// chain_head lives under note:chain_head and cannot touch the chain. A missing note is a success
// with an empty value.
ArchiveResult Archive::ReadNote(const std::string& key, std::string* value) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  value->clear();
  bool found = false;
  const DbResult r = Meta(*m_db, "note:" + key, value, &found);
  return r ? ArchiveResult{} : Fail(r);
}

ArchiveResult Archive::WriteNote(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const DbResult r = InWriteTransaction(*m_db, [&] { return SetMeta(*m_db, "note:" + key, value); });
  return r ? ArchiveResult{} : Fail(r);
}

ArchiveResult Archive::ListRecordings(const ArchiveFilter& filter, std::vector<RecordingRow>* rows) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  rows->clear();
  // Only the conditions asked for, so that the indexes serve them; neither
  // the channel settings nor the file's size (GetRecording has both): a list
  // of thousands reads the recordings alone.
  std::string sql =
      "SELECT id, sha256, source, layout, model, serial, address, title, user_name, start_time, "
      "interval_s, records, first_time, last_time, file_name, added_utc, added_local, level, "
      "host, os_user, series FROM recordings";
  std::vector<DbValue> params;
  // Adds a condition only for a filter that is set. The size after the push is the parameter's
  // number and also tells the first condition from later ones: serial and to alone give WHERE
  // serial = $1 AND first_time <= $2.
  auto where = [&](const char* condition, const std::string& value) {
    if (value.empty()) return;
    params.push_back(value);
    sql += (params.size() == 1 ? " WHERE " : " AND ");
    sql += condition;
    sql += "$" + std::to_string(params.size());
  };
  where("serial = ", filter.serial);
  where("last_time >= ", filter.from);
  where("first_time <= ", filter.to);
  // The two time conditions keep recordings that overlap the range: one running from 1 to 10 March
  // matches a filter of 5 to 6 March. The id gives recordings with equal first times a fixed
  // order.
  sql += " ORDER BY first_time, id";
  DbResult r = m_db->Exec(sql, params, [&](const DbRow& row) {
    RecordingRow rec;
    int c = 0;
    rec.id = row.Int(c++);
    rec.sha256 = row.Text(c++);
    rec.source = row.Text(c++);
    rec.layout = row.Text(c++);
    rec.model = row.Text(c++);
    rec.serial = row.Text(c++);
    rec.address = int(row.Int(c++));
    rec.title = row.Text(c++);
    rec.userName = row.Text(c++);
    rec.startTime = row.Text(c++);
    rec.interval = row.Int(c++);
    rec.records = row.Int(c++);
    rec.firstTime = row.Text(c++);
    rec.lastTime = row.Text(c++);
    rec.fileName = row.Text(c++);
    rec.addedUtc = row.Text(c++);
    rec.addedLocal = row.Text(c++);
    rec.level = row.Text(c++);
    rec.host = row.Text(c++);
    rec.osUser = row.Text(c++);
    rec.series = row.Text(c++);
    // The title search is done here: the engines disagree on the case rules
    // of LIKE.
    if (filter.text.empty() || rec.title.find(filter.text) != std::string::npos)
      rows->push_back(std::move(rec));
    return true;
  });
  return r ? ArchiveResult{} : Fail(r);
}

// bytes may be null when only the row is wanted. The inner join means that a recording whose file
// row is gone also gives NotFound.
ArchiveResult Archive::GetRecording(int64_t id, RecordingRow* row, std::string* bytes) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  bool found = false;
  DbResult r = m_db->Exec(std::string("SELECT ") + kRecordingColumns +
                              ", f.bytes FROM recordings r JOIN files f ON f.sha256 = r.sha256"
                              " WHERE r.id = $1",
                          {id}, [&](const DbRow& dbRow) {
                            *row = ReadRecording(dbRow);
                            // Columns 0 to 22 belong to kRecordingColumns, so the bytes are number
                            // 23. They are copied here, while the row is at hand.
                            if (bytes) bytes->assign(dbRow.Bytes(23));
                            found = true;
                            return false;
                          });
  if (!r) return Fail(r);
  if (!found)
    return {ArchiveStatus::NotFound, "记录库里没有编号为 " + std::to_string(id) + " 的记录"};
  return {};
}

ArchiveResult Archive::FindBySha256(const std::string& sha256, RecordingRow* row) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  bool found = false;
  DbResult r = m_db->Exec(std::string("SELECT ") + kRecordingColumns +
                              " FROM recordings r JOIN files f ON f.sha256 = r.sha256"
                              " WHERE r.sha256 = $1",
                          {sha256}, [&](const DbRow& dbRow) {
                            *row = ReadRecording(dbRow);
                            found = true;
                            return false;
                          });
  if (!r) return Fail(r);
  if (!found) return {ArchiveStatus::NotFound, "记录库里没有这个文件"};
  return {};
}

ArchiveResult Archive::SeriesRecordings(const std::string& series, std::vector<RecordingRow>* rows) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  rows->clear();
  DbResult r = m_db->Exec(std::string("SELECT ") + kRecordingColumns +
                              " FROM recordings r JOIN files f ON f.sha256 = r.sha256"
                              " WHERE r.series = $1 ORDER BY r.id",
                          {series}, [&](const DbRow& row) {
                            rows->push_back(ReadRecording(row));
                            return true;
                          });
  return r ? ArchiveResult{} : Fail(r);
}

ArchiveResult Archive::ExportSeries(const std::string& series, CTalvoDoc* doc) {
  // The lock has to be recursive: SeriesRecordings and GetRecording take it again. Holding it
  // throughout keeps other threads from changing the archive between the list and the reads.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  std::vector<RecordingRow> rows;
  ArchiveResult r = SeriesRecordings(series, &rows);
  if (!r) return r;
  // Only records as the recorder gave them: a CSV conversion or a file
  // whose header was changed shares the recorder and start but not the
  // readings' provenance.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const RecordingRow& row) {
                              return row.source != source::kDownload &&
                                     row.source != source::kFile;
                            }),
             rows.end());
  if (rows.empty()) return {ArchiveStatus::NotFound, "记录库里没有这个记录系列的下载"};
  std::vector<CTalvoDoc> docs(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string bytes;
    RecordingRow row;
    // The list carries no bytes, so each file is fetched by its id. The first one that cannot be
    // fetched or parsed ends the export with *doc untouched, instead of merging a series with a
    // part left out.
    r = GetRecording(rows[i].id, &row, &bytes);
    if (!r) return r;
    if (!LoadDocument(bytes, LayoutFromName(row.layout), docs[i]))
      return {ArchiveStatus::BadFile,
              "记录库里的记录 " + std::to_string(row.id) + " 读不出来（请运行 archive verify）"};
  }
  *doc = MergeSeries(docs);
  return {};
}

ArchiveResult Archive::ListEvents(const ArchiveFilter& filter, std::vector<AuditEvent>* events) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  events->clear();
  // The statement is fixed, and an empty parameter switches its condition off. filter.text must
  // equal the kind here, whereas ListRecordings searches for it in titles. The first 19 characters
  // of time_local, as in 2024-03-05 12:00:00, leave out the offset that follows.
  DbResult r = m_db->Exec(
      std::string("SELECT ") + kEventColumns +
          " FROM events WHERE ($1 = '' OR serial = $1) AND ($2 = '' OR kind = $2)"
          " AND ($3 = '' OR substr(time_local, 1, 19) >= $3)"
          " AND ($4 = '' OR substr(time_local, 1, 19) <= $4) ORDER BY seq",
      {filter.serial, filter.text, filter.from, filter.to}, [&](const DbRow& row) {
        events->push_back(ReadEvent(row));
        return true;
      });
  return r ? ArchiveResult{} : Fail(r);
}

// ---- verify ----------------------------------------------------------------------

ArchiveResult Archive::Verify(VerifyReport* report,
                              const std::function<void(const VerifyReport&)>& progress) {
  // Checks the database first, then files, chain, chain head and recordings, since each later step
  // builds on what the earlier ones confirmed. The first problem ends the run, returned as Broken
  // and kept in report->problem beside the counts reached so far. A query that fails returns its
  // own status instead.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  *report = {};
  auto broken = [&](const std::string& problem) {
    report->problem = problem;
    return ArchiveResult{ArchiveStatus::Broken, problem};
  };
  DbResult r = m_db->Check(true, {});
  if (!r) {
    if (r.status == DbStatus::Damaged) return broken("数据库已损坏: " + r.detail);
    return Fail(r);
  }

  // Every stored file against its own name.
  std::string problem;
  r = m_db->Exec("SELECT sha256, size, bytes FROM files ORDER BY sha256", {},
                 [&](const DbRow& row) {
                   const std::string sha = row.Text(0);
                   const std::string_view bytes = row.Bytes(2);
                   // A file's key is the hash of its content, so hashing the bytes again shows a
                   // change; the size is stored separately and compared too.
                   if (Sha256Hex(bytes) != sha || row.Int(1) != int64_t(bytes.size())) {
                     problem = "记录文件 " + sha + " 已被改动（内容与它的 SHA-256 不符）";
                     return false;
                   }
                   ++report->files;
                   if (progress && report->files % 16 == 0) progress(*report);
                   return true;
                 });
  if (!r) return Fail(r);
  if (!problem.empty()) return broken(problem);

  // The chain, from the first event to the head.
  std::map<int64_t, ArchiveJson> addedBy;  // recording id -> details of the event that added it
  AuditEvent last;
  // Plays the event before the first one, so that event 1 goes through the same link test as those
  // after it.
  last.hash = CHAIN_START;
  r = m_db->Exec(std::string("SELECT ") + kEventColumns + " FROM events ORDER BY seq", {},
                 [&](const DbRow& row) {
                   AuditEvent e = ReadEvent(row);
                   // Numbers must run without gaps. With 4 last and 7 next the difference is 3 and
                   // the message names 5 to 6; with 6 next it is 2 and only 5 is named.
                   if (e.seq != last.seq + 1) {
                     problem = "事件 " + std::to_string(last.seq + 1) +
                               (e.seq - last.seq > 2
                                    ? " 到 " + std::to_string(e.seq - 1)
                                    : std::string()) +
                               " 已被删除（事件 " + std::to_string(e.seq) + " 之前缺少）";
                     return false;
                   }
                   if (e.prevHash != last.hash) {
                     problem = "事件 " + std::to_string(e.seq) + " 与前一个事件的链接不符";
                     return false;
                   }
                   if (EventHash(e) != e.hash) {
                     problem = "事件 " + std::to_string(e.seq) + " 已被改动（" +
                               EventKindText(e.kind) + "，" + e.timeLocal + "）";
                     return false;
                   }
                   // Remembers for each recording the event that stored it; events with added
                   // false are repeats and are passed over. Other kinds of details are simply not
                   // collected.
                   ArchiveJson d = ArchiveJson::parse(e.details, nullptr, false);
                   if (d.is_object() && d.value("added", false) && d.contains("recording") &&
                       d["recording"].is_number_integer())
                     addedBy.emplace(d["recording"].get<int64_t>(), std::move(d));
                   last = std::move(e);
                   ++report->events;
                   if (progress && report->events % 256 == 0) progress(*report);
                   return true;
                 });
  if (!r) return Fail(r);
  if (!problem.empty()) return broken(problem);
  std::string head;
  bool found = false;
  r = Meta(*m_db, "chain_head", &head, &found);
  if (!r) return Fail(r);
  const std::string expected = std::to_string(last.seq) + " " + last.hash;
  // A stored head must equal the last event; without one, only an archive with no events passes.
  if (found ? head != expected : last.seq != 0) {
    // atoll stops at the blank and yields the head's number. Head 9 with 6 as the last event means
    // that 7 to 9 were cut off the end, which the walk above cannot notice by itself.
    const int64_t headSeq = found ? std::atoll(head.c_str()) : 0;
    if (found && headSeq > last.seq)
      return broken("最后的事件 " + std::to_string(last.seq + 1) +
                    (headSeq > last.seq + 1 ? " 到 " + std::to_string(headSeq) : std::string()) +
                    " 已被删除");
    return broken("事件链的末端记录不符（最后的事件是 " + std::to_string(last.seq) + "）");
  }

  // Every recording as the event that added it describes it.
  r = m_db->Exec(std::string("SELECT ") + kRecordingColumns +
                     " FROM recordings r LEFT JOIN files f ON f.sha256 = r.sha256 ORDER BY r.id",
                 {}, [&](const DbRow& row) {
                   const RecordingRow rec = ReadRecording(row);
                   const std::string name = "记录 " + std::to_string(rec.id);
                   // The LEFT JOIN keeps recordings whose file row is gone, and their size is
                   // NULL; an inner join would drop them without a word.
                   if (row.IsNull(22)) {
                     problem = name + " 的记录文件已不在记录库里";
                     return false;
                   }
                   auto it = addedBy.find(rec.id);
                   if (it == addedBy.end()) {
                     problem = name + " 没有存入它的事件（不是本程序存入的）";
                     return false;
                   }
                   const ArchiveJson& d = it->second;
                   if (d.value("sha256", "") != rec.sha256 || d.value("title", "") != rec.title ||
                       d.value("records", int64_t(-1)) != rec.records ||
                       d.value("first", "") != rec.firstTime ||
                       d.value("last", "") != rec.lastTime ||
                       d.value("source", "") != rec.source) {
                     problem = name + " 已被改动（与存入它的事件不符）";
                     return false;
                   }
                   ++report->recordings;
                   return true;
                 });
  if (!r) return Fail(r);
  if (!problem.empty()) return broken(problem);
  // And every recording an event added is still there.
  std::vector<int64_t> ids;
  r = m_db->Exec("SELECT id FROM recordings ORDER BY id", {}, [&](const DbRow& row) {
    ids.push_back(row.Int(0));
    return true;
  });
  if (!r) return Fail(r);
  // The other direction: the walk over the rows cannot show a recording that is no longer there,
  // but its event still names it. binary_search relies on the ORDER BY id above.
  for (const auto& [id, d] : addedBy) {
    if (!std::binary_search(ids.begin(), ids.end(), id))
      return broken("记录 " + std::to_string(id) + " 已被删除（" + d.value("title", "") + "，" +
                    d.value("first", "") + " 起）");
  }
  // A last report, since the totals need not be multiples of 16 or 256.
  if (progress) progress(*report);
  return {};
}

// Runs body between Begin and Commit and returns the first error. A failure in body or in Commit
// rolls everything back, and the outcome of Rollback itself is not looked at; a failed Begin
// leaves nothing to undo. Code inside body appends events with AppendLocked, because AppendEvent
// would begin a second transaction within this one.
DbResult InWriteTransaction(ArchiveEngine& db, const std::function<DbResult()>& body) {
  DbResult r = db.Begin(true);
  if (!r) return r;
  r = body();
  if (r) r = db.Commit();
  if (!r) db.Rollback();
  return r;
}
