// Nonces for eight lanes at a time in zmm registers: SplitMix64 needs a 64-bit multiply, which
// AVX-512DQ has (vpmullq). Built with -mavx512f -mavx512dq: nothing here may run unless
// platform::Cpu() reports both, so every helper has internal linkage.
#include <immintrin.h>

// GCC 12 takes the undefined pass-through operand inside its own 64-bit shift intrinsics for an
// uninitialised read (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "chain/nonces.h"

namespace chain {
namespace {

using V = __m512i;

V Mix(V z) {
  z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 30)),
                         _mm512_set1_epi64(static_cast<long long>(kNonceMix1)));
  z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 27)),
                         _mm512_set1_epi64(static_cast<long long>(kNonceMix2)));
  return _mm512_xor_si512(z, _mm512_srli_epi64(z, 31));
}

V Broadcast(uint64_t word) { return _mm512_set1_epi64(static_cast<long long>(word)); }

}  // namespace

void PlaceNoncesAvx512(uint64_t first, const keccak::Sha3_512Suffixes::Place& place) {
  constexpr size_t kWidth = 8;
  const size_t lanes = place.lanes;
  // Shifts by 64 give zero, so a suffix that starts on a word boundary needs no case of its own.
  const __m128i up = _mm_cvtsi32_si128(static_cast<int>(place.shift));
  const __m128i down = _mm_cvtsi32_si128(static_cast<int>(64 - place.shift));
  const V gamma = Broadcast(kNonceGamma);
  // Lane l's counter runs kNonceWords steps ahead of lane l - 1's.
  const V lane_steps = _mm512_mullo_epi64(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7),
                                          Broadcast(kNonceWords * kNonceGamma));
  size_t l = 0;
  for (; l + kWidth <= lanes; l += kWidth) {
    V counter = _mm512_add_epi64(Broadcast((first + l) * kNonceWords * kNonceGamma), lane_steps);
    V previous = _mm512_setzero_si512();
    uint64_t* words = place.words + l;
    for (size_t i = 0; i < kNonceWords; ++i) {
      counter = _mm512_add_epi64(counter, gamma);
      const V word = Mix(counter);
      const V placed =
          _mm512_or_si512(_mm512_srl_epi64(previous, down), _mm512_sll_epi64(word, up));
      _mm512_storeu_si512(words + i * lanes, _mm512_or_si512(Broadcast(place.base[i]), placed));
      previous = word;
    }
    const V last =
        _mm512_or_si512(Broadcast(place.base[kNonceWords]), _mm512_srl_epi64(previous, down));
    _mm512_storeu_si512(words + kNonceWords * lanes, last);
  }
  PlaceNoncesFrom(l, first, place);
}

}  // namespace chain
