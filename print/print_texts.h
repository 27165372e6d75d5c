#pragma once
// Texts of the printed report's job (UTF-8).
namespace printtxt {

// The print job's name when the recording has no title.
inline constexpr const char* kDocumentName = "PELLIX 记录报表";
inline constexpr const char* kPrinted = "打印完毕";
inline constexpr const char* kPrintFailed = "Encountered Error While Printing\nPrint Job Aborted";
inline constexpr const char* kPrintToFile = "打印到文件 (PDF)";
inline constexpr const char* kPrinting = "正在打印...";
inline constexpr const char* kPreviewTitle = "打印预览";
inline constexpr const char* kPdfFailed = "无法写入PDF文件：";
inline constexpr const char* kPrintCancelled = "打印已取消";
inline constexpr const char* kPdfCancelled = "打印已取消，未留下PDF文件";
inline constexpr const char* kPdfIncomplete = "PDF文件不完整";
inline constexpr const char* kPdfa = "存为 PDF/A-1b (存档)";

}  // namespace printtxt
