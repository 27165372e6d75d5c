// The real-time commands as the main frame opens them.
#include "realtime/sample_dlg.h"
#include "realtime/set_sample_dlg.h"
#include "ui/part_commands.h"

// `stopRealtime` is read again on a timer, so it must outlive the view. The view is made without a
// parent.
QWidget* MakeRealtimeView(const InstrumentInfo& info, const int* stopRealtime,
                          std::function<void(const std::vector<std::string>&)> showAlarms) {
  auto* view = new CSampleDlg(info, stopRealtime);
  view->m_showAlarms = std::move(showAlarms);
  return view;
}

// A null pointer or a widget of another class is ignored.
void RealtimePortsChanged(QWidget* view) {
  if (auto* sample = qobject_cast<CSampleDlg*>(view)) sample->OnPortsChanged();
}

void RunRealtimeSettingsCommand(QWidget* frame) {
  setSampleDlg dlg(frame);
  dlg.exec();
}
