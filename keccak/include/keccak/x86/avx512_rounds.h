// The eight-lane AVX-512 kernel's rounds, and the hash's end as a template over scalar work run
// beside it: a caller may fill the general-register units, which the vector rounds leave idle.
// The one header of the kernels that other modules may include, for that. Include it only from
// files built with -mavx512f, and run nothing from here before the CPU is known to have AVX-512F
// (the avx512 kernel's runs_on): every helper has internal linkage, so no copy built without the
// flags can stand in for one.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "keccak/constants.h"

namespace keccak::avx512 {
namespace {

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

// k is a row for chi. Index sequences rather than loops throughout: at -O2 GCC leaves short
// loops rolled, and then the state lives on the stack instead of in registers.
template <int... k>
[[gnu::always_inline]] inline void Round(V (&a)[25], uint64_t round_constant,
                                         std::integer_sequence<int, k...>) {
  V c[5], b[25];
  Parities(a, c, std::make_integer_sequence<int, 5>{});
  ThetaRhoPi(a, c, b, std::make_integer_sequence<int, 25>{});
  (ChiRow(b, a, 5 * k), ...);
  Iota(a, round_constant);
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
  Iota(a, kRoundConstants[kRounds - 1]);
}

// Rounds first to first + n - 1.
template <int first, int... round>
[[gnu::always_inline]] inline void Rounds(V (&a)[25], std::integer_sequence<int, round...>) {
  (Round(a, kRoundConstants[first + round], std::make_integer_sequence<int, 5>{}), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Permute(uint64_t* state, std::integer_sequence<int, i...>) {
  V a[25] = {_mm512_loadu_si512(state + 8 * i)...};
  Rounds<0>(a, std::make_integer_sequence<int, kRounds>{});
  (_mm512_storeu_si512(state + 8 * i, a[i]), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Broadcast(V (&a)[25], const uint64_t* start,
                                             std::integer_sequence<int, i...>) {
  ((a[i] = _mm512_set1_epi64(static_cast<long long>(start[i]))), ...);
}

template <int... i>
[[gnu::always_inline]] inline void AbsorbWords(V (&a)[25], const uint64_t* words,
                                               std::integer_sequence<int, i...>) {
  ((a[i] = _mm512_xor_si512(a[i], _mm512_loadu_si512(words + 8 * i))), ...);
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

// Rounds first to first + n - 1, with beside.AfterRound<r>() after round first + r.
template <int first, class Beside, int... round>
[[gnu::always_inline]] inline void RoundsBeside(V (&a)[25], Beside& beside,
                                                std::integer_sequence<int, round...>) {
  ((Round(a, kRoundConstants[first + round], std::make_integer_sequence<int, 5>{}),
    beside.template AfterRound<round>()),
   ...);
}

// Kernel::finish, calling beside.AfterRound<r>() after each round of every block but the last
// round. The vector rounds bind the speed, so scalar work placed there is nearly free; beside's
// own loads and stores must not touch `words` or `digest`.
template <class Beside>
[[gnu::always_inline]] inline void Finish(const uint64_t* start, const uint64_t* words,
                                          size_t blocks, uint64_t* digest, Beside& beside) {
  V a[25];
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  // The last round is written twice, whole for the blocks before the last and cut down after it,
  // so that the others appear once in the code.
  for (size_t block = 1;; ++block, words += 8 * kSha3_512RateWords) {
    AbsorbWords(a, words, std::make_integer_sequence<int, kSha3_512RateWords>{});
    RoundsBeside<0>(a, beside, std::make_integer_sequence<int, kRounds - 1>{});
    if (block == blocks) break;
    Rounds<kRounds - 1>(a, std::make_integer_sequence<int, 1>{});
  }
  DigestRound(a, std::make_integer_sequence<int, 25>{});
  StoreDigests(a, digest);
}

}  // namespace
}  // namespace keccak::avx512
