// archive, audit: the record archive and the audit trail.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "archive/audit.h"
#include "archive/pg_engine.h"
#include "archive/program_archive.h"
#include "cli/cli.h"
#include "records/file_io.h"
#include "records/record_file.h"

namespace {

using Json = nlohmann::ordered_json;

// Used for all JSON output of this file. One recording with broken UTF-8 in its title must not
// make the whole list fail, which the default error handler would do by throwing.
std::string Dump(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }

// The archive for a command that only reads it: none yet is said, not made.
Archive* ArchiveToRead(CliContext& ctx) {
  // A null result has two meanings that the callers tell apart themselves. RunList and RunAudit
  // treat an archive that does not exist yet as an empty one, while RunShow, RunExport and
  // RunVerify fail in both cases.
  struct stat st {};
  const std::string location = ArchiveLocation();
  // A server location is not a path, so stat is asked only about files.
  if (!IsServerLocation(location) && ::stat(location.c_str(), &st) != 0) {
    ctx.Err() << "还没有记录库: " << location << "\n";
    return nullptr;
  }
  return ProgramArchive();  // a failure has been told
}

bool ParseId(const std::string& text, int64_t* id) {
  // The largest int64_t has 19 digits, so 18 can never overflow in atoll.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *id = std::atoll(text.c_str());
  // Zero is not a valid id, which lets RunShow and RunExport use 0 for "none given yet".
  return *id > 0;
}

// --serial S, --from T, --to T, --title TEXT / --kind KIND, --json.
struct Filters {
  ArchiveFilter filter;
  bool json = false;
};

// The options of a search; `textOption` is what searches the text.
std::vector<cmdline::Option> FilterOptions(const char* textOption, const char* placeholder,
                                           const char* textHelp) {
  // The list and the audit trail differ only in the option that searches the text, so one
  // ParseFilters can serve both.
  return {
      cmdline::Value("--serial", "S", "仪器序列号"),
      cmdline::Value("--from", "T", "从这个时间起: YYYY-MM-DD 或 \"YYYY-MM-DD hh:mm[:ss]\""),
      cmdline::Value("--to", "T", "到这个时间为止: YYYY-MM-DD 或 \"YYYY-MM-DD hh:mm[:ss]\""),
      cmdline::Value(textOption, placeholder, textHelp),
      cmdline::Flag("--json", "输出一个 JSON 数组"),
  };
}

// The forms must stand above the PELLIX_CLI_COMMAND lines: static objects of one file are
// initialised in the order of their definition, and the registration copies the forms.
const CliForm kListForm{"list", "", FilterOptions("--title", "文字", "标题含有这段文字"),
                        "记录库里的记录（按序列号、时间、标题查找；时间如 2024-03-05）"};
const CliForm kShowForm{
    "show", "ID", {cmdline::Flag("--json", "输出一个 JSON 对象")}, "一条记录的详情和它的 SHA-256"};
// RunExport tests for a missing -o itself, so the rule stands in both places.
const CliForm kExportForm{
    "export",
    "ID",
    {cmdline::Value("-o", "FILE", "输出的记录文件（没有扩展名时加上记录的格式的扩展名）")
         .WithAlias("--out")
         .AsNeeded(),
     cmdline::Flag("--series", "整个记录系列合成一个文件")},
    "导出存入时的记录文件（逐字节相同）；--series: 整个记录系列合成一个文件"};
const CliForm kAddForm{"add", "FILE...", {}, "把记录文件存入记录库"};
// With empty operand words ParseArgs refuses every operand, so RunVerify need not look at them.
const CliForm kVerifyForm{"verify", "", {}, "检查每个文件和事件链有没有被改动"};
const CliForm kInitServerForm{
    "init-server",
    "",
    {cmdline::Value("--owner", "角色", "表的所有者（默认 pellix_owner）"),
     cmdline::Value("--program-role", "角色", "程序用的角色（默认 pellix）"),
     cmdline::Value("--apply", "连接", "用表的所有者的连接直接执行")},
    "服务器上建立记录库的SQL；--apply 直接执行"};
const CliForm kCopyForm{"copy",
                        "",
                        {cmdline::Value("--from", "来源", "复制哪个记录库（文件或服务器的连接）").AsNeeded(),
                         cmdline::Value("--to", "目标", "复制到哪个记录库（文件或服务器的连接）").AsNeeded()},
                        "复制记录和事件（文件或服务器；不会重复）"};
const CliForm kSyncForm{"sync", "", {}, "补送服务器连不上时存在本机的记录"};
const CliForm kAuditForm{"", "", FilterOptions("--kind", "种类", "事件的种类，如 download"),
                         "审计记录: 谁在什么时候对哪台仪器做了什么"};

// Returns kExitOk with *f filled, or the status to hand on after the error has been printed.
int ParseFilters(CliContext& ctx, const std::vector<std::string>& args, const char* command,
                 const CliForm& form, Filters* f) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, command, form, &p); r != kExitOk) return r;
  f->json = p.Has("--json");
  for (const auto& [name, given] : p.given) {
    // A copy, because NormalizeFilterTime writes the completed time back and the parsed options
    // are const here.
    std::string value = given;
    std::string* slot = nullptr;
    if (name == "--serial") slot = &f->filter.serial;
    if (name == "--from") slot = &f->filter.from;
    if (name == "--to") slot = &f->filter.to;
    // The filter has one text field: it holds a piece of the title for "archive list" and the kind
    // of event for "audit".
    if (name == "--title" || name == "--kind") slot = &f->filter.text;
    // Options without a field of their own, such as --json, are passed over.
    if (!slot) continue;
    if (name == "--from" || name == "--to") {
      // The flag marks the upper end, so that a date alone can be completed differently for --from
      // and --to.
      if (!NormalizeFilterTime(value, name == "--to", &value))
        return UsageError(ctx, name + " 需要 YYYY-MM-DD 或 \"YYYY-MM-DD hh:mm[:ss]\"", command);
    }
    *slot = value;
  }
  return kExitOk;
}

// The common part of the "list" and "show" output; RunShow adds the size, the channels and the
// series. Json is an ordered_json, so the order of the assignments is the order of the keys in the
// output.
Json RecordingJson(const RecordingRow& r) {
  Json j;
  j["id"] = r.id;
  j["serial"] = r.serial;
  j["model"] = r.model;
  j["title"] = r.title;
  j["user_name"] = r.userName;
  j["records"] = r.records;
  j["first"] = r.firstTime;
  j["last"] = r.lastTime;
  j["sha256"] = r.sha256;
  j["source"] = r.source;
  j["start_time"] = r.startTime;
  j["interval"] = r.interval;
  j["address"] = r.address;
  j["series"] = r.series;
  j["layout"] = r.layout;
  j["file"] = r.fileName;
  j["added"] = r.addedLocal;
  j["added_utc"] = r.addedUtc;
  j["level"] = r.level;
  j["host"] = r.host;
  j["os_user"] = r.osUser;
  return j;
}

Json EventJson(const AuditEvent& e) {
  Json j;
  j["seq"] = e.seq;
  j["time"] = e.timeLocal;
  j["time_utc"] = e.timeUtc;
  j["kind"] = e.kind;
  j["level"] = e.level;
  j["host"] = e.host;
  j["os_user"] = e.osUser;
  j["serial"] = e.serial;
  // The details are kept as JSON text. The `false` makes parse return a discarded value and not
  // throw, and such text then goes out as a plain string. A reader of the output must therefore
  // expect either a structure or a string.
  Json details = Json::parse(e.details, nullptr, false);
  j["details"] = details.is_discarded() ? Json(e.details) : details;
  j["hash"] = e.hash;
  return j;
}

int RunList(CliContext& ctx, const std::vector<std::string>& args) {
  Filters f;
  if (int r = ParseFilters(ctx, args, "archive", kListForm, &f); r != kExitOk) return r;
  Archive* archive = ArchiveToRead(ctx);
  std::vector<RecordingRow> rows;
  // Without an archive file the rows stay empty and the list goes on to exit status 0. If the
  // location is a server or the file does exist, the null came from a failed open and the command
  // fails.
  if (archive) {
    const ArchiveResult r = archive->ListRecordings(f.filter, &rows);
    if (!r) {
      ctx.Err() << r.message << "\n";
      return kExitFailed;
    }
  } else if (std::string location = ArchiveLocation();
             IsServerLocation(location) || ::access(location.c_str(), F_OK) == 0) {
    return kExitFailed;  // there is one, but it cannot be read (told)
  }
  // Comes before the test for no rows, so an empty result is the array [] and not a sentence that
  // a script could not parse.
  if (f.json) {
    Json a = Json::array();
    for (const RecordingRow& r : rows) a.push_back(RecordingJson(r));
    ctx.Out() << Dump(a) << "\n";
    return kExitOk;
  }
  if (rows.empty()) {
    ctx.Out() << "没有找到记录\n";
    return kExitOk;
  }
  // The columns are separated by tabs; the heading and the row below must keep the same order.
  ctx.Out() << "编号\t型号\t序列号\t标题\t首条记录\t末条记录\t记录数\t来源\n";
  for (const RecordingRow& r : rows) {
    ctx.Out() << r.id << "\t" << r.model << "\t" << r.serial << "\t" << r.title << "\t"
              << r.firstTime << "\t" << r.lastTime << "\t" << r.records << "\t"
              << SourceText(r.source) << "\n";
  }
  return kExitOk;
}

int RunShow(CliContext& ctx, const std::vector<std::string>& args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "archive", kShowForm, &p); r != kExitOk) return r;
  const bool json = p.Has("--json");
  int64_t id = 0;
  // `id` doubles as the mark that a number was seen: in "show 5 6" the 6 finds id at 5, is refused
  // and is the one named in the message.
  for (const std::string& a : p.operands)
    if (id != 0 || !ParseId(a, &id))
      return UsageError(ctx, "archive show 不认识参数 '" + a + "'", "archive");
  if (id == 0) return UsageError(ctx, "archive show 需要一个记录编号", "archive");
  Archive* archive = ArchiveToRead(ctx);
  if (!archive) return kExitFailed;
  RecordingRow row;
  // The null stands for the file's bytes, which RunExport asks for and this command does not need.
  ArchiveResult r = archive->GetRecording(id, &row, nullptr);
  std::vector<RecordingRow> series;
  // Asked only after the first call succeeded, since row.series is not filled before that. One
  // test below then covers both calls.
  if (r) r = archive->SeriesRecordings(row.series, &series);
  if (!r) {
    ctx.Err() << r.message << "\n";
    return kExitFailed;
  }
  Json ids = Json::array();
  for (const RecordingRow& s : series) ids.push_back(s.id);
  // The channels are stored as JSON text. If it cannot be parsed, the JSON output gets an empty
  // array and the plain output leaves the channel lines out; the rest of the recording is still
  // shown.
  const Json channels = Json::parse(row.channels, nullptr, false);
  if (json) {
    Json j = RecordingJson(row);
    j["size"] = row.size;
    j["channels"] = channels.is_discarded() ? Json::array() : channels;
    j["series_recordings"] = ids;
    ctx.Out() << Dump(j) << "\n";
    return kExitOk;
  }
  std::ostream& os = ctx.Out();
  os << "记录编号: " << row.id << "\n";
  os << "来源: " << SourceText(row.source) << "\n";
  os << "型号: " << row.model << "\n";
  os << "序列号: " << row.serial << "\n";
  os << "地址: " << row.address << "\n";
  os << "标题: " << row.title << "\n";
  os << "用户名: " << row.userName << "\n";
  os << "启动时间: " << row.startTime << "\n";
  os << "记录间隔: " << row.interval << "秒\n";
  os << "记录数: " << row.records << "\n";
  os << "时间: " << row.firstTime << " ~ " << row.lastTime << "\n";
  if (!channels.is_discarded()) {
    for (const Json& c : channels) {
      os << "通道" << c.value("channel", 0) << " " << c.value("kind_name", "") << "("
         << c.value("unit_name", "") << ")  报警下限:" << c["alarm"][0].dump()
         << "  报警上限:" << c["alarm"][1].dump()
         << "  报警开关:" << (c.value("alarm_on", false) ? "开" : "关") << "\n";
    }
  }
  os << "SHA-256: " << row.sha256 << "\n";
  os << "文件大小: " << row.size << " 字节\n";
  if (!row.fileName.empty()) os << "文件: " << row.fileName << "\n";
  os << "存入: " << row.addedLocal << "  " << LevelText(row.level) << "  " << row.osUser << "@"
     << row.host << "\n";
  // A series of one recording is not worth a line, so it is left out here, whereas the JSON output
  // gives the ids in any case.
  if (series.size() > 1) {
    os << "同一记录系列: ";
    for (size_t i = 0; i < series.size(); ++i) os << (i ? ", " : "") << series[i].id;
    os << "\n";
  }
  return kExitOk;
}

// Appends the layout's extension to a name without one; a name with the
// other layout's extension would be read wrongly and is refused.
bool RecordFileName(CliContext& ctx, const std::string& out, RecordLayout layout,
                    std::string* path) {
  // On false the reason has been printed, *path is unchanged and RunExport ends as a usage error.
  // A name with some other ending is kept whole: "a.csv" becomes "a.csv.Pellixx".
  const std::string ext = layout == RecordLayout::Pellix ? ".Pellix" : ".Pellixx";
  // Compares the ends in lower case, so "A.PELLIX" counts as having the extension. The leading dot
  // keeps the two extensions apart: the last 7 characters of "a.pellixx" are "pellixx", not
  // ".pellix".
  auto endsWith = [&](const std::string& e) {
    if (out.size() < e.size()) return false;
    std::string tail = out.substr(out.size() - e.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), ::tolower);
    std::string low = e;
    std::transform(low.begin(), low.end(), low.begin(), ::tolower);
    return tail == low;
  };
  if (endsWith(".pellixx") || endsWith(".pellix")) {
    // LayoutForPath has to agree as well, because RunAnalyze, for one, reads a file in the layout
    // its name gives.
    if (LayoutForPath(out) != layout || !endsWith(ext)) {
      ctx.Err() << "这个记录是 " << ext << " 格式，输出文件名请用 " << ext << " 结尾\n";
      return false;
    }
    *path = out;
  } else {
    *path = out + ext;
  }
  return true;
}

// Has two ways out after the common lookup: the stored bytes of one recording, or a document
// joined from its whole series and saved anew.
int RunExport(CliContext& ctx, const std::vector<std::string>& args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "archive", kExportForm, &p); r != kExitOk) return r;
  int64_t id = 0;
  const std::string out = p.Value("-o");
  const bool series = p.Has("--series");
  for (const std::string& a : p.operands)
    if (id != 0 || !ParseId(a, &id))
      return UsageError(ctx, "archive export 不认识参数 '" + a + "'", "archive");
  // Catches both a missing -o and an empty file name.
  if (id == 0 || out.empty())
    return UsageError(ctx, "archive export 需要记录编号和 -o 输出文件", "archive");
  Archive* archive = ArchiveToRead(ctx);
  if (!archive) return kExitFailed;
  RecordingRow row;
  std::string bytes;
  // Fetched for --series too, because the recording's row says which series it belongs to.
  ArchiveResult r = archive->GetRecording(id, &row, &bytes);
  if (!r) {
    ctx.Err() << r.message << "\n";
    return kExitFailed;
  }
  std::string path;
  if (series) {
    CTalvoDoc doc;
    r = archive->ExportSeries(row.series, &doc);
    if (!r) {
      ctx.Err() << r.message << "\n";
      return kExitFailed;
    }
    // A joined series is saved in the Pellixx layout, whatever the layout of the recording named.
    // The name is checked before anything is written.
    if (!RecordFileName(ctx, out, RecordLayout::Pellixx, &path)) return kExitUsage;
    const FileResult w = SaveDocument(doc, path);
    if (!w) {
      ctx.Err() << w.message << "\n";
      return kExitFailed;
    }
    ctx.Out() << "已导出记录系列 (" << doc.m_count << " 条记录): " << path << "\n";
    return kExitOk;
  }
  // Any layout text other than "Pellix" is taken as Pellixx.
  if (!RecordFileName(ctx, out, row.layout == "Pellix" ? RecordLayout::Pellix : RecordLayout::Pellixx,
                      &path))
    return kExitUsage;
  // The bytes do not pass through CTalvoDoc; reading and saving them again could change them, and
  // the export promises an identical file.
  const FileResult w = WriteFileAtomically(path, bytes);
  if (!w) {
    ctx.Err() << w.message << "\n";
    return kExitFailed;
  }
  ctx.Out() << "已导出记录 " << id << ": " << path << "\n";
  return kExitOk;
}

int RunAdd(CliContext& ctx, const std::vector<std::string>& given) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, given, "archive", kAddForm, &p); r != kExitOk) return r;
  const std::vector<std::string>& args = p.operands;
  if (args.empty()) return UsageError(ctx, "archive add 需要至少一个记录文件", "archive");
  // Not ArchiveToRead: a missing archive must not stop a command that stores something.
  Archive* archive = ProgramArchive();
  if (!archive) return kExitFailed;
  int status = kExitOk;
  for (const std::string& path : args) {
    KeptRecording kept;
    const ArchiveResult r = AddRecordFile(*archive, path, &kept);
    if (!r) {
      ctx.Err() << r.message << "\n";
      // A bad file does not stop the others, but the status stays failed. With three files of
      // which the second is bad, the first and third are still stored and the exit status is 1.
      status = kExitFailed;
      continue;
    }
    // A file the archive already holds is not an error; kept.id is printed in both cases.
    if (kept.added)
      ctx.Out() << "已存入记录库: " << path << " -> " << kept.id << "\n";
    else
      ctx.Out() << "记录库里已有同样的文件: " << path << " = " << kept.id << "\n";
  }
  return status;
}

int RunVerify(CliContext& ctx, const std::vector<std::string>& args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "archive", kVerifyForm, &p); r != kExitOk) return r;
  Archive* archive = ArchiveToRead(ctx);
  if (!archive) return kExitFailed;
  VerifyReport report;
  const ArchiveResult r = archive->Verify(&report);
  // Split off from the other failures because here the report says what was found changed; for the
  // rest there is only the general message.
  if (r.status == ArchiveStatus::Broken) {
    ctx.Err() << "记录库已被改动: " << report.problem << "\n";
    return kExitFailed;
  }
  if (!r) {
    ctx.Err() << r.message << "\n";
    return kExitFailed;
  }
  ctx.Out() << "记录库 " << archive->Location() << " 完好: " << report.files << " 个记录文件, "
            << report.recordings << " 条记录, " << report.events << " 个事件\n";
  return kExitOk;
}

int RunInitServer(CliContext& ctx, const std::vector<std::string>& args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "archive", kInitServerForm, &p); r != kExitOk) return r;
  ServerRoles roles;
  // The options replace the defaults of ServerRoles only when given.
  if (p.Has("--owner")) roles.owner = p.Value("--owner");
  if (p.Has("--program-role")) roles.program = p.Value("--program-role");
  const std::string apply = p.Value("--apply");
  // Without this test an empty --apply would fall into the branch below and print the SQL, as if
  // the option had not been given.
  if (p.Has("--apply") && apply.empty())
    return UsageError(ctx, "--apply 需要数据库服务器的连接", "archive");
  std::string why;
  // Checked before either branch puts the names into SQL. The test stops at the first bad name, so
  // `why` speaks of that one.
  if (!ValidRoleName(roles.owner, &why) || !ValidRoleName(roles.program, &why))
    return UsageError(ctx, why, "archive");
  // In PostgreSQL the owner of a table can alter or drop it whatever rights were granted, so a
  // program role that is also the owner could not be restricted.
  if (roles.owner == roles.program)
    return UsageError(ctx, "表的所有者和程序用的角色不能是同一个", "archive");
  // Only the SQL goes to the output, so it can be piped straight into a database client.
  if (apply.empty()) {
    ctx.Out() << ServerSetupSql(roles);
    return kExitOk;
  }
  if (!IsServerLocation(apply))
    return UsageError(ctx, "--apply 需要数据库服务器的连接（postgresql://... 或 host=... dbname=...）",
                      "archive");
  const DbResult r = ApplyServerSetup(apply, roles);
  if (!r) {
    // A connection text may contain a password, so the messages show it only through
    // MaskedLocation.
    ctx.Err() << ArchiveFailure(r, MaskedLocation(apply)).message << "\n";
    return kExitFailed;
  }
  ctx.Out() << "记录库服务器已准备好: " << MaskedLocation(apply) << "（表的所有者 " << roles.owner
            << "，程序用角色 " << roles.program << "）\n";
  return kExitOk;
}

// An archive named on the command line: a server, or a file that (as a
// source) must exist already.
std::unique_ptr<Archive> OpenNamed(CliContext& ctx, const std::string& location, bool mustExist) {
  // Prints the reason for a null itself, so RunCopy only returns the status. With mustExist false
  // a file that is not there is left to Archive::Open. The caller owns the archive, unlike the
  // plain pointer from ProgramArchive.
  struct stat st {};
  if (mustExist && !IsServerLocation(location) && ::stat(location.c_str(), &st) != 0) {
    ctx.Err() << "没有这个记录库: " << location << "\n";
    return nullptr;
  }
  ArchiveResult r;
  std::unique_ptr<Archive> archive = Archive::Open(location, ProgramActor(), &r);
  if (!archive) ctx.Err() << r.message << "\n";
  return archive;
}

int RunCopy(CliContext& ctx, const std::vector<std::string>& args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "archive", kCopyForm, &p); r != kExitOk) return r;
  const std::string from = p.Value("--from"), to = p.Value("--to");
  if (from.empty() || to.empty())
    return UsageError(ctx, "archive copy 需要 --from 来源 和 --to 目标（文件或数据库服务器的连接）",
                      "archive");
  // The source comes first, so a mistyped source ends the command before the target is opened.
  std::unique_ptr<Archive> source = OpenNamed(ctx, from, true);
  if (!source) return kExitFailed;
  std::unique_ptr<Archive> target = OpenNamed(ctx, to, false);
  if (!target) return kExitFailed;
  CopyReport report;
  const ArchiveResult r = target->CopyFrom(*source, &report);
  if (!r) {
    ctx.Err() << r.message << "\n";
    // The report is read after a failure as well, because events copied before it stay in the
    // target.
    if (report.events > 0)
      ctx.Err() << "已复制的 " << report.events << " 个事件留在目标里，再运行一次会接着复制\n";
    return kExitFailed;
  }
  // Nothing to copy is a success with its own message, so the command can be repeated freely.
  if (report.recordings == 0 && report.events == 0) {
    ctx.Out() << "没有需要复制的: " << target->Location() << " 已有 " << source->Location()
              << " 的全部记录和事件\n";
    return kExitOk;
  }
  ctx.Out() << "已从 " << source->Location() << " 复制到 " << target->Location() << ": "
            << report.recordings << " 条记录, " << report.events << " 个事件";
  if (report.known > 0) ctx.Out() << "（" << report.known << " 个事件目标里已有）";
  ctx.Out() << "\n";
  return kExitOk;
}

int RunSync(CliContext& ctx, const std::vector<std::string>& args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "archive", kSyncForm, &p); r != kExitOk) return r;
  // Returns success, so a script may call sync without knowing which kind of archive is set.
  if (!IsServerLocation(ArchiveLocation())) {
    ctx.Out() << "记录库设置的不是数据库服务器，没有要补送的\n";
    return kExitOk;
  }
  CopyReport report;
  bool sent = false;
  const ArchiveResult r = ArchiveSync(&report, &sent);
  if (!r) {
    ctx.Err() << r.message << "\n";
    return kExitFailed;
  }
  // `sent` separates a run with nothing waiting from one that delivered something; both are
  // successes.
  if (!sent) {
    ctx.Out() << "没有待补送的记录和事件\n";
    return kExitOk;
  }
  ctx.Out() << "已补送到记录库服务器: " << report.recordings << " 条记录, " << report.events
            << " 个事件\n";
  return kExitOk;
}

int RunArchive(CliContext& ctx, std::vector<std::string> args) {
  if (args.empty())
    return UsageError(ctx, "archive 需要 list、show、export、add、verify、init-server、copy 或 sync", "archive");
  const std::string sub = args.front();
  // The handlers get only what stands after the subcommand, which is what their forms describe.
  // The subcommand must be the first word: "archive --json list" is refused at "--json".
  args.erase(args.begin());
  // A new subcommand needs its line here, its form in the registration below and its name in the
  // message above.
  if (sub == "list") return RunList(ctx, args);
  if (sub == "show") return RunShow(ctx, args);
  if (sub == "export") return RunExport(ctx, args);
  if (sub == "add") return RunAdd(ctx, args);
  if (sub == "verify") return RunVerify(ctx, args);
  if (sub == "init-server") return RunInitServer(ctx, args);
  if (sub == "copy") return RunCopy(ctx, args);
  if (sub == "sync") return RunSync(ctx, args);
  return UsageError(ctx, "archive 不认识 '" + sub + "'", "archive");
}

// Follows the steps of RunList with events in place of recordings, including its treatment of a
// missing archive.
int RunAudit(CliContext& ctx, std::vector<std::string> args) {
  Filters f;
  if (int r = ParseFilters(ctx, args, "audit", kAuditForm, &f); r != kExitOk) return r;
  Archive* archive = ArchiveToRead(ctx);
  std::vector<AuditEvent> events;
  if (archive) {
    const ArchiveResult r = archive->ListEvents(f.filter, &events);
    if (!r) {
      ctx.Err() << r.message << "\n";
      return kExitFailed;
    }
  } else if (std::string location = ArchiveLocation();
             IsServerLocation(location) || ::access(location.c_str(), F_OK) == 0) {
    return kExitFailed;
  }
  if (f.json) {
    Json a = Json::array();
    for (const AuditEvent& e : events) a.push_back(EventJson(e));
    ctx.Out() << Dump(a) << "\n";
    return kExitOk;
  }
  if (events.empty()) {
    ctx.Out() << "没有找到事件\n";
    return kExitOk;
  }
  // There is no heading line here, unlike in RunList. The "-" fills the serial column when an
  // event has none, so the field is not blank.
  for (const AuditEvent& e : events) {
    ctx.Out() << e.seq << "\t" << e.timeLocal << "\t" << EventKindText(e.kind) << "\t"
              << (e.serial.empty() ? "-" : e.serial) << "\t" << LevelText(e.level) << "\t"
              << e.osUser << "@" << e.host << "\t" << EventSummary(e.kind, e.details) << "\n";
  }
  return kExitOk;
}

}  // namespace

// The help and the usage after an error show the forms in this order. All of them share the one
// handler, which picks the subcommand itself.
PELLIX_CLI_COMMAND(kArchive, "archive", RunArchive, kListForm, kShowForm, kExportForm, kAddForm,
                   kVerifyForm, kInitServerForm, kCopyForm, kSyncForm);
PELLIX_CLI_COMMAND(kAudit, "audit", RunAudit, kAuditForm);
