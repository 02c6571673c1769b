// Nonces for four lanes at a time in ymm registers. AVX2 has no 64-bit multiply: SplitMix64's
// is made of three 32-bit ones (vpmuludq), still fewer instructions a word than in general
// registers. Built with -mavx2: nothing here may run unless the CPU reports avx2, so
// every helper has internal linkage.
#include <immintrin.h>

#include "nonce_mix.h"
#include "nonces.h"

namespace search {
namespace {

using V = __m256i;

V Broadcast(uint64_t word) { return _mm256_set1_epi64x(static_cast<long long>(word)); }

// The low 64 bits of a * b: a_lo b_lo + (a_hi b_lo + a_lo b_hi) << 32.
V MulLow(V a, uint64_t b) {
  const V b_low = Broadcast(b & 0xffffffff), b_high = Broadcast(b >> 32);
  const V cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b_low),
                                   _mm256_mul_epu32(a, b_high));
  return _mm256_add_epi64(_mm256_mul_epu32(a, b_low), _mm256_slli_epi64(cross, 32));
}

V Mix(V z) {
  z = MulLow(_mm256_xor_si256(z, _mm256_srli_epi64(z, 30)), kNonceMix1);
  z = MulLow(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), kNonceMix2);
  return _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
}

}  // namespace

void PlaceNoncesAvx2(uint64_t first, const NonceHasher::Place& place) {
  constexpr size_t kWidth = 4;
  const size_t lanes = place.lanes;
  // Shifts by 64 give zero, so a suffix that starts on a word boundary needs no case of its own.
  const __m128i up = _mm_cvtsi32_si128(static_cast<int>(place.shift));
  const __m128i down = _mm_cvtsi32_si128(static_cast<int>(64 - place.shift));
  const V gamma = Broadcast(kNonceGamma);
  // Lane l's counter runs kNonceWords steps ahead of lane l - 1's.
  constexpr uint64_t kLaneStep = kNonceWords * kNonceGamma;
  const V lane_steps = _mm256_setr_epi64x(0, static_cast<long long>(kLaneStep),
                                          static_cast<long long>(2 * kLaneStep),
                                          static_cast<long long>(3 * kLaneStep));
  size_t l = 0;
  for (; l + kWidth <= lanes; l += kWidth) {
    V counter = _mm256_add_epi64(Broadcast((first + l) * kLaneStep), lane_steps);
    V previous = _mm256_setzero_si256();
    uint64_t* words = place.words + l;
    for (size_t i = 0; i < kNonceWords; ++i) {
      counter = _mm256_add_epi64(counter, gamma);
      const V word = Mix(counter);
      const V placed =
          _mm256_or_si256(_mm256_srl_epi64(previous, down), _mm256_sll_epi64(word, up));
      _mm256_storeu_si256(reinterpret_cast<V*>(words + i * lanes),
                          _mm256_or_si256(Broadcast(place.base[i]), placed));
      previous = word;
    }
    const V last =
        _mm256_or_si256(Broadcast(place.base[kNonceWords]), _mm256_srl_epi64(previous, down));
    _mm256_storeu_si256(reinterpret_cast<V*>(words + kNonceWords * lanes), last);
  }
  PlaceNoncesFrom(l, first, place);
}

}  // namespace search
