// Shows the real-time view on its own against an instrument (or the
// simulator) on a COM port: pellix-realtime-demo [PORT [WAIT_MS [WIDTH HEIGHT]]].
#include <QApplication>
#include <QMainWindow>
#include <cstdlib>

#include "link/discovery.h"
#include "link/frame.h"
#include "platform/serial_port.h"
#include "realtime/sample_dlg.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int port = argc > 1 ? std::atoi(argv[1]) : 1;
  if (argc > 2) g_replyWait = std::atoi(argv[2]);
  InstrumentInfo info;
  uint8_t status[STATUS_REPLY_SIZE] = {};
  {
    CSerialPort probe;
    if (ProbePort({probe, port}, MAX_ATTEMPTS, info, status)) g_comPort = port;
  }
  static int stop = 0;
  QMainWindow window;
  window.setCentralWidget(new CSampleDlg(info, &stop));
  window.resize(argc > 4 ? std::atoi(argv[3]) : 1200, argc > 4 ? std::atoi(argv[4]) : 760);
  window.show();
  return app.exec();
}
