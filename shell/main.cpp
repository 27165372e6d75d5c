#include "shell/app.h"
#include "shell/print_command.h"

int main(int argc, char** argv) {
  // pellix --print FILE --pdf OUT.pdf: the report without a window.
  if (IsPrintCommandLine(argc, argv)) return RunPrintCommandLine(argc, argv);
  CTalvoApp app(argc, argv);
  if (!app.InitInstance()) return 1;
  return app.Run();
}
