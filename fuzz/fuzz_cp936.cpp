// Code page 936 conversions: any bytes shown as UTF-8 give valid UTF-8 and
// come back as the same bytes; text typed as UTF-8 and stored UTF-16 in
// files convert without reading past their end.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/cp936.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Texts from the instrument and from files: shown, then stored back.
  const std::string shown = Cp936ToUtf8(bytes);
  FUZZ_CHECK(IsUtf8(shown));
  FUZZ_CHECK(Utf8ToCp936(shown) == bytes);

  // Typed text (any bytes, not always valid UTF-8) stored, then shown.
  const std::string typed = Utf8ToCp936(bytes);
  FUZZ_CHECK(IsUtf8(Cp936ToUtf8(typed)));

  // The exact conversion of texts written to the instrument: stored bytes
  // shown and written back are the same bytes unless a control character is
  // among them; a refused text names a place inside it.
  bool control = false;
  for (uint8_t b : bytes) control |= b < 0x20 || b == 0x7F;
  std::string exact;
  Cp936Fault fault;
  FUZZ_CHECK(Utf8ToCp936Exact(shown, &exact, &fault) != control);
  FUZZ_CHECK(control || exact == bytes);
  if (!Utf8ToCp936Exact(bytes, &exact, &fault))
    FUZZ_CHECK(fault.position >= 1 && size_t(fault.position) <= size);

  // UTF-16LE texts of record files.
  const std::string narrowed = Utf16LeToCp936(bytes);
  FUZZ_CHECK(IsUtf8(Cp936ToUtf8(narrowed)));
  return 0;
}
