// Eight lanes in the 64-bit elements of 25 zmm registers. Built with -mavx512f: nothing here may
// run before dispatch.cpp has checked the CPU, so every helper has internal linkage.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "keccak/keccak.h"
#include "keccak/kernels.h"
#include "keccak/permute_avx512.h"

namespace keccak {

void PermuteAvx512(uint64_t* state) {
  using namespace avx512;
  V a[25];
  Load(a, state, 8, std::make_integer_sequence<int, 25>{});
  Rounds<0>(a, std::make_integer_sequence<int, 24>{});
  Store(a, state, 8, std::make_integer_sequence<int, 25>{});
}

void FinishAvx512(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  using namespace avx512;
  V a[25];
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  // Round 23 is written twice, whole for the blocks before the last and cut down after it, so
  // that rounds 0 to 22 appear once in the code.
  for (size_t block = 1;; ++block, words += 8 * kSha3_512RateWords) {
    AbsorbWords(a, words, 8, std::make_integer_sequence<int, kSha3_512RateWords>{});
    Rounds<0>(a, std::make_integer_sequence<int, 23>{});
    if (block == blocks) break;
    Rounds<23>(a, std::make_integer_sequence<int, 1>{});
  }
  DigestRound(a, std::make_integer_sequence<int, 25>{});
  StoreDigests(a, digest);
}

}  // namespace keccak
