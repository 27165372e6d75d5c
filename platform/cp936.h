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

// UTF-16LE code units (as stored in some record files) to code page 936.
// Characters that have no code page 936 form become '?'.
std::string Utf16LeToCp936(std::string_view utf16le);
