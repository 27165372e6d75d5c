#include "archive/sha256.h"

#include <sodium.h>

std::string Sha256Hex(std::string_view bytes) {
  // Picks the fastest implementation for this processor; safe to call again.
  static const int ready = sodium_init();
  (void)ready;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char kHex[] = "0123456789abcdef";
  std::string hex(sizeof digest * 2, '0');
  for (size_t i = 0; i < sizeof digest; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  return hex;
}
