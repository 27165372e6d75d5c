#include "shell/app.h"

int main(int argc, char** argv) {
  CTalvoApp app(argc, argv);
  if (!app.InitInstance()) return 1;
  return app.Run();
}
