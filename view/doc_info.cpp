/*
 * Turns a record document into a flat list of items whose depth numbers make the tree: an item
 * hangs under the nearest earlier one of smaller depth, so the order of the add calls is the
 * layout. Literals pass through T to become code page 936, while the document's own strings are
 * appended as they are.
 */
#include "view/doc_info.h"

#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "link/sensors.h"
#include "platform/cp936.h"
#include "records/document.h"
#include "records/record_file.h"

namespace {

std::string T(const char* utf8) { return Utf8ToCp936(utf8); }

}  // namespace

std::string DocumentStopReasonText(int code) {
  static const char* const kTexts[] = {"未停机",   "记满停止",   "定时停止",
                                       "手动停机", "PC操作停机", "定时启动还未启动"};
  // The test guards the table index: 5 gives the last text, -1 or 6 an empty string.
  if (code < 0 || code >= int(std::size(kTexts))) return {};
  return T(kTexts[code]);
}

std::vector<InfoItem> BuildDocumentInfoTree(const CTalvoDoc& doc) {
  std::vector<InfoItem> items;
  // Here expanded comes before image, in InfoItem after it, so the low battery item must pass
  // false to reach image 1.
  auto add = [&](int depth, const std::string& text, bool expanded = false, int image = 0) {
    items.push_back(InfoItem{depth, text, image, expanded});
  };
  // Bounds both channel loops; the count shown below is the unclamped one.
  const int n = std::clamp(doc.m_channelCount, 0, MAX_CHANNELS);

  // First of all: records made from a CSV file are no download.
  if (IsCsvConversion(doc)) add(0, T("由CSV转换"));
  add(0, T("基本属性"), true);
  add(1, T("工作状态:") + WorkStateText(doc.m_workState));
  if (doc.m_batteryLow != 0)
    add(1, T("需要更换电池"), false, 1);
  else
    add(1, T("电池电压正常"));
  add(1, T("记录次数:") + std::to_string(doc.m_recordCount));
  add(1, T("记录容量:") + std::to_string(doc.m_capacity));
  add(1, T("启动时间:") + doc.m_startTime);
  add(1, T("停机原因:") + DocumentStopReasonText(doc.m_stopReason));
  add(1, T("开启通道数:") + std::to_string(doc.m_channelCount), true);
  for (int i = 0; i < n; ++i) {
    add(2, T("通道") + std::to_string(i + 1), true);
    add(3, T("类型:") + KindName(doc.m_kind[i]));
    add(3, T("单位:") + UnitName(doc.m_unit[i]));
    add(3, T("量程:") + RangeText(doc.m_rangeLow[i], doc.m_rangeHigh[i], doc.m_decimals[i]));
  }
  add(1, T("硬件版本:") + VersionText(doc.m_hardwareVersion));
  add(1, T("软件版本:") + VersionText(doc.m_softwareVersion));
  add(1, T("产品型号:") + FieldText(doc.m_model));
  add(1, T("序 列 号:") + FieldText(doc.m_serialNumber));

  add(0, T("配置属性"), true);
  add(1, T("用 户 名:") + doc.m_userName);
  add(1, T("标    题:") + doc.m_title);
  add(1, T("记录间隔:") + IntervalText(doc.m_interval));
  add(1, T("启动方式:") + StartModeText(doc.m_startMode));
  add(1, T("停止方式:") + StopModeText(doc.m_stopMode));
  add(1, T("通道信息"), true);
  for (int i = 0; i < n; ++i) {
    add(2, T("通道") + std::to_string(i + 1), true);
    add(3, T("报警下限:") + LimitText(doc.m_alarmLow[i], doc.m_decimals[i]));
    add(3, T("报警上限:") + LimitText(doc.m_alarmHigh[i], doc.m_decimals[i]));
  }

  // Where the records came from and the fingerprint of the file they are.
  add(0, T("记录库"), true);
  // A CSV conversion shows as "csv" whatever m_source holds; otherwise an empty source gets no
  // line.
  const std::string source = IsCsvConversion(doc) ? "csv" : doc.m_source;
  if (!source.empty()) add(1, T("来源:") + T(SourceText(source).c_str()));
  add(1, T("记录编号:") + (doc.m_archiveId > 0 ? std::to_string(doc.m_archiveId) : T("未存入")));
  if (doc.m_headerEdited) add(1, T("标题或用户名已改，尚未保存"));
  if (doc.m_sha256.size() == 64) {
    // In four pieces: the bar is narrow.
    add(1, "SHA-256:", true);
    // Pieces start at 0, 16, 32 and 48; the length test above keeps each one full.
    for (size_t at = 0; at < 64; at += 16) add(2, doc.m_sha256.substr(at, 16));
  }
  return items;
}
