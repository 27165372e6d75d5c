#pragma once
// The information bar's items for a record document: what the record view
// shows in the main frame's tree while it is open, so the bar describes the
// record set being looked at rather than the connected instrument. Same item
// list as the instrument's (link/info_tree.h), so the shell renders both the
// same way; the texts differ a little: the stop reasons read "记满停止" and
// "定时停止", the record count comes before the capacity, and there is no
// overflow count and no alarm switch.
//
// Plain C++.
#include <string>
#include <vector>

#include "link/info_tree.h"

struct CTalvoDoc;

std::vector<InfoItem> BuildDocumentInfoTree(const CTalvoDoc& doc);

// Stop reason text of the record view (code page 936); "" outside 0..5.
std::string DocumentStopReasonText(int code);
