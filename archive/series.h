#pragma once
// A series: the recordings of one recorder (serial number) and one
// recording start, downloaded several times while the recording ran. Each
// download holds the records up to its moment; together they give the
// recording once.
#include <vector>

#include "records/document.h"

// One document of the records of all `docs`, each record once: a record is
// its time text (and, for a time that occurs twice in one download, its
// place among them), taken from the download that holds the most records
// where several hold it. Records in time order; the header and channel
// settings of that fullest download; the record times stored with the
// records; statistics over the valid readings.
CTalvoDoc MergeSeries(const std::vector<CTalvoDoc>& docs);
