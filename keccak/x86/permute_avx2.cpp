// Four lanes in the 64-bit elements of ymm registers (keccak/avx2_rounds.h). Built with -mavx2:
// nothing here may run before its runs_on has passed the CPU.
#include "avx2_rounds.h"
#include "kernels.h"

namespace keccak {

using namespace avx2;

void PermuteAvx2(uint64_t* state) {
  V a[25], e[25], c[5];
  Load<4>(a, state, std::make_integer_sequence<int, 25>{});
  Parities(a, c, std::make_integer_sequence<int, 5>{});
  // Six rounds written out, run four times: a quarter of the code of 24, which the
  // decoded-instruction cache holds better, and no slower.
  for (int q = 0; q < 24; q += 6) {
    Rounds(a, e, c, kRoundConstants + q, std::make_integer_sequence<int, 3>{});
  }
  Store<4>(a, state, std::make_integer_sequence<int, 25>{});
}

void FinishAvx2(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  V a[25], e[25], c[5];
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 1;; ++block, words += 4 * kSha3_512RateWords) {
    AbsorbWords<4>(a, words, std::make_integer_sequence<int, kSha3_512RateWords>{});
    Parities(a, c, std::make_integer_sequence<int, 5>{});
    const bool last = block == blocks;
    for (int q = 0; q < (last ? 18 : 24); q += 6) {
      Rounds(a, e, c, kRoundConstants + q, std::make_integer_sequence<int, 3>{});
    }
    if (last) break;
  }
  // The last block's rounds 18 to 22, then round 23 cut down to the digest words.
  Rounds(a, e, c, kRoundConstants + 18, std::make_integer_sequence<int, 2>{});
  Round(a, e, c, kRoundConstants[22], std::make_integer_sequence<int, 5>{});
  DigestRound(e, a, c, kRoundConstants[23]);
  StoreDigests(a, digest);
}

}  // namespace keccak
