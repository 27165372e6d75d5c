#pragma once
#include <QImage>

#include "records/report_source.h"

// One printed report: the figures, the kind and the chart's pixel copy
// (kinds 2 and 3; a null image leaves the frame empty). The record view
// makes it, the report draws it.
struct ReportJob {
  ReportSource source;
  ReportKind kind = REPORT_DATA;
  QImage chart;
};
