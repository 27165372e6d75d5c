// Record files of both layouts. Whatever the bytes, reading either succeeds
// or reports an error; a file that reads gives the same record set through
// the document's reader and the main frame's routine, its data list can be
// walked, and saving it and reading the save back gives the same document
// (the second save is byte for byte the first); a layout chosen by content
// reads the file, and every saved file is found by its content.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "platform/cp936.h"
#include "records/data_list.h"
#include "records/record_file.h"

namespace {

void CheckSameRecords(const CTalvoDoc& a, const CTalvoDoc& b) {
  FUZZ_CHECK(a.m_count == b.m_count);
  FUZZ_CHECK(a.m_channelCount == b.m_channelCount);
  FUZZ_CHECK(a.m_values.size() == b.m_values.size());
  FUZZ_CHECK(a.m_values.empty() ||
             std::memcmp(a.m_values.data(), b.m_values.data(), a.m_values.size() * 4) == 0);
  FUZZ_CHECK(a.m_times.size() == b.m_times.size());
  FUZZ_CHECK(a.m_times == b.m_times);
  FUZZ_CHECK(a.m_hasRecordTimes == b.m_hasRecordTimes);
  FUZZ_CHECK(a.m_startTime == b.m_startTime);
  FUZZ_CHECK(a.m_title == b.m_title);
  FUZZ_CHECK(std::memcmp(a.m_fileTag, b.m_fileTag, 14) == 0);
}

// The rows the record view shows: every cell of a few rows (first, middle,
// last), and the header.
void WalkDataList(const CTalvoDoc& doc) {
  DataListModel rows(&doc, 0, doc.m_count);
  FUZZ_CHECK(rows.RowCount() == doc.m_count);
  const int columns = rows.ColumnCount();
  FUZZ_CHECK(columns == 2 + doc.m_channelCount);
  for (int c = 0; c < columns; ++c) FUZZ_CHECK(IsUtf8(Cp936ToUtf8(rows.Header(c))));
  const int n = rows.RowCount();
  for (int row : {0, n / 2, n - 1}) {
    if (row < 0 || row >= n) continue;
    for (int c = 0; c < columns; ++c) FUZZ_CHECK(IsUtf8(Cp936ToUtf8(rows.Cell(row, c))));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the layout (as the path would); the rest is the file.
  if (size < 1) return 0;
  const RecordLayout layout = (data[0] & 1) ? RecordLayout::Pellixx : RecordLayout::Pellix;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // A layout chosen by the content (a name that says none) reads the file.
  RecordLayout chosen;
  if (ChooseLayout("noext", bytes, &chosen)) {
    CTalvoDoc byContent;
    FUZZ_CHECK(LoadDocument(bytes, chosen, byContent).ok());
  }

  CTalvoDoc doc;
  const FileResult read = LoadDocument(bytes, layout, doc);

  // The main frame's routine reads the same bytes into the instrument
  // record and the history buffer: same outcome, same records.
  InstrumentInfo info;
  HistoryBuffer history;
  const FileResult framed = LoadRecordFile(bytes, layout, info, history);
  FUZZ_CHECK(read.ok() == framed.ok());
  if (!read.ok()) {
    FUZZ_CHECK(read.status == framed.status);
    FUZZ_CHECK(!read.message.empty());
    return 0;
  }
  FUZZ_CHECK(doc.m_channelCount >= 0 && doc.m_channelCount <= MAX_CHANNELS);
  FUZZ_CHECK(doc.m_count >= 0 && doc.m_count <= MAX_RECORDS);
  FUZZ_CHECK(doc.m_values.size() == size_t(doc.m_count) * MAX_CHANNELS);
  FUZZ_CHECK(doc.m_times.size() == doc.m_count);
  FUZZ_CHECK(doc.m_rangeStart == 0 && doc.m_rangeEnd == doc.m_count);
  FUZZ_CHECK(history.count == doc.m_count);
  FUZZ_CHECK(info.m_channelCount == doc.m_channelCount);
  FUZZ_CHECK(info.m_hasRecordTimes == doc.m_hasRecordTimes);
  FUZZ_CHECK(info.m_startTime == doc.m_startTime);
  FUZZ_CHECK(std::memcmp(history.fileTag, doc.m_fileTag, 14) == 0);
  FUZZ_CHECK(history.values.size() == doc.m_values.size());
  FUZZ_CHECK(doc.m_values.empty() ||
             std::memcmp(history.values.data(), doc.m_values.data(), doc.m_values.size() * 4) == 0);
  FUZZ_CHECK(history.times.size() == doc.m_times.size());
  FUZZ_CHECK(history.times == doc.m_times);

  WalkDataList(doc);

  // Save and reopen: the same document, and saving that gives the same bytes.
  const std::string saved = StoreDocument(doc, layout);
  CTalvoDoc reopened;
  const FileResult again = LoadDocument(saved, layout, reopened);
  FUZZ_CHECK(again.ok());
  // Whatever its name, a saved file is read whole by its content.
  FUZZ_CHECK(ChooseLayout("noext", saved, &chosen));
  CheckSameRecords(doc, reopened);
  FUZZ_CHECK(StoreDocument(reopened, layout) == saved);
  return 0;
}
