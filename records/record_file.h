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
#include <string>
#include <string_view>

#include "link/status.h"
#include "records/document.h"
#include "records/file_io.h"

enum class RecordLayout { Pellix = 0, Pellixx = 1 };

// ".Pellixx" when the path contains "Pellixx" or "pellixx".
RecordLayout LayoutForPath(std::string_view path);

// Largest file of either layout worth reading (far above 200000 records of
// 8 channels with their time texts).
constexpr size_t MAX_RECORD_FILE_BYTES = size_t(256) << 20;

// ---- the document's Serialize ----------------------------------------------

// Storing: writes the selected range [m_rangeStart, m_rangeEnd) (clamped to
// the records held). The document is not changed: it keeps every record, so
// its view, a restore and the next save still see them all.
std::string StoreDocument(const CTalvoDoc& doc, RecordLayout layout);
// The records a save writes: the selected range clamped to the records held.
struct SaveSpan {
  int first = 0;
  int end = 0;
};
SaveSpan SaveSpanOf(const CTalvoDoc& doc);
// Loading: on success the document holds the file with every record
// selected (m_rangeStart 0, m_rangeEnd N); its login flags are kept. On
// failure the document is unchanged.
FileResult LoadDocument(std::string_view bytes, RecordLayout layout, CTalvoDoc& doc);

// Save and open by path (layout by the path); the save replaces the file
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

// The save dialog's proposal: the title followed by the local time as
// "20%y年%m月%d日%H点%M分" (UTF-8, for the file system).
std::string DefaultSaveName(const CTalvoDoc& doc, const std::tm& now);
// The chosen path with ".Pellixx" appended when it does not contain it.
std::string WithRecordExtension(const std::string& path);
