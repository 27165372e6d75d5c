#pragma once
// Record files: the ".Pellixx" layout (written and read) and the older
// ".Pellix" layout (read, and written by the CSV import).
//
// Integers are 32-bit little-endian, floats IEEE single little-endian.
// A text is a length prefix and that many code page 936 bytes: one byte
// below 255; else 0xFF and a 16-bit length below 0xFFFE; else 0xFF, 0xFFFF
// and a 32-bit length. A 16-bit 0xFFFE after the 0xFF marks UTF-16LE text,
// whose length (in 16-bit units, same prefix form) follows.
//
//   tag block (14 bytes), address (byte), channel count, overflow count,
//   hardware version, option byte, interval, user name (text), record count,
//   start delay, software version, start mode, start time (text), work
//   state, stop mode, stop reason, remaining time, timed start, timed stop,
//   title (texts), capacity, battery low, [link type: ".Pellixx" only],
//   model and serial number interleaved byte by byte (20 bytes), channel
//   blocks of 32 bytes (8 in ".Pellixx", one per channel in use in
//   ".Pellix"), record count N, per channel in use N floats then average,
//   minimum, maximum; then the tail: time base mode, reserved word, the
//   has-record-times flag and N time texts.
//
// The tail is read only from files of software version 140 (0x8C) or
// later; a file that ends inside the flag or the time texts is an older
// file and gets derived times. Reading never trusts the file: counts,
// lengths and the end of the data are all checked, and a bad file leaves
// the target untouched.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "link/status.h"
#include "records/document.h"
#include "records/file_io.h"

enum class RecordLayout { Pellix = 0, Pellixx = 1 };

// ".Pellixx" when the path contains "Pellixx" or "pellixx" (the layout a
// save writes).
RecordLayout LayoutForPath(std::string_view path);
// The layout a file's name says: ".Pellixx" when the name contains
// "Pellixx" or "pellixx", ".Pellix" when it ends in ".Pellix" or ".pellix";
// none for any other name (no extension, another one, another case: the
// desktop hands files over by their content too).
std::optional<RecordLayout> LayoutNamedBy(std::string_view path);
// The layout to read a file in: the one its name says; else the one whose
// sizes and counts add up to the file's length (".Pellixx" first). False
// when the name says nothing and neither layout adds up.
bool ChooseLayout(std::string_view path, std::string_view bytes, RecordLayout* layout);

// Largest file of either layout worth reading (far above 200000 records of
// 8 channels with their time texts).
constexpr size_t MAX_RECORD_FILE_BYTES = size_t(256) << 20;

// ---- the document's Serialize ----------------------------------------------

// Storing: writes the selected range [m_rangeStart, m_rangeEnd) (clamped to
// the records held) with the header of that span (SpanHeaderOf). The
// document is not changed: it keeps every record, so its view, a restore
// and the next save still see them all.
std::string StoreDocument(const CTalvoDoc& doc, RecordLayout layout);
// The records a save writes: the selected range clamped to the records held.
struct SaveSpan {
  int first = 0;
  int end = 0;
};
SaveSpan SaveSpanOf(const CTalvoDoc& doc);
// The record count, capacity and start time a file of the span carries.
// All records: the document's own. A part of them: capacity = the span's
// records, and the count and start time such that every reader of the
// format (also one that never reads the stored times) gives the span's
// records the times they have in the document: after an overflow the count
// grows by the records left out in front (count - capacity + span end);
// otherwise the count is the span's records and the start time lies one
// interval before the span's first record.
struct SpanHeader {
  int recordCount = 0;
  int capacity = 0;
  std::string startTime;  // code page 936, like every text of the document
};
SpanHeader SpanHeaderOf(const CTalvoDoc& doc, SaveSpan span);
// Loading: on success the document holds the file with every record
// selected (m_rangeStart 0, m_rangeEnd N); its login flags are kept. On
// failure the document is unchanged.
FileResult LoadDocument(std::string_view bytes, RecordLayout layout, CTalvoDoc& doc);

// Save and open by path (the save's layout by the path, the open's by
// ChooseLayout); the save replaces the file
// only when everything was written. A selected range without records is
// refused (FileStatus::NothingToSave) and no file is written.
FileResult SaveDocument(const CTalvoDoc& doc, const std::string& path);
FileResult OpenDocument(const std::string& path, CTalvoDoc& doc);

// ---- the main frame's record-file routine ----------------------------------

// Writes the instrument record and the history buffer's records 0..count-1
// with its statistics. The buffer's tag block is reset to 13 zero bytes and
// a 1 first and written as such.
std::string StoreRecordFile(const InstrumentInfo& info, HistoryBuffer& history,
                            RecordLayout layout);
// Reads into the instrument record and the history buffer (tag block,
// reserved word, records, times, statistics). On failure both are unchanged.
FileResult LoadRecordFile(std::string_view bytes, RecordLayout layout, InstrumentInfo& info,
                          HistoryBuffer& history);

FileResult WriteRecordFile(const std::string& path, RecordLayout layout, const InstrumentInfo& info,
                           HistoryBuffer& history);
FileResult ReadRecordFile(const std::string& path, RecordLayout layout, InstrumentInfo& info,
                          HistoryBuffer& history);
// The same in the layout ChooseLayout picks (the Open command, `show`).
FileResult ReadRecordFile(const std::string& path, InstrumentInfo& info, HistoryBuffer& history);

// ---- the CSV import's mark ---------------------------------------------------

// A record file written by the CSV import carries "CSV" and a zero in bytes
// 9 to 12 of its tag block, behind the room of the view's start index (at
// most six digits and its zero), so that it never passes for a download.
// Readers of the index stop at its end and see nothing else; the mark stays
// with the file through every later save.
bool HasCsvMark(const uint8_t fileTag[14]);
void SetCsvMark(uint8_t fileTag[14]);
// A document made from a CSV file: its file carries the mark, or the record
// archive knows it as one (m_source "csv").
bool IsCsvConversion(const CTalvoDoc& doc);

// ---- Save's names ----------------------------------------------------------

// The save dialog's proposal: the title made a safe file name
// (SafeFileName) followed by the local time as "20%y年%m月%d日%H点%M分"
// (UTF-8, for the file system).
std::string DefaultSaveName(const CTalvoDoc& doc, const std::tm& now);

// The name of a download saved without a name asked for: the title and the
// serial number made safe file names, and the local time to the second,
// "冷库一号_SN00012345_2024年03月05日08点07分09秒.Pellixx"; a counter of 2 or
// more adds "(2)" before the extension. Two recorders of one title, or one
// downloaded twice in a second, get names of their own.
std::string DownloadSaveName(const CTalvoDoc& doc, const std::tm& now, int counter = 1);
// The plain name used when that one cannot be written:
// "pellix-SN00012345-20240305-080709.Pellixx" (letters and digits of the
// serial number only), with the same counter.
std::string DownloadFallbackName(const CTalvoDoc& doc, const std::tm& now, int counter = 1);

// Saves a document as a new file, never replacing one (FileStatus::Exists).
FileResult SaveNewDocument(const CTalvoDoc& doc, const std::string& path);

// Where a download was saved.
struct DownloadSaved {
  std::string path;       // where the records are; empty when nowhere
  bool fallback = false;  // true when `path` is not the name asked for
  FileResult failure;     // why the name asked for failed (ok when it did not)
};
// Saves a download: to `out` when given (".Pellixx" appended as Save does;
// an existing file is replaced all or nothing), else under
// DownloadSaveName in the current folder, never replacing a file (the
// counter goes up while the name is taken). When that fails the records
// are not thrown away: they go under DownloadFallbackName, as a new file,
// in the same folder, else the home folder, else $TMPDIR or /tmp.
DownloadSaved SaveDownload(const CTalvoDoc& doc, const std::string& out, const std::tm& now);
// The chosen path with ".Pellixx" appended when it does not contain it.
std::string WithRecordExtension(const std::string& path);
