#pragma once
// SHA-256 of stored record files and of the audit trail's events, as
// lower-case hexadecimal: the one Sha256Hex of records/file_io.h
// (libsodium's implementation), which the archive uses as the document does.
#include "records/file_io.h"
