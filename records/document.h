#pragma once
// The record document: one record set with a copy of the instrument's
// description, up to MAX_RECORDS records of up to 8 channels with a time
// text each, per-channel statistics and the selected range.
//
// Plain C++: the desktop program's document class, the command-line tool and
// the tests all hold this same object.
#include <cstdint>
#include <string>
#include <vector>

#include "link/status.h"
#include "records/time_texts.h"

constexpr int MAX_RECORDS = 200000;

// Record values, record-major. Growing the vector leaves the new values
// unset (a file read writes every one of them right after), so give resize
// and assign an explicit value where zeros are meant.
using RecordValues = std::vector<float, DefaultInitAllocator<float>>;

// The main frame's buffer of the last download, file open or CSV conversion.
struct HistoryBuffer {
  RecordValues values;  // record-major: values[k * 8 + c]
  TimeTexts times;
  int32_t count = 0;
  float average[MAX_CHANNELS] = {};
  float minimum[MAX_CHANNELS] = {};
  float maximum[MAX_CHANNELS] = {};
  // The leading block of the record file last read or written by the main
  // frame's record-file routine (13 zero bytes and a 1 at start); a new
  // document copies it.
  uint8_t fileTag[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // Stored in the file tail; the instrument never sets it, so it lives here
  // rather than in InstrumentInfo to survive a read and a write back.
  int reservedWord = 0;

  float Value(int k, int c) const { return values[size_t(k) * MAX_CHANNELS + size_t(c)]; }
  void Clear() {
    values.clear();
    times.clear();
    count = 0;
  }
};

struct CTalvoDoc {
  // ---- header (mirrors InstrumentInfo under the same names) ----
  uint8_t m_fileTag[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  uint8_t m_address = 0;
  int m_channelCount = 0;
  int m_overflowCount = 0;
  int m_hardwareVersion = 0;
  int m_optionByte = 0;
  int m_interval = 0;
  std::string m_userName;  // code page 936 bytes, as every text here
  int m_recordCount = 0;
  int m_startDelay = 0;
  int m_softwareVersion = 0;
  int m_startMode = 0;
  std::string m_startTime;
  int m_workState = 0;
  int m_stopMode = 0;
  int m_stopReason = 0;
  std::string m_remainingTime;
  std::string m_timedStartTime;
  std::string m_timedStopTime;
  std::string m_title;
  int m_capacity = 0;
  int m_batteryLow = 0;
  int m_linkType = 0;
  char m_model[11] = {};
  char m_serialNumber[11] = {};
  int m_timeBaseMode = 0;
  int m_reservedWord = 0;
  int m_longUserName = 0;
  int m_hasRecordTimes = 0;

  // ---- per channel ----
  int m_kind[MAX_CHANNELS] = {};
  int m_unit[MAX_CHANNELS] = {};
  float m_rangeLow[MAX_CHANNELS] = {};
  float m_rangeHigh[MAX_CHANNELS] = {};
  int m_decimals[MAX_CHANNELS] = {};
  float m_alarmLow[MAX_CHANNELS] = {};
  float m_alarmHigh[MAX_CHANNELS] = {};
  int m_alarmSwitch[MAX_CHANNELS] = {};

  // ---- records and statistics ----
  RecordValues m_values;  // record-major: m_values[k * 8 + c]
  TimeTexts m_times;
  int m_count = 0;
  float m_average[MAX_CHANNELS] = {};
  float m_minimum[MAX_CHANNELS] = {};
  float m_maximum[MAX_CHANNELS] = {};

  // Selected range [m_rangeStart, m_rangeEnd): what Save writes.
  int m_rangeStart = 0;
  int m_rangeEnd = 0;

  // Copies of the main frame's login flags.
  int m_isAdmin = 0;
  int m_isLoggedIn = 0;

  // The record file the document was read from: its name (without the
  // folder, code page 936); empty for a document that came from the
  // instrument.
  std::string m_sourceName;
  // Where the records came from, in the record archive's words ("download",
  // "file", "csv", "edited"; "" when not known), the SHA-256 of the record
  // file they were read from or kept as, and their number in the record
  // archive (0: not kept there). m_headerEdited: the title or user name was
  // changed in this document.
  std::string m_source;
  std::string m_sha256;
  long long m_archiveId = 0;
  bool m_headerEdited = false;

  float Value(int k, int c) const { return m_values[size_t(k) * MAX_CHANNELS + size_t(c)]; }

  // A new document after a download or a file read by the main frame: every
  // header field and channel setting from `info`, the records, times and
  // statistics from `history` (with its tag block), all records selected,
  // and the main frame's login flags.
  void InitFrom(const InstrumentInfo& info, const HistoryBuffer& history, int isAdmin,
                int isLoggedIn);

  // The chosen span [start, end) of the time filter or the chart's zoom.
  // Copies the login flags; only when logged in does the span become the
  // save range. The span is clamped to the records held. The header keeps
  // describing every record held; a file of the span gets the span's record
  // count, capacity and start time when it is written.
  void SetRange(int start, int end, int isAdmin, int isLoggedIn);
  // Every record becomes the save range again (恢复 shows them all, and a
  // save writes what is shown), whoever is logged in.
  void SelectAll();
};

// Records the document really holds: never more than its values can back,
// whatever m_count says.
int HeldRecords(const CTalvoDoc& doc);
