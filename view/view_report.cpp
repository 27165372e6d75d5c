// What a printed report reads of a record view or of a whole document.
#include <QWidget>
#include <algorithm>

#include "records/document.h"
#include "records/report_source.h"
#include "ui/part_commands.h"
#include "ui/report_job.h"
#include "view/chart_render.h"
#include "view/talvo_view.h"

namespace {

// The chart of a report made without a window: a fixed view size whose plot
// (1048 x 800 pixels) has about the proportions of the report's curve frame.
constexpr int PRINT_CHART_VIEW_WIDTH = 1088;
constexpr int PRINT_CHART_VIEW_HEIGHT = 952;

void SetAxisRecords(ReportSource& s, double xScale, int plotWidth) {
  for (int t = 0; t < REPORT_AXIS_COLUMNS; ++t)
    s.axisRecords[t] = TimeAxisRecord(t, s.first, s.end, xScale, plotWidth);
}

}  // namespace

bool MakeShownReport(QWidget* widget, ReportKind kind, ReportJob* job) {
  auto* view = qobject_cast<CTalvoView*>(widget);
  if (!view || !view->GetDocument()) return false;
  if (kind != REPORT_DATA) {
    // The report prints the chart's pixel copy: draw it now, for the range
    // and channels shown.
    view->DrawChart();
    view->update();
  }
  *job = ReportJob{};
  job->kind = kind;
  ReportSource& s = job->source;
  s.doc = view->GetDocument();
  s.first = view->m_viewFirst;
  s.end = view->m_viewEnd;
  ClampReportRange(*s.doc, &s.first, &s.end);
  for (int c = 0; c < REPORT_CHANNELS; ++c) {
    s.curveShown[c] = view->ChannelChecked(c);
    job->colors[c] = view->m_channelColor[c];
  }
  if (kind != REPORT_DATA) {
    job->chart = view->ChartImage();
    SetAxisRecords(s, view->m_xScale, std::max(1, job->chart.width()));
  }
  return true;
}

ReportJob MakeDocumentReport(const CTalvoDoc& doc, ReportKind kind) {
  ReportJob job;
  job.kind = kind;
  ReportSource& s = job.source;
  s.doc = &doc;
  s.first = 0;
  s.end = doc.m_count;
  ClampReportRange(doc, &s.first, &s.end);

  ChartRequest rq = MakeChartRequest();
  rq.source.values = doc.m_values.data();
  rq.source.records = s.end;
  rq.source.channelCount = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);
  rq.source.alarmLow = doc.m_alarmLow;
  rq.source.alarmHigh = doc.m_alarmHigh;
  for (int c = 0; c < rq.source.channelCount; ++c) rq.source.checked[c] = true;
  rq.source.first = s.first;
  rq.source.end = s.end;
  rq.times = &doc.m_times;
  rq.geometry = ChartGeometry{PRINT_CHART_VIEW_WIDTH, PRINT_CHART_VIEW_HEIGHT};
  ChartPicture picture;
  DrawChart(rq, &picture);

  const ChartLayout& l = picture.layout;
  for (int c = 0; c < REPORT_CHANNELS; ++c) job.colors[c] = rq.colors[c];
  if (kind != REPORT_DATA) {
    job.chart = picture.image;
    SetAxisRecords(s, l.xScale, rq.geometry.PlotWidth());
  }
  return job;
}
