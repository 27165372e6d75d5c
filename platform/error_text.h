#pragma once
// The words the program shows for a failed file or folder operation. The
// usual reasons (no such file, no permission, disk full, read-only file
// system, file too large) have Chinese words of their own; any other reason
// keeps the system's text, which is the only thing that names it.
#include <string>

// UTF-8 text for the errno value `error`.
std::string ErrorText(int error);
