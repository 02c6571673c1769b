// Nine lanes: eight in zmm registers and a ninth in general registers, their rounds interleaved
// in one instruction stream. The vector round keeps ports 0 and 5 busy and leaves room in the
// front end; the scalar round runs on the integer ports beside them (1 and 6, and 10 on recent
// Intel cores). Built with -mavx512f -mbmi -mbmi2 (andn, rorx): nothing here may run before
// dispatch.cpp has checked the CPU, so every helper has internal linkage.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "keccak/keccak.h"
#include "keccak/kernels.h"
#include "keccak/memory_round.h"
#include "keccak/permute_avx512.h"

namespace keccak {
namespace {

using namespace avx512;
using Scalar = MemoryRound<ScalarLane>;

constexpr int kLanes = 9;
constexpr int kScalar = 8;  // the scalar lane's index

// The scalar lane's two state buffers: round r reads s[r % 2] and writes the other.
struct ScalarState {
  uint64_t s[2][kStateWords];
  uint64_t d[5];  // theta's D, from a round's step 0 to its rows

  // Rounds first to first + n - 1 on both kinds of lane, the scalar round's steps placed between
  // the vector round's.
  template <int first, int... round>
  [[gnu::always_inline]] void Rounds(V (&a)[25], std::integer_sequence<int, round...> rounds) {
    avx512::Rounds<first>(
        a,
        [&](auto r, auto step) {
          constexpr int i = first + decltype(r)::value;
          Scalar::RoundStep<decltype(step)::value>(s[i % 2], s[(i + 1) % 2], d, kRoundConstants[i]);
        },
        rounds);
  }
};

}  // namespace

void PermuteAvx512Hybrid(uint64_t* state) {
  V a[25];
  Load(a, state, kLanes, std::make_integer_sequence<int, 25>{});
  ScalarState scalar;
  for (int i = 0; i < kStateWords; ++i) scalar.s[0][i] = state[kLanes * i + kScalar];
  scalar.Rounds<0>(a, std::make_integer_sequence<int, 24>{});
  Store(a, state, kLanes, std::make_integer_sequence<int, 25>{});
  for (int i = 0; i < kStateWords; ++i) state[kLanes * i + kScalar] = scalar.s[0][i];
}

void FinishAvx512Hybrid(const uint64_t* start, const uint64_t* words, size_t blocks,
                        uint64_t* digest) {
  V a[25];
  ScalarState scalar;
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  for (int i = 0; i < kStateWords; ++i) scalar.s[0][i] = start[i];
  // Round 23 is written twice, whole for the blocks before the last and cut down after it, so
  // that rounds 0 to 22 appear once in the code. After round 22 the scalar state is in s[1].
  for (size_t block = 1;; ++block, words += kLanes * kSha3_512RateWords) {
    AbsorbWords(a, words, kLanes, std::make_integer_sequence<int, kSha3_512RateWords>{});
    for (int i = 0; i < kSha3_512RateWords; ++i) scalar.s[0][i] ^= words[kLanes * i + kScalar];
    scalar.Rounds<0>(a, std::make_integer_sequence<int, 23>{});
    if (block == blocks) break;
    scalar.Rounds<23>(a, std::make_integer_sequence<int, 1>{});
  }
  DigestRound(a, std::make_integer_sequence<int, 25>{});
  Scalar::DigestRound(scalar.s[1], scalar.s[0], kRoundConstants[23]);
  StoreDigests(a, digest);
  for (int i = 0; i < kSha3_512DigestWords; ++i) digest[8 * kScalar + i] = scalar.s[0][i];
}

}  // namespace keccak
