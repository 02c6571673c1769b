// The AVX2 kernels' rounds over four lanes in the 64-bit elements of ymm registers, for the
// four-lane kernel and for the one that interleaves two sets of four. Include only from files built
// with -mavx2, and run nothing from here before the kernel's runs_on has passed the CPU: every
// helper has internal linkage, so no copy built without the flags can stand in for one.
//
// A round is 184 vector steps (76 XORs, iota's among them; 29 rotations, 27 of three steps and 2
// byte shuffles; 25 AND-NOTs), bound by the vector ALU ports. The 25 words do not fit the 16 ymm
// registers, and loads and stores, though they have ports of their own, cost speed here: a round
// made a row at a time keeps the fewest words live (18 stores a round, against 30 when all of pi's
// output is formed before chi), and measured 7% faster. Forcing the whole state through two stack
// buffers (25 stores and 50 loads a round) measured 5% slower.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "keccak/constants.h"

namespace keccak::avx2 {
namespace {

using V = __m256i;

inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V Xor5(V a, V b, V c, V d, V e) { return Xor(Xor(Xor(a, b), Xor(c, d)), e); }
inline V Chi(V a, V b, V c) { return Xor(a, _mm256_andnot_si256(b, c)); }  // a ^ (~b & c)

// AVX2 has no 64-bit rotate. Whole-byte rotations are one shuffle instead of three steps, and a
// rotation by 1 shifts left with an add, which more ports can run.
template <int n>
inline V Rol(V a) {
  if constexpr (n == 0) {
    return a;
  } else if constexpr (n == 8) {
    return _mm256_shuffle_epi8(
        a, _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14, 7, 0, 1, 2, 3, 4,
                            5, 6, 15, 8, 9, 10, 11, 12, 13, 14));
  } else if constexpr (n == 56) {
    return _mm256_shuffle_epi8(
        a, _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6,
                            7, 0, 9, 10, 11, 12, 13, 14, 15, 8));
  } else if constexpr (n == 1) {
    return _mm256_or_si256(_mm256_add_epi64(a, a), _mm256_srli_epi64(a, 63));
  } else {
    return _mm256_or_si256(_mm256_slli_epi64(a, n), _mm256_srli_epi64(a, 64 - n));
  }
}

template <int... x>
[[gnu::always_inline]] inline void Parities(const V (&a)[25], V (&c)[5],
                                            std::integer_sequence<int, x...>) {
  ((c[x] = Xor5(a[x], a[x + 5], a[x + 10], a[x + 15], a[x + 20])), ...);
}

// Theta's D[x] = C[x-1] ^ rol(C[x+1], 1), formed once: without a three-way XOR that is cheaper
// than folding both terms into each word.
template <int... x>
[[gnu::always_inline]] inline void Theta(const V (&c)[5], V (&d)[5],
                                         std::integer_sequence<int, x...>) {
  ((d[x] = Xor(c[(x + 4) % 5], Rol<1>(c[(x + 1) % 5]))), ...);
}

inline V Constant(uint64_t c) { return _mm256_set1_epi64x(static_cast<long long>(c)); }

// Row y of a round from `a` to `e`: theta, rho and pi for its five words, then chi over them
// (the first `count` words), iota in row 0. With `fold`, the words are also folded into the next
// round's parities `c`, so that round can start on theta as soon as this one's last row is
// done, without reading the state back.
template <int y, int count, bool fold, int... x>
[[gnu::always_inline]] inline void Row(const V (&a)[25], const V (&d)[5], V (&e)[25], V (&c)[5],
                                       uint64_t round_constant, std::integer_sequence<int, x...>) {
  V b[5];
  ((b[x] = Rol<kRhoOffsets[kPiSource[x + 5 * y]]>(
        Xor(a[kPiSource[x + 5 * y]], d[kPiSource[x + 5 * y] % 5]))),
   ...);
  ((x < count ? void(e[x + 5 * y] = Chi(b[x], b[(x + 1) % 5], b[(x + 2) % 5])) : void()), ...);
  if constexpr (y == 0) e[0] = Xor(e[0], Constant(round_constant));
  if constexpr (fold && y == 0) ((c[x] = e[x]), ...);
  if constexpr (fold && y > 0) ((c[x] = Xor(c[x], e[x + 5 * y])), ...);
}

// One round from `a` to `e`, a row at a time: only D, the parities being folded and one row
// are live at once, so most of the state stays put on the stack between rounds instead of being
// spilled and reloaded as the compiler sees fit. `c` holds the parities of `a` and is left
// holding those of `e`.
template <int... y>
[[gnu::always_inline]] inline void Round(const V (&a)[25], V (&e)[25], V (&c)[5],
                                         uint64_t round_constant,
                                         std::integer_sequence<int, y...>) {
  V d[5];
  Theta(c, d, std::make_integer_sequence<int, 5>{});
  (Row<y, 5, true>(a, d, e, c, round_constant, std::make_integer_sequence<int, 5>{}), ...);
}

// Rounds constants[0] to constants[2n - 1], two at a time (a to e, e to a), ending in `a`.
template <int... pair>
[[gnu::always_inline]] inline void Rounds(V (&a)[25], V (&e)[25], V (&c)[5],
                                          const uint64_t* constants,
                                          std::integer_sequence<int, pair...>) {
  ((Round(a, e, c, constants[2 * pair], std::make_integer_sequence<int, 5>{}),
    Round(e, a, c, constants[2 * pair + 1], std::make_integer_sequence<int, 5>{})),
   ...);
}

// A hash's last round, cut down to the eight digest words: chi makes them from rows 0 and 1 of
// pi's output, so the other fifteen words need neither theta, rho nor chi.
inline void DigestRound(const V (&a)[25], V (&e)[25], V (&c)[5], uint64_t round_constant) {
  V d[5];
  Theta(c, d, std::make_integer_sequence<int, 5>{});
  Row<0, 5, false>(a, d, e, c, round_constant, std::make_integer_sequence<int, 5>{});
  Row<1, 3, false>(a, d, e, c, round_constant, std::make_integer_sequence<int, 5>{});
}

// Word i of four lanes at p + stride * i: a state of `stride` lanes, or four of them.
template <int stride, int... i>
[[gnu::always_inline]] inline void Load(V (&a)[25], const uint64_t* p,
                                        std::integer_sequence<int, i...>) {
  ((a[i] = _mm256_loadu_si256(reinterpret_cast<const V*>(p + stride * i))), ...);
}
template <int stride, int... i>
[[gnu::always_inline]] inline void Store(const V (&a)[25], uint64_t* p,
                                         std::integer_sequence<int, i...>) {
  (_mm256_storeu_si256(reinterpret_cast<V*>(p + stride * i), a[i]), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Broadcast(V (&a)[25], const uint64_t* start,
                                             std::integer_sequence<int, i...>) {
  ((a[i] = Constant(start[i])), ...);
}

template <int stride, int... i>
[[gnu::always_inline]] inline void AbsorbWords(V (&a)[25], const uint64_t* words,
                                               std::integer_sequence<int, i...>) {
  ((a[i] = Xor(a[i], _mm256_loadu_si256(reinterpret_cast<const V*>(words + stride * i)))), ...);
}

// The first eight words, transposed from word-per-register to lane-per-register in two 4x4
// blocks, so that each lane's digest leaves as two contiguous stores (lane l's at digest + 8l).
[[gnu::always_inline]] inline void StoreDigests(const V (&a)[25], uint64_t* digest) {
  for (int half = 0; half < 2; ++half) {
    const V* w = a + 4 * half;
    const V t0 = _mm256_unpacklo_epi64(w[0], w[1]), t1 = _mm256_unpackhi_epi64(w[0], w[1]);
    const V t2 = _mm256_unpacklo_epi64(w[2], w[3]), t3 = _mm256_unpackhi_epi64(w[2], w[3]);
    uint64_t* out = digest + 4 * half;
    _mm256_storeu_si256(reinterpret_cast<V*>(out + 0), _mm256_permute2x128_si256(t0, t2, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V*>(out + 8), _mm256_permute2x128_si256(t1, t3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<V*>(out + 16), _mm256_permute2x128_si256(t0, t2, 0x31));
    _mm256_storeu_si256(reinterpret_cast<V*>(out + 24), _mm256_permute2x128_si256(t1, t3, 0x31));
  }
}

}  // namespace
}  // namespace keccak::avx2
