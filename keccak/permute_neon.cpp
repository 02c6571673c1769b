// Two lanes in the 64-bit elements of NEON registers. Advanced SIMD is part of every ARMv8-A CPU
// that Linux runs on, so this file needs no ISA flags; dispatch.cpp still checks the CPU first.
#include <arm_neon.h>

#include <cstdint>
#include <utility>

#include "keccak/keccak.h"
#include "keccak/kernels.h"

namespace keccak {
namespace {

using V = uint64x2_t;

// A round is 159 instructions: 20 + 15 for theta's parities and D, 25 for theta, 2 x 24 for
// rho, 2 x 25 for chi, 1 for iota.
inline V Xor(V a, V b) { return veorq_u64(a, b); }
inline V Xor5(V a, V b, V c, V d, V e) { return Xor(Xor(Xor(a, b), Xor(c, d)), e); }
inline V Chi(V a, V b, V c) { return Xor(a, vbicq_u64(c, b)); }  // a ^ (~b & c)

// NEON has no rotate: shift left, then shift right and insert, which keeps the shifted-in bits.
template <int n>
inline V Rol(V a) {
  if constexpr (n == 0) {
    return a;
  } else {
    return vsriq_n_u64(vshlq_n_u64(a, n), a, 64 - n);
  }
}

// Pi's source of word j: a row of pi's output is made, and chi'd, while the words it came from
// are the only ones that die, which keeps fewer registers live than forming all 25 first.
constexpr int PiSource(int j) {
  int i = 0;
  while (kPiDestination[i] != j) ++i;
  return i;
}

template <int j>
[[gnu::always_inline]] inline V ThetaRhoPi(const V (&a)[25], const V (&d)[5]) {
  constexpr int i = PiSource(j);
  return Rol<kRhoOffsets[i]>(Xor(a[i], d[i % 5]));
}

template <int row, int... x>
[[gnu::always_inline]] inline void Row(const V (&a)[25], const V (&d)[5], V (&next)[25],
                                       std::integer_sequence<int, x...>) {
  const V b[5] = {ThetaRhoPi<5 * row + x>(a, d)...};
  ((next[5 * row + x] = Chi(b[x], b[(x + 1) % 5], b[(x + 2) % 5])), ...);
}

// k is a column for the parities and a row of pi's output for the rest. Index sequences rather
// than loops, as in the x86-64 kernels: rolled loops would keep the state in memory.
template <int... k>
[[gnu::always_inline]] inline void Round(V (&a)[25], uint64_t round_constant,
                                         std::integer_sequence<int, k...>) {
  const V c[5] = {Xor5(a[k], a[k + 5], a[k + 10], a[k + 15], a[k + 20])...};
  const V d[5] = {Xor(c[(k + 4) % 5], Rol<1>(c[(k + 1) % 5]))...};
  V next[25];
  (Row<k>(a, d, next, std::make_integer_sequence<int, 5>{}), ...);
  next[0] = Xor(next[0], vdupq_n_u64(round_constant));
  for (int i = 0; i < 25; ++i) a[i] = next[i];
}

template <int... round>
[[gnu::always_inline]] inline void Rounds(V (&a)[25], std::integer_sequence<int, round...>) {
  (Round(a, kRoundConstants[round], std::make_integer_sequence<int, 5>{}), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Permute(uint64_t* state, std::integer_sequence<int, i...>) {
  V a[25] = {vld1q_u64(state + 2 * i)...};
  Rounds(a, std::make_integer_sequence<int, 24>{});
  (vst1q_u64(state + 2 * i, a[i]), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Broadcast(V (&a)[25], const uint64_t* start,
                                             std::integer_sequence<int, i...>) {
  ((a[i] = vdupq_n_u64(start[i])), ...);
}

template <int... i>
[[gnu::always_inline]] inline void AbsorbWords(V (&a)[25], const uint64_t* words,
                                               std::integer_sequence<int, i...>) {
  ((a[i] = Xor(a[i], vld1q_u64(words + 2 * i))), ...);
}

// The first eight words, from word-per-register to lane-per-register: lane 0's digest is the low
// elements, lane 1's the high ones.
template <int... pair>
[[gnu::always_inline]] inline void StoreDigests(const V (&a)[25], uint64_t* digest,
                                                std::integer_sequence<int, pair...>) {
  ((vst1q_u64(digest + 2 * pair, vzip1q_u64(a[2 * pair], a[2 * pair + 1])),
    vst1q_u64(digest + kSha3_512DigestWords + 2 * pair, vzip2q_u64(a[2 * pair], a[2 * pair + 1]))),
   ...);
}

}  // namespace

void PermuteNeon(uint64_t* state) { Permute(state, std::make_integer_sequence<int, 25>{}); }

void FinishNeon(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  V a[25];
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 0; block < blocks; ++block, words += 2 * kSha3_512RateWords) {
    AbsorbWords(a, words, std::make_integer_sequence<int, kSha3_512RateWords>{});
    Rounds(a, std::make_integer_sequence<int, 24>{});
  }
  StoreDigests(a, digest, std::make_integer_sequence<int, kSha3_512DigestWords / 2>{});
}

}  // namespace keccak
