// pellix-config-demo: one of the configuration dialogs over a sample
// instrument record, for looking at it without an instrument.
//
//   pellix-config-demo 141|178|188 [--channels N]
#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "config/alarm_set_dlg.h"
#include "config/num_dlg.h"
#include "config/set_parameter_dlg.h"
#include "link/frame.h"
#include "platform/cp936.h"

// No argument gives 141, and a number other than 178 or 188 also ends at the parameter dialog.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int dialog = argc > 1 ? std::atoi(argv[1]) : 141;
  InstrumentInfo info;
  info.m_channelCount = 4;
  for (int i = 2; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--channels")) info.m_channelCount = std::atoi(argv[i + 1]);
  info.m_address = 1;
  info.m_userName = Utf8ToCp936("测试用户");
  info.m_title = Utf8ToCp936("冷库一号");
  info.m_interval = 2700;
  // Mode 2 makes the parameter dialog load m_timedStartTime into its start pickers and enable
  // them.
  info.m_startMode = 2;
  info.m_stopMode = 1;
  info.m_timedStartTime = "2030-05-01 08:30:00";
  // Alternates two kinds of channel: channel 0 gets limits -10.5 and 40, channel 1 gets 20 and 80.
  // The alarm switch is off for channels 0, 3, 6 and so on.
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    info.m_decimals[c] = c % 2 ? 1 : 2;
    info.m_alarmLow[c] = c % 2 ? 20 : -10.5f;
    info.m_alarmHigh[c] = c % 2 ? 80 : 40;
    info.m_alarmSwitch[c] = c % 3 ? 1 : 0;
  }
  // Stands in for a status reply, at the full size the dialog copies.
  uint8_t reply[STATUS_REPLY_SIZE] = {};
  if (dialog == 178) {
    CalarmSetDlg dlg(nullptr, info, reply);
    return dlg.exec();
  }
  if (dialog == 188) {
    CNumDlg dlg(nullptr, info);
    return dlg.exec();
  }
  CsetParameterDlg dlg(nullptr, info, reply);
  return dlg.exec();
}
