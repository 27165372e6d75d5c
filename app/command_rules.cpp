/*
 * Answers whether a menu command may run from its id and a CommandState passed in, keeping no
 * state of its own. IsCommandEnabled asks HeldByRealtime first and then applies its own switch.
 */
#include "app/command_rules.h"

#include "res/resource.h"

namespace {

// The commands that open the port for an exchange of their own.
bool TalksToInstrument(int id) {
  using namespace res;
  switch (id) {
    case ID_CONNECT:
    case ID_STOP_RECORD:
    case ID_DOWNLOAD:
    case ID_RESTART:
    case ID_SET_PARAMETERS:
    case ID_ALARM_SETTINGS:
    case ID_PHONE_SETTINGS:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool HeldByRealtime(int id, const CommandState& s) {
  return s.realtimeOpen && TalksToInstrument(id);
}

bool IsCommandEnabled(int id, const CommandState& s) {
  using namespace res;
  // Comes before the switch because the real-time view overrides it: with realtimeOpen set and no
  // file document open, ID_DOWNLOAD would otherwise reach its case below and be enabled.
  if (HeldByRealtime(id, s)) return false;
  switch (id) {
    case ID_CONNECT:
    case ID_STOP_RECORD:
    case ID_DOWNLOAD:
    case ID_REALTIME:
    case ID_STOP_REALTIME:
    case ID_RESTART:
    case ID_SET_PARAMETERS:
    case ID_REALTIME_SETTINGS:
    case ID_ALARM_SETTINGS:
      return !s.fileDocumentOpen;
    case ID_CSV_TO_PELLIX:
    case ID_CREDENTIAL_SETTINGS:
      return s.isAdmin;
    case ID_FILE_CLOSE:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_PRINT:
    case ID_FILE_PRINT:
    case ID_WINDOW_ARRANGE:
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE_HORZ:
      return s.recordChildActive;
    case ID_FILE_NEW:  // Ctrl+N creates no empty document
      return false;
    default:
      return true;
  }
}
