// Independent references for the tests: OpenSSL's SHA3-512, and the proof-of-work search done
// the plain way, hashing the whole byte form one try at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chain/block.h"

namespace reference {

// OpenSSL's SHA3-512. Where the build has no OpenSSL (Windows) it is the portable hash instead,
// which sha3_test checks there against published digests and digests OpenSSL made.
std::array<uint8_t, 64> Sha3_512(std::span<const uint8_t> message);
extern const bool kSha3IsOpenSsl;

// Lowercase hex through printf, not through our own encoder.
std::string Hex(std::span<const uint8_t> bytes);

struct Search {
  std::string output;         // every line the search printed
  std::vector<uint8_t> hash;  // what it returned
  uint64_t tries = 0;
};

// The search over b's nonce at difficulty d (0 to 64), drawing nonces from position `first`.
Search SearchPlainly(chain::block b, size_t d, uint64_t first);

}  // namespace reference
