#include "records/document.h"
#include "view/talvo_view.h"
