/*
 * Fixed message texts as inline constants, so several source files can include them and still
 * share one definition of each pointer.
 */
#pragma once
// Messages of the record view (UTF-8).
namespace viewtxt {

inline constexpr const char* kModified = "修改成功！";
inline constexpr const char* kEndNotAfterStart = "您的结束时间大于开始时间，请重新选择";
inline constexpr const char* kNoRecords = "没有记录数据！";
inline constexpr const char* kNoRecordInSpan = "所选时间段内没有记录，请重新选择";
inline constexpr const char* kUnreadableTimes = "记录时间无法识别，无法按时间查找！";
inline constexpr const char* kAnalysisFailed = "分析失败：内存不足";

}  // namespace viewtxt
