#include "view/talvo_view.h"
#include "records/qt/x.h"
