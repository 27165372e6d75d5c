/*
 * Sorts the command line into one of three runs, tried in order: a text answer, a printed report,
 * or the desktop application; the first that applies ends the program.
 */
#include <cstdio>
#include <cstring>

#include "shell/app.h"
#include "shell/print_command.h"

namespace {

constexpr const char* HELP =
    "用法: pellix [记录文件]\n"
    "      pellix --print 记录文件 --pdf 输出.pdf [--data] [--curve]\n"
    "\n"
    "PELLIX 环境记录仪的桌面程序。不给文件时，程序启动后自动在所有串口上查找记录仪；\n"
    "给出记录文件 (.Pellixx 或 .Pellix) 时打开它，不再查找。\n"
    "\n"
    "  --print 文件   不打开窗口，把记录文件的打印报表写成 PDF（同时给 --pdf）\n"
    "  --pdf 文件     报表的 PDF 文件名\n"
    "  --data         只打印数据表\n"
    "  --curve        只打印曲线（--data 和 --curve 都不给时两者都打印）\n"
    "  --help         显示本帮助并退出\n"
    "  --version      显示版本号并退出\n"
    "\n"
    "更多说明见 man pellix。\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before any window or display is touched.
  for (int i = 1; i < argc; ++i) {
    // The scan covers all positions, so "--print a --help" gives only the help; of --help and
    // --version, the earlier one wins.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(HELP, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("pellix %s\n", PELLIX_VERSION);
      return 0;
    }
  }
  // pellix --print FILE --pdf OUT.pdf: the report without a window.
  if (IsPrintCommandLine(argc, argv)) return RunPrintCommandLine(argc, argv);
  CTalvoApp app(argc, argv);
  // A failed start exits with 1 and never enters Run, whose result is otherwise the exit code.
  if (!app.InitInstance()) return 1;
  return app.Run();
}
