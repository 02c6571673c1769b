// Four lanes in the 64-bit elements of ymm registers. Built with -mavx2: nothing here may run
// before dispatch.cpp has checked the CPU, so every helper has internal linkage.
#include <immintrin.h>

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

// AVX2 has no 64-bit rotate. Whole-byte rotations are one shuffle instead of three uops, and a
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

[[gnu::always_inline]] inline void ChiRow(const V (&b)[25], V (&a)[25], int row) {
  a[row + 0] = Chi(b[row + 0], b[row + 1], b[row + 2]);
  a[row + 1] = Chi(b[row + 1], b[row + 2], b[row + 3]);
  a[row + 2] = Chi(b[row + 2], b[row + 3], b[row + 4]);
  a[row + 3] = Chi(b[row + 3], b[row + 4], b[row + 0]);
  a[row + 4] = Chi(b[row + 4], b[row + 0], b[row + 1]);
}

// k is a column for the parities and a row for chi. Index sequences rather than loops throughout:
// at -O2 GCC leaves short loops rolled, and then every step goes through memory.
template <int... k>
[[gnu::always_inline]] inline void Round(V (&a)[25], uint64_t round_constant,
                                         std::integer_sequence<int, k...>) {
  // Without a three-way XOR, forming theta's D[x] once is cheaper than folding both of its terms
  // into each word.
  const V c[5] = {Xor5(a[k], a[k + 5], a[k + 10], a[k + 15], a[k + 20])...};
  const V d[5] = {Xor(c[(k + 4) % 5], Rol<1>(c[(k + 1) % 5]))...};
  V b[25];
  ThetaRhoPi(a, d, b, std::make_integer_sequence<int, 25>{});
  (ChiRow(b, a, 5 * k), ...);
  a[0] = Xor(a[0], _mm256_set1_epi64x(static_cast<long long>(round_constant)));
}

// Only 16 ymm registers: the compiler keeps part of the state on the stack between steps.
template <int... round>
[[gnu::always_inline]] inline void Rounds(V (&a)[25], std::integer_sequence<int, round...>) {
  (Round(a, kRoundConstants[round], std::make_integer_sequence<int, 5>{}), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Permute(uint64_t* state, std::integer_sequence<int, i...>) {
  V a[25] = {_mm256_loadu_si256(reinterpret_cast<const V*>(state + 4 * i))...};
  Rounds(a, std::make_integer_sequence<int, 24>{});
  (_mm256_storeu_si256(reinterpret_cast<V*>(state + 4 * i), a[i]), ...);
}

template <int... i>
[[gnu::always_inline]] inline void Broadcast(V (&a)[25], const uint64_t* start,
                                             std::integer_sequence<int, i...>) {
  ((a[i] = _mm256_set1_epi64x(static_cast<long long>(start[i]))), ...);
}

template <int... i>
[[gnu::always_inline]] inline void AbsorbWords(V (&a)[25], const uint64_t* words,
                                               std::integer_sequence<int, i...>) {
  ((a[i] = Xor(a[i], _mm256_loadu_si256(reinterpret_cast<const V*>(words + 4 * i)))), ...);
}

// The first eight words, transposed from word-per-register to lane-per-register in two 4x4
// blocks, so that each lane's digest leaves as two contiguous stores.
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

void PermuteAvx2(uint64_t* state) { Permute(state, std::make_integer_sequence<int, 25>{}); }

void FinishAvx2(const uint64_t* start, const uint64_t* words, size_t blocks, uint64_t* digest) {
  V a[25];
  Broadcast(a, start, std::make_integer_sequence<int, 25>{});
  for (size_t block = 0; block < blocks; ++block, words += 4 * kSha3_512RateWords) {
    AbsorbWords(a, words, std::make_integer_sequence<int, kSha3_512RateWords>{});
    Rounds(a, std::make_integer_sequence<int, 24>{});
  }
  StoreDigests(a, digest);
}

}  // namespace keccak
