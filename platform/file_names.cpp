/*
 * Builds a file name in two passes. The first walks the text by UTF-8 character, replaces what is
 * refused and stops at the byte limit; the second trims the ends and rewrites dots. The second
 * pass only removes bytes or swaps one for one, so the limit still holds after it.
 */
#include "platform/file_names.h"

#include <cstdint>

namespace {

// Length of the UTF-8 sequence at s[i] and its code point, 0 when the bytes
// there are not a well-formed sequence.
size_t NextCharacter(std::string_view s, size_t i, uint32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t v;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2;
    v = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    v = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // Smallest value allowed for each length, indexed by n. It rejects overlong forms: C0 AF decodes
  // to 0x2F, a '/', but lies below 0x80.
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

bool Refused(uint32_t cp) {
  switch (cp) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      break;
  }
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xF700 && cp <= 0xF7FF);
}

}  // namespace

std::string SafeFileName(std::string_view text, size_t maxBytes) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    size_t n = NextCharacter(text, i, &cp);
    std::string_view piece;
    if (n == 0) {
      n = 1;
      piece = "_";
    } else if (Refused(cp)) {
      piece = "_";
    } else {
      piece = text.substr(i, n);
    }
    i += n;
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
  }
  // Blanks at both ends and dots at the end go; dots in front and runs of
  // dots become '_'.
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out.erase(0, first);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  // Neighbours are judged on this unchanged copy. In "a..b" the first dot becomes '_', and the
  // second would no longer look like part of a run if out itself were read.
  const std::string before = out;
  const size_t firstNotDot = before.find_first_not_of('.');
  for (size_t k = 0; k < before.size(); ++k) {
    if (before[k] != '.') continue;
    const bool run = (k + 1 < before.size() && before[k + 1] == '.') ||
                     (k > 0 && before[k - 1] == '.');
    if (k < firstNotDot || run) out[k] = '_';
  }
  return out;
}
