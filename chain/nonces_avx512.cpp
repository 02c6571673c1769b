// Eight nonces at once: SplitMix64 in the eight 64-bit elements of zmm registers. Built with
// -mavx512f -mavx512dq (for the 64-bit multiply); nonces.cpp calls it only where the CPU and OS
// support both.
#include <immintrin.h>

#include <cstdint>

namespace chain {
namespace {

// GCC 12 flags the unmasked shift's undefined source as uninitialised; with every mask bit set
// this is the same single vpsrlq.
template <unsigned n>
__m512i Shr(__m512i a) {
  return _mm512_maskz_srli_epi64(0xFF, a, n);
}

}  // namespace

void NonceWordsX8Avx512(uint64_t first, uint64_t* out) {
  constexpr long long kGamma = static_cast<long long>(0x9e3779b97f4a7c15);
  // Element l is nonce first + l, whose words sit 8 counter steps after those of nonce l - 1.
  const __m512i gamma = _mm512_set1_epi64(kGamma);
  __m512i counter =
      _mm512_mullo_epi64(_mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(first * 8)),
                                          _mm512_setr_epi64(0, 8, 16, 24, 32, 40, 48, 56)),
                         gamma);
  const __m512i m1 = _mm512_set1_epi64(static_cast<long long>(0xbf58476d1ce4e5b9));
  const __m512i m2 = _mm512_set1_epi64(static_cast<long long>(0x94d049bb133111eb));
  for (int i = 0; i < 8; ++i) {
    counter = _mm512_add_epi64(counter, gamma);
    __m512i z = _mm512_mullo_epi64(_mm512_xor_si512(counter, Shr<30>(counter)), m1);
    z = _mm512_mullo_epi64(_mm512_xor_si512(z, Shr<27>(z)), m2);
    _mm512_storeu_si512(out + 8 * i, _mm512_xor_si512(z, Shr<31>(z)));
  }
}

}  // namespace chain
