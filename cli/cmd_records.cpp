// download, show, export, csv-import: the history and record-file commands.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "archive/audit.h"
#include "cli/cli.h"
#include "cli/json_fields.h"
#include "link/commands.h"
#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/csv_import.h"
#include "records/data_list.h"
#include "records/display_range.h"
#include "records/download.h"
#include "records/export.h"
#include "records/header_fields.h"
#include "records/record_file.h"
#include "records/record_texts.h"
#include "records/time_filter.h"
#include "res/words.h"

namespace {

using cli::ChannelArray;
using cli::Json;
using cli::Utf8;

// Reads a record file the way the Open command does: into the instrument
// record and the history buffer, then a new document from them.
bool OpenRecordFile(CliContext& ctx, const std::string& path, CTalvoDoc& doc) {
  // On failure `doc` is left untouched and the reader's message goes to standard error, so callers
  // just return their failure code. On success `ctx.info` holds what was read from the file, no
  // longer an instrument's answer.
  HistoryBuffer history;
  FileResult r = ReadRecordFile(path, ctx.info, history);
  if (!r) {
    ctx.Err() << r.message << "\n";
    return false;
  }
  doc.InitFrom(ctx.info, history, ctx.isAdmin, ctx.isLoggedIn);
  return true;
}

// Statistics as the channel list shows them: "NULL" when no reading was
// valid (minimum above maximum).
std::string Statistic(const CTalvoDoc& doc, int c, float v) {
  // The test looks at the channel's minimum and maximum, not at `v`, so the average of a channel
  // with no valid reading is shown as "NULL" as well.
  if (doc.m_minimum[c] > doc.m_maximum[c]) return "NULL";
  return FormatNumber(v, doc.m_decimals[c]);
}

// Builds the object that `show --json` prints. The keys are the document's own member names, so
// renaming one here changes the output for scripts that read it. Strings pass through `Utf8`
// first, and per-channel values become arrays sized by `m_channelCount`.
Json DocumentJson(const CTalvoDoc& d) {
  auto floats = [&](const float* v) { return ChannelArray(v, d.m_channelCount); };
  auto ints = [&](const int* v) { return ChannelArray(v, d.m_channelCount); };
  Json j;
  j["m_address"] = d.m_address;
  j["m_channelCount"] = d.m_channelCount;
  j["m_overflowCount"] = d.m_overflowCount;
  j["m_hardwareVersion"] = d.m_hardwareVersion;
  j["m_optionByte"] = d.m_optionByte;
  j["m_interval"] = d.m_interval;
  j["m_userName"] = Utf8(d.m_userName);
  j["m_recordCount"] = d.m_recordCount;
  j["m_startDelay"] = d.m_startDelay;
  j["m_softwareVersion"] = d.m_softwareVersion;
  j["m_startMode"] = d.m_startMode;
  j["m_startTime"] = Utf8(d.m_startTime);
  j["m_workState"] = d.m_workState;
  j["m_stopMode"] = d.m_stopMode;
  j["m_stopReason"] = d.m_stopReason;
  j["m_remainingTime"] = Utf8(d.m_remainingTime);
  j["m_timedStartTime"] = Utf8(d.m_timedStartTime);
  j["m_timedStopTime"] = Utf8(d.m_timedStopTime);
  j["m_title"] = Utf8(d.m_title);
  j["m_capacity"] = d.m_capacity;
  j["m_batteryLow"] = d.m_batteryLow;
  j["m_linkType"] = d.m_linkType;
  j["m_model"] = Utf8(FieldText(d.m_model));
  j["m_serialNumber"] = Utf8(FieldText(d.m_serialNumber));
  j["m_timeBaseMode"] = d.m_timeBaseMode;
  j["m_reservedWord"] = d.m_reservedWord;
  j["m_hasRecordTimes"] = d.m_hasRecordTimes;
  j["m_kind"] = ints(d.m_kind);
  j["m_unit"] = ints(d.m_unit);
  j["m_rangeLow"] = floats(d.m_rangeLow);
  j["m_rangeHigh"] = floats(d.m_rangeHigh);
  j["m_decimals"] = ints(d.m_decimals);
  j["m_alarmLow"] = floats(d.m_alarmLow);
  j["m_alarmHigh"] = floats(d.m_alarmHigh);
  j["m_alarmSwitch"] = ints(d.m_alarmSwitch);
  j["m_count"] = d.m_count;
  j["m_average"] = floats(d.m_average);
  j["m_minimum"] = floats(d.m_minimum);
  j["m_maximum"] = floats(d.m_maximum);
  // Both ends of the time list are indexed below, so it must be non-empty and hold at least
  // `m_count` entries. Otherwise the two keys are still present, with empty strings. With one
  // record both carry the same time.
  const bool any = d.m_count > 0 && d.m_times.size() >= d.m_count;
  j["firstTime"] = any ? Utf8(std::string(d.m_times[0])) : "";
  j["lastTime"] = any ? Utf8(std::string(d.m_times[d.m_count - 1])) : "";
  return j;
}

// The readable counterpart of `DocumentJson`: header lines first, then the time span when there is
// one, then one line for each channel. Statistics go through `Statistic` and can read "NULL"; the
// alarm limits are formatted directly, with the channel's decimals.
void PrintDocument(std::ostream& os, const CTalvoDoc& d) {
  os << "用户名: " << Utf8(d.m_userName) << "\n";
  os << "标题: " << Utf8(d.m_title) << "\n";
  os << "型号: " << Utf8(FieldText(d.m_model)) << "\n";
  os << "序列号: " << Utf8(FieldText(d.m_serialNumber)) << "\n";
  os << "记录次数: " << d.m_recordCount << "\n";
  os << "记录容量: " << d.m_capacity << "\n";
  os << "溢出次数: " << d.m_overflowCount << "\n";
  os << "启动时间: " << Utf8(d.m_startTime) << "\n";
  os << "记录间隔: " << FormatInterval(d.m_interval, IntervalForm::Export) << "\n";
  os << "启动方式: " << StartModeWord(d.m_startMode) << "\n";
  os << "停止方式: " << StopModeWord(d.m_stopMode) << "\n";
  os << "开启通道数: " << d.m_channelCount << "\n";
  os << "记录数: " << d.m_count << "\n";
  if (d.m_count > 0 && d.m_times.size() >= d.m_count) {
    os << "时间: " << Utf8(std::string(d.m_times[0])) << " ~ "
       << Utf8(std::string(d.m_times[d.m_count - 1])) << "\n";
  }
  // The count comes from the document's header, while the loop indexes per-channel arrays.
  // Clamping keeps the index within them when the count is negative or above `MAX_CHANNELS`.
  const int n = std::clamp(d.m_channelCount, 0, MAX_CHANNELS);
  for (int c = 0; c < n; ++c) {
    os << "通道" << c + 1 << " " << Utf8(KindName(d.m_kind[c])) << "("
       << Utf8(UnitName(d.m_unit[c])) << ")"
       << "  最大值:" << Statistic(d, c, d.m_maximum[c])
       << "  最小值:" << Statistic(d, c, d.m_minimum[c])
       << "  平均值:" << Statistic(d, c, d.m_average[c])
       << "  报警下限:" << FormatNumber(d.m_alarmLow[c], d.m_decimals[c])
       << "  报警上限:" << FormatNumber(d.m_alarmHigh[c], d.m_decimals[c]) << "\n";
  }
}

// The download's progress on a terminal: a bar of the blocks done, the
// records so far, the rate and the time left, redrawn in place on one line.
// Nothing at all when standard error is not a terminal (a pipe, a log file).
class TerminalProgress : public DownloadObserver {
 public:
  // Keeps references to the stream and the history buffer, so both must outlive this object. The
  // record count is read from the buffer at each redraw rather than passed in by the download.
  TerminalProgress(std::ostream& os, const HistoryBuffer& history, bool shown)
      : m_os(os), m_history(history), m_shown(shown) {}
  // The clock restarts here, so rate and time left cover the block transfer and not what went
  // before it. The empty bar is drawn at once; with no blocks nothing is drawn.
  void OnBlockCount(int n) override {
    m_total = n;
    m_start = std::chrono::steady_clock::now();
    if (m_shown && n > 0) Draw(0);
  }
  void OnBlockDone(int done) override {
    if (m_shown) Draw(done);
  }
  // Ends the line being redrawn, so that the next message starts on a line of its own. If nothing
  // was ever drawn, no stray newline is written.
  ~TerminalProgress() override {
    if (m_drawn) m_os << "\n" << std::flush;
  }
  // The line for `done` of `total` blocks after `seconds`, without the
  // carriage return (also used by the tests).
  static std::string Line(int done, int total, int records, double seconds) {
    constexpr int kWidth = 30;
    // The product is taken in 64 bits so that a large block count can't overflow it. Zero blocks
    // give a full bar. `done` must stay within 0 to `total`, because the number of dots is `kWidth
    // - filled` cast to an unsigned size. For 10 of 40 blocks, 30 * 10 / 40 gives 7 marks and 23
    // dots.
    const int filled = total > 0 ? int(int64_t(kWidth) * done / total) : kWidth;
    std::string bar = std::string(size_t(filled), '#') + std::string(size_t(kWidth - filled), '.');
    char text[160];
    // Before any time has passed the rate is shown as 0, which avoids a division by zero.
    const double rate = seconds > 0 ? records / seconds : 0;
    std::string left = "--:--";
    if (done > 0 && done < total && seconds > 0) {
      // Assumes the remaining blocks take as long on average as those done, rounded to the nearest
      // second. With 10 of 40 blocks after 20 seconds, 20 * 30 / 10 gives 60, shown as "1:00".
      // Before the first block there is no average, so "--:--" stays.
      const long s = long(seconds * (total - done) / done + 0.5);
      char t[32];
      std::snprintf(t, sizeof t, "%ld:%02ld", s / 60, s % 60);
      left = t;
    } else if (done >= total) {
      left = "0:00";
    }
    std::snprintf(text, sizeof text, "[%s] %d/%d 块  %d 条记录  %.0f 条/秒  剩余 %s", bar.c_str(),
                  done, total, records, rate, left.c_str());
    return text;
  }

 private:
  // Callers test `m_shown` first; this method doesn't. Setting `m_drawn` is what makes the
  // destructor finish the line.
  void Draw(int done) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // \r and clear to the end of the line: a shorter line leaves no tail.
    m_os << "\r" << Line(done, m_total, m_history.count, seconds) << "\x1b[K" << std::flush;
    m_drawn = true;
  }
  std::ostream& m_os;
  const HistoryBuffer& m_history;
  bool m_shown;
  bool m_drawn = false;
  int m_total = 0;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Keeps the saved download in the record archive: the file is saved first,
// so the archive never stands between the user and the records.
void ArchiveDownload(CliContext& ctx, const std::string& path) {
  FileBytes bytes;
  // The archive gets the bytes read back from the saved file, not the document in memory. If they
  // can't be read, the function returns quietly; nothing here alters the exit code of the
  // download.
  if (!ReadWholeFile(path, bytes, MAX_RECORD_FILE_BYTES)) return;
  const KeptRecording kept = KeepDownload(bytes.view(), path);
  if (!kept.kept) return;  // told by the archive's notice
  if (kept.pending) {
    // The number is the computer's own archive's; the server gives its own.
    ctx.Out() << (kept.added ? "已存入本机的待补送记录库: " : "本机的待补送记录库里已有同样的文件: ")
              << kept.id << "  SHA-256 " << kept.sha256 << "\n";
    return;
  }
  ctx.Out() << (kept.added ? "已存入记录库: " : "记录库里已有同样的文件: ") << kept.id
            << "  SHA-256 " << kept.sha256 << "\n";
}

const CliForm kDownloadForm{
    "",
    "",
    {cmdline::Value("-o", "FILE", "保存为这个记录文件（没有扩展名时加 .Pellixx）")
         .WithAlias("--out"),
     cmdline::Flag("--no-archive", "不存入记录库")},
    "下载历史数据并保存为记录文件（缺省名: 标题_序列号_时间.Pellixx，不覆盖已有文件），\n"
    "并存入记录库（--no-archive: 不存）"};

// Downloads into a local history buffer, builds a document from it, saves that and then offers the
// saved file to the archive. Data goes to a file before archiving starts, and the messages after
// the transfer depend on the progress line having been closed.
int RunDownload(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "download", kDownloadForm, &p); r != kExitOk) return r;
  const std::string out = p.Value("-o");
  const bool archive = !p.Has("--no-archive");
  if (!ConnectInstrument(ctx)) return kExitFailed;

  HistoryBuffer history;
  DownloadStats stats;
  DownloadResult result;
  {
    // The enclosing block matters: `progress` is destroyed at its end, which closes the progress
    // line before any result text is printed to the same stream. `interrupt` is declared later and
    // so is destroyed first.
    TerminalProgress progress(ctx.Err(), history, isatty(STDERR_FILENO) == 1);
    // The first Ctrl-C ends the download before its next block request,
    // the port closed and its lock file gone.
    InterruptStops interrupt(ctx);
    result = DownloadHistory(ctx.Port(), ctx.info, history, stats, progress, ctx.stop);
  }
  // Success is not the only result that may yield a document. Results that yield none stop here;
  // the others get their message below and the records received are still saved.
  if (!DownloadMakesDocument(result)) {
    ctx.Err() << DownloadText(result, ctx.serial) << "\n";
    return kExitFailed;
  }
  if (result != DownloadResult::Success) ctx.Err() << DownloadText(result, ctx.serial) << "\n";
  ctx.Out() << txt::kDownloadedCaption << ": " << stats.blockCount << " 块, " << history.count
            << " 条记录\n";

  CTalvoDoc doc;
  doc.InitFrom(ctx.info, history, ctx.isAdmin, ctx.isLoggedIn);
  const DownloadSaved saved = SaveDownload(doc, out, LocalNow());
  // A failure message doesn't end the command by itself, since the save may have succeeded
  // elsewhere. Only an empty `saved.path` means that no file was written.
  if (!saved.failure) ctx.Err() << saved.failure.message << "\n";
  if (saved.path.empty()) {
    ctx.Err() << "记录未能保存到任何文件夹\n";
    return kExitFailed;
  }
  if (saved.fallback) ctx.Err() << "记录已另存为: " << saved.path << "\n";
  ctx.Out() << "已保存: " << saved.path << "\n";
  if (archive) ArchiveDownload(ctx, saved.path);
  // A name asked for with -o that could not be written is a failure, even
  // though the records are safe elsewhere.
  return saved.fallback && !out.empty() ? kExitFailed : kExitOk;
}

const CliForm kShowForm{
    "", "FILE", {cmdline::Flag("--json", "输出一个 JSON 对象")}, "显示记录文件的表头和各通道统计"};

int RunShow(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "show", kShowForm, &p); r != kExitOk) return r;
  if (p.operands.size() > 1)
    return UsageError(ctx, "show 不认识参数 '" + p.operands[1] + "'", "show");
  const bool json = p.Has("--json");
  const std::string file = p.operands.empty() ? std::string() : p.operands[0];
  // Catches both a missing operand and one given as an empty string.
  if (file.empty()) return UsageError(ctx, "show 需要一个记录文件", "show");
  CTalvoDoc doc;
  if (!OpenRecordFile(ctx, file, doc)) return kExitFailed;
  // Must stay ahead of both output branches: the source, hash and archive number are read from the
  // document only after this call.
  LookUpOrigin(doc, file);
  if (json) {
    Json j = DocumentJson(doc);
    j["source"] = doc.m_source;
    j["sha256"] = doc.m_sha256;
    // The key is always present; it is null when the document has no archive number above 0.
    j["archive"] = doc.m_archiveId > 0 ? Json(doc.m_archiveId) : Json(nullptr);
    // The replace handler substitutes bytes that are not valid UTF-8. The library's default,
    // strict handling, would throw on them and lose the whole output.
    ctx.Out() << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  } else {
    if (IsCsvConversion(doc)) ctx.Out() << "由CSV转换\n";
    PrintDocument(ctx.Out(), doc);
    ctx.Out() << "SHA-256: " << doc.m_sha256 << "\n";
    if (doc.m_archiveId > 0) ctx.Out() << "记录库: " << doc.m_archiveId << "\n";
  }
  return kExitOk;
}

// Words of digits and commas only ("--channel 1 3" as "--channel 1,3"): a
// file name may start with a digit.
bool ChannelNumbers(const std::string& word) {
  // A filter on which words belong to the option, not a check of the numbers: "2024.Pellixx" is
  // refused because of its letters and dot, but "12" and a lone "," pass and are left for
  // `RunExport` to judge.
  return !word.empty() && word.find_first_not_of("0123456789,") == std::string::npos;
}

const CliForm& ExportForm() {
  // Built on the first call and kept, so the returned reference stays valid and the form is ready
  // for whoever asks first, be it the registration at the end or `ParseArgs`.
  static const CliForm form = [] {
    CliForm f;
    f.words = "FILE";
    f.options.push_back(cmdline::Value("-o", "OUT", "输出文件（没有格式的扩展名时加上）")
                            .WithAlias("--out")
                            .AsNeeded());
    // One flag per export format, from the table of formats.
    for (const ExportFormatInfo& format : ExportFormats())
      f.options.push_back(cmdline::Flag(std::string("--") + format.name,
                                        std::string("导出为 ") + format.extension + " 格式")
                              .InGroup("format"));
    f.options.push_back(
        cmdline::Value("--from", "TIME", "从这个时间起（含），格式 YYYY-MM-DD hh:mm:ss"));
    f.options.push_back(
        cmdline::Value("--to", "TIME", "到这个时间为止（含），格式 YYYY-MM-DD hh:mm:ss"));
    f.options.push_back(cmdline::Repeated(
        "--channel", "N", "只导出这些通道（1 到 8），如 --channel 1 3 或 --channel 1,3",
        ChannelNumbers));
    f.summary = "导出为 csv、文本或 Excel（缺省按 OUT 的扩展名；所选时间与通道）";
    return f;
  }();
  return form;
}

// Checks what can be judged from the command line before opening the record file; channel
// existence and the time range need the document and follow it. The output path is settled last,
// just before writing.
int RunExport(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "export", ExportForm(), &p); r != kExitOk) return r;
  if (p.operands.size() > 1)
    return UsageError(ctx, "export 不认识参数 '" + p.operands[1] + "'", "export");
  const std::string file = p.operands.empty() ? std::string() : p.operands[0];
  const std::string out = p.Value("-o"), from = p.Value("--from"), to = p.Value("--to");
  const ExportFormatInfo* format = nullptr;
  // Flag names are composed as in `ExportForm`, so a format added to the table needs no change
  // here. The pointer is used after the loop, so the table's entries must outlive it.
  for (const ExportFormatInfo& f : ExportFormats())
    if (p.Has(std::string("--") + f.name)) format = &f;
  std::vector<int> channels;
  for (const std::string& value : p.Values("--channel")) {
    // "1,3": the numbers between the commas.
    size_t at = 0;
    // For "1,3" the first part is "1" and `at` becomes 2; no further comma is found, so the part
    // runs to the end and `at` becomes 4, past the size of 3. The `<=` lets a trailing comma, as
    // in "1,", produce an empty part, which is then refused.
    while (at <= value.size()) {
      const size_t comma = std::min(value.find(',', at), value.size());
      const std::string part = value.substr(at, comma - at);
      char* end = nullptr;
      const long n = std::strtol(part.c_str(), &end, 10);
      // A number too large for `long` comes back from `strtol` as its limit and fails the range
      // test too.
      if (part.empty() || *end != '\0' || n < 1 || n > MAX_CHANNELS)
        return UsageError(ctx, "export: 通道号应为 1 到 8 的数字: '" + value + "'", "export");
      // Channels are typed from 1 but kept from 0, as the document's arrays are indexed.
      channels.push_back(int(n) - 1);
      at = comma + 1;
    }
  }
  if (file.empty() || out.empty())
    return UsageError(ctx, "export 需要记录文件和 -o 输出文件", "export");
  // A format flag wins; the extension of OUT is consulted only without one.
  if (!format) format = ExportFormatForPath(out);
  if (!format)
    return UsageError(ctx,
                      "export: 不认识输出文件的扩展名 '" + out +
                          "'（可用 .csv、.txt、.xlsx，或 --csv、--txt、--xlsx）",
                      "export");
  CalendarTime fromTime, toTime;
  if (!from.empty() && !ParseTimeText(from, &fromTime))
    return UsageError(ctx, "export: 无法识别的时间 '" + from + "'（格式 YYYY-MM-DD hh:mm:ss）",
                      "export");
  if (!to.empty() && !ParseTimeText(to, &toTime))
    return UsageError(ctx, "export: 无法识别的时间 '" + to + "'（格式 YYYY-MM-DD hh:mm:ss）",
                      "export");
  // Equal times are accepted, since both ends are inclusive and may select records of that one
  // moment.
  if (!from.empty() && !to.empty() && toTime < fromTime)
    return UsageError(ctx, "export: --to 早于 --from", "export");

  CTalvoDoc doc;
  if (!OpenRecordFile(ctx, file, doc)) return kExitFailed;
  for (int c : channels) {
    // `c` counts from 0, so in a file with three channels, channel 4 is held as 3 and refused.
    if (c >= ChannelsInUse(doc)) {
      ctx.Err() << "export: 通道" << c + 1 << " 不存在（记录文件有 " << ChannelsInUse(doc)
                << " 个通道）\n";
      return kExitUsage;
    }
  }
  // The rows the record view shows when it opens the file, narrowed to the
  // times asked for.
  ViewRange shown = StartRange(doc.m_fileTag, doc.m_count);
  if (!from.empty() || !to.empty()) {
    int first = 0, end = 0;
    RecordsBetween(doc.m_times, shown.end, from.empty() ? nullptr : &fromTime,
                   to.empty() ? nullptr : &toTime, &first, &end);
    // The start can only move later than the view's own start, and the end is raised to at least
    // that start. A view of 10 to 100 with matches 0 to 5 becomes 10 to 10, which is empty and
    // refused below. The end isn't capped here: `shown.end` was handed to `RecordsBetween` as its
    // limit.
    shown.first = std::max(first, shown.first);
    shown.end = std::max(end, shown.first);
    if (shown.end <= shown.first) {
      ctx.Err() << "export: 所选时间内没有记录\n";
      return kExitFailed;
    }
  }
  const std::string path = ExportPath(out, format->format);
  // Compares the final path, after `ExportPath` may have added an extension, because that is the
  // file the writer would overwrite. Writing over the input would destroy the records being
  // exported.
  if (SameFile(path, file)) {
    ctx.Err() << "export: 输出文件就是记录文件本身: " << path << "\n";
    return kExitFailed;
  }
  // The model is given a pointer to `doc`, which therefore has to stay alive until the write is
  // done.
  DataListModel rows(&doc, shown.first, shown.end);
  // The list is empty when no `--channel` was given.
  rows.SetChannels(channels);
  FileResult r = format->write(rows, path);
  if (!r) {
    ctx.Err() << r.message << "\n";
    return kExitFailed;
  }
  ctx.Out() << "已导出: " << path << "\n";
  // Reached only after a successful write, so refused or failed exports are not recorded here.
  AuditExport(doc, path, format->auditWord);
  return kExitOk;
}

const CliForm kCsvImportForm{
    "", "CSV...", {}, "把 csv 文件转回记录文件 base-副本.Pellixx（需管理员登录）"};

// Works on files alone and connects to no instrument. Files that were written are reported and
// kept even when a message about another one makes the command fail.
int RunCsvImport(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "csv-import", kCsvImportForm, &p); r != kExitOk) return r;
  args = p.operands;
  if (args.empty()) return UsageError(ctx, "csv-import 需要至少一个 csv 文件", "csv-import");
  if (ctx.isAdmin != 1) {
    ctx.Err() << "csv文件转化需要管理员登录 (--login)\n";
    return kExitFailed;
  }
  HistoryBuffer history;
  CsvImportResult r = CsvToPellix(args, ctx.info, history);
  for (size_t i = 0; i < r.written.size(); ++i) {
    ctx.Out() << "已写入: " << r.written[i] << "\n";
    // The source name is looked up by the same index as the written file; an empty one is passed
    // if that list is shorter.
    KeepCsvConversion(i < r.convertedFrom.size() ? r.convertedFrom[i] : "", r.written[i]);
  }
  // The emptiness test must come first, as `back()` on an empty vector is undefined. Success needs
  // the done text last and no other message beside it: a warning followed by the done text passes
  // this line, but the loop below still turns it into a failure. No messages at all also counts as
  // failure.
  bool failed = r.messages.empty() || r.messages.back() != txt::kCsvDone;
  for (const std::string& m : r.messages) {
    if (m != txt::kCsvDone) failed = true;
    (m == txt::kCsvDone ? ctx.Out() : ctx.Err()) << m << "\n";
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace

PELLIX_CLI_COMMAND(kDownload, "download", RunDownload, kDownloadForm);
PELLIX_CLI_COMMAND(kShow, "show", RunShow, kShowForm);
// Calls the function instead of naming a constant, because this form is assembled at run time from
// the format table.
PELLIX_CLI_COMMAND(kExport, "export", RunExport, ExportForm());
PELLIX_CLI_COMMAND(kCsvImport, "csv-import", RunCsvImport, kCsvImportForm);
