// The data list and the CSV and text exports, byte for byte in code page 936.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "link/parameters.h"  // with the export: one set of mode words for both
#include "records/export.h"
#include "records/range_statistics.h"
#include "records/time_filter.h"
#include "records_fixture.h"

namespace {

// 2 channels (温度 with one decimal, 湿度 without), 5 records; record 3 has
// no humidity reading and record 4 a sensor fault on temperature.
CTalvoDoc ExportDoc() {
  CTalvoDoc doc = SampleDoc(2, 5);
  doc.m_values[4 * 8 + 0] = VALUE_30FF;
  return doc;
}

// Lines joined without a break after the last.
std::string Rows(std::initializer_list<const char*> lines) { return Lines(lines, false); }

const char* const kCsvHeader[] = {
    "用户名:,张三",
    "标题:,冷库一号",
    "记录次数:,1500",
    "记录容量:,32000",
    "启动时间:,2024-01-02 03:04:05",
    "启动方式:,立即启动",
    "停止方式:,手动停止",
    "记录间隔:,60秒",
    "型号:,PX-2000",
    "序列号:,SN00012345",
    "开启通道数:,2",
    "通道1下限:,-20.0,通道1上限:,60.0,通道2下限:,-19,通道2上限:,61",
};

std::string CsvHeader() {
  std::string out;
  for (const char* l : kCsvHeader) out += std::string(l) + "\r\n";
  return Utf8ToCp936(out);
}

TEST(DataList, CellsAndHeaders) {
  CTalvoDoc doc = ExportDoc();
  DataListModel list(&doc, 2, 5);
  ASSERT_EQ(3, list.RowCount());
  ASSERT_EQ(4, list.ColumnCount());
  EXPECT_EQ(Utf8ToCp936("序号"), list.Header(0));
  EXPECT_EQ(Utf8ToCp936("时间"), list.Header(1));
  EXPECT_EQ(Utf8ToCp936("通道1温度(℃)"), list.Header(2));
  EXPECT_EQ(Utf8ToCp936("通道2湿度(%RH)"), list.Header(3));
  struct Case {
    int row, column;
    const char* text;
  } cases[] = {
      {0, 0, "1"},    {0, 1, "2024-01-02 03:07:05"},
      {0, 2, "2.0"},  {0, 3, "2"},
      {1, 3, "NULL"}, {2, 0, "3"},
      {2, 2, "30FF"}, {2, 3, "4"},
      {3, 0, ""},     {0, 4, ""},
      {-1, 0, ""},  // outside the list
  };
  for (const Case& t : cases)
    EXPECT_EQ(t.text, list.Cell(t.row, t.column)) << t.row << "," << t.column;

  // A range beyond the records is clamped; an empty one has no rows.
  EXPECT_EQ(5, DataListModel(&doc, -3, 99).RowCount());
  EXPECT_EQ(0, DataListModel(&doc, 4, 2).RowCount());
  EXPECT_EQ(0, DataListModel().RowCount());
}

// The list writes its value texts itself, fast; they must be the display
// rule's texts exactly, rounding halves and signs included.
TEST(DataList, ValueTextsAreTheDisplayRule) {
  std::vector<float> values = {0.0f,       -0.0f,     0.05f,     0.15f,    0.25f,    -0.05f,
                               2.5f,       3.5f,      -2.5f,     0.125f,   0.005f,   1.005f,
                               -1999.99f,  -2000.0f,  -2000.01f, -3000.0f, -3000.5f, VALUE_NULL,
                               VALUE_30FF, -32756.0f, 32767.0f,  1e9f,     -1e-9f,   123.456f,
                               99.995f,    7.0e20f};
  for (int k = -30000; k <= 30000; k += 7) values.push_back(float(k) / 100);
  for (int k = -3000; k <= 3000; k += 3) values.push_back(float(k) / 1000 + 0.0005f);
  CTalvoDoc doc;
  doc.m_channelCount = 4;
  doc.m_decimals[0] = 1, doc.m_decimals[1] = 2, doc.m_decimals[2] = 3, doc.m_decimals[3] = 9;
  doc.m_count = int(values.size());
  doc.m_values.assign(values.size() * 8, 0.0f);
  for (size_t k = 0; k < values.size(); ++k)
    for (int c = 0; c < 4; ++c) doc.m_values[k * 8 + size_t(c)] = values[k];
  DataListModel list(&doc, 0, doc.m_count);
  for (int k = 0; k < doc.m_count; ++k)
    for (int c = 0; c < 4; ++c)
      ASSERT_EQ(FormatValue(values[size_t(k)], doc.m_decimals[c]), list.Cell(k, 2 + c))
          << values[size_t(k)] << " decimals " << doc.m_decimals[c];
}

TEST(Export, CsvAtBothUserLevels) {
  CTalvoDoc doc = ExportDoc();
  DataListModel rows(&doc, 0, 5);
  doc.m_isAdmin = 1;
  EXPECT_EQ(CsvHeader() + Rows({"序号,记录时间,通道1 (温度 ℃),通道2 (湿度 %RH)",
                                "1,2024-01-02 03:05:05,0.0,0", "2,2024-01-02 03:06:05,1.0,1",
                                "3,2024-01-02 03:07:05,2.0,2", "4,2024-01-02 03:08:05,3.0,NULL",
                                "5,2024-01-02 03:09:05,30FF,4"}),
            BuildCsv(rows));
  doc.m_isAdmin = 0;
  doc.m_isLoggedIn = 1;  // an operator gets the same as nobody
  EXPECT_EQ(CsvHeader() + Rows({"序号,记录日期,记录间隔,通道1 (温度 ℃),通道2 (湿度 %RH)",
                                "1,2024-01-02,03:05:05,0.0,0", "2,2024-01-02,03:06:05,1.0,1",
                                "3,2024-01-02,03:07:05,2.0,2", "4,2024-01-02,03:08:05,3.0,NULL",
                                "5,2024-01-02,03:09:05,30FF,4"}),
            BuildCsv(rows));
}

TEST(Export, CsvEdgeCases) {
  // One channel: the limit line has no final comma; no rows: header block
  // only; unknown modes write no word.
  CTalvoDoc doc = ExportDoc();
  doc.m_channelCount = 1;
  doc.m_startMode = 7;
  doc.m_stopMode = 0;
  doc.m_isAdmin = 1;
  std::string csv = BuildCsv(DataListModel(&doc, 0, 0));
  EXPECT_NE(std::string::npos,
            csv.find(Utf8ToCp936("\r\n通道1下限:,-20.0,通道1上限:,60.0\r\n序号")));
  EXPECT_NE(std::string::npos, csv.find(Utf8ToCp936("启动方式:,\r\n停止方式:,\r\n")));
  EXPECT_EQ(Utf8ToCp936("序号,记录时间,通道1 (温度 ℃)\r\n"),
            csv.substr(csv.size() - Utf8ToCp936("序号,记录时间,通道1 (温度 ℃)\r\n").size()));

  // A time text without a blank still gives two time fields.
  doc.m_isAdmin = 0;
  doc.m_times = TimeTexts();
  doc.m_times.push_back("bad");
  csv = BuildCsv(DataListModel(&doc, 0, 1));
  EXPECT_EQ("1,bad,,0.0", csv.substr(csv.rfind("\r\n") + 2));
}

TEST(Export, TextReport) {
  CTalvoDoc doc = ExportDoc();
  DataListModel rows(&doc, 3, 5);
  const std::string dashes(71, '-');
  EXPECT_EQ(Rows({"用户名:张三    标题:冷库一号", "记录次数:1500     溢出次数:0     记录容量:32000",
                  "启动时间:2024-01-02 03:04:05", "停止时间:22天05小时00分00秒", "记录间隔:60秒",
                  "开启通道数:2",
                  "通道1    类型:温度    单位:℃    最大值:5.0    最小值:0.0    平均值:1.5    "
                  "报警下限:-20.0    报警上限:60.0",
                  "通道2    类型:湿度    单位:%RH    最大值:6    最小值:0    平均值:2    "
                  "报警下限:-19    报警上限:61",
                  dashes.c_str(), "    序号          记录时间             通道1      通道2",
                  "    1       2024-01-02 03:08:05       3.0       NULL",
                  "    2       2024-01-02 03:09:05       30FF       4"}),
            BuildTextReport(rows));
}

// The mode words and interval texts have one table (res/words.h): the
// parameter dialog, the information bar and the export say the same words,
// the export in code page 936, and every form reads back through the one
// interval reader.
TEST(Export, OneTableOfWordsForEveryPlace) {
  EXPECT_STREQ(StartModeWord(2), "定时启动");
  EXPECT_STREQ(StopModeWord(3), "先进先出");
  EXPECT_STREQ(StopModeWord(5), "");
  EXPECT_EQ(StopModeFromText(STOP_MODE_ITEMS[3], 1), 2);  // the dialog's list is not in code order
  struct Case {
    int64_t seconds;
    const char* exact;
    const char* exported;
    const char* infoBar;
  } cases[] = {{2, "2秒", "2秒", "2秒"},           {60, "1分钟", "60秒", "60秒"},
               {90, "90秒", "1分钟", "1分钟"},     {3600, "1小时", "1小时", "60分钟"},
               {2700, "45分钟", "45分钟", "45分钟"}, {7200, "2小时", "2小时", "2小时"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FormatInterval(c.seconds, IntervalForm::Exact), c.exact) << c.seconds;
    EXPECT_EQ(FormatInterval(c.seconds, IntervalForm::Export), c.exported) << c.seconds;
    EXPECT_EQ(FormatInterval(c.seconds, IntervalForm::InfoBar), c.infoBar) << c.seconds;
    EXPECT_EQ(ExportIntervalText(int(c.seconds)), Utf8ToCp936(c.exported));
    uint32_t back = 0;
    ASSERT_TRUE(ParseIntervalText(c.exact, &back)) << c.exact;
    EXPECT_EQ(back, uint32_t(c.seconds));
  }
  for (const char* item : kIntervalChoices) {
    uint32_t s = 0;
    EXPECT_EQ(ParseIntervalText(item, &s), *item != '\0') << item;
  }
}

TEST(Export, IntervalTextsAndPaths) {
  struct Case {
    int seconds;
    const char* text;
  } cases[] = {{0, "0秒"},       {60, "60秒"},    {61, "1分钟"},
               {3599, "59分钟"}, {3600, "1小时"}, {7200, "2小时"}};
  for (const Case& t : cases) EXPECT_EQ(Utf8ToCp936(t.text), ExportIntervalText(t.seconds));

  EXPECT_EQ("a.csv", ExportPath("a.csv", ExportFormat::Csv));
  EXPECT_EQ("a.csv.txt", ExportPath("a.csv", ExportFormat::Text));
  EXPECT_EQ("a.txt", ExportPath("a", ExportFormat::Text));
  EXPECT_EQ("d.csv/a", ExportPath("d.csv/a", ExportFormat::Csv));  // contained anywhere counts
  EXPECT_EQ("a.xlsx", ExportPath("a", ExportFormat::Xlsx));
}

// The extension picks the format; one that names no format is refused
// (it used to fall through to CSV: "-o out.xlsx" wrote out.xlsx.csv).
TEST(Export, FormatByExtension) {
  struct Case {
    const char* path;
    const char* format;  // nullptr: refused
  } cases[] = {
      {"x.txt", "txt"},   {"x.csv", "csv"},       {"x", "csv"},     {"d.txt/x", "csv"},
      {"x.xlsx", "xlsx"}, {"X.XLSX", "xlsx"},     {"x.Csv", "csv"}, {"x.xls", nullptr},
      {"x.pdf", nullptr}, {"x.csv.bak", nullptr}, {"./x.", "csv"},
  };
  for (const Case& c : cases) {
    const ExportFormatInfo* f = ExportFormatForPath(c.path);
    if (!c.format) {
      EXPECT_EQ(nullptr, f) << c.path;
    } else {
      ASSERT_NE(nullptr, f) << c.path;
      EXPECT_STREQ(c.format, f->name) << c.path;
    }
  }
  for (const ExportFormatInfo& f : ExportFormats()) {
    EXPECT_EQ(&f, ExportFormatNamed(f.name));
    EXPECT_EQ(&f, ExportFormatForPath(std::string("a") + f.extension));
  }
  EXPECT_EQ(nullptr, ExportFormatNamed("xls"));
}

// Only the channels asked for, in their order, keep their own numbers in
// the header; the rows are those of the range.
TEST(Export, ChosenChannelsAndRange) {
  CTalvoDoc doc = ExportDoc();
  doc.m_isAdmin = 1;
  DataListModel rows(&doc, 1, 4);
  rows.SetChannels({1});
  EXPECT_EQ(3, rows.ColumnCount());
  EXPECT_EQ(Utf8ToCp936("通道2湿度(%RH)"), rows.Header(2));
  std::string head = CsvHeader();
  const std::string limits =
      Utf8ToCp936("通道1下限:,-20.0,通道1上限:,60.0,通道2下限:,-19,通道2上限:,61");
  head.replace(head.find(limits), limits.size(), Utf8ToCp936("通道2下限:,-19,通道2上限:,61"));
  EXPECT_EQ(head + Rows({"序号,记录时间,通道2 (湿度 %RH)", "1,2024-01-02 03:06:05,1",
                         "2,2024-01-02 03:07:05,2", "3,2024-01-02 03:08:05,NULL"}),
            BuildCsv(rows));
  const std::string text = Cp936ToUtf8(BuildTextReport(rows));
  EXPECT_EQ(std::string::npos, text.find("通道1"));
  EXPECT_NE(std::string::npos, text.find("记录时间             通道2\r\n"));
  EXPECT_NE(std::string::npos, text.find("    3       2024-01-02 03:08:05       NULL"));

  // Channels outside those in use are left out; none of them: no columns.
  // An empty list shows them all again.
  rows.SetChannels({1, 0, 7});
  EXPECT_EQ(4, rows.ColumnCount());
  EXPECT_EQ("1", rows.Cell(0, 2));
  EXPECT_EQ("1.0", rows.Cell(0, 3));
  rows.SetChannels({6});
  EXPECT_EQ(2, rows.ColumnCount());
  rows.SetChannels({});
  EXPECT_EQ(4, rows.ColumnCount());
}

TEST(Export, RecordsBetweenTimes) {
  CTalvoDoc doc = SampleDoc(1, 10);  // 03:05:05, one a minute
  auto at = [](const char* text) {
    CalendarTime t;
    EXPECT_TRUE(ParseTimeText(text, &t)) << text;
    return t;
  };
  struct Case {
    const char* from;
    const char* to;
    int first, end;
  } cases[] = {
      {"2024-01-02 03:07:05", "2024-01-02 03:09:05", 2, 5},  // both inclusive
      {"2024-01-02 03:07:06", "2024-01-02 03:09:04", 3, 4},
      {"2024-1-2 3:7:5", nullptr, 2, 10},  // open end, loose form
      {nullptr, "2024-01-02 03:05:05", 0, 1},
      {"2023-01-01 00:00:00", "2030-01-01 00:00:00", 0, 10},
      {"2024-01-02 05:00:00", nullptr, 0, 0},                // after the last: none
      {"2024-01-02 03:07:30", "2024-01-02 03:07:40", 0, 0},  // between two records
  };
  for (const Case& c : cases) {
    CalendarTime from, to;
    if (c.from) from = at(c.from);
    if (c.to) to = at(c.to);
    int first = -1, end = -1;
    RecordsBetween(doc.m_times, doc.m_count, c.from ? &from : nullptr, c.to ? &to : nullptr, &first,
                   &end);
    EXPECT_EQ(c.first, first) << (c.from ? c.from : "-") << " " << (c.to ? c.to : "-");
    EXPECT_EQ(c.end, end) << (c.from ? c.from : "-") << " " << (c.to ? c.to : "-");
  }
}

// The figures of a range: readings, records without one (no value, sensor
// fault), and the extremes and mean of the readings only.
TEST(Export, RangeStatistics) {
  CTalvoDoc doc = ExportDoc();  // channel 1: 0,1,2,3,30FF; channel 2: 0,1,2,NULL,4
  const RangeStatistics all = ComputeRangeStatistics(doc, 0, 99);
  EXPECT_EQ(0, all.first);
  EXPECT_EQ(5, all.end);
  EXPECT_EQ(4, all.channels[0].readings);
  EXPECT_EQ(1, all.channels[0].missing);
  EXPECT_EQ(1, all.channels[0].faults);
  EXPECT_FLOAT_EQ(3, all.channels[0].maximum);
  EXPECT_FLOAT_EQ(0, all.channels[0].minimum);
  EXPECT_DOUBLE_EQ(1.5, all.channels[0].mean);
  EXPECT_EQ(1, all.channels[1].missing);
  EXPECT_EQ(0, all.channels[1].faults);
  EXPECT_FLOAT_EQ(4.1f, all.channels[1].maximum);
  const RangeStatistics part = ComputeRangeStatistics(doc, 3, 5);
  EXPECT_EQ(1, part.channels[1].readings);
  EXPECT_FLOAT_EQ(4.1f, part.channels[1].minimum);
  const RangeStatistics none = ComputeRangeStatistics(doc, 4, 5);
  EXPECT_FALSE(none.channels[0].HasReadings());
  EXPECT_EQ(0, ComputeRangeStatistics(doc, 5, 2).channels[0].readings);
}

TEST(Export, WritesOverALongerFileAndFailsCleanly) {
  ScratchDir dir;
  CTalvoDoc doc = ExportDoc();
  DataListModel rows(&doc, 0, 5);
  const std::string path = dir / "out.txt";
  WriteFile(path, std::string(100000, 'x'));
  ASSERT_TRUE(ExportDocument(rows, path, ExportFormat::Text).ok());
  EXPECT_EQ(BuildTextReport(rows), ReadFile(path));

  WriteFile(dir / "file", "x");
  FileResult r = ExportDocument(rows, dir / "file/out.csv", ExportFormat::Csv);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(2u, dir.EntryCount());
}

}  // namespace

namespace {

// The workbook as a spreadsheet program reads it: tests/xlsx_dump.py opens
// it with Python's zipfile and XML parser and prints its cells as JSON.
nlohmann::json ReadWorkbook(const std::string& path) {
  const std::string command =
      std::string("'") + PYTHON3 + "' '" + XLSX_DUMP_PY + "' '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  if (::pclose(pipe) != 0) return {};
  return nlohmann::json::parse(out, nullptr, false);
}

// Days since 1899-12-30, the spreadsheet's serial date, of a local time.
double Serial(int y, int mo, int d, int h, int mi, int s) {
  CalendarTime t{y, mo, d, h, mi, s};
  return double(CalendarSeconds(t)) / 86400.0 + 25569.0;
}

}  // namespace

TEST(Export, XlsxReadBackAsASpreadsheet) {
  ScratchDir dir;
  CTalvoDoc doc = ExportDoc();
  doc.m_channelCount = 3;
  doc.m_decimals[2] = 3;
  doc.m_values[2 * 8 + 2] = -12.345f;
  const std::string path = dir / "out.xlsx";
  WriteFile(path, std::string(100000, 'x'));  // replaced whole
  DataListModel rows(&doc, 0, 5);
  ASSERT_TRUE(ExportDocument(rows, path, ExportFormat::Xlsx).ok());
  EXPECT_EQ(1u, dir.EntryCount());  // no temporary file left beside it
  const nlohmann::json book = ReadWorkbook(path);
  ASSERT_TRUE(book.is_object()) << "the workbook could not be read";
  ASSERT_EQ(2u, book["sheets"].size());
  EXPECT_EQ("数据", book["sheets"][0]["name"]);
  EXPECT_EQ("信息", book["sheets"][1]["name"]);

  const nlohmann::json& data = book["sheets"][0]["rows"];
  ASSERT_EQ(6u, data.size());  // header and five records
  EXPECT_EQ("序号", data["1"]["A"]["v"]);
  EXPECT_EQ("记录时间", data["1"]["B"]["v"]);
  EXPECT_EQ("通道1 (温度 ℃)", data["1"]["C"]["v"]);
  EXPECT_EQ("通道2 (湿度 %RH)", data["1"]["D"]["v"]);
  for (int k = 0; k < 5; ++k) {
    const nlohmann::json& row = data[std::to_string(k + 2)];
    EXPECT_EQ(k + 1, row["A"]["v"].get<double>());
    // The time is a date and time cell, not a text.
    EXPECT_EQ("n", row["B"]["t"]);
    EXPECT_EQ("yyyy-mm-dd hh:mm:ss", row["B"]["fmt"]);
    EXPECT_NEAR(Serial(2024, 1, 2, 3, 5 + k, 5), row["B"]["v"].get<double>(), 1e-8) << k;
  }
  // Numbers with the channel's decimals as their format.
  EXPECT_EQ("n", data["3"]["C"]["t"]);
  EXPECT_EQ(1.0, data["3"]["C"]["v"].get<double>());
  EXPECT_EQ("0.0", data["3"]["C"]["fmt"]);
  EXPECT_EQ("0", data["3"]["D"]["fmt"]);
  EXPECT_EQ("0.00", data["4"]["E"]["fmt"]);
  EXPECT_DOUBLE_EQ(-12.35, data["4"]["E"]["v"].get<double>());  // as the list shows it
  // No value: an empty cell; a sensor fault: the text 30FF.
  EXPECT_FALSE(data["5"].contains("D"));
  EXPECT_EQ("s", data["6"]["C"]["t"]);
  EXPECT_EQ("30FF", data["6"]["C"]["v"]);

  // The header fields and the statistics of the rows.
  std::map<std::string, nlohmann::json> info;
  std::vector<nlohmann::json> channelRows;
  for (const auto& [r, cells] : book["sheets"][1]["rows"].items()) {
    if (!cells.contains("A") || !cells.contains("B")) continue;
    if (cells["A"]["t"] == "s") info[cells["A"]["v"]] = cells["B"]["v"];
    if (cells["A"]["t"] == "n") channelRows.push_back(cells);
  }
  EXPECT_EQ("冷库一号", info["标题"]);
  EXPECT_EQ("1分钟", info["记录间隔"]);  // the exact form of the parameter dialog
  EXPECT_EQ("SN00012345", info["序列号"]);
  EXPECT_EQ(5.0, info["导出记录数"].get<double>());
  EXPECT_EQ("2024-01-02 03:05:05", info["开始时间"]);
  ASSERT_EQ(3u, channelRows.size());
  EXPECT_EQ(4.0, channelRows[0]["J"]["v"].get<double>());  // readings
  EXPECT_EQ(1.0, channelRows[0]["K"]["v"].get<double>());  // missing
  EXPECT_EQ(3.0, channelRows[0]["G"]["v"].get<double>());  // maximum
  EXPECT_EQ(1.5, channelRows[0]["I"]["v"].get<double>());  // mean
  EXPECT_EQ("报警关闭", channelRows[0]["F"]["v"]);
  EXPECT_EQ("开启", channelRows[1]["F"]["v"]);

  // Chosen channels only.
  rows.SetChannels({2});
  ASSERT_TRUE(ExportDocument(rows, path, ExportFormat::Xlsx).ok());
  const nlohmann::json one = ReadWorkbook(path);
  EXPECT_EQ("通道3 (温度 ℃)", one["sheets"][0]["rows"]["1"]["C"]["v"]);
  EXPECT_FALSE(one["sheets"][0]["rows"]["1"].contains("D"));

  // A folder that cannot hold the file: an error, nothing left behind.
  WriteFile(dir / "file", "x");
  const FileResult r = ExportDocument(rows, dir / "file/out.xlsx", ExportFormat::Xlsx);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(2u, dir.EntryCount());
}
