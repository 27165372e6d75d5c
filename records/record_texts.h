#pragma once
// Texts of the history download, the record files, the export and the CSV
// import (UTF-8). The desktop program and the command-line tool show these
// same texts; the core returns them instead of showing anything.
namespace txt {

// History download
inline constexpr const char* kDownloadingCaption = "数据下载中...";
inline constexpr const char* kDownloadedCaption = "数据下载完毕";
inline constexpr const char* kHistoryInfoFailed = "下载历史数据信息失败,10秒后重新下载!";
inline constexpr const char* kNoData = "没有数据";
inline constexpr const char* kBlockFailed = "下载历史数据失败，数据块多次读取不成功!";
inline constexpr const char* kTooManyRecords = "记录数超过200000条，只下载了前200000条记录!";
inline constexpr const char* kBlockTooLong =
    "数据块长度超出接收缓冲区，下载已停止，只保留此前已下载的记录!";
inline constexpr const char* kBadRecordSize = "下载历史数据信息失败：记录长度为0!";
inline constexpr const char* kDownloadCancelled = "已取消下载，没有生成记录。";

// Record files
inline constexpr const char* kFileOpenFailed = "无法打开文件";
inline constexpr const char* kFileCreateFailed = "无法创建文件";
inline constexpr const char* kFileWriteFailed = "写文件失败";
inline constexpr const char* kFileTooLarge = "文件过大，不是记录文件";
inline constexpr const char* kFileTruncated = "文件已损坏：文件提前结束";
inline constexpr const char* kFileBadRecordCount = "文件已损坏：记录数超出范围";
inline constexpr const char* kFileBadChannelCount = "文件已损坏：通道数超出范围";
inline constexpr const char* kFileBadText = "文件已损坏：文字长度超出文件";
inline constexpr const char* kFileExists = "文件已存在";
inline constexpr const char* kFileKeptAsItWas = "原文件内容未改变";
inline constexpr const char* kFileEmptied = "原文件内容无法恢复，已清空，以免留下残缺的文件";
inline constexpr const char* kFileNothingToSave = "所选范围内没有记录，未保存文件";
inline constexpr const char* kFileNoLayout =
    "文件已损坏：内容与两种记录文件格式（.Pellixx、.Pellix）都对不上";

// CSV import
inline constexpr const char* kNoRecordFile = "对应的Pellixx|pellix文件不存在！";
inline constexpr const char* kCsvOpenFailed = "打开csv文件失败！";
inline constexpr const char* kCsvDone = "csv文件转化完成！";
inline constexpr const char* kCsvNothingConverted = "没有转换任何csv文件！";
inline constexpr const char* kCsvNoExtension =
    "csv文件名中没有“.”，找不到同名的记录文件，已跳过：";
inline constexpr const char* kCsvBadStartTime =
    "csv文件的启动时间无效（应为2000年至2099年间的日期和时间，如2024-03-05 14:07:09），该文件未转换！";
inline constexpr const char* kCsvTooManyRecords =
    "csv文件记录数超过200000条，只转换了前200000条记录!";

}  // namespace txt
