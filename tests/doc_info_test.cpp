// The information bar items of a record document.
#include "view/doc_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp936.h"
#include "records/document.h"
#include "records/record_file.h"

namespace {

// "depth|text" lines, texts in UTF-8.
std::vector<std::string> Lines(const std::vector<InfoItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    // Item texts are CP936, so they are converted to let the expected lists be plain UTF-8
    // literals. " +" marks an expanded item and " !" one with an image.
    out.push_back(std::to_string(i.depth) + "|" + Cp936ToUtf8(i.text) + (i.expanded ? " +" : "") +
                  (i.image ? " !" : ""));
  }
  return out;
}

TEST(DocInfoTest, ItemsDescribeTheDocument) {
  CTalvoDoc d;
  d.m_workState = 1;
  d.m_batteryLow = 1;
  d.m_recordCount = 5000;
  d.m_capacity = 4000;
  d.m_overflowCount = 3;
  d.m_startTime = "2024-03-05 08:00:00";
  d.m_stopReason = 1;
  d.m_channelCount = 2;
  d.m_kind[0] = 1;
  d.m_unit[0] = 1;
  // The shown places are one fewer than this value: 2 gives "-40.0~85.0" here, and 1 gives "0~100"
  // for the second channel.
  d.m_decimals[0] = 2;
  d.m_rangeLow[0] = -40;
  d.m_rangeHigh[0] = 85;
  d.m_alarmLow[0] = 15;
  d.m_alarmHigh[0] = 25.5f;
  d.m_alarmSwitch[0] = 1;
  d.m_kind[1] = 2;
  d.m_unit[1] = 2;
  d.m_decimals[1] = 1;
  // The lower range and alarm limits of this channel are left unset and are expected to show as 0.
  d.m_rangeHigh[1] = 100;
  d.m_alarmHigh[1] = 80;
  d.m_hardwareVersion = 0x13;
  // Both versions fit high half times ten plus low half, then a point before the last digit: 0x8C
  // is 8 * 10 + 12 = 92, shown as V9.2, and 0x13 is 13, shown as V1.3.
  d.m_softwareVersion = 0x8C;
  std::snprintf(d.m_model, sizeof(d.m_model), "TR-8");
  std::snprintf(d.m_serialNumber, sizeof(d.m_serialNumber), "0123456789");
  d.m_userName = Utf8ToCp936("仓库");
  d.m_title = Utf8ToCp936("冷库一号");
  // Shown in whole minutes with the rest dropped: 90 seconds becomes 1分钟.
  d.m_interval = 90;
  d.m_startMode = 2;
  d.m_stopMode = 3;
  // Record count before capacity, no overflow count, no alarm switch, and
  // the record view's own stop reason texts.
  const std::vector<std::string> expected = {
      "0|基本属性 +",
      "1|工作状态:正在记录",
      "1|需要更换电池 !",
      "1|记录次数:5000",
      "1|记录容量:4000",
      "1|启动时间:2024-03-05 08:00:00",
      "1|停机原因:记满停止",
      "1|开启通道数:2 +",
      "2|通道1 +",
      "3|类型:温度",
      "3|单位:℃",
      "3|量程:-40.0~85.0",
      "2|通道2 +",
      "3|类型:湿度",
      "3|单位:%RH",
      "3|量程:0~100",
      "1|硬件版本:V1.3",
      "1|软件版本:V9.2",
      "1|产品型号:TR-8",
      "1|序 列 号:0123456789",
      "0|配置属性 +",
      "1|用 户 名:仓库",
      "1|标    题:冷库一号",
      "1|记录间隔:1分钟",
      "1|启动方式:定时启动",
      "1|停止方式:先进先出",
      "1|通道信息 +",
      "2|通道1 +",
      "3|报警下限:15.0",
      "3|报警上限:25.5",
      "2|通道2 +",
      "3|报警下限:0",
      "3|报警上限:80",
      "0|记录库 +",
      "1|记录编号:未存入",
  };
  // Compares the complete list, so a change in order, depth, expansion or image fails as well as a
  // change in text.
  EXPECT_EQ(Lines(BuildDocumentInfoTree(d)), expected);
}

// Where the records came from: a CSV conversion says so first of all; the
// archive's number and the file's SHA-256 close the list.
TEST(DocInfoTest, SourceArchiveEntryAndSha256) {
  // 64 characters, which the tree splits into four lines of 16.
  const std::string sha(64, 'a');
  struct Case {
    const char* source;
    bool csvMark;
    long long id;
    std::vector<std::string> first;  // the first item
    std::vector<std::string> last;   // the items from "记录库" on
  } cases[] = {
      {"download", false, 12, {"0|基本属性 +"},
       {"0|记录库 +", "1|来源:下载", "1|记录编号:12", "1|SHA-256: +",
        "2|" + sha.substr(0, 16), "2|" + sha.substr(16, 16), "2|" + sha.substr(32, 16),
        "2|" + sha.substr(48)}},
      {"file", true, 0, {"0|由CSV转换"},
       {"0|记录库 +", "1|来源:由CSV转换", "1|记录编号:未存入", "1|SHA-256: +",
        "2|" + sha.substr(0, 16), "2|" + sha.substr(16, 16), "2|" + sha.substr(32, 16),
        "2|" + sha.substr(48)}},
      {"csv", false, 3, {"0|由CSV转换"},
       {"0|记录库 +", "1|来源:由CSV转换", "1|记录编号:3", "1|SHA-256: +",
        "2|" + sha.substr(0, 16), "2|" + sha.substr(16, 16), "2|" + sha.substr(32, 16),
        "2|" + sha.substr(48)}},
  };
  for (const Case& c : cases) {
    CTalvoDoc d;
    d.m_source = c.source;
    d.m_archiveId = c.id;
    d.m_sha256 = sha;
    // The mark in the file tag overrides the source: "file" with the mark reads 由CSV转换, just as
    // the source "csv" does without it.
    if (c.csvMark) SetCsvMark(d.m_fileTag);
    const std::vector<std::string> lines = Lines(BuildDocumentInfoTree(d));
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 1), c.first) << c.source;
    // Counted back from the end, because the number of items before 记录库 does not matter here.
    EXPECT_EQ(std::vector<std::string>(lines.end() - std::ptrdiff_t(c.last.size()), lines.end()),
              c.last)
        << c.source;
  }
}

TEST(DocInfoTest, StopReasonsAndChannelCounts) {
  // Codes outside 0 to 5 give an empty text.
  const std::pair<int, const char*> reasons[] = {
      {0, "未停机"},     {1, "记满停止"},         {2, "定时停止"}, {3, "手动停机"},
      {4, "PC操作停机"}, {5, "定时启动还未启动"}, {6, ""},         {-1, ""}};
  for (auto [code, text] : reasons) EXPECT_EQ(Cp936ToUtf8(DocumentStopReasonText(code)), text);

  CTalvoDoc d;
  d.m_channelCount = 12;  // never more than 8 channel items
  size_t channelItems = 0;
  for (const auto& i : BuildDocumentInfoTree(d)) channelItems += i.depth == 2;
  // Each channel appears twice at depth 2, once under the basic and once under the configured
  // properties, so 12 channels cut to 8 give 2 * 8 = 16.
  EXPECT_EQ(channelItems, 16u);
  d.m_channelCount = 0;
  const auto items = BuildDocumentInfoTree(d);
  // The full list in the first test has 35 items, 14 of them for its two channels; without
  // channels 21 remain. Both channel headings stay, at positions 7 and 18, with nothing below
  // them.
  EXPECT_EQ(items.size(), 21u);
  EXPECT_EQ(Cp936ToUtf8(items[7].text), "开启通道数:0");
  EXPECT_EQ(Cp936ToUtf8(items[18].text), "通道信息");
  EXPECT_EQ(Cp936ToUtf8(items.back().text), "记录编号:未存入");
}

}  // namespace
