// Four lanes in the 64-bit elements of ymm registers. Built with -mavx2: nothing here may run
// before dispatch.cpp has checked the CPU, so every helper has internal linkage.
//
// A round is 184 vector steps (76 XORs, 27 rotations of three steps or one shuffle, 25 AND-NOTs,
// iota's XOR), bound by the vector ALU ports. The 25 words do not fit the 16 ymm registers, so
// the compiler keeps part of the state on the stack; loads and stores go to their own ports.
// Keeping the whole state in two stack buffers instead (memory_round.h, which the hybrid's
// scalar lane uses) measured 5 to 10% slower here: more loads and stores a round.
#include "keccak/permute_avx2.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "keccak/keccak.h"
#include "keccak/kernels.h"

namespace keccak {

void PermuteAvx2(uint64_t* state) {
  using namespace avx2;
  V a[25];
  Load(a, state, 4, std::make_integer_sequence<int, 25>{});
  V c[5];
  Parities(a, c, std::make_integer_sequence<int, 5>{});
  for (int half = 0; half < 24; half += 12) {
    Rounds(a, c, kRoundConstants + half, std::make_integer_sequence<int, 12>{});
  }
  Store(a, state, 4, std::make_integer_sequence<int, 25>{});
}

void FinishAvx2(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  using namespace avx2;
  V a[25], c[5];
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 1;; ++block, words += 4 * kSha3_512RateWords) {
    AbsorbWords(a, words, 4, std::make_integer_sequence<int, kSha3_512RateWords>{});
    Parities(a, c, std::make_integer_sequence<int, 5>{});
    // Twelve rounds written out, run twice (once for the last block): half the code of 24,
    // which the decoded-instruction cache holds better, and no slower.
    const bool last = block == blocks;
    for (int half = 0; half < (last ? 12 : 24); half += 12) {
      Rounds(a, c, kRoundConstants + half, std::make_integer_sequence<int, 12>{});
    }
    if (last) break;
  }
  // The last block's rounds 12 to 22, then round 23 cut down to the digest words.
  Rounds(a, c, kRoundConstants + 12, std::make_integer_sequence<int, 11>{});
  DigestRound(a, c, kRoundConstants[23]);
  StoreDigests(a, digest);
}

}  // namespace keccak
