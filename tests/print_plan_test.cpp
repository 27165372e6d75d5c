// The printed report's page plan: rows per page and block, block columns,
// header variants, the running row number, the header block's texts and
// positions, the curve block, and the statistics and interval texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "print/report_plan.h"
#include "records/document.h"
#include "records/record_file.h"

namespace {

// A 600 dpi A4 printable area.
constexpr int W = 4800;
constexpr int V = 6800;

std::string U(const std::string& cp936) { return Cp936ToUtf8(cp936); }

CTalvoDoc MakeDoc(int channels, int records) {
  CTalvoDoc doc;
  doc.m_channelCount = channels;
  doc.m_interval = 60;
  doc.m_userName = Utf8ToCp936("张三");
  doc.m_title = Utf8ToCp936("冷库");
  std::snprintf(doc.m_serialNumber, sizeof doc.m_serialNumber, "SN01234567");
  doc.m_recordCount = records;
  doc.m_capacity = 16000;
  doc.m_overflowCount = 2;
  doc.m_startTime = "2024-03-05 08:00:00";
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    doc.m_kind[c] = 1;
    doc.m_unit[c] = 1;
    doc.m_decimals[c] = 2;
    doc.m_alarmLow[c] = -20;
    doc.m_alarmHigh[c] = 50;
  }
  doc.m_values.assign(size_t(records) * MAX_CHANNELS, 0.0f);
  for (int k = 0; k < records; ++k) {
    for (int c = 0; c < channels; ++c) doc.m_values[size_t(k) * MAX_CHANNELS + c] = 20.0f + c;
    char t[32];
    std::snprintf(t, sizeof t, "2024-03-%02d %02d:%02d:00", 5 + k / 1440, k / 60 % 24, k % 60);
    doc.m_times.push_back(t);
  }
  doc.m_count = records;
  doc.m_rangeEnd = records;
  return doc;
}

ReportSource SourceOf(const CTalvoDoc& doc) {
  ReportSource s;
  s.doc = &doc;
  s.first = 0;
  s.end = doc.m_count;
  for (int c = 0; c < 8; ++c) {
    s.viewMax[c] = 30;
    s.viewMin[c] = 10;
    s.viewAverage[c] = 20;
  }
  return s;
}

// Records printed on each page, in order, with their numbers checked to run
// on from 1 without a gap.
std::vector<int> RowsPerPage(const ReportPlan& plan, int first) {
  std::vector<int> out;
  int number = 1, record = first;
  for (const ReportPage& p : plan.pages) {
    int rows = 0;
    for (const ReportBlock& b : p.blocks) {
      EXPECT_EQ(b.firstNumber, number);
      EXPECT_EQ(b.firstRecord, record);
      number += b.rows;
      record += b.rows;
      rows += b.rows;
    }
    out.push_back(rows);
  }
  return out;
}

// ---- the cases of a finished report ----

TEST(ReportPlan, TwoChannelsDataOnly500Records) {
  const CTalvoDoc doc = MakeDoc(2, 500);
  const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, W, V);
  ASSERT_EQ(plan.pages.size(), 2u);
  EXPECT_EQ(RowsPerPage(plan, 0), (std::vector<int>{285, 215}));

  const ReportMetrics& m = plan.metrics;
  const double L = m.lineStep;
  const double yA = m.y0 + (2 + 5) * L;
  const auto& p1 = plan.pages[0].blocks;
  ASSERT_EQ(p1.size(), 3u);
  const int xs[3] = {200, W / 3 + 200, 2 * W / 3 + 200};
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(p1[b].x, xs[b]);
    EXPECT_EQ(p1[b].rows, 95);
    EXPECT_FALSE(p1[b].narrowHeader);
    EXPECT_EQ(p1[b].headerY, int(yA + 2 * L));
    EXPECT_EQ(BlockRowY(p1[b], L, 0), int(yA + 3 * L));
    EXPECT_EQ(BlockRowY(p1[b], L, 94), int(yA + 97 * L));
  }
  const auto& p2 = plan.pages[1].blocks;
  ASSERT_EQ(p2.size(), 3u);
  EXPECT_EQ(p2[0].rows, 105);
  EXPECT_EQ(p2[1].rows, 105);
  EXPECT_EQ(p2[2].rows, 5);
  EXPECT_EQ(p2[2].firstNumber + p2[2].rows - 1, 500);
  EXPECT_FALSE(p2[0].narrowHeader);
  EXPECT_TRUE(p2[1].narrowHeader);
  EXPECT_TRUE(p2[2].narrowHeader);
  for (const ReportBlock& b : p2) {
    EXPECT_EQ(b.headerY, int(m.y0 + L));
    EXPECT_EQ(BlockRowY(b, L, 0), int(m.y0 + 2 * L));
    EXPECT_EQ(BlockRowY(b, L, 104), int(m.y0 + 106 * L));
  }
}

TEST(ReportPlan, EightChannelsDataAndCurve40Records) {
  const CTalvoDoc doc = MakeDoc(8, 40);
  ReportSource src = SourceOf(doc);
  for (int t = 0; t < REPORT_AXIS_COLUMNS; ++t) src.axisRecords[t] = t * 4;
  const ReportPlan plan = PlanReport(src, REPORT_DATA_AND_CURVE, W, V);
  ASSERT_EQ(plan.pages.size(), 2u);
  EXPECT_EQ(RowsPerPage(plan, 0), (std::vector<int>{35, 5}));
  const ReportMetrics& m = plan.metrics;
  const double L = m.lineStep;
  ASSERT_EQ(plan.pages[0].blocks.size(), 1u);
  EXPECT_EQ(plan.pages[0].blocks[0].x, m.x0);
  const double yA = m.y0 + 16.5 * L + 4 * V / 10 + W / 100;
  EXPECT_EQ(plan.pages[0].blocks[0].headerY, int(yA + 2 * L));
  EXPECT_EQ(plan.pages[1].blocks[0].x, m.x0);
  EXPECT_FALSE(plan.pages[1].blocks[0].narrowHeader);

  // The curve block: frame, image and eleven pairs of time labels.
  const ReportPage& p = plan.pages[0];
  ASSERT_TRUE(p.curve);
  const double yc = m.y0 + 14 * L;
  EXPECT_EQ(p.curveFrame.left, m.x0 - W / 100);
  EXPECT_EQ(p.curveFrame.top, int(yc - W / 100));
  EXPECT_EQ(p.curveFrame.right, m.x0 + 3 * W / 4);
  EXPECT_EQ(p.curveFrame.bottom, int(yc + 4 * V / 10 + W / 100));
  EXPECT_EQ(p.curveImage.left, m.x0);
  EXPECT_EQ(p.curveImage.top, int(yc));
  EXPECT_EQ(p.curveImage.right - p.curveImage.left, 3 * W / 4 - W / 100);
  EXPECT_EQ(p.curveImage.bottom - p.curveImage.top, 4 * V / 10);
  ASSERT_EQ(p.labels.size(), 22u);
  EXPECT_EQ(p.labels[0].text, "2024-03-05");
  EXPECT_EQ(p.labels[1].text, "00:00:00");
  EXPECT_EQ(p.labels[2].x, int(3 * m.x0 / 4 + 0.67 * m.x0));
  EXPECT_EQ(p.labels[3].text, "00:04:00");
  EXPECT_EQ(p.labels[21].text, "00:39:00");  // the last record at the right end
  // Eight statistics lines push the frame down: the labels stay under it.
  for (const ReportText& t : p.labels) EXPECT_GT(t.y, p.curveFrame.bottom);
  EXPECT_LT(p.labels.back().y + m.labelFont.height, plan.pages[0].blocks[0].headerY);
}

TEST(ReportPlan, TwoChannelCurveLabelsAtTheirUsualPlace) {
  const CTalvoDoc doc = MakeDoc(2, 40);
  ReportSource src = SourceOf(doc);
  src.axisRecords[0] = 0;
  const ReportPlan plan = PlanReport(src, REPORT_CURVE, W, V);
  ASSERT_EQ(plan.pages.size(), 1u);
  EXPECT_TRUE(plan.pages[0].blocks.empty());
  const ReportMetrics& m = plan.metrics;
  const double L = m.lineStep;
  ASSERT_GE(plan.pages[0].labels.size(), 2u);
  EXPECT_EQ(plan.pages[0].labels[0].y, int(m.y0 + 8.5 * L + 4 * V / 10 + W / 100));
  EXPECT_EQ(plan.pages[0].labels[1].y, int(m.y0 + 9.5 * L + 4 * V / 10 + W / 100));
}

// Above the header: the archive's number and the file's SHA-256, and that a
// CSV conversion is no download; nothing there for a document that has
// neither.
TEST(ReportPlan, OriginLineAboveTheHeader) {
  CTalvoDoc doc = MakeDoc(2, 10);
  auto origin = [&]() -> std::string {
    const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, W, V);
    for (const ReportText& t : plan.pages[0].texts)
      if (t.y == plan.metrics.y0) return Cp936ToUtf8(t.text);
    return "(none)";
  };
  EXPECT_EQ("(none)", origin());
  doc.m_archiveId = 12;
  doc.m_sha256 = std::string(64, 'c');
  EXPECT_EQ("记录库编号:12  SHA-256:" + doc.m_sha256, origin());
  SetCsvMark(doc.m_fileTag);
  EXPECT_EQ("由CSV转换  记录库编号:12  SHA-256:" + doc.m_sha256, origin());
}

TEST(ReportPlan, OneRecordPrintsOneRow) {
  const CTalvoDoc doc = MakeDoc(3, 1);
  const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, W, V);
  ASSERT_EQ(plan.pages.size(), 1u);
  ASSERT_EQ(plan.pages[0].blocks.size(), 1u);
  EXPECT_EQ(plan.pages[0].blocks[0].rows, 1);
  EXPECT_EQ(plan.rows, 1);
}

TEST(ReportPlan, BlocksPerPageByChannelCount) {
  struct Case {
    int channels;
    std::vector<int> xs;
  };
  const int x0 = W / 9;
  const Case cases[] = {
      {1, {200, W / 3 + 200, 2 * W / 3 + 200}},
      {2, {200, W / 3 + 200, 2 * W / 3 + 200}},
      {3, {x0, x0 / 2 + W / 2}},
      {5, {x0, x0 / 2 + W / 2}},
      {6, {x0}},
      {8, {x0}},
  };
  for (const Case& c : cases) {
    const CTalvoDoc doc = MakeDoc(c.channels, 2000);
    for (ReportKind kind : {REPORT_DATA, REPORT_DATA_AND_CURVE}) {
      const ReportPlan plan = PlanReport(SourceOf(doc), kind, W, V);
      const int blocks = int(c.xs.size());
      const int r1 = kind == REPORT_DATA ? 95 : 35;
      ASSERT_GE(plan.pages.size(), 2u) << c.channels;
      for (size_t p = 0; p < 2; ++p) {
        ASSERT_EQ(int(plan.pages[p].blocks.size()), blocks) << c.channels;
        for (int b = 0; b < blocks; ++b) {
          EXPECT_EQ(plan.pages[p].blocks[b].x, c.xs[b]) << c.channels;
          EXPECT_EQ(plan.pages[p].blocks[b].rows, p == 0 ? r1 : 105) << c.channels;
          EXPECT_EQ(plan.pages[p].blocks[b].narrowHeader, p == 1 && b > 0) << c.channels;
        }
      }
      const std::vector<int> rows = RowsPerPage(plan, 0);
      int sum = 0;
      for (int r : rows) sum += r;
      EXPECT_EQ(sum, 2000) << c.channels;
    }
  }
}

// Five channels in two blocks would run the first block's values into the
// second block's numbers: the table's characters narrow to fit. Fewer
// channels keep the report font.
TEST(ReportPlan, TableTextStaysInsideItsBlock) {
  for (int n = 1; n <= 8; ++n) {
    const CTalvoDoc doc = MakeDoc(n, 400);
    const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, W, V);
    const auto& blocks = plan.pages[1].blocks;
    const int width = plan.tableFont.width;
    const int textEnd = blocks[0].x + (6 + 19 + 12 * n - 4) * width;
    const int next = blocks.size() > 1 ? blocks[1].x : W;
    EXPECT_LT(textEnd, next) << n;
    EXPECT_EQ(width == plan.metrics.font.width, n != 5) << n;
    EXPECT_EQ(plan.tableFont.height, plan.metrics.font.height);
  }
}

// A long table used to stop after 83 later pages; every row is printed now.
TEST(ReportPlan, LongTablePrintsEveryRow) {
  const CTalvoDoc doc = MakeDoc(1, MAX_RECORDS);
  const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, W, V);
  const std::vector<int> rows = RowsPerPage(plan, 0);
  int sum = 0;
  for (int r : rows) sum += r;
  EXPECT_EQ(sum, MAX_RECORDS);
  EXPECT_EQ(plan.pages.size(), 1u + (MAX_RECORDS - 285 + 314) / 315);
  EXPECT_GT(plan.pages.size(), 84u);
}

TEST(ReportPlan, DisplayedRangeOnlyAndNeverPastTheRecords) {
  const CTalvoDoc doc = MakeDoc(2, 300);
  ReportSource src = SourceOf(doc);
  src.first = 100;
  src.end = 120;
  ReportPlan plan = PlanReport(src, REPORT_DATA, W, V);
  EXPECT_EQ(RowsPerPage(plan, 100), (std::vector<int>{20}));
  EXPECT_EQ(U(plan.pages[0].texts[3].text),
            "开启通道数:2 开始时间:2024-03-05  01:40:00 结束时间:2024-03-05  01:59:00");

  // A range beyond the records, and a document whose count says more than
  // it holds, print only what is there.
  src.first = 250;
  src.end = 5000;
  plan = PlanReport(src, REPORT_DATA, W, V);
  EXPECT_EQ(plan.rows, 50);
  CTalvoDoc lying = MakeDoc(2, 10);
  lying.m_count = 1000;
  plan = PlanReport(SourceOf(lying), REPORT_DATA_AND_CURVE, W, V);
  EXPECT_EQ(plan.rows, 10);

  // An empty range: the table's header and no rows, no dates.
  src.first = src.end = 30;
  plan = PlanReport(src, REPORT_DATA_AND_CURVE, W, V);
  ASSERT_EQ(plan.pages.size(), 1u);
  ASSERT_EQ(plan.pages[0].blocks.size(), 1u);
  EXPECT_EQ(plan.pages[0].blocks[0].rows, 0);
  EXPECT_TRUE(plan.pages[0].labels.empty());
}

// ---- header block ----

TEST(ReportPlan, HeaderBlockLines) {
  CTalvoDoc doc = MakeDoc(2, 500);
  doc.m_kind[1] = 2;
  doc.m_unit[1] = 3;
  doc.m_decimals[0] = 1;
  ReportSource src = SourceOf(doc);
  src.viewMax[1] = 75.26f;
  src.viewMin[1] = 40.5f;
  src.viewAverage[1] = 60.125f;
  const ReportPlan plan = PlanReport(src, REPORT_DATA, W, V);
  const auto& t = plan.pages[0].texts;
  ASSERT_EQ(t.size(), 6u);
  const ReportMetrics& m = plan.metrics;
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].x, m.x0);
    EXPECT_EQ(t[i].y, int(m.y0 + (i + 1) * m.lineStep));
  }
  EXPECT_EQ(U(t[0].text), "用户名:张三  标题:冷库 SN:SN01234567");
  EXPECT_EQ(U(t[1].text), "记录次数:500  溢出次数:2  记录容量:16000   记录间隔:60秒");
  EXPECT_EQ(U(t[2].text), "启动时间:2024-03-05 08:00:00");
  EXPECT_EQ(U(t[3].text),
            "开启通道数:2 开始时间:2024-03-05  00:00:00 结束时间:2024-03-05  08:19:00");
  EXPECT_EQ(U(t[4].text),
            "通道1: " + U(KindName(1)) + " " + U(UnitName(1)) + " 最大值:30  最小值:10  平均值:20");
  EXPECT_EQ(U(t[5].text), "通道2: " + U(KindName(2)) + " " + U(UnitName(3)) +
                              " 最大值:75.3  最小值:40.5  平均值:60.1");
}

TEST(ReportTexts, IntervalSwitchesToHoursAtOneHour) {
  const std::pair<int, const char*> cases[] = {
      {1, "1秒"},      {60, "60秒"},    {61, "1分钟"},   {3599, "59分钟"},
      {3600, "1小时"}, {3601, "1小时"}, {7200, "2小时"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(U(ReportIntervalText(s)), text) << s;
}

TEST(ReportTexts, StatisticsLineAndItsNullRule) {
  CTalvoDoc doc = MakeDoc(3, 1);
  doc.m_decimals[0] = 1;
  doc.m_decimals[1] = 2;
  doc.m_decimals[2] = 3;
  struct Case {
    int channel;
    float max, min, avg;
    const char* text;
  };
  const char* null = "最大值:NULL  最小值:NULL  平均值:NULL";
  const Case cases[] = {
      {0, 25.4f, 12.6f, 18.4f, "最大值:25  最小值:13  平均值:18"},
      {1, 25.44f, 12.6f, 18.5f, "最大值:25.4  最小值:12.6  平均值:18.5"},
      {2, 25.444f, -12.6f, 18.5f, "最大值:25.44  最小值:-12.60  平均值:18.50"},
      // Maximum and minimum at the alarm upper and lower limits.
      {1, 50, -20, 3, null},
      // Only one of them at its limit: figures.
      {1, 50, -19, 3, "最大值:50.0  最小值:-19.0  平均值:3.0"},
      {1, 49, -20, 3, "最大值:49.0  最小值:-20.0  平均值:3.0"},
      // No reading in the range: the chart leaves -65535/65535.
      {1, -65535, 65535, 0, null},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U(ReportStatisticsText(doc, c.channel, c.max, c.min, c.avg)), c.text)
        << c.channel << " " << c.max;
  }
}

TEST(ReportTexts, TableHeaderAndRows) {
  EXPECT_EQ(U(ReportTableHeader(2, false)), "序号      时间               通道1   通道2   ");
  EXPECT_EQ(U(ReportTableHeader(2, true)), "序号      时间              通道1   通道2   ");
  CTalvoDoc doc = MakeDoc(3, 2);
  for (int c = 0; c < 3; ++c) doc.m_decimals[c] = 3;
  doc.m_values[0] = VALUE_NULL;
  doc.m_values[1] = VALUE_30FF;
  doc.m_values[2] = 123456.78f;  // longer than 8: not cut
  doc.m_values[8] = -5.5f;
  EXPECT_EQ(ReportRowText(doc, 0, 1),
            "1     2024-03-05 00:00:00    NULL        30FF        123456.78");
  EXPECT_EQ(ReportRowText(doc, 1, 123456),
            "1234562024-03-05 00:01:00    -5.50       21.00       22.00   ");
}

}  // namespace
