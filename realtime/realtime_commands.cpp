// The real-time commands as the main frame opens them.
#include "realtime/sample_dlg.h"
#include "realtime/set_sample_dlg.h"
#include "ui/part_commands.h"

QWidget* MakeRealtimeView(const InstrumentInfo& info, const int* stopRealtime) {
  return new CSampleDlg(info, stopRealtime);
}

void RunRealtimeSettingsCommand(QWidget* frame) {
  setSampleDlg dlg(frame);
  dlg.exec();
}
