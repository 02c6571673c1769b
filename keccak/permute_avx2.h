// Internal to the files built with -mavx2: the steps of a round on four lanes in the 64-bit
// elements of ymm registers, shared by the AVX2 kernel and its hybrid with a scalar lane.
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
namespace avx2 {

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

template <int... i>
[[gnu::always_inline]] inline void ThetaRhoPi(const V (&a)[25], const V (&d)[5], V (&b)[25],
                                              std::integer_sequence<int, i...>) {
  ((b[kPiDestination[i]] = Rol<kRhoOffsets[i]>(Xor(a[i], d[i % 5]))), ...);
}

// Chi's row y (words 5y to 5y + count - 1) from pi's output b.
template <int y, int count = 5>
[[gnu::always_inline]] inline void ChiRow(const V (&b)[25], V (&a)[25]) {
  constexpr int r = 5 * y;
  a[r + 0] = Chi(b[r + 0], b[r + 1], b[r + 2]);
  a[r + 1] = Chi(b[r + 1], b[r + 2], b[r + 3]);
  a[r + 2] = Chi(b[r + 2], b[r + 3], b[r + 4]);
  if constexpr (count > 3) a[r + 3] = Chi(b[r + 3], b[r + 4], b[r + 0]);
  if constexpr (count > 4) a[r + 4] = Chi(b[r + 4], b[r + 0], b[r + 1]);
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

// No work of its own to fit between the steps of a round.
struct Alone {
  template <int step>
  void operator()(std::integral_constant<int, step>) const {}
};

// One round on `a`, taking its parities in `c` and leaving those of the result there: each chi
// row is folded into them as it is made, so the next round can start on theta as soon as this
// one's last row is done. `between` is called after theta, rho and pi (step 0) and after each chi
// row (steps 1 to 5), to put other work there.
template <class Between = Alone, int... x>
[[gnu::always_inline]] inline void Round(V (&a)[25], V (&c)[5], uint64_t round_constant,
                                         std::integer_sequence<int, x...>, Between between = {}) {
  V d[5], b[25];
  Theta(c, d, std::make_integer_sequence<int, 5>{});
  ThetaRhoPi(a, d, b, std::make_integer_sequence<int, 25>{});
  between(std::integral_constant<int, 0>{});
  ChiRow<0>(b, a);
  a[0] = Xor(a[0], Constant(round_constant));
  ((c[x] = a[x]), ...);
  between(std::integral_constant<int, 1>{});
  ChiRow<1>(b, a);
  ((c[x] = Xor(c[x], a[5 + x])), ...);
  between(std::integral_constant<int, 2>{});
  ChiRow<2>(b, a);
  ((c[x] = Xor(c[x], a[10 + x])), ...);
  between(std::integral_constant<int, 3>{});
  ChiRow<3>(b, a);
  ((c[x] = Xor(c[x], a[15 + x])), ...);
  between(std::integral_constant<int, 4>{});
  ChiRow<4>(b, a);
  ((c[x] = Xor(c[x], a[20 + x])), ...);
  between(std::integral_constant<int, 5>{});
}

// Rounds constants[0] onwards, one per element of the sequence; `between(round, step)` as for
// Round.
template <class Between, int... round>
[[gnu::always_inline]] inline void Rounds(V (&a)[25], V (&c)[5], const uint64_t* constants,
                                          Between between, std::integer_sequence<int, round...>) {
  (Round(a, c, constants[round], std::make_integer_sequence<int, 5>{},
         [&](auto step) { between(std::integral_constant<int, round>{}, step); }),
   ...);
}

template <int... round>
[[gnu::always_inline]] inline void Rounds(V (&a)[25], V (&c)[5], const uint64_t* constants,
                                          std::integer_sequence<int, round...> rounds) {
  Rounds(
      a, c, constants, [](auto, auto) {}, rounds);
}

// A hash's last round, cut down to the eight digest words: chi makes them from rows 0 and 1 of
// pi's output, so the other fifteen words need neither theta, rho nor chi.
template <int... i>
[[gnu::always_inline]] inline void DigestRound(V (&a)[25], const V (&c)[5], uint64_t round_constant,
                                               std::integer_sequence<int, i...>) {
  V d[5], b[25];
  Theta(c, d, std::make_integer_sequence<int, 5>{});
  (
      [&] {
        if constexpr (kPiDestination[i] < 10) {
          b[kPiDestination[i]] = Rol<kRhoOffsets[i]>(Xor(a[i], d[i % 5]));
        }
      }(),
      ...);
  ChiRow<0>(b, a);
  ChiRow<1, 3>(b, a);
  a[0] = Xor(a[0], Constant(round_constant));
}

inline void DigestRound(V (&a)[25], const V (&c)[5], uint64_t round_constant) {
  DigestRound(a, c, round_constant, std::make_integer_sequence<int, 25>{});
}

// Word i of the four lanes from/to p + stride * i (the lanes are the first four of each word).
template <int... i>
[[gnu::always_inline]] inline void Load(V (&a)[25], const uint64_t* p, int stride,
                                        std::integer_sequence<int, i...>) {
  ((a[i] = _mm256_loadu_si256(reinterpret_cast<const V*>(p + stride * i))), ...);
}
template <int... i>
[[gnu::always_inline]] inline void Store(const V (&a)[25], uint64_t* p, int stride,
                                         std::integer_sequence<int, i...>) {
  (_mm256_storeu_si256(reinterpret_cast<V*>(p + stride * i), a[i]), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Broadcast(V (&a)[25], const uint64_t* start,
                                             std::integer_sequence<int, i...>) {
  ((a[i] = Constant(start[i])), ...);
}

template <int... i>
[[gnu::always_inline]] inline void AbsorbWords(V (&a)[25], const uint64_t* words, int stride,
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

}  // namespace avx2
}  // namespace
}  // namespace keccak
