// The data list and the CSV and text exports, byte for byte in code page 936.
#include <gtest/gtest.h>

#include "records/export.h"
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
  EXPECT_EQ(ExportFormat::Text, ExportFormatForPath("x.txt"));
  EXPECT_EQ(ExportFormat::Csv, ExportFormatForPath("x.csv"));
  EXPECT_EQ(ExportFormat::Csv, ExportFormatForPath("x"));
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
