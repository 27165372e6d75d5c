#include "view/talvo_view.h"
#include "records_ui/x.h"
