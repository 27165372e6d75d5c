// The CSV import: exports read back, edited files, both time layouts and the
// messages of every outcome.
#include <gtest/gtest.h>

#include "records/csv_import.h"
#include "records/export.h"
#include "records/record_file.h"
#include "records/record_texts.h"
#include "records_fixture.h"

namespace {

class CsvImport : public testing::Test {
 protected:
  // a.Pellixx with `channels` channels and `records` records, and the
  // document read back from it.
  void MakeSource(int channels, int records, RecordLayout layout = RecordLayout::Pellixx) {
    InstrumentInfo info;
    HistoryBuffer history;
    FillInstrument(info, channels);
    FillHistory(history, records);
    m_source = m_dir / (layout == RecordLayout::Pellixx ? "a.Pellixx" : "a.Pellix");
    ASSERT_TRUE(WriteRecordFile(m_source, layout, info, history).ok());
    ASSERT_TRUE(OpenDocument(m_source, m_doc).ok());
  }
  std::string Export(int isAdmin) {
    m_doc.m_isAdmin = isAdmin;
    return BuildCsv(DataListModel(&m_doc, 0, m_doc.m_count));
  }
  CsvImportResult Import(const std::string& csv, const std::string& name = "a.csv") {
    WriteFile(m_dir / name, csv);
    return CsvToPellix({m_dir / name}, m_info, m_history);
  }
  CTalvoDoc Copy(const std::string& name = "a-副本.Pellixx") {
    CTalvoDoc copy;
    FileResult r = OpenDocument(m_dir / name, copy);
    EXPECT_TRUE(r.ok()) << r.message;
    return copy;
  }

  ScratchDir m_dir;
  std::string m_source;
  CTalvoDoc m_doc;
  InstrumentInfo m_info;
  HistoryBuffer m_history;
};

std::vector<std::string> Messages(std::initializer_list<const char*> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

TEST_F(CsvImport, ExportReadsBackAtBothUserLevels) {
  MakeSource(8, 50);
  const std::string before = ReadFile(m_source);
  for (int isAdmin : {1, 0}) {
    SCOPED_TRACE(isAdmin);
    CsvImportResult r = Import(Export(isAdmin));
    EXPECT_EQ(Messages({txt::kCsvDone}), r.messages);
    ASSERT_EQ(std::vector<std::string>{m_dir / "a-副本.Pellixx"}, r.written);
    EXPECT_EQ(before, ReadFile(m_source));

    CTalvoDoc copy = Copy();
    ASSERT_EQ(50, copy.m_count);
    EXPECT_EQ(8, copy.m_channelCount);
    EXPECT_EQ(m_doc.m_title, copy.m_title);
    EXPECT_EQ(m_doc.m_interval, copy.m_interval);
    EXPECT_STREQ(m_doc.m_serialNumber, copy.m_serialNumber);
    EXPECT_EQ(0, copy.m_fileTag[0]);
    for (int c = 0; c < 8; ++c) {
      EXPECT_EQ(m_doc.m_alarmLow[c], copy.m_alarmLow[c]) << c;
      EXPECT_EQ(m_doc.m_alarmHigh[c], copy.m_alarmHigh[c]) << c;
    }
    // Values come back as the list showed them; the times whole.
    DataListModel a(&m_doc, 0, 50), b(&copy, 0, 50);
    for (int k = 0; k < 50; ++k)
      for (int col = 1; col < 10; ++col)
        ASSERT_EQ(a.Cell(k, col), b.Cell(k, col)) << k << "," << col;
    // Statistics are computed from the records, markers left out.
    EXPECT_FLOAT_EQ(0.0f, copy.m_minimum[0]);
    EXPECT_FLOAT_EQ(49.0f, copy.m_maximum[0]);
    EXPECT_FLOAT_EQ(24.5f, copy.m_average[0]);
    EXPECT_FLOAT_EQ(49.0f, copy.m_maximum[1]);  // exported without decimals
    EXPECT_FLOAT_EQ(49.2f, copy.m_maximum[2]);
    EXPECT_EQ(CSV_NULL_VALUE, copy.Value(3, 1));
    // Re-exported, the copy gives the same file.
    copy.m_isAdmin = isAdmin;
    EXPECT_EQ(Export(isAdmin), BuildCsv(DataListModel(&copy, 0, 50)));
  }

  // The same export edited: the eighth channel's limits and one reading on
  // the long lines of eight channels.
  std::string csv = Export(0);
  const std::string limit = Utf8ToCp936("通道8上限:,67");
  csv.replace(csv.find(limit), limit.size(), Utf8ToCp936("通道8上限:,99.5"));
  const std::string row = "\r\n11,2024-01-02,03:15:05,10.0,NULL,10.2,10,10.4,10,10.6,11";
  ASSERT_NE(std::string::npos, csv.find(row));
  csv.replace(csv.find(row), row.size(), row.substr(0, row.size() - 2) + "-7.5");
  Import(csv);
  CTalvoDoc copy = Copy();
  EXPECT_FLOAT_EQ(99.5f, copy.m_alarmHigh[7]);
  EXPECT_FLOAT_EQ(-13.0f, copy.m_alarmLow[7]);
  EXPECT_FLOAT_EQ(-7.5f, copy.Value(10, 7));
  EXPECT_FLOAT_EQ(-7.5f, copy.m_minimum[7]);
  EXPECT_EQ("2024-01-02 03:15:05", copy.m_times[10]);
}

TEST_F(CsvImport, EditedFile) {
  MakeSource(2, 3);
  const std::string csv =
      Lines({"用户名:,李四,,,",  // spreadsheet padding
             "标题:,新标题", "记录次数:,900", "记录容量:,1000", "启动时间:,2024/3/5 6:07:08",
             "启动方式:,手动启动  ",  // trailing blanks: no word, kept
             "停止方式:,先进先出", "记录间隔:,2小时", "型号:,MODEL-LONGER-THAN-TEN", "序列号:,S1",
             "开启通道数:,5",                                  // not read: the file's count stays
             "通道2上限:,88.5,通道2下限:,-7,通道1下限:,-1.5",  // by label, any order
             "序号,记录时间,通道1 (温度 ℃),通道2 (湿度 %RH)", "1,2024/3/5 6:07:08,12.5,NULL", "",
             "x,,1,2",                            // no time: skipped
             "2,2024-03-05 08:07:08",             // no comma after the time: skipped
             "3,2024-03-05 10:07:08,30FF",        // missing channel: 0
             "4,2024-03-05 12:07:08,abc,-3.25"},  // last line without a line break
            false);
  CsvImportResult r = Import(csv);
  EXPECT_EQ(Messages({txt::kCsvDone}), r.messages);
  EXPECT_EQ(3, m_history.count);

  CTalvoDoc copy = Copy();
  EXPECT_EQ(Utf8ToCp936("李四"), copy.m_userName);
  EXPECT_EQ(Utf8ToCp936("新标题"), copy.m_title);
  EXPECT_EQ(900, copy.m_recordCount);
  EXPECT_EQ(1000, copy.m_capacity);
  EXPECT_EQ(0, copy.m_overflowCount);
  EXPECT_EQ("2024-3-5 6:07:08", copy.m_startTime);
  EXPECT_EQ(1, copy.m_startMode);
  EXPECT_EQ(3, copy.m_stopMode);
  EXPECT_EQ(7200, copy.m_interval);
  EXPECT_STREQ("MODEL-LONG", copy.m_model);
  EXPECT_STREQ("S1", copy.m_serialNumber);
  EXPECT_EQ(2, copy.m_channelCount);
  EXPECT_FLOAT_EQ(-1.5f, copy.m_alarmLow[0]);
  EXPECT_FLOAT_EQ(60.0f, copy.m_alarmHigh[0]);  // no label: kept
  EXPECT_FLOAT_EQ(-7.0f, copy.m_alarmLow[1]);
  EXPECT_FLOAT_EQ(88.5f, copy.m_alarmHigh[1]);

  ASSERT_EQ(3, copy.m_count);
  EXPECT_EQ("2024-3-5 6:07:08", copy.m_times[0]);
  EXPECT_EQ("2024-03-05 10:07:08", copy.m_times[1]);
  EXPECT_EQ(12.5f, copy.Value(0, 0));
  EXPECT_EQ(CSV_NULL_VALUE, copy.Value(0, 1));
  EXPECT_EQ(VALUE_30FF, copy.Value(1, 0));
  EXPECT_EQ(0.0f, copy.Value(1, 1));
  EXPECT_EQ(0.0f, copy.Value(2, 0));
  EXPECT_EQ(-3.25f, copy.Value(2, 1));
  EXPECT_FLOAT_EQ(6.25f, copy.m_average[0]);  // 12.5 and 0; 30FF left out
  EXPECT_FLOAT_EQ(12.5f, copy.m_maximum[0]);
  EXPECT_FLOAT_EQ(-3.25f / 2, copy.m_average[1]);
}

TEST_F(CsvImport, HeaderRules) {
  struct Case {
    const char* interval;
    int seconds;
    int recordCount, capacity, overflowAfter;
  } cases[] = {
      {"30秒", 30, 900, 1000, 0},
      {"5分钟", 300, 1000, 1000, 0},
      {"2小时", 7200, 1500, 1000, 3},
      {"90", 0, 1500, 1000, 3},
  };
  MakeSource(1, 2);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.interval);
    std::string count = "记录次数:," + std::to_string(t.recordCount);
    std::string capacity = "记录容量:," + std::to_string(t.capacity);
    std::string interval = std::string("记录间隔:,") + t.interval;
    m_doc.m_overflowCount = 3;
    std::string csv =
        Lines({"用户名:,u", "标题:,t", count.c_str(), capacity.c_str(),
               "启动时间:,2024-01-01 00:00:00", "启动方式:,", "停止方式:,", interval.c_str()});
    // The source file's overflow count is 0: give it 3 first.
    InstrumentInfo info;
    HistoryBuffer history;
    ASSERT_TRUE(ReadRecordFile(m_source, RecordLayout::Pellixx, info, history).ok());
    info.m_overflowCount = 3;
    ASSERT_TRUE(WriteRecordFile(m_source, RecordLayout::Pellixx, info, history).ok());
    Import(csv);
    CTalvoDoc copy = Copy();
    EXPECT_EQ(t.seconds, copy.m_interval);
    EXPECT_EQ(t.overflowAfter, copy.m_overflowCount);
    // No records: averages 0.
    EXPECT_EQ(0, copy.m_count);
    EXPECT_EQ(0.0f, copy.m_average[0]);
  }
}

// A CSV with only its header gives a copy without records (its value vector
// holds nothing at all); the copy opens like any other document, and saving
// that document again is refused with a message instead of writing a file
// of no records.
TEST_F(CsvImport, HeaderOnlyCopyOpensAndIsNotSavedAgain) {
  MakeSource(3, 4);
  std::string csv = Export(1);
  csv.resize(csv.find(Utf8ToCp936("序号")));
  csv += Utf8ToCp936("序号,记录时间,通道1,通道2,通道3");
  CsvImportResult r = Import(csv);
  EXPECT_EQ(Messages({txt::kCsvDone}), r.messages);
  CTalvoDoc copy = Copy();
  ASSERT_EQ(0, copy.m_count);
  ASSERT_EQ(3, copy.m_channelCount);
  EXPECT_EQ(FileStatus::NothingToSave, SaveDocument(copy, m_dir / "again.Pellixx").status);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "again.Pellixx"));
}

TEST_F(CsvImport, RecordTimesDerivedWhenTheFileHasNone) {
  InstrumentInfo info;
  HistoryBuffer history;
  FillInstrument(info, 1);
  FillHistory(history, 2);
  info.m_hasRecordTimes = 0;
  ASSERT_TRUE(WriteRecordFile(m_dir / "a.Pellix", RecordLayout::Pellix, info, history).ok());
  CsvImportResult r = Import(
      Lines({"用户名:,u", "标题:,t", "记录次数:,2", "记录容量:,10", "启动时间:,2024/1/2 3:04:05",
             "启动方式:,", "停止方式:,", "记录间隔:,60秒", "型号:,m", "序列号:,s", "开启通道数:,1",
             "通道1下限:,0.0,通道1上限:,1.0", "序号,记录时间,通道1", "1,1999-01-01 00:00:00,5"}));
  EXPECT_EQ(Messages({txt::kCsvDone}), r.messages);
  ASSERT_EQ(std::vector<std::string>{m_dir / "a-副本.Pellix"}, r.written);
  CTalvoDoc copy = Copy("a-副本.Pellix");
  ASSERT_EQ(1, copy.m_count);
  EXPECT_EQ("2024-01-02 03:05:05", copy.m_times[0]);
}

// The start time the copy's record times are derived from: spreadsheets
// drop the seconds; a time that cannot be read, or lies outside what record
// times can show, stops that file with a message and writes no copy.
TEST_F(CsvImport, StartTimes) {
  struct Case {
    const char* start;
    const char* firstTime;  // nullptr: refused
  } cases[] = {
      {"2024/3/5 14:07", "2024-03-05 14:08:00"},
      {"2024-03-05 14:07:09", "2024-03-05 14:08:09"},
      {" 2024/12/31 23:59 ", "2025-01-01 00:00:00"},
      {"-2147483648-1-1 0:0:0", nullptr},
      {"2024/3/5", nullptr},
      {"", nullptr},
      {"2024-02-30 00:00:00", nullptr},
      {"2024-03-05 24:00:00", nullptr},
      {"1999-12-31 23:59:59", nullptr},
      {"2100-01-01 00:00:00", nullptr},
      {"99999999999-1-1 0:0:0", nullptr},
  };
  InstrumentInfo info;
  HistoryBuffer history;
  FillInstrument(info, 1);
  FillHistory(history, 2);
  info.m_hasRecordTimes = 0;
  ASSERT_TRUE(WriteRecordFile(m_dir / "a.Pellix", RecordLayout::Pellix, info, history).ok());
  const std::string copyPath = m_dir / "a-副本.Pellix";
  for (const Case& t : cases) {
    SCOPED_TRACE(t.start);
    std::filesystem::remove(copyPath);
    const std::string start = std::string("启动时间:,") + t.start;
    CsvImportResult r = Import(
        Lines({"用户名:,u", "标题:,t", "记录次数:,2", "记录容量:,10", start.c_str(), "启动方式:,",
               "停止方式:,", "记录间隔:,60秒", "型号:,m", "序列号:,s", "开启通道数:,1",
               "通道1下限:,0.0,通道1上限:,1.0", "序号,记录时间,通道1", "1,x,5", "2,y,6"}));
    if (!t.firstTime) {
      EXPECT_EQ(Messages({txt::kCsvBadStartTime, txt::kCsvNothingConverted}), r.messages);
      EXPECT_TRUE(r.written.empty());
      EXPECT_FALSE(std::filesystem::exists(copyPath));
      continue;
    }
    EXPECT_EQ(Messages({txt::kCsvDone}), r.messages);
    CTalvoDoc copy = Copy("a-副本.Pellix");
    ASSERT_EQ(2, copy.m_count);
    EXPECT_EQ(t.firstTime, copy.m_times[0]);
  }
}

TEST_F(CsvImport, Messages) {
  MakeSource(1, 2);
  WriteFile(m_dir / "b.csv", "x");
  WriteFile(m_dir / "noext", "x");
  WriteFile(m_dir / "c.Pellixx", "damaged");
  WriteFile(m_dir / "c.csv", "x");

  // No record file for b; the name without a dot is skipped, and said so; a's
  // CSV is missing, so its copy is the record file with fresh statistics.
  CsvImportResult r =
      CsvToPellix({m_dir / "b.csv", m_dir / "noext", m_dir / "a.csv"}, m_info, m_history);
  const std::vector<std::string> said = {txt::kNoRecordFile,
                                         txt::kCsvNoExtension + (m_dir / "noext"),
                                         txt::kCsvOpenFailed, txt::kCsvDone};
  EXPECT_EQ(said, r.messages);
  CTalvoDoc copy = Copy();
  EXPECT_EQ(2, copy.m_count);
  EXPECT_EQ(0.0f, copy.m_average[0]);
  EXPECT_EQ(32765.0f, copy.m_minimum[0]);
  EXPECT_EQ(-32765.0f, copy.m_maximum[0]);

  // A damaged record file ends the run with its message.
  r = CsvToPellix({m_dir / "c.csv", m_dir / "a.csv"}, m_info, m_history);
  ASSERT_EQ(1u, r.messages.size());
  EXPECT_NE(std::string::npos, r.messages[0].find("c.Pellixx"));
  EXPECT_TRUE(r.written.empty());
}

TEST_F(CsvImport, CopyThatCannotBeWrittenKeepsTheOldCopy) {
  MakeSource(1, 2);
  std::filesystem::create_directory(m_dir / "a-副本.Pellixx");  // in the way
  CsvImportResult r = Import(Export(1));
  ASSERT_EQ(1u, r.messages.size());
  EXPECT_NE(std::string::npos, r.messages[0].find(txt::kFileCreateFailed));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "a-副本.Pellixx"));
}

}  // namespace
