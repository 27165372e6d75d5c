#pragma once
// The records of a document that are displayed: a view opens on them, the
// data list and the exports show them. A file saved from a narrowed range
// carries its first record's index in the file tag.
#include <cstdint>

// Records [first, end) of a document.
struct ViewRange {
  int first = 0;
  int end = 0;
  bool operator==(const ViewRange& o) const { return first == o.first && end == o.end; }
};

// The decimal record index in the first 13 bytes of the file tag (0 when
// there is none), saturated at INT_MAX.
int FileTagStart(const uint8_t fileTag[14]);
// The range a document opens with: from FileTagStart, clamped to `count`, to
// `count`.
ViewRange StartRange(const uint8_t fileTag[14], int count);
