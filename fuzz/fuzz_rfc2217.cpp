// The serial device server's side of a connection: any byte stream is taken
// apart the same way however the reads cut it, the option negotiation
// answers it with well-formed commands only, data escaped on the way out
// comes back unchanged, and any text is read as a network port address or
// refused with a readable reason.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/rfc2217.h"

using namespace rfc2217;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The stream whole, and cut in two where its first byte says.
  std::vector<uint8_t> whole;
  std::vector<Decoder::Event> events;
  Decoder().Feed(data, size, &whole, &events);
  FUZZ_CHECK(whole.size() <= size);
  if (size > 0) {
    const size_t cut = data[0] % size;
    Decoder d;
    std::vector<uint8_t> parts, rest;
    std::vector<Decoder::Event> first, second;
    d.Feed(data, cut, &parts, &first);
    d.Feed(data + cut, size - cut, &rest, &second);
    parts.insert(parts.end(), rest.begin(), rest.end());
    FUZZ_CHECK(parts == whole);
    FUZZ_CHECK(first.size() + second.size() == events.size());
  }
  Negotiation n;
  n.RequestWill(OPT_COM_PORT);
  for (const Decoder::Event& e : events) {
    FUZZ_CHECK(e.at <= whole.size());
    FUZZ_CHECK(e.payload.size() < Decoder::MAX_SUBNEGOTIATION);
    if (e.kind != Decoder::Event::Option) continue;
    const std::vector<uint8_t> answer = n.Receive(e.verb, e.option);
    FUZZ_CHECK(answer.empty() || (answer.size() == 3 && answer[0] == IAC &&
                                  answer[1] >= WILL && answer[1] <= DONT &&
                                  answer[2] == e.option));
  }

  // Data escaped and decoded again: the same bytes, no commands.
  std::vector<uint8_t> escaped, back;
  std::vector<Decoder::Event> none;
  EscapeData(data, size, &escaped);
  Decoder().Feed(escaped.data(), escaped.size(), &back, &none);
  FUZZ_CHECK(none.empty());
  FUZZ_CHECK(back == std::vector<uint8_t>(data, data + size));

  // The text as a port entry's address.
  const std::string text(reinterpret_cast<const char*>(data), size);
  Address a;
  std::string error;
  if (ParseAddress(text, &a, &error)) {
    Address again;
    FUZZ_CHECK(ParseAddress(AddressText(a.host, a.port), &again, &error));
    FUZZ_CHECK(again.host == a.host && again.port == a.port);
  } else {
    FUZZ_CHECK(!error.empty() && IsUtf8(error));
  }
  return 0;
}
