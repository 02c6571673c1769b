// Five lanes: four in ymm registers and a fifth in general registers, their rounds interleaved
// in one instruction stream. While the vector round keeps the vector ALU ports busy, the scalar
// round runs on the integer ports the vector steps cannot use (port 6, and 10 on recent Intel
// cores; Zen's integer pipes). Built with -mavx2 -mbmi -mbmi2 (andn, rorx): nothing here may
// run before dispatch.cpp has checked the CPU, so every helper has internal linkage.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "keccak/keccak.h"
#include "keccak/kernels.h"
#include "keccak/memory_round.h"
#include "keccak/permute_avx2.h"

namespace keccak {
namespace {

using namespace avx2;
using Scalar = MemoryRound<ScalarLane>;

constexpr int kLanes = 5;
constexpr int kScalar = 4;  // the scalar lane's index

// The scalar lane's two state buffers: round r reads s[r % 2] and writes the other.
struct ScalarState {
  uint64_t s[2][kStateWords];
  uint64_t d[5];  // theta's D, from a round's step 0 to its rows

  // Rounds constants[0] onwards on both kinds of lane, the scalar round's steps placed between
  // the vector round's.
  template <int... round>
  [[gnu::always_inline]] void Rounds(V (&a)[25], V (&c)[5], const uint64_t* constants,
                                     std::integer_sequence<int, round...> rounds) {
    avx2::Rounds(
        a, c, constants,
        [&](auto r, auto step) {
          constexpr int i = decltype(r)::value;
          Scalar::RoundStep<decltype(step)::value>(s[i % 2], s[(i + 1) % 2], d, constants[i]);
        },
        rounds);
  }
};

}  // namespace

void PermuteAvx2Hybrid(uint64_t* state) {
  V a[25], c[5];
  Load(a, state, kLanes, std::make_integer_sequence<int, 25>{});
  ScalarState scalar;
  for (int i = 0; i < kStateWords; ++i) scalar.s[0][i] = state[kLanes * i + kScalar];
  Parities(a, c, std::make_integer_sequence<int, 5>{});
  for (int half = 0; half < 24; half += 12) {
    scalar.Rounds(a, c, kRoundConstants + half, std::make_integer_sequence<int, 12>{});
  }
  Store(a, state, kLanes, std::make_integer_sequence<int, 25>{});
  for (int i = 0; i < kStateWords; ++i) state[kLanes * i + kScalar] = scalar.s[0][i];
}

void FinishAvx2Hybrid(const uint64_t* start, const uint64_t* words, size_t blocks,
                      uint64_t* digest) {
  V a[25], c[5];
  ScalarState scalar;
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  for (int i = 0; i < kStateWords; ++i) scalar.s[0][i] = start[i];
  for (size_t block = 1;; ++block, words += kLanes * kSha3_512RateWords) {
    AbsorbWords(a, words, kLanes, std::make_integer_sequence<int, kSha3_512RateWords>{});
    for (int i = 0; i < kSha3_512RateWords; ++i) scalar.s[0][i] ^= words[kLanes * i + kScalar];
    Parities(a, c, std::make_integer_sequence<int, 5>{});
    const bool last = block == blocks;
    for (int half = 0; half < (last ? 12 : 24); half += 12) {
      scalar.Rounds(a, c, kRoundConstants + half, std::make_integer_sequence<int, 12>{});
    }
    if (last) break;
  }
  // The last block's rounds 12 to 22 (the scalar state ends in s[1]), then round 23 cut down to
  // the digest words.
  scalar.Rounds(a, c, kRoundConstants + 12, std::make_integer_sequence<int, 11>{});
  DigestRound(a, c, kRoundConstants[23]);
  Scalar::DigestRound(scalar.s[1], scalar.s[0], kRoundConstants[23]);
  StoreDigests(a, digest);
  for (int i = 0; i < kSha3_512DigestWords; ++i) digest[8 * kScalar + i] = scalar.s[0][i];
}

}  // namespace keccak
