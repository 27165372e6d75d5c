#include "records/record_file.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/cp936.h"
#include "platform/file_names.h"
#include "records/header_fields.h"
#include "records/transpose.h"

static_assert(std::endian::native == std::endian::little,
              "record files are little-endian and copied as such");

namespace {

constexpr int TAIL_VERSION = 140;  // software version 0x8C and later write the tail

// ---- writing ----------------------------------------------------------------

class Writer {
 public:
  explicit Writer(std::string& out) : m_out(out) {}
  void Byte(uint8_t b) { m_out.push_back(char(b)); }
  void Bytes(const void* p, size_t n) { m_out.append(static_cast<const char*>(p), n); }
  void Int(int32_t v) { Bytes(&v, 4); }
  void Float(float v) { Bytes(&v, 4); }
  void U16(uint16_t v) { Bytes(&v, 2); }
  void Text(std::string_view s) { PutText(Grow(TextSize(s.size())), s); }
  // A text in the file's form: a one-byte length below 255, else 0xFF and a
  // 16-bit length, else 0xFF, 0xFFFF and a 32-bit length; then its bytes.
  static size_t TextSize(size_t n) { return n + (n < 255 ? 1 : n < 0xFFFE ? 3 : kMostLengthBytes); }
  static constexpr size_t kMostLengthBytes = 7;
  static char* PutText(char* p, std::string_view s) {
    const size_t n = s.size();
    if (n < 255) {
      *p++ = char(uint8_t(n));
    } else {
      *p++ = char(0xFF);
      const uint16_t shortLength = n < 0xFFFE ? uint16_t(n) : uint16_t(0xFFFF);
      std::memcpy(p, &shortLength, 2);
      p += 2;
      if (n >= 0xFFFE) {
        const uint32_t length = uint32_t(n);
        std::memcpy(p, &length, 4);
        p += 4;
      }
    }
    if (n > 0) std::memcpy(p, s.data(), n);
    return p + n;
  }
  // Room for `n` bytes written directly (values are the bulk of a file).
  char* Grow(size_t n) {
    size_t at = m_out.size();
    m_out.resize(at + n);
    return m_out.data() + at;
  }
  // Gives back the last `n` bytes of room made by Grow and not written.
  void Shrink(size_t n) { m_out.resize(m_out.size() - n); }

 private:
  std::string& m_out;
};

// The counters and start time are given apart: a span of a document gets
// its own (SpanHeaderOf).
template <class H>
void WriteHeader(Writer& w, const H& h, const uint8_t tag[14], RecordLayout layout, int recordCount,
                 std::string_view startTime, int capacity) {
  w.Bytes(tag, 14);
  w.Byte(h.m_address);
  w.Int(h.m_channelCount);
  w.Int(h.m_overflowCount);
  w.Int(h.m_hardwareVersion);
  w.Int(h.m_optionByte);
  w.Int(h.m_interval);
  w.Text(h.m_userName);
  w.Int(recordCount);
  w.Int(h.m_startDelay);
  w.Int(h.m_softwareVersion);
  w.Int(h.m_startMode);
  w.Text(startTime);
  w.Int(h.m_workState);
  w.Int(h.m_stopMode);
  w.Int(h.m_stopReason);
  w.Text(h.m_remainingTime);
  w.Text(h.m_timedStartTime);
  w.Text(h.m_timedStopTime);
  w.Text(h.m_title);
  w.Int(capacity);
  w.Int(h.m_batteryLow);
  if (layout == RecordLayout::Pellixx) w.Int(h.m_linkType);
  for (int i = 0; i < 10; ++i) {
    w.Byte(uint8_t(h.m_model[i]));
    w.Byte(uint8_t(h.m_serialNumber[i]));
  }
  const int blocks = layout == RecordLayout::Pellixx ? MAX_CHANNELS : ChannelsInUse(h);
  for (int c = 0; c < blocks; ++c) {
    w.Int(h.m_kind[c]);
    w.Int(h.m_unit[c]);
    w.Float(h.m_rangeHigh[c]);
    w.Float(h.m_rangeLow[c]);
    w.Int(h.m_decimals[c]);
    w.Float(h.m_alarmLow[c]);
    w.Float(h.m_alarmHigh[c]);
    w.Int(h.m_alarmSwitch[c]);
  }
}

// Items from the record count N on: values and statistics per channel in
// use, then the tail with the time texts of records [first, end).
void WriteRecords(Writer& w, int channels, const RecordValues& values, const TimeTexts& times,
                  int first, int end, const float* average, const float* minimum,
                  const float* maximum, int timeBaseMode, int reservedWord, int hasRecordTimes) {
  const int n = end - first;
  w.Int(n);
  for (int c = 0; c < channels; ++c) {
    char* p = w.Grow(size_t(n + 3) * 4);
    // Without records the value vector may hold nothing at all (its data()
    // null), and no pointer may be formed into it.
    if (n > 0) {
      const float* v = values.data() + size_t(first) * MAX_CHANNELS + size_t(c);
      for (int k = 0; k < n; ++k, p += 4, v += MAX_CHANNELS) std::memcpy(p, v, 4);
    }
    std::memcpy(p, &average[c], 4);
    std::memcpy(p + 4, &minimum[c], 4);
    std::memcpy(p + 8, &maximum[c], 4);
  }
  w.Int(timeBaseMode);
  w.Int(reservedWord);
  w.Int(hasRecordTimes);
  // The texts go in one sweep into room made once for the most they can
  // take; what is left over is given back.
  const int held = std::clamp(times.size(), first, end);
  // Each text takes one length byte, and the few of 255 characters or more
  // up to six more.
  const size_t chars = times.CharsAtMost(first, held);
  const size_t room = chars + size_t(held - first) + (chars / 255) * (Writer::kMostLengthBytes - 1);
  char* const start = w.Grow(room);
  char* p = start;
  times.ForEach(first, held, [&](int, std::string_view t) { p = Writer::PutText(p, t); });
  w.Shrink(room - size_t(p - start));
  for (int k = held; k < end; ++k) w.Text(std::string_view());
}

size_t EstimateSize(int channels, int n) {
  return 1024 + size_t(channels) * size_t(n + 3) * 4 + size_t(n) * 20;
}

int HeldRecords(long long count, const RecordValues& values) {
  return int(std::clamp<long long>(count, 0, (long long)(values.size() / MAX_CHANNELS)));
}

// ---- reading ----------------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::string_view bytes) : m_p(bytes.data()), m_n(bytes.size()) {}
  bool Has(size_t k) const { return m_n - m_at >= k; }
  bool AtEnd() const { return m_at == m_n; }
  size_t Left() const { return m_n - m_at; }
  bool Bytes(void* out, size_t k) {
    if (!Has(k)) return false;
    std::memcpy(out, m_p + m_at, k);
    m_at += k;
    return true;
  }
  bool Byte(uint8_t& b) { return Bytes(&b, 1); }
  bool Int(int& v) {
    int32_t x;
    if (!Bytes(&x, 4)) return false;
    v = x;
    return true;
  }
  bool Float(float& v) { return Bytes(&v, 4); }
  int TakeShortTexts(TimeTexts& times, int count) {
    return times.AppendPrefixed(m_p, m_n, m_at, count);
  }
  const char* Take(size_t k) {
    if (!Has(k)) return nullptr;
    const char* p = m_p + m_at;
    m_at += k;
    return p;
  }

  FileStatus Text(std::string& out) {
    std::string_view bytes;
    bool wide = false;
    FileStatus s = TextBytes(bytes, &wide);
    if (s != FileStatus::Ok) return s;
    if (wide) {
      out = Utf16LeToCp936(bytes);
    } else {
      out.assign(bytes);
    }
    return FileStatus::Ok;
  }

  // The stored bytes of one text, without copying them; `wide` tells that
  // they are UTF-16LE.
  FileStatus TextBytes(std::string_view& out, bool* wideOut) {
    uint64_t length = 0;
    bool wide = false;
    FileStatus s = Length(length, &wide);
    if (s != FileStatus::Ok) return s;
    if (wide) {
      s = Length(length, nullptr);
      if (s != FileStatus::Ok) return s;
    }
    const uint64_t bytes = wide ? length * 2 : length;
    if (bytes > m_n - m_at) return FileStatus::BadText;
    out = std::string_view(Take(size_t(bytes)), size_t(bytes));
    *wideOut = wide;
    return FileStatus::Ok;
  }

 private:
  // One length prefix; `wide` (when asked) is set by the 0xFF 0xFFFE mark.
  FileStatus Length(uint64_t& length, bool* wide) {
    uint8_t b;
    if (!Byte(b)) return FileStatus::Truncated;
    if (b < 0xFF) {
      length = b;
      return FileStatus::Ok;
    }
    uint16_t w;
    if (!Bytes(&w, 2)) return FileStatus::Truncated;
    if (w == 0xFFFE && wide) {
      *wide = true;
      return FileStatus::Ok;
    }
    if (w < 0xFFFF) {
      length = w;
      return FileStatus::Ok;
    }
    uint32_t d;
    if (!Bytes(&d, 4)) return FileStatus::Truncated;
    length = d;
    return FileStatus::Ok;
  }

  const char* m_p;
  size_t m_n;
  size_t m_at = 0;
};

#define READ_INT(field)                           \
  do {                                            \
    int v_;                                       \
    if (!r.Int(v_)) return FileStatus::Truncated; \
    field = v_;                                   \
  } while (0)
#define READ_FLOAT(field) \
  if (!r.Float(field)) return FileStatus::Truncated
#define READ_TEXT(field)                 \
  do {                                   \
    FileStatus s_ = r.Text(field);       \
    if (s_ != FileStatus::Ok) return s_; \
  } while (0)

template <class H>
FileStatus ReadHeader(Reader& r, H& h, uint8_t tag[14], RecordLayout layout) {
  if (!r.Bytes(tag, 14)) return FileStatus::Truncated;
  if (!r.Byte(h.m_address)) return FileStatus::Truncated;
  READ_INT(h.m_channelCount);
  if (h.m_channelCount < 0 || h.m_channelCount > MAX_CHANNELS) return FileStatus::BadChannelCount;
  READ_INT(h.m_overflowCount);
  READ_INT(h.m_hardwareVersion);
  READ_INT(h.m_optionByte);
  READ_INT(h.m_interval);
  READ_TEXT(h.m_userName);
  READ_INT(h.m_recordCount);
  READ_INT(h.m_startDelay);
  READ_INT(h.m_softwareVersion);
  READ_INT(h.m_startMode);
  READ_TEXT(h.m_startTime);
  READ_INT(h.m_workState);
  READ_INT(h.m_stopMode);
  READ_INT(h.m_stopReason);
  READ_TEXT(h.m_remainingTime);
  READ_TEXT(h.m_timedStartTime);
  READ_TEXT(h.m_timedStopTime);
  READ_TEXT(h.m_title);
  READ_INT(h.m_capacity);
  READ_INT(h.m_batteryLow);
  if (layout == RecordLayout::Pellixx) READ_INT(h.m_linkType);
  uint8_t pairs[20];
  if (!r.Bytes(pairs, 20)) return FileStatus::Truncated;
  for (int i = 0; i < 10; ++i) {
    h.m_model[i] = char(pairs[2 * i]);
    h.m_serialNumber[i] = char(pairs[2 * i + 1]);
  }
  h.m_model[10] = 0;
  h.m_serialNumber[10] = 0;
  const int blocks = layout == RecordLayout::Pellixx ? MAX_CHANNELS : h.m_channelCount;
  for (int c = 0; c < blocks; ++c) {
    READ_INT(h.m_kind[c]);
    READ_INT(h.m_unit[c]);
    READ_FLOAT(h.m_rangeHigh[c]);
    READ_FLOAT(h.m_rangeLow[c]);
    READ_INT(h.m_decimals[c]);
    READ_FLOAT(h.m_alarmLow[c]);
    READ_FLOAT(h.m_alarmHigh[c]);
    READ_INT(h.m_alarmSwitch[c]);
  }
  return FileStatus::Ok;
}

// What follows the header, read into plain parts so that the document and
// the main frame's buffers share one reader.
struct RecordParts {
  RecordValues* values;
  TimeTexts* times;
  int* count;
  float* average;
  float* minimum;
  float* maximum;
  int* timeBaseMode;
  int* reservedWord;
  int* hasRecordTimes;
};

template <class H>
FileStatus ReadRecords(Reader& r, const H& h, const RecordParts& out) {
  int n;
  if (!r.Int(n)) return FileStatus::Truncated;
  if (n < 0 || n > MAX_RECORDS) return FileStatus::BadRecordCount;
  const int channels = h.m_channelCount;  // checked by the header reader
  if (!r.Has(size_t(channels) * size_t(n + 3) * 4)) return FileStatus::Truncated;
  // The file holds each channel's values in a row; the buffer is record
  // after record. Walking the records once, with one read position per
  // channel, writes the buffer front to back.
  const char* columns[MAX_CHANNELS] = {};
  for (int c = 0; c < channels; ++c) {
    columns[c] = r.Take(size_t(n) * 4);
    r.Float(out.average[c]);
    r.Float(out.minimum[c]);
    r.Float(out.maximum[c]);
  }
  // Every value of every record is written below (unused channels as
  // zero), so the buffer is not cleared first.
  out.values->clear();
  out.values->resize(size_t(n) * MAX_CHANNELS);
  if (channels == 0) {
    // Records of times only (a small file may declare 200000 of them): one
    // fill, not a walk over every record.
    if (n > 0) std::memset(out.values->data(), 0, out.values->size() * sizeof(float));
  } else {
    InterleaveColumns(columns, channels, n, out.values->data());
  }
  *out.count = n;

  out.times->clear();
  int hasTimes = 0;
  if (h.m_softwareVersion >= TAIL_VERSION) {
    int timeBase, reserved;
    if (!r.Int(timeBase) || !r.Int(reserved)) return FileStatus::Truncated;
    *out.timeBaseMode = timeBase;
    *out.reservedWord = reserved;
    // A file that ends inside the flag or the texts is an older one: its
    // times are derived instead.
    int flag;
    if (r.Int(flag) && flag == 1) {
      hasTimes = 1;
      std::string_view text;
      bool wide = false;
      // Short texts (all of them in practice) go in one sweep; a text in
      // another form, or the end of the file, stops the sweep.
      int k = 0;
      while (k < n) {
        k += r.TakeShortTexts(*out.times, n - k);
        if (k == n) break;
        if (r.TextBytes(text, &wide) != FileStatus::Ok) {
          hasTimes = 0;
          out.times->clear();
          break;
        }
        out.times->push_back(wide ? Utf16LeToCp936(text) : std::string(text));
        ++k;
      }
    }
  }
  *out.hasRecordTimes = hasTimes;
  if (!hasTimes) {
    DeriveRecordTimes(h.m_startTime, h.m_overflowCount, h.m_recordCount, h.m_capacity, h.m_interval,
                      n, *out.times);
  }
  return FileStatus::Ok;
}

// Whether the file read in `layout` adds up: the header reads, the values
// of the records it declares are there, and what follows is a tail as some
// version writes it (none; the time base and reserved word; those and the
// flag; or those, the flag and exactly one text per record) up to the last
// byte. Read in the other layout, the sizes and counts of a record file
// almost never add up to its length.
bool LayoutAddsUp(std::string_view bytes, RecordLayout layout) {
  Reader r(bytes);
  InstrumentInfo h;
  uint8_t tag[14];
  if (ReadHeader(r, h, tag, layout) != FileStatus::Ok) return false;
  int n;
  if (!r.Int(n) || n < 0 || n > MAX_RECORDS) return false;
  const size_t values = size_t(h.m_channelCount) * size_t(n + 3) * 4;
  if (!r.Take(values) && values > 0) return false;
  const size_t left = r.Left();
  // From the version that writes the time base and reserved word, the
  // reader needs them.
  if (h.m_softwareVersion >= TAIL_VERSION && left < 8) return false;
  if (left == 0 || left == 4 || left == 8 || left == 12) return true;
  if (left < 12 || !r.Take(12)) return false;
  std::string_view text;
  bool wide = false;
  for (int k = 0; k < n; ++k)
    if (r.TextBytes(text, &wide) != FileStatus::Ok) return false;
  return r.AtEnd();
}

FileResult Failure(FileStatus status, const std::string& path) {
  return MakeFileError(status, path);
}

}  // namespace

RecordLayout LayoutForPath(std::string_view path) {
  return path.find("Pellixx") != std::string_view::npos ||
                 path.find("pellixx") != std::string_view::npos
             ? RecordLayout::Pellixx
             : RecordLayout::Pellix;
}

std::optional<RecordLayout> LayoutNamedBy(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.find("Pellixx") != std::string_view::npos ||
      name.find("pellixx") != std::string_view::npos)
    return RecordLayout::Pellixx;
  if (name.ends_with(".Pellix") || name.ends_with(".pellix")) return RecordLayout::Pellix;
  return std::nullopt;
}

bool ChooseLayout(std::string_view path, std::string_view bytes, RecordLayout* layout) {
  if (std::optional<RecordLayout> named = LayoutNamedBy(path)) {
    *layout = *named;
    return true;
  }
  for (RecordLayout candidate : {RecordLayout::Pellixx, RecordLayout::Pellix}) {
    if (LayoutAddsUp(bytes, candidate)) {
      *layout = candidate;
      return true;
    }
  }
  return false;
}

// ---- document ------------------------------------------------------------------

std::string StoreDocument(const CTalvoDoc& doc, RecordLayout layout) {
  const SaveSpan span = SaveSpanOf(doc);
  const int channels = ChannelsInUse(doc);
  std::string out;
  out.reserve(EstimateSize(channels, span.end - span.first));
  Writer w(out);
  const SpanHeader header = SpanHeaderOf(doc, span);
  WriteHeader(w, doc, doc.m_fileTag, layout, header.recordCount, header.startTime, header.capacity);
  WriteRecords(w, channels, doc.m_values, doc.m_times, span.first, span.end, doc.m_average,
               doc.m_minimum, doc.m_maximum, doc.m_timeBaseMode, doc.m_reservedWord,
               doc.m_hasRecordTimes);
  return out;
}

SaveSpan SaveSpanOf(const CTalvoDoc& doc) {
  const int held = HeldRecords(doc.m_count, doc.m_values);
  SaveSpan span;
  span.first = std::clamp(doc.m_rangeStart, 0, held);
  span.end = std::clamp(doc.m_rangeEnd, span.first, held);
  return span;
}

SpanHeader SpanHeaderOf(const CTalvoDoc& doc, SaveSpan span) {
  SpanHeader h{doc.m_recordCount, doc.m_capacity, doc.m_startTime};
  if (span.first == 0 && span.end == HeldRecords(doc.m_count, doc.m_values)) return h;
  const int n = span.end - span.first;
  h.capacity = n;
  // Readers derive the times of records without stored times from the
  // start time, plus (record count - capacity) intervals after an overflow;
  // the span's header must lead them to its own first record. Times that
  // are stored and read (the flag and a software version that has the
  // tail) need only the counters.
  const bool derived = !(doc.m_hasRecordTimes == 1 && doc.m_softwareVersion >= TAIL_VERSION);
  const long long counted = (long long)doc.m_recordCount - doc.m_capacity + span.end;
  const bool countFits = counted >= INT32_MIN && counted <= INT32_MAX;
  if (doc.m_overflowCount > 0 && countFits) {
    // (count - capacity) grows by the records left out in front.
    h.recordCount = int(counted);
    return h;
  }
  // Without an overflow the record count is the records held; an overflow
  // whose counters cannot be carried gets (count - capacity - 1) = 0 and
  // the start time carries the whole offset.
  h.recordCount = doc.m_overflowCount > 0 ? n + 1 : n;
  if (!derived) return h;
  // Record k of the document lies at start + (k + 1) intervals, after an
  // overflow (count - capacity - 1) intervals later still.
  using Wide = __int128;
  Wide start = Wide(DerivationStart(doc.m_startTime)) + Wide(span.first) * doc.m_interval;
  if (doc.m_overflowCount > 0)
    start += (Wide(doc.m_recordCount) - doc.m_capacity - 1) * doc.m_interval;
  std::tm local{};
  const std::time_t when = std::time_t(start);
  if (Wide(when) != start || !localtime_r(&when, &local)) return h;
  char text[64];
  std::snprintf(text, sizeof text, "%d-%.2d-%.2d %.2d:%.2d:%.2d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  h.startTime = text;
  return h;
}

FileResult LoadDocument(std::string_view bytes, RecordLayout layout, CTalvoDoc& doc) {
  CTalvoDoc next;
  CopyHeaderFields(doc, next);
  next.m_reservedWord = doc.m_reservedWord;
  std::memcpy(next.m_average, doc.m_average, sizeof next.m_average);
  std::memcpy(next.m_minimum, doc.m_minimum, sizeof next.m_minimum);
  std::memcpy(next.m_maximum, doc.m_maximum, sizeof next.m_maximum);
  next.m_isAdmin = doc.m_isAdmin;
  next.m_isLoggedIn = doc.m_isLoggedIn;

  Reader r(bytes);
  FileStatus s = ReadHeader(r, next, next.m_fileTag, layout);
  if (s == FileStatus::Ok) {
    s = ReadRecords(
        r, next,
        {&next.m_values, &next.m_times, &next.m_count, next.m_average, next.m_minimum,
         next.m_maximum, &next.m_timeBaseMode, &next.m_reservedWord, &next.m_hasRecordTimes});
  }
  if (s != FileStatus::Ok) return Failure(s, {});
  next.m_rangeStart = 0;
  next.m_rangeEnd = next.m_count;
  doc = std::move(next);
  return {};
}

FileResult SaveDocument(const CTalvoDoc& doc, const std::string& path) {
  // The document keeps every record it holds: the view goes on showing them
  // and the next save may take another span. A span without records would
  // make a file that shows nothing; that is refused, not written.
  const SaveSpan span = SaveSpanOf(doc);
  if (span.end == span.first) return MakeFileError(FileStatus::NothingToSave, path);
  return WriteFileAtomically(path, StoreDocument(doc, LayoutForPath(path)));
}

namespace {
// The bytes of a record file and the layout they are read with: by the
// name, or by the content for a name that says none.
FileResult ReadChoosingLayout(const std::string& path, FileBytes& bytes, RecordLayout* layout) {
  FileResult r = ReadWholeFile(path, bytes, MAX_RECORD_FILE_BYTES);
  if (!r) return r;
  if (!ChooseLayout(path, bytes.view(), layout))
    return MakeFileError(FileStatus::NotARecordFile, path);
  return r;
}
}  // namespace

FileResult OpenDocument(const std::string& path, CTalvoDoc& doc) {
  FileBytes bytes;
  RecordLayout layout;
  FileResult r = ReadChoosingLayout(path, bytes, &layout);
  if (!r) return r;
  r = LoadDocument(bytes.view(), layout, doc);
  if (!r) return MakeFileError(r.status, path);
  const size_t slash = path.rfind('/');
  doc.m_sourceName = Utf8ToCp936(slash == std::string::npos ? path : path.substr(slash + 1));
  doc.m_sha256 = Sha256Hex(bytes.view());
  return r;
}

// ---- main frame routine ----------------------------------------------------------

std::string StoreRecordFile(const InstrumentInfo& info, HistoryBuffer& history,
                            RecordLayout layout) {
  static const uint8_t kFreshTag[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const bool csv = HasCsvMark(history.fileTag);
  std::memcpy(history.fileTag, kFreshTag, sizeof kFreshTag);
  if (csv) SetCsvMark(history.fileTag);
  const int n = HeldRecords(history.count, history.values);
  const int channels = ChannelsInUse(info);
  std::string out;
  out.reserve(EstimateSize(channels, n));
  Writer w(out);
  WriteHeader(w, info, history.fileTag, layout, info.m_recordCount, info.m_startTime,
              info.m_capacity);
  WriteRecords(w, channels, history.values, history.times, 0, n, history.average, history.minimum,
               history.maximum, info.m_timeBaseMode, history.reservedWord, info.m_hasRecordTimes);
  return out;
}

FileResult LoadRecordFile(std::string_view bytes, RecordLayout layout, InstrumentInfo& info,
                          HistoryBuffer& history) {
  InstrumentInfo nextInfo = info;
  HistoryBuffer next;
  std::memcpy(next.fileTag, history.fileTag, sizeof next.fileTag);
  next.reservedWord = history.reservedWord;
  std::memcpy(next.average, history.average, sizeof next.average);
  std::memcpy(next.minimum, history.minimum, sizeof next.minimum);
  std::memcpy(next.maximum, history.maximum, sizeof next.maximum);

  Reader r(bytes);
  FileStatus s = ReadHeader(r, nextInfo, next.fileTag, layout);
  if (s == FileStatus::Ok) {
    int count = 0;
    s = ReadRecords(r, nextInfo,
                    {&next.values, &next.times, &count, next.average, next.minimum, next.maximum,
                     &nextInfo.m_timeBaseMode, &next.reservedWord, &nextInfo.m_hasRecordTimes});
    next.count = count;
  }
  if (s != FileStatus::Ok) return Failure(s, {});
  info = std::move(nextInfo);
  history = std::move(next);
  return {};
}

FileResult WriteRecordFile(const std::string& path, RecordLayout layout, const InstrumentInfo& info,
                           HistoryBuffer& history) {
  return WriteFileAtomically(path, StoreRecordFile(info, history, layout));
}

FileResult ReadRecordFile(const std::string& path, RecordLayout layout, InstrumentInfo& info,
                          HistoryBuffer& history) {
  FileBytes bytes;
  FileResult r = ReadWholeFile(path, bytes, MAX_RECORD_FILE_BYTES);
  if (!r) return r;
  r = LoadRecordFile(bytes.view(), layout, info, history);
  if (!r) return MakeFileError(r.status, path);
  return r;
}

FileResult ReadRecordFile(const std::string& path, InstrumentInfo& info, HistoryBuffer& history) {
  FileBytes bytes;
  RecordLayout layout;
  FileResult r = ReadChoosingLayout(path, bytes, &layout);
  if (!r) return r;
  r = LoadRecordFile(bytes.view(), layout, info, history);
  if (!r) return MakeFileError(r.status, path);
  return r;
}

// ---- the CSV import's mark ------------------------------------------------------

namespace {
constexpr int CSV_MARK_AT = 9;
const uint8_t kCsvMark[4] = {'C', 'S', 'V', 0};
}  // namespace

bool HasCsvMark(const uint8_t fileTag[14]) {
  return std::memcmp(fileTag + CSV_MARK_AT, kCsvMark, sizeof kCsvMark) == 0;
}

void SetCsvMark(uint8_t fileTag[14]) {
  std::memcpy(fileTag + CSV_MARK_AT, kCsvMark, sizeof kCsvMark);
}

bool IsCsvConversion(const CTalvoDoc& doc) {
  return HasCsvMark(doc.m_fileTag) || doc.m_source == "csv";
}

// ---- names ---------------------------------------------------------------------

std::string DefaultSaveName(const CTalvoDoc& doc, const std::tm& now) {
  char stamp[64];
  size_t n = std::strftime(stamp, sizeof stamp, "20%y年%m月%d日%H点%M分", &now);
  return SafeFileName(Cp936ToUtf8(doc.m_title)) + std::string(stamp, n);
}

namespace {

std::string Counted(std::string name, int counter) {
  if (counter > 1) name += "(" + std::to_string(counter) + ")";
  return name + ".Pellixx";
}

std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// Writes the document as a new file named by `name(counter)` in `folder`,
// counting up while the name is taken. `path` is set when written.
FileResult SaveNewUnder(const CTalvoDoc& doc, const std::string& folder,
                        const std::function<std::string(int)>& name, std::string* path) {
  FileResult r;
  const std::string bytes = StoreDocument(doc, RecordLayout::Pellixx);
  for (int counter = 1; counter <= 999; ++counter) {
    const std::string candidate = folder + name(counter);
    r = WriteNewFile(candidate, bytes);
    if (r.status == FileStatus::Exists) continue;
    if (r) *path = candidate;
    return r;
  }
  return r;
}

}  // namespace

std::string DownloadSaveName(const CTalvoDoc& doc, const std::tm& now, int counter) {
  char stamp[64];
  const size_t n = std::strftime(stamp, sizeof stamp, "20%y年%m月%d日%H点%M分%S秒", &now);
  std::string name;
  for (const std::string& part : {SafeFileName(Cp936ToUtf8(doc.m_title)),
                                  SafeFileName(Cp936ToUtf8(FieldText(doc.m_serialNumber)))}) {
    if (!part.empty()) name += part + "_";
  }
  return Counted(name + std::string(stamp, n), counter);
}

std::string DownloadFallbackName(const CTalvoDoc& doc, const std::tm& now, int counter) {
  char stamp[64];
  const size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now);
  std::string serial;
  for (char c : FieldText(doc.m_serialNumber)) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (plain) serial += c;
  }
  return Counted(
      "pellix-" + (serial.empty() ? std::string() : serial + "-") + std::string(stamp, n), counter);
}

FileResult SaveNewDocument(const CTalvoDoc& doc, const std::string& path) {
  const SaveSpan span = SaveSpanOf(doc);
  if (span.end == span.first) return MakeFileError(FileStatus::NothingToSave, path);
  return WriteNewFile(path, StoreDocument(doc, LayoutForPath(path)));
}

DownloadSaved SaveDownload(const CTalvoDoc& doc, const std::string& out, const std::tm& now) {
  DownloadSaved saved;
  const SaveSpan span = SaveSpanOf(doc);
  if (span.end == span.first) {
    saved.failure = MakeFileError(FileStatus::NothingToSave, out);
    return saved;
  }
  std::string folder;
  if (!out.empty()) {
    const std::string path = WithRecordExtension(out);
    saved.failure = SaveDocument(doc, path);
    if (saved.failure) {
      saved.path = path;
      return saved;
    }
    folder = FolderPart(path);
  } else {
    saved.failure = SaveNewUnder(
        doc, "", [&](int counter) { return DownloadSaveName(doc, now, counter); }, &saved.path);
    if (saved.failure) return saved;
  }
  // The records are not thrown away: a plain name in the same folder, else
  // in the home folder, else in the folder for temporary files.
  saved.fallback = true;
  std::vector<std::string> folders = {folder};
  for (const char* variable : {"HOME", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value && *value) folders.push_back(std::string(value) + "/");
  }
  folders.push_back("/tmp/");
  for (const std::string& f : folders) {
    if (SaveNewUnder(
            doc, f, [&](int counter) { return DownloadFallbackName(doc, now, counter); },
            &saved.path))
      return saved;
  }
  saved.path.clear();
  return saved;
}

std::string WithRecordExtension(const std::string& path) {
  return path.find(".Pellixx") == std::string::npos ? path + ".Pellixx" : path;
}
