#pragma once
// Code page 936 (GBK) texts.
//
// Texts that come from the instrument or from files are kept as their bytes
// (std::string holding code page 936) and converted only where they are shown
// or typed. A byte sequence that is not valid code page 936 is carried into
// UTF-8 as one private-use character per byte (U+F700 + byte), and the way
// back turns those characters into the same bytes again, so a text that is
// shown and stored back loses nothing.
#include <string>
#include <string_view>

std::string Cp936ToUtf8(std::string_view cp936);
std::string Utf8ToCp936(std::string_view utf8);

// Where a text cannot become code page 936 without a change.
struct Cp936Fault {
  enum Kind {
    None,
    NotUtf8,  // `byte` starts no valid UTF-8 sequence
    NoForm,   // `codePoint` has no code page 936 form
    Control,  // `codePoint` is a control character (C0, DEL or C1)
  };
  Kind kind = None;
  int position = 0;  // of the character, counted in characters from 1
  unsigned codePoint = 0;
  unsigned char byte = 0;
  std::string character;  // the character itself (UTF-8), for NoForm
};

// The exact conversion for texts that are written somewhere as they are
// (the instrument's user name and title): false at the first character that
// Utf8ToCp936 would not carry over unchanged (a byte that is no UTF-8, a
// character without a code page 936 form, which would become '?'), and at
// control characters, which no text field holds. The private-use characters
// that Cp936ToUtf8 makes of stored bytes 0x80..0xFF turn back into them.
bool Utf8ToCp936Exact(std::string_view utf8, std::string* cp936, Cp936Fault* fault);

// UTF-16LE code units (as stored in some record files) to code page 936.
// Characters that have no code page 936 form become '?'.
std::string Utf16LeToCp936(std::string_view utf16le);
