/*
 * Turns a decoded instrument record into the flat, display-ordered list of labelled texts that the
 * information bar shows. BuildInfoTree goes through the record, and the small text functions above
 * it put codes, version bytes and limits into words. Labels are converted to code page 936 before
 * values are joined to them, so an item never mixes encodings. No state is kept between calls, and
 * the record is only read.
 */
#include "link/info_tree.h"

#include <cstdio>
#include <cstring>

#include "link/sensors.h"
#include "platform/cp936.h"
#include "res/words.h"

namespace {

// The labels are written here in UTF-8 and kept, like every instrument text,
// as code page 936.
std::string T(const char* utf8) { return Utf8ToCp936(utf8); }

// `first` is the code of the first entry. The range is tested on the signed index, since a
// negative one cast to size_t would become huge.
std::string FromTable(int code, int first, const std::vector<const char*>& texts) {
  const int index = code - first;
  if (index < 0 || index >= int(texts.size())) return {};
  return T(texts[size_t(index)]);
}

std::string Int(long long v) { return std::to_string(v); }

}  // namespace

std::string WorkStateText(int code) { return FromTable(code, 0, {"停止记录", "正在记录"}); }

std::string StopReasonText(int code) {
  return FromTable(
      code, 0, {"未停机", "记满停机", "定时停机", "手动停机", "PC操作停机", "定时启动还未启动"});
}

std::string StartModeText(int code) { return T(StartModeWord(code)); }

std::string StopModeText(int code) { return T(StopModeWord(code)); }

std::string AlarmSwitchText(int code) { return FromTable(code, 0, {"关", "开"}); }

// A low half above 9 carries into the whole number: 0x1A is 1 + 1.0 and reads V2.0, the same as
// 0x20.
std::string VersionText(int b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "V%.1f", double(b / 16) + double(b % 16) / 10.0);
  return buf;
}

std::string IntervalText(int32_t s) { return T(FormatInterval(s, IntervalForm::InfoBar).c_str()); }

// A channel whose decimals code is not 1, 2 or 3 has no format; its stored
// values are not even refreshed by the decoder, so nothing is shown rather
// than stale numbers.
std::string RangeText(float low, float high, int d) {
  if (d < 1 || d > 3) return {};
  return FormatRange(low, high, d);
}

std::string LimitText(float value, int d) {
  if (d < 1 || d > 3) return {};
  return FormatNumber(value, d);
}

std::vector<InfoItem> BuildInfoTree(const InstrumentInfo& info) {
  std::vector<InfoItem> items;
  auto add = [&](int depth, const std::string& text, bool expanded = false, int image = 0) {
    items.push_back(InfoItem{depth, text, image, expanded});
  };
  // The record holds at most eight channels whatever the count says.
  const int n = info.m_channelCount < 0              ? 0
                : info.m_channelCount > MAX_CHANNELS ? MAX_CHANNELS
                                                     : info.m_channelCount;

  add(0, T("基本属性"), true);
  add(1, T("工作状态:") + WorkStateText(info.m_workState));
  if (info.m_batteryLow == 0)
    add(1, T("电池电压正常"));
  else
    add(1, T("需要更换电池"), false, 1);
  add(1, T("记录容量:") + Int(info.m_capacity));
  add(1, T("记录次数:") + Int(info.m_recordCount));
  add(1, T("溢出次数:") + Int(info.m_overflowCount));
  add(1, T("启动时间:") + info.m_startTime);
  add(1, T("停机原因:") + StopReasonText(info.m_stopReason));
  // Shows the count as stored, not the limited `n`: a record that says 12 reads 12 here, with no
  // more than MAX_CHANNELS channels below it.
  add(1, T("开启通道数:") + Int(info.m_channelCount), true);
  for (int i = 0; i < n; ++i) {
    add(2, T("通道") + Int(i + 1), true);
    add(3, T("类型:") + KindName(info.m_kind[i]));
    add(3, T("单位:") + UnitName(info.m_unit[i]));
    add(3, T("量程:") + RangeText(info.m_rangeLow[i], info.m_rangeHigh[i], info.m_decimals[i]));
  }
  add(1, T("硬件版本:") + VersionText(info.m_hardwareVersion));
  add(1, T("软件版本:") + VersionText(info.m_softwareVersion));
  add(1, T("产品型号:") + FieldText(info.m_model));
  add(1, T("序 列 号:") + FieldText(info.m_serialNumber));

  add(0, T("配置属性"), true);
  // User name and title are code page 936 already; passing them through T would convert them a
  // second time.
  add(1, T("用 户 名:") + info.m_userName);
  add(1, T("标    题:") + info.m_title);
  add(1, T("记录间隔:") + IntervalText(info.m_interval));
  add(1, T("启动方式:") + StartModeText(info.m_startMode));
  add(1, T("停止方式:") + StopModeText(info.m_stopMode));
  add(1, T("通道信息"), true);
  for (int i = 0; i < n; ++i) {
    add(2, T("通道") + Int(i + 1), true);
    // Limits are formatted by their own channel's decimals code; without a valid one the label
    // stands alone.
    add(3, T("报警下限:") + LimitText(info.m_alarmLow[i], info.m_decimals[i]));
    add(3, T("报警上限:") + LimitText(info.m_alarmHigh[i], info.m_decimals[i]));
    add(3, T("报警开关:") + AlarmSwitchText(info.m_alarmSwitch[i]));
  }
  return items;
}
