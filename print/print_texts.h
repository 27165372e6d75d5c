#pragma once
// Texts of the printed report's job (UTF-8).
namespace printtxt {

inline constexpr const char* kDocumentName = "Print 设备曲线!";
inline constexpr const char* kPrinted = "打印完毕";
inline constexpr const char* kPrintFailed = "Encountered Error While Printing\nPrint Job Aborted";
inline constexpr const char* kPrintToFile = "打印到文件 (PDF)";
inline constexpr const char* kPrinting = "正在打印...";
inline constexpr const char* kPreviewTitle = "打印预览";
inline constexpr const char* kPdfFailed = "无法写入PDF文件：";

}  // namespace printtxt
