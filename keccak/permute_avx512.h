// Internal to the files built with -mavx512f: the steps of a round on eight lanes in the 64-bit
// elements of zmm registers, shared by the AVX-512 kernel and its hybrid with a scalar lane.
// Everything here has internal linkage, so that no copy compiled for one ISA can stand in for
// another's at link time.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "keccak/kernels.h"

namespace keccak {
namespace {
namespace avx512 {

using V = __m512i;

// Each step is one instruction on ports 0 and 5 (rotates on port 0 only), so a round costs its
// count of steps: 10 + 5 for theta's parities, 25 + 24 for theta, rho and pi, 25 for chi, 1 for
// iota.
inline V Xor3(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
inline V Chi(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0xD2); }  // a ^ (~b & c)

template <int n>
inline V Rol(V a) {
  if constexpr (n == 0) {
    return a;
  } else {
    // GCC 12 flags the unmasked form's undefined source as uninitialised; with every mask bit
    // set this compiles to the same single vprolq.
    return _mm512_mask_rol_epi64(a, 0xFF, a, n);
  }
}

// Theta's D[x] = C[x-1] ^ rol(C[x+1], 1) is never formed: each word takes both terms in one
// ternary XOR, which saves the 25 separate XORs with D. Each rol(C, 1) is written where it is
// used and the compiler computes it once.
template <int i>
[[gnu::always_inline]] inline void ThetaRhoPiWord(const V (&a)[25], const V (&c)[5], V (&b)[25]) {
  constexpr int x = i % 5;
  b[kPiDestination[i]] = Rol<kRhoOffsets[i]>(Xor3(a[i], c[(x + 4) % 5], Rol<1>(c[(x + 1) % 5])));
}

// Column by column (word x + 5y at step 5x + y), parities and their rotations fall out of use
// early, which keeps the 25 words and the live parities within the 32 zmm registers: no spills.
template <int... step>
[[gnu::always_inline]] inline void ThetaRhoPi(const V (&a)[25], const V (&c)[5], V (&b)[25],
                                              std::integer_sequence<int, step...>) {
  (ThetaRhoPiWord<step / 5 + 5 * (step % 5)>(a, c, b), ...);
}

[[gnu::always_inline]] inline void ChiRow(const V (&b)[25], V (&a)[25], int row) {
  a[row + 0] = Chi(b[row + 0], b[row + 1], b[row + 2]);
  a[row + 1] = Chi(b[row + 1], b[row + 2], b[row + 3]);
  a[row + 2] = Chi(b[row + 2], b[row + 3], b[row + 4]);
  a[row + 3] = Chi(b[row + 3], b[row + 4], b[row + 0]);
  a[row + 4] = Chi(b[row + 4], b[row + 0], b[row + 1]);
}

template <int... k>
[[gnu::always_inline]] inline void Parities(const V (&a)[25], V (&c)[5],
                                            std::integer_sequence<int, k...>) {
  ((c[k] = Xor3(Xor3(a[k], a[k + 5], a[k + 10]), a[k + 15], a[k + 20])), ...);
}

inline void Iota(V (&a)[25], uint64_t round_constant) {
  a[0] = _mm512_xor_si512(a[0], _mm512_set1_epi64(static_cast<long long>(round_constant)));
}

// No work of its own to fit between the steps of a round.
struct Alone {
  template <int step>
  void operator()(std::integral_constant<int, step>) const {}
};

// Index sequences rather than loops throughout: at -O2 GCC leaves short loops rolled, and then
// the state lives on the stack instead of in registers. `between` is called after theta, rho
// and pi (step 0) and after each chi row (steps 1 to 5), to put other work there.
template <class Between = Alone>
[[gnu::always_inline]] inline void Round(V (&a)[25], uint64_t round_constant,
                                         Between between = {}) {
  V c[5], b[25];
  Parities(a, c, std::make_integer_sequence<int, 5>{});
  ThetaRhoPi(a, c, b, std::make_integer_sequence<int, 25>{});
  between(std::integral_constant<int, 0>{});
  ChiRow(b, a, 0);
  Iota(a, round_constant);
  between(std::integral_constant<int, 1>{});
  ChiRow(b, a, 5);
  between(std::integral_constant<int, 2>{});
  ChiRow(b, a, 10);
  between(std::integral_constant<int, 3>{});
  ChiRow(b, a, 15);
  between(std::integral_constant<int, 4>{});
  ChiRow(b, a, 20);
  between(std::integral_constant<int, 5>{});
}

// A hash's last round, cut down to the eight digest words: chi makes them from rows 0 and 1 of
// pi's output, so the other fifteen words need neither theta, rho nor chi. 43 of the round's 90
// steps remain.
template <int... step>
[[gnu::always_inline]] inline void DigestRound(V (&a)[25], std::integer_sequence<int, step...>) {
  V c[5], b[25];
  Parities(a, c, std::make_integer_sequence<int, 5>{});
  (
      [&] {
        constexpr int i = step / 5 + 5 * (step % 5);
        if constexpr (kPiDestination[i] < 10) ThetaRhoPiWord<i>(a, c, b);
      }(),
      ...);
  ChiRow(b, a, 0);
  a[5] = Chi(b[5], b[6], b[7]);
  a[6] = Chi(b[6], b[7], b[8]);
  a[7] = Chi(b[7], b[8], b[9]);
  Iota(a, kRoundConstants[23]);
}

// Rounds first to first + n - 1; `between(round, step)` as for Round, round counted from first.
template <int first, class Between, int... round>
[[gnu::always_inline]] inline void Rounds(V (&a)[25], Between between,
                                          std::integer_sequence<int, round...>) {
  (Round(a, kRoundConstants[first + round],
         [&](auto step) { between(std::integral_constant<int, round>{}, step); }),
   ...);
}

template <int first, int... round>
[[gnu::always_inline]] inline void Rounds(V (&a)[25], std::integer_sequence<int, round...> rounds) {
  Rounds<first>(
      a, [](auto, auto) {}, rounds);
}

// Word i of the eight lanes from/to p + stride * i (the lanes are the first eight of each word).
template <int... i>
[[gnu::always_inline]] inline void Load(V (&a)[25], const uint64_t* p, int stride,
                                        std::integer_sequence<int, i...>) {
  ((a[i] = _mm512_loadu_si512(p + stride * i)), ...);
}
template <int... i>
[[gnu::always_inline]] inline void Store(const V (&a)[25], uint64_t* p, int stride,
                                         std::integer_sequence<int, i...>) {
  (_mm512_storeu_si512(p + stride * i, a[i]), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Broadcast(V (&a)[25], const uint64_t* start,
                                             std::integer_sequence<int, i...>) {
  ((a[i] = _mm512_set1_epi64(static_cast<long long>(start[i]))), ...);
}

template <int... i>
[[gnu::always_inline]] inline void AbsorbWords(V (&a)[25], const uint64_t* words, int stride,
                                               std::integer_sequence<int, i...>) {
  ((a[i] = _mm512_xor_si512(a[i], _mm512_loadu_si512(words + stride * i))), ...);
}

// As with Rol, the all-ones mask sidesteps GCC 12's false uninitialised alarm and costs nothing.
inline V UnpackLo(V a, V b) { return _mm512_maskz_unpacklo_epi64(0xFF, a, b); }
inline V UnpackHi(V a, V b) { return _mm512_maskz_unpackhi_epi64(0xFF, a, b); }
template <int imm>
inline V Blocks(V a, V b) {  // 128-bit blocks: two of a, then two of b, as imm picks them
  return _mm512_maskz_shuffle_i64x2(0xFF, a, b, imm);
}

// The first eight words, transposed from word-per-register to lane-per-register, so that each
// lane's digest leaves as one contiguous store: 24 shuffles for eight digests.
[[gnu::always_inline]] inline void StoreDigests(const V (&a)[25], uint64_t* digest) {
  V t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = UnpackLo(a[i], a[i + 1]);      // words i, i+1 of lanes 0, 2, 4, 6
    t[i + 1] = UnpackHi(a[i], a[i + 1]);  // of lanes 1, 3, 5, 7
  }
  for (int odd = 0; odd < 2; ++odd) {  // 128-bit blocks: lanes (0, 4) then (2, 6), from four words
    u[odd] = Blocks<0x88>(t[odd], t[odd + 2]);
    u[odd + 2] = Blocks<0xDD>(t[odd], t[odd + 2]);
    u[odd + 4] = Blocks<0x88>(t[odd + 4], t[odd + 6]);
    u[odd + 6] = Blocks<0xDD>(t[odd + 4], t[odd + 6]);
  }
  for (int odd = 0; odd < 2; ++odd) {
    _mm512_storeu_si512(digest + 8 * (0 + odd), Blocks<0x88>(u[odd], u[odd + 4]));
    _mm512_storeu_si512(digest + 8 * (4 + odd), Blocks<0xDD>(u[odd], u[odd + 4]));
    _mm512_storeu_si512(digest + 8 * (2 + odd), Blocks<0x88>(u[odd + 2], u[odd + 6]));
    _mm512_storeu_si512(digest + 8 * (6 + odd), Blocks<0xDD>(u[odd + 2], u[odd + 6]));
  }
}

}  // namespace avx512
}  // namespace
}  // namespace keccak
