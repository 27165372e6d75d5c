// The reply checks of every command: they read only the bytes received and
// accept exactly the frames they describe.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "link/frame.h"
#include "records/download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is the command the reply answers; the rest is the reply,
  // copied so that a read past it is a read past the allocation.
  if (size < 1 || size > 1 + size_t(STATUS_REPLY_SIZE)) return 0;
  const uint8_t command = data[0];
  const std::vector<uint8_t> reply(data + 1, data + size);
  const int n = int(reply.size());
  const uint8_t* r = reply.data();

  if (IsValidStatusReply(r, n, command)) {
    FUZZ_CHECK(n >= 7 && r[2] == command);
    FUZZ_CHECK((r[3] | (r[4] << 8)) + 5 == n);
    // Checksum and 0xDD at the end, or one byte earlier (second form).
    const bool first = r[n - 1] == 0xDD && r[n - 2] == Checksum8(r, n - 2);
    const bool second = r[n - 2] == 0xDD && r[n - 3] == Checksum8(r, n - 3);
    FUZZ_CHECK(first || second);
  }
  if (IsValidAck(r, n, command)) {
    FUZZ_CHECK(n == 8 && r[2] == command && r[7] == 0xDD);
  }
  if (IsValidHistoryInfo(r, n)) {
    FUZZ_CHECK((n == 20 || n == 21) && r[2] == CMD_HISTORY_INFO && r[19] == 0xDD);
    FUZZ_CHECK(r[18] == Checksum8(r, 18));
  }
  return 0;
}
