#include "records/report_source.h"

#include <algorithm>

#include "records/document.h"

void ClampReportRange(const CTalvoDoc& doc, int* first, int* end) {
  const int held = HeldRecords(doc);
  *first = std::clamp(*first, 0, held);
  *end = std::clamp(*end, *first, held);
}
