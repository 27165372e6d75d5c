/*
 * Lays the text of an exported CSV over the record file of the same base name and writes the
 * result as a copy beside it. CsvToPellix takes the paths in turn: it reads the record file into
 * the caller's info and history, has ConvertCsv overlay the header fields and replace the records,
 * then marks the file tag and writes the copy. The record file has to be read first, because it
 * supplies what the CSV does not, such as the channel count that decides how many fields of a line
 * are used.
 */
#include "records/csv_import.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/file_io.h"
#include "records/header_fields.h"
#include "records/record_file.h"
#include "records/record_texts.h"
#include "records/time_filter.h"
#include "res/words.h"

namespace {

// 256 MiB (256 shifted left by 20 bits), the limit CsvToPellix hands to ReadWholeFile.
constexpr size_t MAX_CSV_BYTES = size_t(256) << 20;

// Labels looked for in the CSV, held in code page 936 because the lines are searched as raw bytes.
// The comma at the end of low and high is part of the label, so the text after a match starts with
// the number itself.
struct Words {
  std::string channel = Utf8ToCp936("通道");
  std::string low = Utf8ToCp936("下限:,");
  std::string high = Utf8ToCp936("上限:,");
  std::string dateColumn = Utf8ToCp936("记录日期");
};

// Built on the first call and then shared, so the conversions are not repeated for each header
// line.
const Words& W() {
  static const Words words;
  return words;
}

// Splits the text into lines without their "\n" or "\r\n".
class Lines {
 public:
  explicit Lines(std::string_view text) : m_text(text) {}
  bool Next(std::string_view& line) {
    // A final "\n" ends the last line and does not start an empty one. Blank lines in between are
    // still returned, which keeps the header's line numbers right.
    if (m_at >= m_text.size()) return false;
    size_t end = m_text.find('\n', m_at);
    if (end == std::string_view::npos) end = m_text.size();
    line = m_text.substr(m_at, end - m_at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // After a last line without "\n" this is one past the size, which the >= test above also takes
    // as the end.
    m_at = end + 1;
    return true;
  }

 private:
  std::string_view m_text;
  size_t m_at = 0;
};

// The text after the first "," up to the next "," (false without a ",").
bool HeaderField(std::string_view line, std::string_view& field) {
  size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  field = line.substr(comma + 1);
  // Without a further comma find gives npos and substr keeps the whole rest, so "a,b" and "a,b,c"
  // both give "b".
  field = field.substr(0, field.find(','));
  return true;
}

// A decimal number at the start of the text (after blanks); 0 when there is
// none, as the C library's atof.
double Number(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // from_chars accepts a leading "-" but no "+", so a plus sign is stepped over here.
  if (i < s.size() && s[i] == '+') ++i;
  double v = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  return r.ec == std::errc() ? v : 0.0;
}

// A decimal integer at the start of the text (after blanks), as atoi reads
// it; 0 when there is none, clamped to 32 bits.
long Integer(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  long long v = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  // On overflow from_chars leaves v as it was, so the sign in the text picks the end to saturate
  // to. The clamp below then applies to both cases: 3000000000 fits a long long and comes out as
  // 2147483647.
  if (r.ec == std::errc::result_out_of_range)
    v = (i < s.size() && s[i] == '-') ? LLONG_MIN : LLONG_MAX;
  else if (r.ec != std::errc())
    v = 0;
  return long(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The words for marker values are matched whole and in this exact case. An empty cell goes through
// Number and becomes a reading of 0, not a missing one.
float RecordValue(std::string_view field) {
  if (field == "NULL") return CSV_NULL_VALUE;
  if (field == "30FF") return VALUE_30FF;
  return float(Number(field));
}

// Gives a date that was rewritten with slashes the "-" of the core's time texts again; digits are
// not padded.
std::string Slashes(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '/', '-');
  return s;
}

void ApplyHeaderLine(int lineNumber, std::string_view line, InstrumentInfo& info, bool* splitTime) {
  const Words& w = W();
  if (lineNumber == 12) {
    // Each limit is the field after its own label, so a reordered or
    // shortened line never shifts one channel's limits onto another.
    for (int c = 0; c < ChannelsInUse(info); ++c) {
      const std::string label = w.channel + std::to_string(c + 1);
      std::string_view field;
      // An absent label keeps the record file's limit, while a label with no number after it sets
      // the limit to 0.
      size_t at = line.find(label + w.low);
      if (at != std::string_view::npos) {
        field = line.substr(at + label.size() + w.low.size());
        info.m_alarmLow[c] = float(Number(field.substr(0, field.find(','))));
      }
      at = line.find(label + w.high);
      if (at != std::string_view::npos) {
        field = line.substr(at + label.size() + w.high.size());
        info.m_alarmHigh[c] = float(Number(field.substr(0, field.find(','))));
      }
    }
    return;
  }
  // The column headings: a separate date column means that each record's time takes two fields,
  // which ConvertCsv must know before it splits the first record.
  if (lineNumber == 13) {
    *splitTime = line.find(w.dateColumn) != std::string_view::npos;
    return;
  }
  std::string_view field;
  if (!HeaderField(line, field)) return;
  switch (lineNumber) {
    case 1:
      info.m_userName = std::string(field);
      break;
    case 2:
      info.m_title = std::string(field);
      break;
    case 3:
      info.m_recordCount = int32_t(Integer(field));
      break;
    case 4:
      info.m_capacity = int32_t(Integer(field));
      break;
    case 5:
      info.m_startTime = std::string(field);
      break;
    case 6:
      // A word that names no mode keeps the record file's.
      if (const int m = StartModeFromText(Cp936ToUtf8(std::string(field)))) info.m_startMode = m;
      break;
    case 7:
      info.m_stopMode = StopModeFromText(Cp936ToUtf8(std::string(field)), info.m_stopMode);
      break;
    case 8: {
      // Read as every interval text is; one that gives none is 0.
      uint32_t seconds = 0;
      if (!ParseIntervalText(Cp936ToUtf8(std::string(field)), &seconds)) seconds = 0;
      info.m_interval = int32_t(seconds);
      break;
    }
    case 9:
    case 10: {
      char* target = lineNumber == 9 ? info.m_model : info.m_serialNumber;
      // At most 10 bytes go into the 11 just cleared, so a terminating zero remains however long
      // the field is.
      std::memset(target, 0, 11);
      std::memcpy(target, field.data(), std::min<size_t>(field.size(), 10));
      break;
    }
    default:
      break;  // 11: the record file's channel count is kept
  }
}

}  // namespace

// Minimum and maximum start crossed over, so the first reading between them replaces both. A
// channel without one keeps these start values.
void ResetStatistics(HistoryBuffer& history) {
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    history.average[c] = 0.0f;
    history.minimum[c] = 32765.0f;
    history.maximum[c] = -32765.0f;
  }
}

// The statistics are computed afresh from the CSV's values. On BadStartTime info has already been
// changed while history still holds the record file's records with reset statistics, so the caller
// must not write the pair out.
CsvConversion ConvertCsv(std::string_view csv, InstrumentInfo& info, HistoryBuffer& history) {
  ResetStatistics(history);
  Lines lines(csv);
  std::string_view line;
  bool splitTime = false;
  for (int n = 1; n <= 13 && lines.Next(line); ++n) ApplyHeaderLine(n, line, info, &splitTime);
  // Both numbers may just have come from the CSV. When the records fit the capacity, the overflow
  // count read from the record file is dropped.
  if (info.m_capacity >= info.m_recordCount) info.m_overflowCount = 0;
  info.m_startTime = Slashes(info.m_startTime);
  // A copy whose times would be derived from a start time that cannot be
  // read would get invented times: refused instead.
  CalendarTime start;
  if (!ReadStartTime(info.m_startTime, &start)) return CsvConversion::BadStartTime;

  const int channels = ChannelsInUse(info);
  double sum[MAX_CHANNELS] = {};
  int invalid[MAX_CHANNELS] = {};
  history.Clear();
  // An estimate from the text length, capped at MAX_RECORDS: 1600 bytes reserve values for 101
  // records. A wrong guess costs memory or a reallocation, never a record.
  history.values.reserve(std::min<size_t>(csv.size() / 16 + 1, MAX_RECORDS) * MAX_CHANNELS);
  history.times.reserve(std::min<size_t>(csv.size() / 32 + 1, MAX_RECORDS));

  bool complete = true;
  std::string time;
  std::string_view fields[2 + 1 + MAX_CHANNELS];
  const int valueStart = splitTime ? 3 : 2;
  while (lines.Next(line)) {
    // Only the fields this record can use: row number, time (one or two
    // fields), then one per channel; at least one after the time, since a
    // record needs a "," after its time.
    const int wanted = valueStart + std::max(channels, 1);
    int count = 0;
    size_t at = 0;
    // With one time column and 2 channels, wanted is 4: "7,T,21.5,,x" gives "7", "T", "21.5" and
    // "", and the "x" is not looked at.
    while (count < wanted) {
      const size_t comma = line.find(',', at);
      if (comma == std::string_view::npos) {
        fields[count++] = line.substr(at);
        break;
      }
      fields[count++] = line.substr(at, comma - at);
      at = comma + 1;
    }
    // Blank lines drop out here. The test comes before the limit check, so blank lines after the
    // last permitted record do not count as too many.
    if (count <= valueStart || fields[1].empty()) continue;
    if (history.count >= MAX_RECORDS) {
      complete = false;
      break;
    }
    time.assign(fields[1]);
    if (splitTime && !fields[2].empty()) {
      time += ' ';
      time += fields[2];
    }
    std::replace(time.begin(), time.end(), '/', '-');
    history.times.push_back(time);
    const size_t base = history.values.size();
    // Each record takes MAX_CHANNELS slots whatever the channels in use, since Value(k, c) relies
    // on that stride. The explicit 0.0f is needed because plain growth leaves the new floats
    // unset.
    history.values.resize(base + MAX_CHANNELS, 0.0f);
    for (int c = 0; c < channels; ++c) {
      const int f = valueStart + c;
      // On a short line fields[f] may still hold a piece of an earlier line, so a channel past
      // count gets 0 instead.
      const float v = f < count ? RecordValue(fields[f]) : 0.0f;
      history.values[base + size_t(c)] = v;
      if (v < VALUE_MARKER_LIMIT) {
        ++invalid[c];
      } else {
        if (v > history.maximum[c]) history.maximum[c] = v;
        if (v < history.minimum[c]) history.minimum[c] = v;
        sum[c] += v;
      }
    }
    ++history.count;
  }

  for (int c = 0; c < MAX_CHANNELS; ++c) {
    // Markers are in the count but not in the sum: 10 records with 3 markers and a sum of 140
    // average 140 / 7 = 20. With no valid reading the average is 0, which avoids a division by
    // zero.
    const int valid = history.count - invalid[c];
    history.average[c] = valid == 0 ? 0.0f : float(sum[c] / valid);
  }
  return complete ? CsvConversion::Done : CsvConversion::TooManyRecords;
}

// A skipped path only ends its own round, while a failed read or write of a record file returns at
// once; copies written before that stay listed in the result.
CsvImportResult CsvToPellix(const std::vector<std::string>& csvPaths, InstrumentInfo& info,
                            HistoryBuffer& history) {
  CsvImportResult result;
  for (const std::string& path : csvPaths) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // The first dot ends the base name, so "a.b.csv" looks for "a.Pellixx". The folder was split
    // off before, so dots in it do not matter.
    const size_t dot = file.find('.');
    if (dot == std::string::npos) {
      result.messages.push_back(std::string(txt::kCsvNoExtension) + path);
      continue;
    }
    const std::string stem = folder + file.substr(0, dot);

    RecordLayout layout;
    std::string source;
    // ".Pellixx" wins when both files exist, and the layout chosen here also decides the copy's
    // format and extension.
    if (FileExists(stem + ".Pellixx")) {
      layout = RecordLayout::Pellixx;
      source = stem + ".Pellixx";
    } else if (FileExists(stem + ".Pellix")) {
      layout = RecordLayout::Pellix;
      source = stem + ".Pellix";
    } else {
      result.messages.push_back(txt::kNoRecordFile);
      continue;
    }

    FileResult read = ReadRecordFile(source, layout, info, history);
    if (!read) {
      result.messages.push_back(read.message);
      return result;
    }

    FileBytes csv;
    if (!ReadWholeFile(path, csv, MAX_CSV_BYTES)) {
      result.messages.push_back(txt::kCsvOpenFailed);
      ResetStatistics(history);
    } else {
      const CsvConversion converted = ConvertCsv(csv.view(), info, history);
      if (converted == CsvConversion::BadStartTime) {
        result.messages.push_back(txt::kCsvBadStartTime);
        continue;
      }
      if (converted == CsvConversion::TooManyRecords)
        result.messages.push_back(txt::kCsvTooManyRecords);
    }

    const std::string copy =
        stem + "-副本" + (layout == RecordLayout::Pellixx ? ".Pellixx" : ".Pellix");
    // Has to come before the write, which takes the tag from history.
    SetCsvMark(history.fileTag);
    FileResult written = WriteRecordFile(copy, layout, info, history);
    if (!written) {
      result.messages.push_back(written.message);
      return result;
    }
    // The two lists grow together, so convertedFrom[i] is the CSV behind written[i].
    result.written.push_back(copy);
    result.convertedFrom.push_back(path);
  }
  // "Done" only when something was converted; otherwise the messages above
  // say why nothing was.
  result.messages.push_back(result.written.empty() ? txt::kCsvNothingConverted : txt::kCsvDone);
  return result;
}
