#pragma once
// A watched session as a record file: the readings of a real-time run (all
// of them, from its reading log) with the instrument's description, written
// in the record file layout, so that it opens, analyses and prints like a
// download.
#include <cstdint>
#include <ctime>
#include <string>

#include "link/status.h"
#include "live/reading_log.h"
#include "records/document.h"
#include "records/file_io.h"

// The record file's header and records: the instrument record as the status
// read left it, with the run's count, its first reading's time as the start
// time, the poll interval as the recording interval, and every reading's
// own time kept (a failed poll leaves a gap in time, not a shifted record).
// A run of more than MAX_RECORDS readings keeps its newest MAX_RECORDS;
// `skipped` (when given) receives how many older ones were left out. False
// when the log could not be read.
bool SessionRecord(const InstrumentInfo& info, const ReadingLog& log, int pollInterval,
                   InstrumentInfo* header, HistoryBuffer* records, int64_t* skipped = nullptr);

// The save dialog's proposal: the title followed by the local time, as a
// record document's save proposes it (UTF-8).
std::string SessionSaveName(const InstrumentInfo& info, const std::tm& now);

// SessionRecord written to `path` (the ".Pellixx" layout when the path names
// it, else ".Pellix"; all or nothing). FileStatus::NothingToSave without
// readings.
FileResult SaveSessionRecord(const std::string& path, const InstrumentInfo& info,
                             const ReadingLog& log, int pollInterval, int64_t* skipped = nullptr);
