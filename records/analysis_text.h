#pragma once
// Texts of an analysis (code page 936, like every text of the core): the
// per-channel table, the excursion list and the daily summary as rows of
// cells, and a plain-text rendering with aligned columns. The record view
// shows these cells, `pellix-cli analyze` prints the rendering, and the
// printed report can take either.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/analysis.h"

// Cells of a table: a header row and the rows under it.
struct TextTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Which channels (0-based bit c for channel c) a table shows.
inline constexpr unsigned ALL_CHANNELS = ~0u;

// "2天03:04:05" (days only when there are any), "00:10:00".
std::string DurationText(int64_t seconds);
// The record's own time text, "" where the document holds none.
std::string RecordTimeText(const CTalvoDoc& doc, int record);
// One interval after the time of the excursion's last record, in the time
// text form ("YYYY-MM-DD hh:mm:ss", calendar arithmetic on the text as the
// instrument's clock knows no zone); "" when that text is no time.
std::string ExcursionEndText(const CTalvoDoc& doc, const RecordAnalysis& analysis,
                             const Excursion& e);
// "超上限" or "超下限".
std::string SideText(ExcursionSide side);
// "通道3".
std::string ChannelText(int channel);
// A reading as the channel shows it (its decimals), the mean and the MKT
// with one decimal more (at most three).
std::string ReadingText(const CTalvoDoc& doc, int channel, float value);
std::string MeanText(const CTalvoDoc& doc, int channel, double value);

// 通道 类型 单位 读数 缺失 最小值 最小值时间 最大值 最大值时间 平均值 MKT 下限
// 上限 超上限时间 超下限时间 超限次数 最长超限; "-" where there is no figure.
std::vector<std::string> ChannelTableHeader();
std::vector<std::string> ChannelTableRow(const CTalvoDoc& doc, const ChannelAnalysis& c);
// 通道 方向 开始 结束 持续 峰值 峰值时间
std::vector<std::string> ExcursionTableHeader();
std::vector<std::string> ExcursionTableRow(const CTalvoDoc& doc, const RecordAnalysis& analysis,
                                           const Excursion& e);
// 日期 通道 读数 最小值 最小值时间 最大值 最大值时间 平均值 超上限时间 超下限时间
// 超限次数; the times of day without their date.
std::vector<std::string> DayTableHeader();
std::vector<std::string> DayTableRow(const CTalvoDoc& doc, const DayAnalysis& d);

TextTable ChannelTable(const CTalvoDoc& doc, const RecordAnalysis& analysis,
                       unsigned channels = ALL_CHANNELS);
// The first `maxRows` excursions in start order.
TextTable ExcursionTable(const CTalvoDoc& doc, const RecordAnalysis& analysis,
                         unsigned channels = ALL_CHANNELS, size_t maxRows = SIZE_MAX);
TextTable DayTable(const CTalvoDoc& doc, const RecordAnalysis& analysis,
                   unsigned channels = ALL_CHANNELS);
// How many excursions the channels have.
size_t ExcursionCount(const RecordAnalysis& analysis, unsigned channels = ALL_CHANNELS);

// The table as lines of left-aligned columns two spaces apart, each line
// ending in "\n". Widths count bytes, which in code page 936 is the width
// a terminal or a monospaced font gives a text.
std::string FormatTextTable(const TextTable& table);

// What the figures rest on, one line each: the records and their span, the
// interval, the delay, ΔH, and the channels whose limits were given for
// the analysis.
std::vector<std::string> AnalysisSettingLines(const CTalvoDoc& doc, const RecordAnalysis& analysis,
                                              unsigned channels = ALL_CHANNELS);
