// The information bar tree built from the instrument record.
#include <gtest/gtest.h>

#include <cstring>

#include "link/info_tree.h"
#include "platform/cp936.h"

namespace {

// The tree builder and the name tables return code page 936 text while the literals in these tests
// are UTF-8, so results pass through here before they are compared.
std::string U(const std::string& cp936) { return Cp936ToUtf8(cp936); }

// A code outside its table must give an empty string, never a neighbouring entry, so the cases
// step just past the ends: StopReasonText runs from 0 to 5 and is empty at -1 and 6, while
// StartModeText begins at 1 and is empty at 0.
TEST(InfoTreeTexts, ValueTexts) {
  struct Case {
    std::string got;
    const char* want;
  };
  // An interval changes unit only above 60 and above 3600, and whole division drops the rest: 3600
  // stays "60分钟", 3601 becomes "1小时", 7300 / 3600 gives 2 hours and 90 / 60 gives 1 minute. The
  // decimals code is one more than the digits after the point, so code 2 prints "-40.0". A version
  // byte is split into its two hex digits, 0x12 giving "V1.2".
  const Case cases[] = {
      {WorkStateText(0), "停止记录"},
      {WorkStateText(1), "正在记录"},
      {WorkStateText(2), ""},
      {StopReasonText(0), "未停机"},
      {StopReasonText(4), "PC操作停机"},
      {StopReasonText(5), "定时启动还未启动"},
      {StopReasonText(6), ""},
      {StopReasonText(-1), ""},
      {StartModeText(0), ""},
      {StartModeText(1), "立即启动"},
      {StartModeText(3), "手动启动"},
      {StartModeText(4), ""},
      {StopModeText(2), "定时停止"},
      {StopModeText(3), "先进先出"},
      {StopModeText(4), "手动停止"},
      {StopModeText(5), ""},
      {AlarmSwitchText(0), "关"},
      {AlarmSwitchText(1), "开"},
      {AlarmSwitchText(2), ""},
      {VersionText(0x12), "V1.2"},
      {VersionText(0x21), "V2.1"},
      {VersionText(0x00), "V0.0"},
      {IntervalText(3600), "60分钟"},
      {IntervalText(3601), "1小时"},
      {IntervalText(7300), "2小时"},
      {IntervalText(60), "60秒"},
      {IntervalText(61), "1分钟"},
      {IntervalText(90), "1分钟"},
      {IntervalText(2), "2秒"},
      {IntervalText(0), "0秒"},
      {RangeText(-40, 85, 1), "-40~85"},
      {RangeText(-40, 85, 2), "-40.0~85.0"},
      {RangeText(0, 100, 3), "0.00~100.00"},
      {RangeText(0, 100, 0), ""},
      {RangeText(0, 100, 4), ""},
      {LimitText(-10.5f, 2), "-10.5"},
      {LimitText(30.25f, 3), "30.25"},
      {LimitText(7, 1), "7"},
      {LimitText(7, 9), ""},
  };
  // The left side is a std::string, so the comparison with the char pointer is by content. All the
  // texts were already built when the array was initialised.
  for (const Case& c : cases) EXPECT_EQ(U(c.got), c.want);
}

// The record is returned by value, so each test can change its own copy without touching the
// others.
InstrumentInfo TwoChannels() {
  // Fields not assigned below keep their initial values. m_batteryLow is one of them, and
  // TwoChannelInstrument expects the normal battery row, so a new record has to start with that
  // flag clear.
  InstrumentInfo info;
  info.m_workState = 1;
  info.m_capacity = 32000;
  info.m_recordCount = 1000;
  info.m_overflowCount = 0;
  info.m_startTime = "2024-03-05 14:07:09";
  info.m_stopReason = 0;
  info.m_channelCount = 2;
  info.m_kind[0] = 1;
  info.m_unit[0] = 1;
  // Code 2 means one digit after the point, which is why -40 and 85 appear as "-40.0~85.0" and the
  // alarm limits as "-10.0" and "40.0".
  info.m_decimals[0] = 2;
  info.m_rangeLow[0] = -40;
  info.m_rangeHigh[0] = 85;
  info.m_alarmLow[0] = -10;
  info.m_alarmHigh[0] = 40;
  info.m_alarmSwitch[0] = 1;
  info.m_kind[1] = 2;
  info.m_unit[1] = 2;
  // Code 1 means no digits after the point, so this channel shows "0~100" and its limits as "20"
  // and "80". Two different codes reveal a builder that applies one channel's format to both.
  info.m_decimals[1] = 1;
  info.m_rangeLow[1] = 0;
  info.m_rangeHigh[1] = 100;
  info.m_alarmLow[1] = 20;
  info.m_alarmHigh[1] = 80;
  info.m_alarmSwitch[1] = 0;
  info.m_hardwareVersion = 0x12;
  info.m_softwareVersion = 0x21;
  // Only the six characters are copied, without a terminating zero, so the expected "PX-200"
  // relies on the bytes behind them being zero in a new record. The serial number below is filled
  // the same way.
  std::memcpy(info.m_model, "PX-200", 6);
  std::memcpy(info.m_serialNumber, "2403050001", 10);
  // The record holds its texts in code page 936. A UTF-8 literal stored directly would be
  // converted a second time by U and would no longer match.
  info.m_userName = Utf8ToCp936("测试用户");
  info.m_title = Utf8ToCp936("冷库一号");
  // 60 is the largest interval still written in seconds, so the tree shows "60秒" and not "1分钟".
  info.m_interval = 60;
  info.m_startMode = 1;
  info.m_stopMode = 1;
  return info;
}

// One row of the tree flattened in display order: a row's parent is the nearest earlier row whose
// depth is one less. The order of the expected rows is therefore part of what is tested.
struct Expected {
  int depth;
  const char* text;
  bool expanded;
  int image;
};

void ExpectTree(const std::vector<InfoItem>& got, const std::vector<Expected>& want) {
  // This has to be fatal because the loop indexes got by the size of want. It leaves only this
  // helper; the calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Adds the expected text of the row to any failure in this pass, as the checks below would
    // otherwise not tell which row differed.
    SCOPED_TRACE(want[i].text);
    EXPECT_EQ(got[i].depth, want[i].depth);
    EXPECT_EQ(U(got[i].text), want[i].text);
    EXPECT_EQ(got[i].expanded, want[i].expanded);
    EXPECT_EQ(got[i].image, want[i].image);
  }
}

// Each channel appears twice, first with kind, unit and range under the channel count, then with
// its alarm settings under "通道信息". That is 8 rows a channel, so 20 fixed rows and 2 channels make
// 36.
TEST(InfoTree, TwoChannelInstrument) {
  ExpectTree(BuildInfoTree(TwoChannels()), {
                                               {0, "基本属性", true, 0},
                                               {1, "工作状态:正在记录", false, 0},
                                               {1, "电池电压正常", false, 0},
                                               {1, "记录容量:32000", false, 0},
                                               {1, "记录次数:1000", false, 0},
                                               {1, "溢出次数:0", false, 0},
                                               {1, "启动时间:2024-03-05 14:07:09", false, 0},
                                               {1, "停机原因:未停机", false, 0},
                                               {1, "开启通道数:2", true, 0},
                                               {2, "通道1", true, 0},
                                               {3, "类型:温度", false, 0},
                                               {3, "单位:℃", false, 0},
                                               {3, "量程:-40.0~85.0", false, 0},
                                               {2, "通道2", true, 0},
                                               {3, "类型:湿度", false, 0},
                                               {3, "单位:%RH", false, 0},
                                               {3, "量程:0~100", false, 0},
                                               {1, "硬件版本:V1.2", false, 0},
                                               {1, "软件版本:V2.1", false, 0},
                                               {1, "产品型号:PX-200", false, 0},
                                               {1, "序 列 号:2403050001", false, 0},
                                               {0, "配置属性", true, 0},
                                               {1, "用 户 名:测试用户", false, 0},
                                               {1, "标    题:冷库一号", false, 0},
                                               {1, "记录间隔:60秒", false, 0},
                                               {1, "启动方式:立即启动", false, 0},
                                               {1, "停止方式:存满停止", false, 0},
                                               {1, "通道信息", true, 0},
                                               {2, "通道1", true, 0},
                                               {3, "报警下限:-10.0", false, 0},
                                               {3, "报警上限:40.0", false, 0},
                                               {3, "报警开关:开", false, 0},
                                               {2, "通道2", true, 0},
                                               {3, "报警下限:20", false, 0},
                                               {3, "报警上限:80", false, 0},
                                               {3, "报警开关:关", false, 0},
                                           });
}

TEST(InfoTree, NoChannelsBatteryLowAndCodesOutsideTheTables) {
  InstrumentInfo info = TwoChannels();
  // Without channels only the 20 fixed rows remain. The two rows that would hold channels stay,
  // still marked as expanded.
  info.m_channelCount = 0;
  // The flag changes both the text and the image of the battery row; it is the only expected row
  // with image 1.
  info.m_batteryLow = 1;
  // An unknown code leaves the label with nothing after the colon. The row itself must stay, or
  // all later rows would move up.
  info.m_workState = 7;
  info.m_stopMode = 0;
  // The text has to end at the size of the array, since searching for a zero would read on into
  // whatever follows it.
  std::memset(info.m_serialNumber, 'X', sizeof info.m_serialNumber);  // no terminating zero
  ExpectTree(BuildInfoTree(info), {
                                      {0, "基本属性", true, 0},
                                      {1, "工作状态:", false, 0},
                                      {1, "需要更换电池", false, 1},
                                      {1, "记录容量:32000", false, 0},
                                      {1, "记录次数:1000", false, 0},
                                      {1, "溢出次数:0", false, 0},
                                      {1, "启动时间:2024-03-05 14:07:09", false, 0},
                                      {1, "停机原因:未停机", false, 0},
                                      {1, "开启通道数:0", true, 0},
                                      {1, "硬件版本:V1.2", false, 0},
                                      {1, "软件版本:V2.1", false, 0},
                                      {1, "产品型号:PX-200", false, 0},
                                      {1, "序 列 号:XXXXXXXXXXX", false, 0},
                                      {0, "配置属性", true, 0},
                                      {1, "用 户 名:测试用户", false, 0},
                                      {1, "标    题:冷库一号", false, 0},
                                      {1, "记录间隔:60秒", false, 0},
                                      {1, "启动方式:立即启动", false, 0},
                                      {1, "停止方式:", false, 0},
                                      {1, "通道信息", true, 0},
                                  });
}

TEST(InfoTree, ChannelOddities) {
  InstrumentInfo info = TwoChannels();
  info.m_channelCount = 12;  // more than the record holds: eight are shown
  // 46 is one past the last kind code and 0 lies below the first unit and decimals codes, so all
  // three texts of channel 1 come out empty.
  info.m_kind[0] = 46;
  info.m_unit[0] = 0;
  info.m_decimals[0] = 0;
  std::vector<InfoItem> items = BuildInfoTree(info);
  int channels = 0;
  for (const InfoItem& it : items)
    if (it.depth == 2) ++channels;
  // Only channel headings have depth 2, and each channel has one in both lists: 8 channels times 2
  // gives 16, where an unbounded loop would give 24.
  EXPECT_EQ(channels, 16);
  // The count row shows the number as stored, 12, although only eight channels are listed. Row 9
  // is the heading of channel 1, so rows 10 to 12 are its kind, unit and range.
  EXPECT_EQ(U(items[8].text), "开启通道数:12");
  EXPECT_EQ(U(items[10].text), "类型:");
  EXPECT_EQ(U(items[11].text), "单位:");
  EXPECT_EQ(U(items[12].text), "量程:");
}

}  // namespace
