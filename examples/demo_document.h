#pragma once
// A generated record document for the view's demo program, its benchmarks
// and its tests: smooth curves per channel with a few runs of missing
// readings, one record a minute.
#include "records/document.h"

struct DemoDocumentOptions {
  int records = 2000;
  int channels = 4;
  int intervalSeconds = 60;
  bool gaps = true;  // a few runs of VALUE_NULL and VALUE_30FF
};

// Fills `doc` (its statistics too) and selects all records.
void MakeDemoDocument(CTalvoDoc& doc, const DemoDocumentOptions& options = {});

// The largest document: MAX_RECORDS records of 8 channels, made on first use
// and kept (the benchmarks' data).
const CTalvoDoc& FullDemoDocument();
