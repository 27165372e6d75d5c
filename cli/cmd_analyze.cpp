// analyze: the analysis of a record file (time out of limits, excursions,
// MKT, daily summary), as a table or as one JSON object.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "cli/cli.h"
#include "cli/json_fields.h"
#include "link/sensors.h"
#include "records/analysis.h"
#include "records/analysis_text.h"
#include "records/document.h"
#include "records/record_file.h"
#include "records/time_filter.h"

namespace {

using cli::Json;
using cli::ShortestDouble;
using cli::Utf8;

// UsageError looks the forms up by this name, so it must equal the one registered at the end of
// the file.
const char* const kName = "analyze";

// Decimal digits only, at most `digits` of them.
bool ParseCount(const std::string& text, size_t digits, long long* out) {
  // The length cap replaces an overflow test: the callers allow 1 or 12 digits, and both fit a
  // long long.
  if (text.empty() || text.size() > digits ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// "YYYY-MM-DD hh:mm:ss", or a date alone: the start of that day for --from,
// its last second for --to.
bool ParseWhen(const std::string& text, bool isEnd, std::string* out) {
  std::string full = text;
  // Ten characters are taken as a date alone: "2024-03-05" becomes "2024-03-05 23:59:59" for --to.
  if (full.size() == 10) full += isEnd ? " 23:59:59" : " 00:00:00";
  CalendarTime t;
  // Writing the parsed time back and comparing it refuses any text the parser reads more loosely
  // than it is written, so *out has one fixed form.
  if (full.size() != 19 || !ParseTimeText(full, &t) || FormatTimeText(t) != full) return false;
  *out = full;
  return true;
}

// Limits wait in this form until the file is read, because only then is the number of its channels
// known.
struct LimitArg {
  int channel = 0;  // 1-based
  float low = 0, high = 0;
};

// "CH:LOW:HIGH".
bool ParseLimit(const std::string& text, LimitArg* out) {
  const size_t a = text.find(':');
  // In "1:-10.5:40" a is 1 and b is 7, so the low text is the 5 characters from position 2.
  // Without a first colon b stays npos too, and a third colon is refused.
  const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos || text.find(':', b + 1) != std::string::npos) return false;
  long long channel = 0;
  double low = 0, high = 0;
  // One digit for the channel still lets 0 and 9 through; RunAnalyze checks the range.
  if (!ParseCount(text.substr(0, a), 1, &channel) ||
      !ReadNumberText(text.substr(a + 1, b - a - 1), &low) ||
      !ReadNumberText(text.substr(b + 1), &high))
    return false;
  out->channel = int(channel);
  out->low = float(low);
  out->high = float(high);
  // Tested after narrowing to float, since 1e300 is finite as a double but not as a float. *out is
  // already filled at this point, so it must not be used after a false.
  return std::isfinite(out->low) && std::isfinite(out->high);
}

// JSON has no NaN or infinity, so those become null. Widening a float directly would write 0.1f as
// 0.10000000149011612, hence the separate overload through ShortestDouble.
Json Number(float v) { return std::isfinite(v) ? Json(ShortestDouble(v)) : Json(nullptr); }
Json Number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
Json TimeOf(const CTalvoDoc& doc, int record) { return Utf8(RecordTimeText(doc, record)); }

// Every key is written for each channel and day, with null where there is no value, so a reader
// need not test whether a key exists. `channels` is a bit mask that filters both lists.
Json AnalysisJson(const CTalvoDoc& doc, const RecordAnalysis& r, unsigned channels) {
  Json j;
  j["records"] = r.Records();
  j["interval"] = r.interval;
  j["from"] = r.Records() > 0 ? TimeOf(doc, r.first) : Json(nullptr);
  // r.end is one past the last record. An empty span has no record to name, so both times are
  // null.
  j["to"] = r.Records() > 0 ? TimeOf(doc, r.end - 1) : Json(nullptr);
  Json list = Json::array();
  for (const ChannelAnalysis& a : r.channels) {
    // Bit 0 is the first channel; the shift binds tighter than the &. Channels count from 0 here
    // and from 1 in the output.
    if (!(channels >> a.channel & 1u)) continue;
    // With no readings the extremes, their record numbers and the mean are not looked at.
    const bool readings = a.count > 0;
    Json c;
    c["channel"] = a.channel + 1;
    c["kind"] = Utf8(KindName(doc.m_kind[a.channel]));
    c["unit"] = Utf8(UnitName(doc.m_unit[a.channel]));
    c["count"] = a.count;
    c["missing"] = a.missing;
    c["min"] = readings ? Number(a.minimum) : Json(nullptr);
    c["min_time"] = readings ? TimeOf(doc, a.minimumRecord) : Json(nullptr);
    c["max"] = readings ? Number(a.maximum) : Json(nullptr);
    c["max_time"] = readings ? TimeOf(doc, a.maximumRecord) : Json(nullptr);
    c["mean"] = readings ? Number(a.mean) : Json(nullptr);
    c["mkt"] = a.hasMkt ? Number(a.mkt) : Json(nullptr);
    c["low"] = a.hasLimits ? Number(a.low) : Json(nullptr);
    c["high"] = a.hasLimits ? Number(a.high) : Json(nullptr);
    // Null and not 0 when there are no limits: a 0 would claim that the limits were kept.
    c["time_above_s"] = a.hasLimits ? Json(a.secondsAbove) : Json(nullptr);
    c["time_below_s"] = a.hasLimits ? Json(a.secondsBelow) : Json(nullptr);
    Json excursions = Json::array();
    for (const Excursion& e : a.excursions) {
      Json x;
      x["side"] = e.side == ExcursionSide::High ? "high" : "low";
      x["start"] = TimeOf(doc, e.first);
      x["end"] = Utf8(ExcursionEndText(doc, r, e));
      x["duration_s"] = e.durationSeconds;
      x["peak"] = Number(e.peak);
      x["peak_time"] = TimeOf(doc, e.peakRecord);
      excursions.push_back(std::move(x));
    }
    c["excursions"] = std::move(excursions);
    list.push_back(std::move(c));
  }
  j["channels"] = std::move(list);
  Json days = Json::array();
  // A flat list: each entry carries both its date and its channel, so the mask is applied again.
  for (const DayAnalysis& d : r.days) {
    if (!(channels >> d.channel & 1u)) continue;
    const bool readings = d.count > 0;
    Json x;
    x["date"] = d.date;
    x["channel"] = d.channel + 1;
    x["count"] = d.count;
    x["min"] = readings ? Number(d.minimum) : Json(nullptr);
    x["min_time"] = readings ? TimeOf(doc, d.minimumRecord) : Json(nullptr);
    x["max"] = readings ? Number(d.maximum) : Json(nullptr);
    x["max_time"] = readings ? TimeOf(doc, d.maximumRecord) : Json(nullptr);
    x["mean"] = readings ? Number(d.mean) : Json(nullptr);
    x["time_above_s"] = d.hasLimits ? Json(d.secondsAbove) : Json(nullptr);
    x["time_below_s"] = d.hasLimits ? Json(d.secondsBelow) : Json(nullptr);
    x["excursions"] = d.excursions;
    days.push_back(std::move(x));
  }
  j["days"] = std::move(days);
  return j;
}

void PrintAnalysis(std::ostream& os, const std::string& file, const CTalvoDoc& doc,
                   const RecordAnalysis& r, unsigned channels) {
  os << "文件: " << file << "\n";
  for (const std::string& line : AnalysisSettingLines(doc, r, channels)) os << Utf8(line) << "\n";
  os << "\n各通道:\n" << Utf8(FormatTextTable(ChannelTable(doc, r, channels)));
  // Counted with the same mask as the table below, so the number agrees with the rows shown.
  const size_t n = ExcursionCount(r, channels);
  os << "\n超限: " << n << " 次\n";
  if (n > 0) os << Utf8(FormatTextTable(ExcursionTable(doc, r, channels)));
  os << "\n每日汇总:\n" << Utf8(FormatTextTable(DayTable(doc, r, channels)));
}

// The operand word "FILE" makes ParseArgs let operands through; RunAnalyze itself insists on
// exactly one.
const CliForm kForm{
    "",
    "FILE",
    {
        cmdline::Value("--from", "TIME", "从这个时间起（含）；只写日期时为那天 00:00:00"),
        cmdline::Value("--to", "TIME", "到这个时间为止（含）；只写日期时为那天 23:59:59"),
        cmdline::Repeated("--channel", "N", "只显示通道 N（1 到 8），可给多次；不给时显示全部"),
        cmdline::Repeated("--limit", "CH:LOW:HIGH",
                          "通道 CH 的下限和上限（如 1:-10.5:40），只用于本次分析；每个通道一次"),
        cmdline::Value("--delay", "SECONDS", "超限持续这么多秒以上才算一次超限（默认 0）"),
        cmdline::Value("--activation-energy", "KJ_PER_MOL",
                       "计算 MKT 用的活化能，kJ/mol（默认 83.144）"),
        cmdline::Flag("--json", "输出一个 JSON 对象"),
    },
    "分析记录文件: 超限时间、超限列表、平均动力学温度(MKT)、每日汇总;\n"
    "TIME 如 \"2024-03-05 08:30:00\"（两端都含），--limit 只用于本次分析"};

// Checks in two stages. What can be judged from the arguments alone is refused before the file is
// touched; the channel numbers are then checked against the channels the file has.
int RunAnalyze(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, kName, kForm, &p); r != kExitOk) return r;
  std::string file, from, to;
  const bool json = p.Has("--json");
  std::set<int> channelArgs;
  std::vector<LimitArg> limitArgs;
  AnalysisOptions options;
  // Walks the given options one by one because --channel and --limit may come several times.
  for (const auto& [name, value] : p.given) {
    if (name == "--from" || name == "--to") {
      if (!ParseWhen(value, name == "--to", name == "--from" ? &from : &to))
        return UsageError(ctx, name + " 的时间 '" + value + "' 无效（应如 2024-03-05 08:30:00）",
                          kName);
    } else if (name == "--channel") {
      long long c = 0;
      // The one-digit cap turns "12" away and the range turns 0 and 9 away. It would have to grow
      // with a MAX_CHANNELS above 9.
      if (!ParseCount(value, 1, &c) || c < 1 || c > MAX_CHANNELS)
        return UsageError(ctx, "--channel 需要 1 到 8 之间的通道号，'" + value + "' 不是", kName);
      // A set, so naming a channel twice does no harm.
      channelArgs.insert(int(c));
    } else if (name == "--limit") {
      LimitArg l;
      if (!ParseLimit(value, &l) || l.channel < 1 || l.channel > MAX_CHANNELS)
        return UsageError(ctx, "'" + value + "' 不是 通道:下限:上限（如 1:-10.5:40）", kName);
      // Equal limits are accepted.
      if (l.low > l.high)
        return UsageError(ctx, "通道" + std::to_string(l.channel) + "的下限大于上限", kName);
      for (const LimitArg& o : limitArgs)
        if (o.channel == l.channel)
          return UsageError(ctx, "通道" + std::to_string(l.channel) + "的上下限给了两次", kName);
      limitArgs.push_back(l);
    } else if (name == "--delay") {
      long long s = 0;
      if (!ParseCount(value, 12, &s))
        return UsageError(ctx, "--delay 需要不小于 0 的整秒数，'" + value + "' 不是", kName);
      options.delaySeconds = s;
    } else if (name == "--activation-energy") {
      double e = 0;
      // Written as !(e > 0) so that a NaN is refused as well, which e <= 0 would let pass.
      if (!ReadNumberText(value, &e) || !(e > 0) || e > 10000)
        return UsageError(ctx, "--activation-energy 需要大于 0 的 kJ/mol 数（缺省 83.144）", kName);
      options.activationEnergy = e;
    }
  }
  if (p.operands.size() > 1)
    return UsageError(ctx, "analyze 不认识参数 '" + p.operands[1] + "'", kName);
  if (!p.operands.empty()) file = p.operands[0];
  if (file.empty()) return UsageError(ctx, "analyze 需要一个记录文件", kName);
  // Comparing as text is enough, because ParseWhen lets only the zero-padded form from year down
  // to second through.
  if (!from.empty() && !to.empty() && from > to)
    return UsageError(ctx, "--from 的时间晚于 --to 的时间", kName);

  // The file as the Open command reads it.
  HistoryBuffer history;
  const FileResult read = ReadRecordFile(file, LayoutForPath(file), ctx.info, history);
  if (!read) {
    ctx.Err() << read.message << "\n";
    return kExitFailed;
  }
  CTalvoDoc doc;
  doc.InitFrom(ctx.info, history, ctx.isAdmin, ctx.isLoggedIn);

  // The count comes with the file, so it is held within the array of limits before it is used as a
  // bound.
  const int channelCount = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  auto outside = [&](int c) {
    return UsageError(
        ctx, "文件只开启了" + std::to_string(channelCount) + "个通道，没有通道" + std::to_string(c),
        kName);
  };
  unsigned shown = 0;
  for (int c : channelArgs) {
    if (c > channelCount) return outside(c);
    // Channels 1 and 3 give binary 101, which is 5.
    shown |= 1u << (c - 1);
  }
  if (channelArgs.empty()) shown = ALL_CHANNELS;
  // Limits are also set for channels that --channel leaves out; the mask affects only the output.
  for (const LimitArg& l : limitArgs) {
    if (l.channel > channelCount) return outside(l.channel);
    options.limits[l.channel - 1] = {true, l.low, l.high};
  }

  // The records the record view opens on, narrowed to the time span.
  ViewRange range = StartRange(doc.m_fileTag, HeldRecords(doc));
  // An end that was not given is passed as an empty string.
  if (!from.empty() || !to.empty()) range = RecordsBetween(doc.m_times, range, from, to);
  options.first = range.first;
  options.end = range.end;
  const RecordAnalysis analysis = AnalyseRecords(doc, options);

  if (json) {
    // By default dump throws on text that is not valid UTF-8; `replace` writes a replacement
    // character instead. The `false` leaves Chinese text unescaped.
    ctx.Out()
        << AnalysisJson(doc, analysis, shown).dump(2, ' ', false, Json::error_handler_t::replace)
        << "\n";
  } else {
    PrintAnalysis(ctx.Out(), file, doc, analysis, shown);
  }
  return kExitOk;
}

}  // namespace

PELLIX_CLI_COMMAND(kAnalyze, "analyze", RunAnalyze, kForm);
