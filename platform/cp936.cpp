/*
 * Converts text between code page 936 and UTF-8 through two shared iconv converters, one for each
 * direction. The lenient conversions copy pure ASCII, then try the whole text in one call, and go
 * character by character when that cannot serve. The exact conversion starts with the character
 * loop, since it must name the position of the first fault. UTF-16LE passes through UTF-8 and ends
 * in the same lenient conversion.
 */
#include "platform/cp936.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace {

constexpr unsigned kEscapeBase = 0xF700;  // private-use block for raw bytes

// Splits cp into six-bit groups below a lead byte: U+F7FF gives EF 9F BF. No range is checked, so
// callers must keep surrogates and values past U+10FFFF out.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length (0 when invalid).
size_t DecodeUtf8(std::string_view s, size_t i, unsigned& cp) {
  unsigned char c = s[i];
  size_t len;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Only the bit pattern has been checked: C1 81 yields length 2 and 0x41, so a caller that needs
  // strict UTF-8 tests the value too, as Utf8ToCp936Exact does.
  return len;
}

// One converter per direction, created once; iconv_t is not thread-safe, so
// each use holds the lock.
struct Converter {
  iconv_t cd;
  std::mutex lock;
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
};

Converter& FromGbk() {
  static Converter c("UTF-8", "CP936");
  return c;
}
Converter& ToGbk() {
  static Converter c("CP936", "UTF-8");
  return c;
}

// Converts `in` fully; returns false when iconv stops on an invalid or
// unconvertible sequence (the caller then works character by character).
bool ConvertWhole(Converter& c, std::string_view in, std::string& out) {
  if (c.cd == (iconv_t)-1) return false;
  std::lock_guard<std::mutex> guard(c.lock);
  // Puts the shared descriptor back in its initial state, so that an earlier call that stopped
  // midway does not affect this one.
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  // Leaves room for growth, as a two-byte character usually takes three bytes in UTF-8. After a
  // failed conversion out still holds this filler, so callers must discard it.
  out.assign(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t r = iconv(c.cd, &src, &srcLeft, &dst, &dstLeft);
  if (r == (size_t)-1 || srcLeft != 0) return false;
  out.resize(out.size() - dstLeft);
  return true;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string Cp936ToUtf8(std::string_view in) {
  if (IsAscii(in)) return std::string(in);
  std::string out;
  if (ConvertWhole(FromGbk(), in, out)) return out;
  // Slow path: one character at a time so invalid bytes can be escaped.
  out.clear();
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = in[i];
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    std::string piece;
    // A lead byte at the very end has no partner to try. When a pair fails, only its first byte is
    // escaped, so the second is looked at afresh as ASCII or as a new lead byte.
    if (i + 1 < in.size() && c != 0x80 && c != 0xFF && ConvertWhole(FromGbk(), in.substr(i, 2), piece)) {
      out += piece;
      i += 2;
    } else {
      AppendUtf8(out, kEscapeBase + c);
      ++i;
    }
  }
  return out;
}

std::string Utf8ToCp936(std::string_view in) {
  if (IsAscii(in)) return std::string(in);
  std::string out;
  // U+F700 to U+F7FF are encoded as EF 9C 80 to EF 9F BF, so these four prefixes find every escape
  // character. Such a text goes through the loop, which turns them back into raw bytes.
  bool hasEscape = in.find("\xEF\x9C") != std::string_view::npos ||
                   in.find("\xEF\x9D") != std::string_view::npos ||
                   in.find("\xEF\x9E") != std::string_view::npos ||
                   in.find("\xEF\x9F") != std::string_view::npos;
  if (!hasEscape && ConvertWhole(ToGbk(), in, out)) return out;
  out.clear();
  size_t i = 0;
  while (i < in.size()) {
    unsigned cp = 0;
    size_t len = DecodeUtf8(in, i, cp);
    if (len == 0) {  // not UTF-8: keep the byte as it is
      out += in[i];
      ++i;
      continue;
    }
    if (cp >= kEscapeBase && cp < kEscapeBase + 0x100) {
      out += char(cp - kEscapeBase);
    } else if (cp < 0x80) {
      out += char(cp);
    } else {
      std::string piece;
      if (ConvertWhole(ToGbk(), in.substr(i, len), piece))
        out += piece;
      else
        out += '?';
    }
    i += len;
  }
  return out;
}

// *out is written only on success, fault may be null, and an empty text succeeds with an empty
// result.
bool Utf8ToCp936Exact(std::string_view in, std::string* out, Cp936Fault* fault) {
  std::string result;
  Cp936Fault f;
  size_t i = 0;
  int position = 0;
  while (i < in.size()) {
    ++position;
    unsigned cp = 0;
    const size_t len = DecodeUtf8(in, i, cp);
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8 either.
    const bool valid = len > 0 && !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) &&
                       !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
                       !(cp >= 0xD800 && cp < 0xE000);
    if (!valid) {
      f.kind = Cp936Fault::NotUtf8;
      f.byte = (unsigned char)in[i];
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      f.kind = Cp936Fault::Control;
      f.codePoint = cp;
    } else if (cp < 0x80) {
      result += char(cp);
    } else if (cp >= kEscapeBase + 0x80 && cp < kEscapeBase + 0x100) {
      result += char(cp - kEscapeBase);  // a stored byte shown as itself
    } else {
      // (The private-use characters of bytes below 0x80 are never made from a
      // stored text: they have no form.)
      std::string piece;
      const bool converted = !(cp >= kEscapeBase && cp < kEscapeBase + 0x100) &&
                             ConvertWhole(ToGbk(), in.substr(i, len), piece) && !piece.empty();
      if (!converted) {
        f.kind = Cp936Fault::NoForm;
        f.codePoint = cp;
        f.character = std::string(in.substr(i, len));
      } else {
        result += piece;
      }
    }
    if (f.kind != Cp936Fault::None) {
      f.position = position;
      if (fault) *fault = f;
      return false;
    }
    i += len;
  }
  *out = std::move(result);
  if (fault) *fault = Cp936Fault{};
  return true;
}

// Surrogate pairs are joined first: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
// The division drops an odd last byte.
std::string Utf16LeToCp936(std::string_view in) {
  std::string utf8;
  size_t n = in.size() / 2;
  for (size_t k = 0; k < n; ++k) {
    unsigned u = (unsigned char)in[2 * k] | ((unsigned char)in[2 * k + 1] << 8);
    if (u >= 0xD800 && u < 0xDC00 && k + 1 < n) {
      unsigned lo = (unsigned char)in[2 * k + 2] | ((unsigned char)in[2 * k + 3] << 8);
      if (lo >= 0xDC00 && lo < 0xE000) {
        AppendUtf8(utf8, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++k;
        continue;
      }
    }
    // A surrogate without its partner has no valid UTF-8 form, so it is replaced before encoding.
    if (u >= 0xD800 && u < 0xE000) u = '?';
    AppendUtf8(utf8, u);
  }
  return Utf8ToCp936(utf8);
}
