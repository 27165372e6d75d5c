#pragma once
// SHA-256 of stored record files and of the audit trail's events, as
// lower-case hexadecimal (libsodium's implementation).
#include <string>
#include <string_view>

std::string Sha256Hex(std::string_view bytes);
