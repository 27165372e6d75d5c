#pragma once
#include <QColor>
#include <QImage>

#include "records/report_source.h"

// One printed report: the figures, the kind, the chart's pixel copy (kinds
// 2 and 3; a null image leaves the frame empty) with the colour of each
// channel's curve for the legend, and whether a PDF file is to be PDF/A-1b.
// The record view makes it, the report draws it.
struct ReportJob {
  ReportSource source;
  ReportKind kind = REPORT_DATA;
  QImage chart;
  QColor colors[REPORT_CHANNELS];
  bool pdfa = false;
};
