// The reference permutation: one lane, step by step as FIPS 202 states it.
#include <bit>
#include <cstdint>

#include "keccak/keccak.h"
#include "kernels.h"

namespace keccak {

void keccak_permute_portable(uint64_t* state) {
  // A local copy lets the compiler keep the words in registers instead of reloading through a
  // pointer that might alias.
  uint64_t a[kStateWords];
  for (int i = 0; i < kStateWords; ++i) a[i] = state[i];

  for (const uint64_t round_constant : kRoundConstants) {
    // Theta
    uint64_t c[5];
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      const uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
      for (int y = 0; y < 5; ++y) a[x + 5 * y] ^= d;
    }

    // Rho and pi
    uint64_t b[kStateWords];
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) {
        b[y + 5 * ((2 * x + 3 * y) % 5)] = std::rotl(a[x + 5 * y], kRhoOffsets[x + 5 * y]);
      }
    }

    // Chi
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) {
        a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
      }
    }

    // Iota
    a[0] ^= round_constant;
  }

  for (int i = 0; i < kStateWords; ++i) state[i] = a[i];
}

void keccak_finish_portable(const uint64_t* start, const uint64_t* words, size_t blocks,
                            uint64_t* digest) {
  uint64_t a[kStateWords];
  for (int i = 0; i < kStateWords; ++i) a[i] = start[i];
  for (size_t block = 0; block < blocks; ++block) {
    for (int i = 0; i < kSha3_512RateWords; ++i) a[i] ^= words[block * kSha3_512RateWords + i];
    PermutePortable(a);
  }
  for (int i = 0; i < kSha3_512DigestWords; ++i) digest[i] = a[i];
}

}  // namespace keccak
