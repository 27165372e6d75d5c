#pragma once
// File names made from texts the program does not control: an instrument's
// title, a user name, anything typed into the instrument or read from a
// file.
#include <cstddef>
#include <string>
#include <string_view>

// `text` (UTF-8) as one file name that can be created in a folder and names
// nothing but itself: every character that would make it a path, hide it
// or be refused by some file system becomes '_':
//   - separators '/' and '\', and the characters a USB stick's FAT refuses
//     (: * ? " < > |);
//   - control characters (below U+0020, U+007F..U+009F), bytes that are not
//     UTF-8, and the private-use characters that stand for bytes that were
//     not code page 936 (U+F700..U+F7FF);
//   - leading dots (".", "..", hidden files) and every run of two or more
//     dots.
// Blanks at either end and trailing dots are dropped. The result holds at
// most `maxBytes` bytes, cut at a character boundary. Empty when nothing is
// left (an empty text, only blanks): the caller picks its own name then.
std::string SafeFileName(std::string_view text, size_t maxBytes = 120);
