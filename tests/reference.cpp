/*
 * Gives the tests expected search results by serialising and hashing the whole block anew for each
 * nonce, until the digest's first d bytes equal the repeated characters 0x00.
 */
#include "reference.h"

#include <cstdio>

#include "nonces.h"

namespace reference {

std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

Search SearchPlainly(chain::block b, size_t d, uint64_t first) {
  std::vector<uint8_t> pattern;
  for (size_t i = 0; i < d; ++i) pattern.insert(pattern.end(), {'0', 'x', '0', '0'});
  Search s;
  for (uint64_t n = first;; ++n) {
    ++s.tries;
    b.Nonce.assign(search::kNonceSize, 0);
    search::WriteNonce(n, b.Nonce.data());
    const std::array<uint8_t, 64> digest = Sha3_512(chain::ToBytes(b));
    s.output += "\x1b[2K\r" + Hex(digest) + "\n";
    s.hash.assign(digest.begin(), digest.end());
    bool zero = true;
    // For d = 2 the digest must begin with bytes 30 78, which the XOR turns to zero; d = 0
    // succeeds on the first try.
    for (size_t i = 0; i < d; ++i) {
      s.hash[i] ^= pattern[i];
      zero = zero && s.hash[i] == 0;
    }
    s.output += "Checking if all zero: " + Hex(std::span(s.hash).first(d)) + "\n";
    if (zero) return s;
  }
}

}  // namespace reference
