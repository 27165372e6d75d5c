/*
 * Turns the leading digits of a file tag into the records first shown.
 */
#include "records/display_range.h"

#include <algorithm>
#include <climits>

int FileTagStart(const uint8_t fileTag[14]) {
  long long v = 0;
  // At most 13 digits, so v cannot overflow; "120" and a zero byte give 120.
  for (int i = 0; i < 13 && fileTag[i] >= '0' && fileTag[i] <= '9'; ++i) {
    v = v * 10 + (fileTag[i] - '0');
  }
  return int(std::min<long long>(v, INT_MAX));
}

ViewRange StartRange(const uint8_t fileTag[14], int count) {
  count = std::max(0, count);
  return {std::min(FileTagStart(fileTag), count), count};
}
