// The printed report's page plan: rows per page and block, block columns,
// header variants, the running row number, the header block's texts and
// positions, the curve block, the analysis section, and the statistics and
// interval texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <tuple>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "print/report_plan.h"
#include "records/analysis.h"
#include "records/analysis_text.h"
#include "records/document.h"
#include "records/range_statistics.h"
#include "records/record_file.h"

namespace {

// A 600 dpi A4 printable area.
constexpr int W = 4800;
constexpr int V = 6800;

std::string U(const std::string& cp936) { return Cp936ToUtf8(cp936); }
std::string T(const char* utf8) { return Utf8ToCp936(utf8); }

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
  s.identity.printedAt = "2024-06-01 10:11:12";
  s.identity.programVersion = "1.9.6.6";
  s.identity.userLevel = Utf8ToCp936("操作员");
  s.identity.sourceName = Utf8ToCp936("冷库.Pellixx");
  s.identity.sourceSha256 = std::string(64, 'a');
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

int Sum(const std::vector<int>& v) {
  int s = 0;
  for (int x : v) s += x;
  return s;
}

// The page's texts in UTF-8, one string.
std::string PageText(const ReportPage& p) {
  std::string out;
  for (const ReportText& t : p.texts) out += U(t.text) + "\n";
  return out;
}

// Printable areas in 600 dpi pixels (6.35 mm margins): A4, Letter, A5 and
// A4 landscape.
struct Paper {
  const char* name;
  int width, height;
};
constexpr Paper kPapers[] = {
    {"A4", 4661, 6866}, {"Letter", 4950, 6450}, {"A5", 3350, 4811}, {"A4 landscape", 6866, 4661}};

// ---- rows and pages ----

// Every row is printed exactly once, in order, on every paper and for every
// channel count; rows stay above the page number, blocks never touch.
// (Letter and landscape used to lose rows: the rows per page were those of
// A4 portrait.)
TEST(ReportPlan, EveryRowOnceOnEveryPaper) {
  for (const Paper& paper : kPapers) {
    for (int n : {1, 2, 4, 5, 8}) {
      const CTalvoDoc doc = MakeDoc(n, 5000);
      for (ReportKind kind : {REPORT_DATA, REPORT_DATA_AND_CURVE}) {
        const ReportPlan plan = PlanReport(SourceOf(doc), kind, paper.width, paper.height);
        const std::string what = std::string(paper.name) + " " + std::to_string(n) + " ch";
        EXPECT_EQ(Sum(RowsPerPage(plan, 0)), 5000) << what;
        const ReportMetrics& m = plan.metrics;
        const int cells = plan.table.Columns() + ReportTableLayout::BLOCK_GAP;
        for (const ReportPage& page : plan.pages) {
          for (size_t b = 0; b < page.blocks.size(); ++b) {
            const ReportBlock& block = page.blocks[b];
            if (block.rows > 0) {
              EXPECT_GE(BlockRowY(block, m.lineStep, 0), block.headerY + m.font.height) << what;
              EXPECT_LE(BlockRowY(block, m.lineStep, block.rows - 1) + m.font.height, m.bottom)
                  << what;
            }
            const int next = b + 1 < page.blocks.size() ? page.blocks[b + 1].x : m.width;
            EXPECT_LE(block.x + cells * plan.tableFont.width, next) << what << " block " << b;
          }
          // The page number under the body, inside the page.
          const ReportText& number = page.texts.back();
          EXPECT_GT(number.y, m.bottom) << what;
          EXPECT_LE(number.y + m.font.height, m.height) << what;
        }
      }
    }
  }
}

// The usual number of blocks side by side, more where the page is wide.
TEST(ReportPlan, BlocksPerPage) {
  struct Case {
    int channels;
    const Paper& paper;
    size_t blocks;
  } cases[] = {
      {1, kPapers[0], 3}, {2, kPapers[0], 3}, {3, kPapers[0], 2}, {5, kPapers[0], 2},
      {6, kPapers[0], 1}, {8, kPapers[0], 1}, {8, kPapers[3], 2}, {2, kPapers[2], 3},
  };
  for (const Case& c : cases) {
    const CTalvoDoc doc = MakeDoc(c.channels, 3000);
    const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, c.paper.width, c.paper.height);
    ASSERT_GE(plan.pages.size(), 2u);
    EXPECT_EQ(plan.pages[1].blocks.size(), c.blocks) << c.channels << " " << c.paper.name;
    // Later pages: the same rows in every block, more than on the first.
    const auto& later = plan.pages[1].blocks;
    for (const ReportBlock& b : later) EXPECT_EQ(b.rows, later[0].rows);
    EXPECT_GT(later[0].rows, plan.pages[0].blocks[0].rows);
    EXPECT_GT(later[0].rows, 60) << c.channels << " " << c.paper.name;
  }
}

TEST(ReportPlan, TwoChannelsDataOnly500Records) {
  const CTalvoDoc doc = MakeDoc(2, 500);
  const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, W, V);
  const std::vector<int> rows = RowsPerPage(plan, 0);
  EXPECT_EQ(Sum(rows), 500);
  const auto& p1 = plan.pages[0].blocks;
  ASSERT_EQ(p1.size(), 3u);
  // Blocks evenly over the page, each with its header and rows a line apart.
  const double L = plan.metrics.lineStep;
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(p1[b].x, W / 24 + b * ((W - 2 * (W / 24)) / 3));
    EXPECT_EQ(BlockRowY(p1[b], L, 0), int(p1[b].headerY + L));
    EXPECT_EQ(p1[b].rows, p1[0].rows);
  }
  // The header block and its statistics come before the table.
  EXPECT_GT(p1[0].headerY, plan.pages[0].texts[9].y);
}

// Page 1 names the archive's entry and the SHA-256 of the file, and says
// that a CSV conversion is no download; nothing of that for a document that
// has neither.
TEST(ReportPlan, ArchiveEntryAndCsvConversionOnPageOne) {
  CTalvoDoc doc = MakeDoc(2, 10);
  auto page1 = [&]() -> std::string {
    ReportSource src = SourceOf(doc);
    src.identity = MakeReportIdentity(doc, 0, 1);
    const ReportPlan plan = PlanReport(src, REPORT_DATA, W, V);
    std::string all;
    for (const ReportText& t : plan.pages[0].texts) all += Cp936ToUtf8(t.text) + "\n";
    return all;
  };
  std::string text = page1();
  EXPECT_EQ(text.find("记录库编号"), std::string::npos);
  EXPECT_EQ(text.find("由CSV转换"), std::string::npos);
  EXPECT_EQ(text.find("SHA-256"), std::string::npos);
  doc.m_archiveId = 12;
  doc.m_sha256 = std::string(64, 'c');
  text = page1();
  EXPECT_NE(text.find("记录库编号:12"), std::string::npos) << text;
  EXPECT_NE(text.find("SHA-256:" + doc.m_sha256), std::string::npos) << text;
  EXPECT_EQ(text.find("由CSV转换"), std::string::npos);
  SetCsvMark(doc.m_fileTag);
  EXPECT_NE(page1().find("由CSV转换"), std::string::npos);
}

TEST(ReportPlan, OneRecordPrintsOneRow) {
  const CTalvoDoc doc = MakeDoc(3, 1);
  const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, W, V);
  ASSERT_EQ(plan.pages.size(), 1u);
  ASSERT_EQ(plan.pages[0].blocks.size(), 1u);
  EXPECT_EQ(plan.pages[0].blocks[0].rows, 1);
  EXPECT_EQ(plan.rows, 1);
}

// A long table used to stop after 83 later pages; every row is printed now.
TEST(ReportPlan, LongTablePrintsEveryRow) {
  const CTalvoDoc doc = MakeDoc(1, MAX_RECORDS);
  const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, W, V);
  EXPECT_EQ(Sum(RowsPerPage(plan, 0)), MAX_RECORDS);
  EXPECT_GT(plan.pages.size(), 84u);
  const std::string last = PageText(plan.pages.back());
  EXPECT_NE(last.find("第 " + std::to_string(plan.pages.size()) + " 页 / 共 " +
                      std::to_string(plan.pages.size()) + " 页"),
            std::string::npos);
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

// ---- the curve block ----

TEST(ReportPlan, CurveBlockLabelsAndLegend) {
  const CTalvoDoc doc = MakeDoc(8, 40);
  ReportSource src = SourceOf(doc);
  for (int t = 0; t < REPORT_AXIS_COLUMNS; ++t) src.axisRecords[t] = t * 4;
  src.curveShown[2] = false;
  const ReportPlan plan = PlanReport(src, REPORT_DATA_AND_CURVE, W, V);
  const ReportMetrics& m = plan.metrics;
  const ReportPage& p = plan.pages[0];
  ASSERT_TRUE(p.curve);
  EXPECT_EQ(p.curveFrame.left, m.x0 - m.unit / 100);
  EXPECT_EQ(p.curveFrame.right, m.x0 + 3 * W / 4);
  EXPECT_EQ(p.curveImage.left, m.x0);
  EXPECT_EQ(p.curveImage.right - p.curveImage.left, 3 * W / 4 - m.unit / 100);
  EXPECT_EQ(p.curveImage.bottom - p.curveImage.top, 4 * V / 10);
  // Below the header block and its notes.
  EXPECT_GT(p.curveFrame.top, p.texts[0].y);
  ASSERT_EQ(p.labels.size(), 22u);
  EXPECT_EQ(p.labels[0].text, "2024-03-05");
  EXPECT_EQ(p.labels[1].text, "00:00:00");
  EXPECT_EQ(p.labels[2].x, int(3 * m.x0 / 4 + 0.67 * m.x0));
  EXPECT_EQ(p.labels[3].text, "00:04:00");
  EXPECT_EQ(p.labels[21].text, "00:39:00");  // the last record at the right end
  for (const ReportText& t : p.labels) EXPECT_GT(t.y, p.curveFrame.bottom);
  ASSERT_FALSE(p.blocks.empty());
  EXPECT_LT(p.labels.back().y + m.labelFont.height, p.blocks[0].headerY);
  // The legend: a bar per channel drawn, right of the frame, with its name.
  ASSERT_EQ(p.swatches.size(), 7u);
  EXPECT_EQ(p.swatches[2].channel, 3);
  for (const ReportSwatch& s : p.swatches) {
    EXPECT_GT(s.rect.left, p.curveFrame.right);
    EXPECT_LE(s.rect.right, W);
  }
  const std::string text = PageText(p);
  EXPECT_NE(text.find("通道8(" + U(UnitName(1)) + ")"), std::string::npos);
  EXPECT_EQ(RowsPerPage(plan, 0).size(), plan.pages.size());
  EXPECT_EQ(Sum(RowsPerPage(plan, 0)), 40);
}

// The chart and its labels fit under the header block of eight channels
// on every paper.
TEST(ReportPlan, CurveFitsOnTheFirstPage) {
  const CTalvoDoc doc = MakeDoc(8, 10);
  for (const Paper& paper : kPapers) {
    const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_CURVE, paper.width, paper.height);
    ASSERT_TRUE(plan.pages[0].curve) << paper.name;
    const ReportPage& p = plan.pages[0];
    EXPECT_LE(p.labels.back().y + plan.metrics.labelFont.height, plan.metrics.bottom);
    for (const ReportText& t : p.texts)
      if (t.y < p.curveFrame.top) {
        EXPECT_LT(t.y + plan.metrics.font.height, p.curveFrame.top);
      }
  }
}

// ---- page identity, header block and notes ----

TEST(ReportPlan, HeaderBlockLines) {
  CTalvoDoc doc = MakeDoc(2, 500);
  std::snprintf(doc.m_model, sizeof doc.m_model, "PX-200");
  doc.m_kind[1] = 2;
  doc.m_unit[1] = 3;
  doc.m_decimals[0] = 1;
  doc.m_alarmSwitch[1] = 1;
  for (int k = 0; k < 500; ++k) doc.m_values[size_t(k) * 8 + 1] = 40.5f + float(k % 10);
  doc.m_values[8 * 3 + 1] = VALUE_NULL;
  doc.m_values[8 * 4 + 1] = VALUE_30FF;
  const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_DATA, W, V);
  const auto& t = plan.pages[0].texts;
  ASSERT_GE(t.size(), 11u);
  const ReportMetrics& m = plan.metrics;
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(t[i].x, m.x0);
    EXPECT_EQ(t[i].y, int(m.y0 + (i + 1) * m.lineStep));
  }
  EXPECT_EQ(U(t[0].text), "用户名:张三  标题:冷库 SN:SN01234567");
  EXPECT_EQ(U(t[1].text), "记录次数:500  溢出次数:2  记录容量:16000   记录间隔:1分钟");
  EXPECT_EQ(U(t[2].text), "启动时间:2024-03-05 08:00:00");
  EXPECT_EQ(U(t[3].text),
            "开启通道数:2 开始时间:2024-03-05  00:00:00 结束时间:2024-03-05  08:19:00");
  EXPECT_EQ(U(t[4].text),
            "型号:PX-200  打印时间:2024-06-01 10:11:12  程序版本:PELLIX 1.9.6.6  登录级别:操作员");
  EXPECT_EQ(U(t[5].text), "源文件:冷库.Pellixx");
  EXPECT_EQ(U(t[6].text), "SHA-256:" + std::string(64, 'a'));
  EXPECT_EQ(U(t[7].text), "通道1: " + U(KindName(1)) + " " + U(UnitName(1)) +
                              " 最大值:20  最小值:20  平均值:20  报警关闭  读数:500  缺失:0");
  EXPECT_EQ(U(t[8].text), "通道2: " + U(KindName(2)) + " " + U(UnitName(3)) +
                              " 最大值:49.5  最小值:40.5  平均值:45.0  报警:-20.0~50.0  "
                              "读数:498  缺失:2");
  EXPECT_NE(U(t[9].text).find("NULL"), std::string::npos);
  EXPECT_NE(U(t[9].text).find("30FF"), std::string::npos);
  EXPECT_NE(U(t[10].text).find("*"), std::string::npos);

  // A document from the instrument has no source file; an archive entry
  // adds its line.
  ReportSource src = SourceOf(doc);
  src.identity.sourceName.clear();
  src.identity.sourceSha256.clear();
  src.identity.archiveEntry = Utf8ToCp936("记录库编号:12");
  const ReportPlan fromInstrument = PlanReport(src, REPORT_DATA, W, V);
  EXPECT_EQ(U(fromInstrument.pages[0].texts[5].text), "源文件:(仪器下载,未从文件打开)");
  EXPECT_EQ(U(fromInstrument.pages[0].texts[6].text), "记录库编号:12");
}

// Every page says which page of how many; from the second on, which
// recording and which range.
TEST(ReportPlan, EveryPageSaysWhichRecordingAndWhichPage) {
  CTalvoDoc doc = MakeDoc(3, 2000);
  std::snprintf(doc.m_model, sizeof doc.m_model, "PX-200");
  ReportSource src = SourceOf(doc);
  src.first = 10;
  src.end = 1500;
  const ReportPlan plan = PlanReport(src, REPORT_DATA_AND_CURVE, W, V);
  const int total = int(plan.pages.size());
  ASSERT_GT(total, 3);
  for (int i = 0; i < total; ++i) {
    const std::string text = PageText(plan.pages[size_t(i)]);
    EXPECT_NE(
        text.find("第 " + std::to_string(i + 1) + " 页 / 共 " + std::to_string(total) + " 页"),
        std::string::npos)
        << i;
    if (i == 0) continue;
    EXPECT_EQ(U(plan.pages[size_t(i)].texts[0].text),
              "型号:PX-200  序列号:SN01234567  标题:冷库  打印范围:2024-03-05 00:10:00 ~ "
              "2024-03-06 00:59:00")
        << i;
    if (!plan.pages[size_t(i)].blocks.empty()) {
      EXPECT_LT(plan.pages[size_t(i)].texts[0].y + plan.metrics.font.height,
                plan.pages[size_t(i)].blocks[0].headerY);
    }
  }
}

// The signature block ends the report, on the last page, under the last
// row; a full last page sends it to a page of its own.
TEST(ReportPlan, SignaturesAtTheEnd) {
  for (int records : {10, 285, 2000}) {
    const CTalvoDoc doc = MakeDoc(2, records);
    for (ReportKind kind : {REPORT_DATA, REPORT_CURVE, REPORT_DATA_AND_CURVE}) {
      const ReportPlan plan = PlanReport(SourceOf(doc), kind, W, V);
      const ReportPage& last = plan.pages.back();
      int lowestRow = 0;
      for (const ReportBlock& b : last.blocks)
        if (b.rows > 0)
          lowestRow = std::max(lowestRow, BlockRowY(b, plan.metrics.lineStep, b.rows - 1));
      int found = 0;
      for (const ReportText& t : last.texts) {
        const std::string u = U(t.text);
        for (const char* role : {"编制:", "审核:", "批准:"}) {
          if (u.rfind(role, 0) != 0) continue;
          ++found;
          EXPECT_NE(u.find("姓名"), std::string::npos);
          EXPECT_NE(u.find("日期"), std::string::npos);
          EXPECT_NE(u.find("签名"), std::string::npos);
          EXPECT_GT(t.y, lowestRow);
          EXPECT_LE(t.y + plan.metrics.font.height, plan.metrics.bottom);
        }
      }
      EXPECT_EQ(found, 3) << records << " " << kind;
      for (size_t p = 0; p + 1 < plan.pages.size(); ++p)
        EXPECT_EQ(PageText(plan.pages[p]).find("审核:"), std::string::npos);
    }
  }
}

// ---- the analysis section ----

// Channel 1 (alarm -20..50 on) goes above its limit at records 3 and 4 of
// every ten and below it at record 7: two excursions per ten records.
// Channel 2 stays at 21 with its alarm off.
CTalvoDoc ExcursionDoc(int records) {
  CTalvoDoc doc = MakeDoc(2, records);
  doc.m_alarmSwitch[0] = 1;
  for (int k = 0; k < records; ++k) {
    float& v = doc.m_values[size_t(k) * MAX_CHANNELS];
    v = k % 10 == 3 ? 60.0f : k % 10 == 4 ? 55.5f : k % 10 == 7 ? -25.0f : 10.0f + k % 3;
  }
  return doc;
}

// Every text of the plan in page order: page index, and the text in UTF-8.
std::vector<std::pair<size_t, std::string>> AllTexts(const ReportPlan& plan) {
  std::vector<std::pair<size_t, std::string>> out;
  for (size_t p = 0; p < plan.pages.size(); ++p)
    for (const ReportText& t : plan.pages[p].texts) out.emplace_back(p, U(t.text));
  return out;
}

// The excursion rows of the plan as (channel, side, start), in print order.
using ExcursionKey = std::tuple<int, std::string, std::string>;
std::vector<ExcursionKey> ExcursionRows(const ReportPlan& plan) {
  static const std::regex row(
      "^通道(\\d+) +(超上限|超下限) +(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) ");
  std::vector<ExcursionKey> out;
  std::smatch m;
  for (const auto& [page, text] : AllTexts(plan))
    if (std::regex_search(text, m, row)) out.emplace_back(std::stoi(m[1]) - 1, m[2], m[3]);
  return out;
}

std::vector<ExcursionKey> ExpectedRows(const CTalvoDoc& doc, const RecordAnalysis& a) {
  std::vector<ExcursionKey> out;
  for (const Excursion* e : ExcursionsInOrder(a)) {
    if (out.size() == REPORT_EXCURSION_ROWS) break;
    out.emplace_back(e->channel, U(SideText(e->side)), RecordTimeText(doc, e->first));
  }
  return out;
}

// Lines that hold `text`; with `whole`, lines that are `text`.
size_t Occurrences(const ReportPlan& plan, const std::string& text, bool whole = false) {
  size_t n = 0;
  for (const auto& [page, t] : AllTexts(plan))
    n += whole ? t == text : t.find(text) != std::string::npos;
  return n;
}

size_t Matches(const ReportPlan& plan, const char* pattern) {
  const std::regex re(pattern);
  size_t n = 0;
  for (const auto& [page, t] : AllTexts(plan)) n += std::regex_search(t, re);
  return n;
}

// On every paper and after every other part: each of the first 200
// excursions exactly once and in start order, their number under them,
// the channel table (whole where the page is wide enough, else in two
// parts), every line inside the page and none over another, the header of
// the list again on every page it goes on to, the signatures last.
TEST(ReportAnalysis, FlowsOverThePagesOfEveryPaper) {
  for (int records : {500, 3000}) {
    const CTalvoDoc doc = ExcursionDoc(records);
    AnalysisOptions o;
    o.end = records;
    const RecordAnalysis a = AnalyseRecords(doc, o);
    const size_t total = ExcursionCount(a);
    ASSERT_EQ(total, size_t(records / 5));
    const std::vector<ExcursionKey> want = ExpectedRows(doc, a);
    ASSERT_EQ(want.size(), std::min<size_t>(total, REPORT_EXCURSION_ROWS));
    const std::string count = "共 " + std::to_string(total) + " 次超限" +
                              (total > REPORT_EXCURSION_ROWS ? ", 以上列出前 200 次。" : "。");
    for (const Paper& paper : kPapers) {
      for (int kind : {int(REPORT_ANALYSIS), REPORT_DATA | REPORT_ANALYSIS,
                       REPORT_DATA_AND_CURVE | REPORT_ANALYSIS, REPORT_CURVE | REPORT_ANALYSIS}) {
        const std::string what = std::string(paper.name) + " kind " + std::to_string(kind) + " " +
                                 std::to_string(records);
        const ReportPlan plan =
            PlanReport(SourceOf(doc), ReportKind(kind), paper.width, paper.height);
        EXPECT_EQ(plan.excursions, total) << what;
        EXPECT_EQ(ExcursionRows(plan), want) << what;
        EXPECT_EQ(Occurrences(plan, count), 1u) << what;
        EXPECT_EQ(Occurrences(plan, "分析", true), 1u) << what;
        if (kind & REPORT_DATA) {
          EXPECT_EQ(Sum(RowsPerPage(plan, 0)), records) << what;
        }

        // The channel table: its rows once per part, the MKT of channel 1.
        const bool wide = paper.width > paper.height;
        const size_t parts = wide ? 1 : 2;
        EXPECT_EQ(Matches(plan, "^通道 +类型 +单位 +读数 +缺失 .* MKT"), 1u) << what;
        EXPECT_EQ(Matches(plan, "^通道 +下限 +上限 +超上限时间 +超下限时间 +超限次数 +最长超限$"),
                  wide ? 0u : 1u)
            << what;
        EXPECT_EQ(Matches(plan, " MKT +下限 +上限 "), wide ? 1u : 0u) << what;
        size_t channelRows = 0;
        for (const auto& [page, t] : AllTexts(plan))
          channelRows += t.rfind("通道2 ", 0) == 0 && t.find("超") == std::string::npos;
        EXPECT_EQ(channelRows, parts) << what;
        ASSERT_TRUE(a.channels[0].hasMkt);
        EXPECT_EQ(Occurrences(plan, "  " + U(MeanText(doc, 0, a.channels[0].mkt))), 1u) << what;

        // In order: excursions after the channel table, the count after
        // the last excursion, the signatures after the count.
        const auto texts = AllTexts(plan);
        auto at = [&](const std::string& prefix) {
          for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i].second.rfind(prefix, 0) == 0) return i;
          ADD_FAILURE() << "no line begins with " << prefix;
          return texts.size();
        };
        size_t lastRow = 0;
        for (size_t i = 0; i < texts.size(); ++i)
          if (std::regex_search(texts[i].second, std::regex("^通道\\d+ +(超上限|超下限) ")))
            lastRow = i;
        EXPECT_LT(at("各通道统计"), at("超限列表"));
        EXPECT_LT(at("超限列表"), lastRow);
        EXPECT_LT(lastRow, at("共 "));
        EXPECT_LT(at("共 "), at("编制:"));
        EXPECT_EQ(texts[at("编制:")].first, plan.pages.size() - 1) << what;
        // A page of its own after a table or a curve.
        if (kind != REPORT_ANALYSIS) {
          const size_t page = texts[at("分析")].first;
          EXPECT_GT(page, 0u);
          EXPECT_TRUE(plan.pages[page].blocks.empty()) << what;
          EXPECT_FALSE(plan.pages[page].curve) << what;
        }

        const ReportMetrics& m = plan.metrics;
        for (size_t p = 0; p < plan.pages.size(); ++p) {
          const ReportPage& page = plan.pages[p];
          std::vector<int> ys;
          bool listHeader = false, rowBeforeHeader = false;
          for (size_t i = 0; i + 1 < page.texts.size(); ++i) {  // the last: the page number
            const ReportText& t = page.texts[i];
            const std::string u = U(t.text);
            EXPECT_LE(t.x + TextColumns(t.text) * m.font.width, m.width) << what << " " << u;
            EXPECT_LE(t.y + m.font.height, m.bottom) << what << " " << u;
            if (t.x == m.x0) ys.push_back(t.y);
            if (std::regex_search(u, std::regex("^通道 +方向 +开始 +结束 +持续 +峰值 +峰值时间$")))
              listHeader = true;
            if (std::regex_search(u, std::regex("^通道\\d+ +(超上限|超下限) ")) && !listHeader)
              rowBeforeHeader = true;
          }
          EXPECT_FALSE(rowBeforeHeader) << what << " page " << p + 1;
          for (size_t i = 1; i < ys.size(); ++i)
            EXPECT_GE(ys[i] - ys[i - 1], m.font.height) << what << " page " << p + 1;
        }
      }
    }
  }
}

// The figures are those of the printed range with the limits, delay and
// ΔH handed in (a record view's 分析 tab); the stored document is left as
// it is.
TEST(ReportAnalysis, PrintedRangeAndTheGivenSettings) {
  CTalvoDoc doc = ExcursionDoc(1000);
  ReportSource src = SourceOf(doc);
  src.first = 100;
  src.end = 300;
  src.analysis.limits[1] = {true, 0.0f, 21.0f};  // channel 2 at 21: one run over the range
  src.analysis.delaySeconds = 120;               // channel 1's runs of 60 and 120 s
  src.analysis.activationEnergy = 100;
  src.analysis.first = 0;  // the printed range rules
  src.analysis.end = 1000;
  const ReportPlan plan = PlanReport(src, REPORT_ANALYSIS, W, V);

  AnalysisOptions o = src.analysis;
  o.first = 100;
  o.end = 300;
  const RecordAnalysis a = AnalyseRecords(doc, o);
  // 20 runs above of 120 s, the 20 below of 60 s dropped, channel 2's one.
  EXPECT_EQ(plan.excursions, 21u);
  EXPECT_EQ(ExcursionRows(plan), ExpectedRows(doc, a));
  EXPECT_EQ(std::get<2>(ExcursionRows(plan).front()), "2024-03-05 01:40:00");
  EXPECT_EQ(Occurrences(plan, "记录: 200 条  2024-03-05 01:40:00 ~ 2024-03-05 04:59:00"), 1u);
  EXPECT_EQ(Occurrences(plan, "延时: 00:02:00  活化能ΔH: 100 kJ/mol"), 1u);
  EXPECT_EQ(Occurrences(plan, "通道2的上下限为分析时设定: 0.0~21.0"), 1u);
  EXPECT_EQ(Occurrences(plan, "共 21 次超限。"), 1u);
  EXPECT_EQ(doc.m_alarmSwitch[1], 0);
  // The header block's statistics are of the same range.
  EXPECT_EQ(plan.statistics.channels[0].readings, 200);
}

// Nothing to list: a range without readings beyond limits, a document
// without limits, an empty range; the section still ends in one line that
// says so, and the report with its signatures.
TEST(ReportAnalysis, NothingToList) {
  CTalvoDoc doc = MakeDoc(3, 50);
  ReportSource src = SourceOf(doc);
  for (auto [first, end] : {std::pair{0, 50}, std::pair{20, 20}}) {
    src.first = first;
    src.end = end;
    const ReportPlan plan = PlanReport(src, REPORT_ANALYSIS, W, V);
    EXPECT_EQ(plan.excursions, 0u);
    EXPECT_TRUE(ExcursionRows(plan).empty());
    EXPECT_EQ(Occurrences(plan, "超限列表: 没有超限。"), 1u);
    EXPECT_EQ(Occurrences(plan, "批准:"), 1u);
    EXPECT_EQ(plan.pages.size(), 1u);
  }
}

// Pages far too small for any text (lines cut to nothing) still end, with
// a line for each excursion and the count.
TEST(ReportAnalysis, TinyPagesEnd) {
  const CTalvoDoc doc = ExcursionDoc(200);
  for (auto [w, h] : {std::pair{40, 40}, std::pair{1, 1}, std::pair{300, 120}}) {
    const ReportPlan plan = PlanReport(SourceOf(doc), REPORT_ANALYSIS, w, h);
    EXPECT_EQ(Occurrences(plan, "共 40 次超限。"), 1u) << w << "x" << h;
    EXPECT_LT(plan.pages.size(), 2000u);
  }
}

// Pages too small for a row of the table still print every row once and
// end (they used to add empty pages until memory ran out).
TEST(ReportPlan, TinyPagesEnd) {
  const CTalvoDoc doc = MakeDoc(3, 50);
  for (auto [w, h] : {std::pair{1, 1}, std::pair{5, 5}, std::pair{40, 40}}) {
    for (ReportKind kind : {REPORT_DATA, REPORT_DATA_AND_CURVE}) {
      const ReportPlan plan = PlanReport(SourceOf(doc), kind, w, h);
      EXPECT_EQ(Sum(RowsPerPage(plan, 0)), 50) << w << "x" << h;
      EXPECT_LT(plan.pages.size(), 2000u);
    }
  }
}

// ---- texts ----

// The exact interval, as the parameter dialog writes it (90 s used to print
// as 1分钟, 5400 s as 1小时).
TEST(ReportTexts, IntervalIsExact) {
  const std::pair<int, const char*> cases[] = {
      {1, "1秒"},      {59, "59秒"},     {60, "1分钟"},   {90, "90秒"},     {3599, "3599秒"},
      {3600, "1小时"}, {5400, "90分钟"}, {7200, "2小时"}, {2700, "45分钟"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(U(ReportIntervalText(s)), text) << s;
}

// NULL only for a channel without readings: figures equal to the alarm
// limits are figures.
TEST(ReportTexts, StatisticsLineAndItsNullRule) {
  CTalvoDoc doc = MakeDoc(3, 1);
  doc.m_decimals[0] = 1;
  doc.m_decimals[1] = 2;
  doc.m_decimals[2] = 3;
  struct Case {
    int channel;
    float max, min;
    double avg;
    int readings;
    const char* text;
  };
  const char* null = "最大值:NULL  最小值:NULL  平均值:NULL";
  const Case cases[] = {
      {0, 25.4f, 12.6f, 18.4, 3, "最大值:25  最小值:13  平均值:18"},
      {1, 25.44f, 12.6f, 18.5, 3, "最大值:25.4  最小值:12.6  平均值:18.5"},
      {2, 25.444f, -12.6f, 18.5, 3, "最大值:25.44  最小值:-12.60  平均值:18.50"},
      // Maximum and minimum at the alarm upper and lower limits.
      {1, 50, -20, 3, 9, "最大值:50.0  最小值:-20.0  平均值:3.0"},
      {1, 0, 0, 0, 0, null},
  };
  for (const Case& c : cases) {
    ChannelStatistics s;
    s.maximum = c.max;
    s.minimum = c.min;
    s.mean = c.avg;
    s.readings = c.readings;
    EXPECT_EQ(U(ReportStatisticsText(doc, c.channel, s)), c.text) << c.channel << " " << c.max;
  }
}

// The statistics are those of the printed range, whatever was shown before.
TEST(ReportTexts, StatisticsOfThePrintedRange) {
  CTalvoDoc doc = MakeDoc(2, 300);
  for (int k = 0; k < 300; ++k) doc.m_values[size_t(k) * 8 + 1] = float(k);
  for (int k = 0; k < 300; ++k) doc.m_values[size_t(k) * 8 + 0] = VALUE_NULL;
  ReportSource src = SourceOf(doc);
  src.first = 100;
  src.end = 120;
  const ReportPlan plan = PlanReport(src, REPORT_DATA, W, V);
  EXPECT_EQ(plan.statistics.channels[1].readings, 20);
  const std::string text = PageText(plan.pages[0]);
  EXPECT_NE(text.find("最大值:119.0  最小值:100.0  平均值:109.5"), std::string::npos) << text;
  EXPECT_NE(text.find("最大值:NULL  最小值:NULL  平均值:NULL  报警关闭  读数:0  缺失:20"),
            std::string::npos)
      << text;
}

// The header of every channel stands over its values for any channel count
// and any width of value; the row number leaves room for 200000.
TEST(ReportTexts, HeadersOverTheirColumns) {
  for (int n = 1; n <= 8; ++n) {
    for (int d = 1; d <= 3; ++d) {
      CTalvoDoc doc = MakeDoc(n, 3);
      for (int c = 0; c < n; ++c) {
        doc.m_decimals[c] = d;
        doc.m_unit[c] = 1 + c % 3;
        doc.m_values[size_t(c)] = c % 2 ? -15.0096f : 123456.78f;
        doc.m_values[8 + size_t(c)] = VALUE_NULL;
        doc.m_values[16 + size_t(c)] = VALUE_30FF;
      }
      const RangeStatistics stats = ComputeRangeStatistics(doc, 0, 3);
      const ReportTableLayout t = MakeTableLayout(doc, stats);
      const std::string header = ReportTableHeader(doc, t);
      for (int record = 0; record < 3; ++record) {
        const std::string row = ReportRowText(doc, t, record, 199999 + record);
        int end = ReportTableLayout::NUMBER_COLUMNS + ReportTableLayout::TIME_COLUMNS;
        EXPECT_EQ(row.substr(0, 28), std::to_string(199999 + record) + " 2024-03-05 00:0" +
                                         std::to_string(record) + ":00  ");
        for (int c = 0; c < n; ++c) {
          end += ReportTableLayout::CHANNEL_GAP + t.fieldWidth[c];
          // The value's last character and the header's in the same column,
          // the one before the mark.
          const std::string value = FormatValue(doc.Value(record, c), d);
          const std::string name =
              T("通道") + std::to_string(c + 1) + "(" + UnitName(doc.m_unit[c]) + ")";
          ASSERT_GE(int(row.size()), end - 1) << n << " " << c;
          EXPECT_EQ(row.substr(size_t(end - 1 - value.size()), value.size()), value)
              << n << " " << c;
          EXPECT_EQ(header.substr(size_t(end - 1 - name.size()), name.size()), name)
              << n << " " << c;
          // At least a gap before the field's text.
          EXPECT_EQ(row.substr(size_t(end - t.fieldWidth[c] - 2), 2), "  ");
        }
      }
    }
  }
}

// A reading at or beyond a limit that is on is marked; others and markers
// are not.
TEST(ReportTexts, ReadingsAtOrBeyondTheLimitsAreMarked) {
  CTalvoDoc doc = MakeDoc(2, 6);
  doc.m_alarmSwitch[0] = 1;  // -20 .. 50; channel 2's alarm is off
  const float values[] = {50.0f, 49.99f, -20.0f, -19.9f, 80.0f, VALUE_NULL};
  for (int k = 0; k < 6; ++k) {
    doc.m_values[size_t(k) * 8] = values[k];
    doc.m_values[size_t(k) * 8 + 1] = 80.0f;
  }
  const ReportTableLayout t = MakeTableLayout(doc, ComputeRangeStatistics(doc, 0, 6));
  const bool marked[] = {true, false, true, false, true, false};
  for (int k = 0; k < 6; ++k) {
    const std::string row = ReportRowText(doc, t, k, k + 1);
    const size_t at = ReportTableLayout::NUMBER_COLUMNS + ReportTableLayout::TIME_COLUMNS +
                      ReportTableLayout::CHANNEL_GAP + size_t(t.fieldWidth[0]) - 1;
    EXPECT_EQ(row[at] == '*', marked[k]) << k << ": " << row;
    EXPECT_NE(row.back(), '*') << k;  // channel 2: alarm off
  }
}

TEST(ReportTexts, TableHeaderAndRows) {
  CTalvoDoc doc = MakeDoc(2, 2);
  const ReportTableLayout t = MakeTableLayout(doc, ComputeRangeStatistics(doc, 0, 2));
  EXPECT_EQ(U(ReportTableHeader(doc, t)), "序号   时间                 通道1(℃)   通道2(℃)");
  EXPECT_EQ(ReportRowText(doc, t, 1, 12), "12     2024-03-05 00:01:00       20.0        21.0");
}

}  // namespace
