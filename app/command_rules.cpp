#include "app/command_rules.h"

#include "res/resource.h"

bool IsCommandEnabled(int id, const CommandState& s) {
  using namespace res;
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
