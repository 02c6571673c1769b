// Four lanes in the 64-bit elements of ymm registers. Built with -mavx2: nothing here may run
// before dispatch.cpp has checked the CPU, so every helper has internal linkage.
//
// A round is 184 vector steps (76 XORs, 27 rotations of three steps or one shuffle, 25 AND-NOTs,
// iota's XOR), bound by the vector ALU ports. The 25 words do not fit the 16 ymm registers, so
// the compiler keeps part of the state on the stack; loads and stores go to their own ports.
// Keeping the whole state in two stack buffers instead, with only theta's parities and D and a
// chi row in registers, measured 5 to 10% slower here: more loads and stores a round.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "keccak/keccak.h"
#include "keccak/kernels.h"

namespace keccak {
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

// One round on `a`, taking its parities in `c` and leaving those of the result there: each chi
// row is folded into them as it is made, so the next round can start on theta as soon as this
// one's last row is done.
template <int... x>
[[gnu::always_inline]] inline void Round(V (&a)[25], V (&c)[5], uint64_t round_constant,
                                         std::integer_sequence<int, x...>) {
  V d[5], b[25];
  Theta(c, d, std::make_integer_sequence<int, 5>{});
  ThetaRhoPi(a, d, b, std::make_integer_sequence<int, 25>{});
  ChiRow<0>(b, a);
  a[0] = Xor(a[0], Constant(round_constant));
  ((c[x] = a[x]), ...);
  ChiRow<1>(b, a);
  ((c[x] = Xor(c[x], a[5 + x])), ...);
  ChiRow<2>(b, a);
  ((c[x] = Xor(c[x], a[10 + x])), ...);
  ChiRow<3>(b, a);
  ((c[x] = Xor(c[x], a[15 + x])), ...);
  ChiRow<4>(b, a);
  ((c[x] = Xor(c[x], a[20 + x])), ...);
}

// Rounds constants[0] onwards, one per element of the sequence.
template <int... round>
[[gnu::always_inline]] inline void Rounds(V (&a)[25], V (&c)[5], const uint64_t* constants,
                                          std::integer_sequence<int, round...>) {
  (Round(a, c, constants[round], std::make_integer_sequence<int, 5>{}), ...);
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

template <int... i>
[[gnu::always_inline]] inline void Load(V (&a)[25], const uint64_t* p,
                                        std::integer_sequence<int, i...>) {
  ((a[i] = _mm256_loadu_si256(reinterpret_cast<const V*>(p + 4 * i))), ...);
}
template <int... i>
[[gnu::always_inline]] inline void Store(const V (&a)[25], uint64_t* p,
                                         std::integer_sequence<int, i...>) {
  (_mm256_storeu_si256(reinterpret_cast<V*>(p + 4 * i), a[i]), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Broadcast(V (&a)[25], const uint64_t* start,
                                             std::integer_sequence<int, i...>) {
  ((a[i] = Constant(start[i])), ...);
}

template <int... i>
[[gnu::always_inline]] inline void AbsorbWords(V (&a)[25], const uint64_t* words,
                                               std::integer_sequence<int, i...>) {
  ((a[i] = Xor(a[i], _mm256_loadu_si256(reinterpret_cast<const V*>(words + 4 * i)))), ...);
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

void PermuteAvx2(uint64_t* state) {
  V a[25];
  Load(a, state, std::make_integer_sequence<int, 25>{});
  V c[5];
  Parities(a, c, std::make_integer_sequence<int, 5>{});
  for (int half = 0; half < 24; half += 12) {
    Rounds(a, c, kRoundConstants + half, std::make_integer_sequence<int, 12>{});
  }
  Store(a, state, std::make_integer_sequence<int, 25>{});
}

void FinishAvx2(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  V a[25], c[5];
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 1;; ++block, words += 4 * kSha3_512RateWords) {
    AbsorbWords(a, words, std::make_integer_sequence<int, kSha3_512RateWords>{});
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
