// Internal to the keccak module: the round of the NEON lanes, written once over the steps that
// plain NEON and NEON with the SHA3 instructions do differently, and the two-lane kernels built on
// it. Each kernel file includes this and picks its steps. Everything here has internal linkage,
// so that each file's copy is built with that file's ISA flags alone.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "keccak/keccak.h"
#include "kernels.h"

namespace keccak {
namespace {
namespace neon {

using V = uint64x2_t;

// Pi's source of word j: a row of pi's output is made, and chi'd, while the words it came from
// are the only ones that die, which keeps fewer registers live than forming all 25 first.
constexpr int PiSource(int j) { return kPiSource[j]; }

inline V Xor(V a, V b) { return veorq_u64(a, b); }

// ARMv8.0. A round is 159 instructions: 20 + 15 for theta's parities and D, 25 for theta, 2 x 24
// for rho, 2 x 25 for chi, 1 for iota. NEON has no rotate: shift left, then shift right and
// insert, which keeps the shifted-in bits.
struct PlainSteps {
  template <int n>
  static V Rol(V a) {
    if constexpr (n == 0) {
      return a;
    } else {
      return vsriq_n_u64(vshlq_n_u64(a, n), a, 64 - n);
    }
  }
  static V Xor5(V a, V b, V c, V d, V e) { return Xor(Xor(Xor(a, b), Xor(c, d)), e); }
  static V XorRol1(V a, V b) { return Xor(a, Rol<1>(b)); }  // a ^ rol(b, 1)
  template <int n>
  static V XorRol(V a, V d) {  // rol(a ^ d, n)
    return Rol<n>(Xor(a, d));
  }
  static V Chi(V a, V b, V c) { return Xor(a, vbicq_u64(c, b)); }  // a ^ (~b & c)
};

#if defined(__ARM_FEATURE_SHA3)
// ARMv8.2-A's SHA3 instructions (EOR3, RAX1, XAR, BCAX): a round is 66 instructions, one per step:
// 10 + 5 for theta's parities and D, 25 for theta, rho and pi together, 25 for chi, 1 for iota.
struct Sha3Steps {
  static V Xor5(V a, V b, V c, V d, V e) { return veor3q_u64(veor3q_u64(a, b, c), d, e); }
  static V XorRol1(V a, V b) { return vrax1q_u64(a, b); }
  template <int n>
  static V XorRol(V a, V d) {  // XAR rotates right
    if constexpr (n == 0) {
      return Xor(a, d);
    } else {
      return vxarq_u64(a, d, 64 - n);
    }
  }
  static V Chi(V a, V b, V c) { return vbcaxq_u64(a, c, b); }
};
#endif

template <class Steps, int row, int... x>
[[gnu::always_inline]] inline void Row(const V (&a)[25], const V (&d)[5], V (&next)[25],
                                       std::integer_sequence<int, x...>) {
  const V b[5] = {Steps::template XorRol<kRhoOffsets[PiSource(5 * row + x)]>(
      a[PiSource(5 * row + x)], d[PiSource(5 * row + x) % 5])...};
  ((next[5 * row + x] = Steps::Chi(b[x], b[(x + 1) % 5], b[(x + 2) % 5])), ...);
}

// Round<R>(a) is round R. k is a column for the parities and a row of pi's output for the rest.
// Index sequences rather than loops, as in the x86-64 kernels: rolled loops would keep the state
// in memory.
template <class Steps>
struct Rounds {
  template <int R>
  [[gnu::always_inline]] static void Round(V (&a)[25]) {
    Round(a, kRoundConstants[R], std::make_integer_sequence<int, 5>{});
  }
  template <int... k>
  [[gnu::always_inline]] static void Round(V (&a)[25], uint64_t round_constant,
                                           std::integer_sequence<int, k...>) {
    const V c[5] = {Steps::Xor5(a[k], a[k + 5], a[k + 10], a[k + 15], a[k + 20])...};
    const V d[5] = {Steps::XorRol1(c[(k + 4) % 5], c[(k + 1) % 5])...};
    V next[25];
    (Row<Steps, k>(a, d, next, std::make_integer_sequence<int, 5>{}), ...);
    next[0] = Xor(next[0], vdupq_n_u64(round_constant));
    for (int i = 0; i < 25; ++i) a[i] = next[i];
  }
  template <int... R>
  [[gnu::always_inline]] static void All(V (&a)[25], std::integer_sequence<int, R...>) {
    (Round<R>(a), ...);
  }
};

// The two-lane kernels: lane 0 in the low elements, lane 1 in the high ones.
template <class Steps, int... i>
[[gnu::always_inline]] inline void Permute(uint64_t* state, std::integer_sequence<int, i...>) {
  V a[25] = {vld1q_u64(state + 2 * i)...};
  Rounds<Steps>::All(a, std::make_integer_sequence<int, kRounds>{});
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

template <class Steps>
[[gnu::always_inline]] inline void Permute(uint64_t* state) {
  Permute<Steps>(state, std::make_integer_sequence<int, 25>{});
}

template <class Steps>
[[gnu::always_inline]] inline void Finish(const uint64_t* start, const uint64_t* words,
                                          size_t blocks, uint64_t* digest) {
  V a[25];
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 0; block < blocks; ++block, words += 2 * kSha3_512RateWords) {
    AbsorbWords(a, words, std::make_integer_sequence<int, kSha3_512RateWords>{});
    Rounds<Steps>::All(a, std::make_integer_sequence<int, kRounds>{});
  }
  StoreDigests(a, digest, std::make_integer_sequence<int, kSha3_512DigestWords / 2>{});
}

}  // namespace neon
}  // namespace
}  // namespace keccak
