// The status reply: the framed check, the decoder (which trusts the check
// for nothing: the length bounds every read), the information bar's items
// for the instrument and for a record document made from it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "link/frame.h"
#include "link/info_tree.h"
#include "link/status.h"
#include "platform/cp936.h"
#include "records/document.h"
#include "view/doc_info.h"

namespace {

void CheckItems(const std::vector<InfoItem>& items) {
  FUZZ_CHECK(!items.empty());
  FUZZ_CHECK(items[0].depth == 0);
  int depth = 0;
  for (const InfoItem& item : items) {
    // Every parent comes before its children.
    FUZZ_CHECK(item.depth >= 0 && item.depth <= depth + 1);
    depth = item.depth;
    FUZZ_CHECK(IsUtf8(Cp936ToUtf8(item.text)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reply buffer holds STATUS_REPLY_SIZE bytes; the input is copied so
  // that a read past the received bytes is a read past the allocation.
  if (size > size_t(STATUS_REPLY_SIZE)) return 0;
  const std::vector<uint8_t> reply(data, data + size);
  const int n = int(size);
  const bool valid = IsValidStatusReply(reply.data(), n, CMD_READ_STATUS);
  if (valid) {
    FUZZ_CHECK(n >= 7);
    FUZZ_CHECK((reply[3] | (reply[4] << 8)) + 5 == n);
    FUZZ_CHECK(reply[2] == CMD_READ_STATUS);
  }

  InstrumentInfo info;
  DecodeStatus(reply.data(), n, info);
  FUZZ_CHECK(info.m_channelCount >= 0 && info.m_channelCount <= MAX_CHANNELS);
  if (n >= 40) {
    // The stored times are "%d-%.2d-%.2d %.2d:%.2d:%.2d" of BCD bytes (each read
    // as up to 165).
    FUZZ_CHECK(info.m_startTime.size() >= 19 && info.m_startTime.size() <= 24);
    FUZZ_CHECK(IsUtf8(Cp936ToUtf8(info.m_remainingTime)));
  }
  // Decoding the same reply again changes nothing.
  InstrumentInfo twice = info;
  DecodeStatus(reply.data(), n, twice);
  FUZZ_CHECK(twice.m_remainingTime == info.m_remainingTime);
  FUZZ_CHECK(twice.m_channelCount == info.m_channelCount);

  CheckItems(BuildInfoTree(info));
  CTalvoDoc doc;
  doc.InitFrom(info, HistoryBuffer(), 0, 0);
  CheckItems(BuildDocumentInfoTree(doc));
  return 0;
}
