// Nonces for eight lanes at a time in zmm registers: SplitMix64 needs a 64-bit multiply, which
// AVX-512DQ has (vpmullq). Beside the avx512 kernel the multiplies go to general registers
// instead, and only the placing is left to zmm. Built with -mavx512f -mavx512dq: nothing here may
// run unless the CPU reports both, so every helper has internal linkage.
#include <immintrin.h>

#include <array>

// GCC 12 takes the undefined pass-through operand inside its own 64-bit shift intrinsics for an
// uninitialised read (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "keccak/x86/avx512_rounds.h"
#include "nonce_mix.h"
#include "nonces.h"

namespace search {
namespace {

using V = __m512i;
constexpr size_t kWidth = 8;

V Mix(V z) {
  z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 30)),
                         _mm512_set1_epi64(static_cast<long long>(kNonceMix1)));
  z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 27)),
                         _mm512_set1_epi64(static_cast<long long>(kNonceMix2)));
  return _mm512_xor_si512(z, _mm512_srli_epi64(z, 31));
}

V Broadcast(uint64_t word) { return _mm512_set1_epi64(static_cast<long long>(word)); }

// Eight lanes' nonces, word i of them all from word(i), into the message words from `words` on
// (lane stride place.lanes) as NonceHasher::Place asks.
template <class Word>
[[gnu::always_inline]] inline void PlaceEight(Word word, uint64_t* words,
                                              const NonceHasher::Place& place) {
  const size_t lanes = place.lanes;
  // Shifts by 64 give zero, so a suffix that starts on a word boundary needs no case of its own.
  const __m128i up = _mm_cvtsi32_si128(static_cast<int>(place.shift));
  const __m128i down = _mm_cvtsi32_si128(static_cast<int>(64 - place.shift));
  V previous = _mm512_setzero_si512();
  for (size_t i = 0; i < kNonceWords; ++i) {
    const V next = word(i);
    const V placed = _mm512_or_si512(_mm512_srl_epi64(previous, down), _mm512_sll_epi64(next, up));
    _mm512_storeu_si512(words + i * lanes, _mm512_or_si512(Broadcast(place.base[i]), placed));
    previous = next;
  }
  const V last =
      _mm512_or_si512(Broadcast(place.base[kNonceWords]), _mm512_srl_epi64(previous, down));
  _mm512_storeu_si512(words + kNonceWords * lanes, last);
}

// Counter steps from the batch's first word to word i of lane l, at [i * kWidth + l].
constexpr std::array<uint64_t, kWidth* kNonceWords> kWordSteps = [] {
  std::array<uint64_t, kWidth * kNonceWords> steps{};
  for (size_t i = 0; i < kNonceWords; ++i) {
    for (size_t l = 0; l < kWidth; ++l)
      steps[i * kWidth + l] = (l * kNonceWords + i + 1) * kNonceGamma;
  }
  return steps;
}();

// Mixes two of the batch's 64 words after each of a block's first 16 rounds, so that a run of
// two blocks makes them all; after a run of one, Words() makes the rest. Two words at a time keep
// each stretch of scalar steps short beside the vector rounds.
class NoncesBesideRounds {
 public:
  explicit NoncesBesideRounds(uint64_t first) : counter_(first * kNonceWords * kNonceGamma) {}

  template <int round>
  void AfterRound() {
    if constexpr (round < kMixingRounds) {
      if (made_ < kWords) {
        words_[made_ + 2 * round] = MixWord(counter_ + kWordSteps[made_ + 2 * round]);
        words_[made_ + 2 * round + 1] = MixWord(counter_ + kWordSteps[made_ + 2 * round + 1]);
      }
      if constexpr (round == kMixingRounds - 1) made_ += 2 * kMixingRounds;
    }
  }

  // Word i of lane l at [i * kWidth + l].
  const uint64_t* Words() {
    for (; made_ < kWords; ++made_) words_[made_] = MixWord(counter_ + kWordSteps[made_]);
    return words_.data();
  }

 private:
  static constexpr size_t kWords = kWordSteps.size();
  static constexpr int kMixingRounds = 16;  // of a block's 23 with work beside them
  static_assert(2 * 2 * kMixingRounds == kWords);
  uint64_t counter_;
  size_t made_ = 0;
  alignas(64) std::array<uint64_t, kWords> words_;
};

}  // namespace

void PlaceNoncesAvx512(uint64_t first, const NonceHasher::Place& place) {
  const V gamma = Broadcast(kNonceGamma);
  // Lane l's counter runs kNonceWords steps ahead of lane l - 1's.
  const V lane_steps = _mm512_mullo_epi64(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7),
                                          Broadcast(kNonceWords * kNonceGamma));
  size_t l = 0;
  for (; l + kWidth <= place.lanes; l += kWidth) {
    V counter = _mm512_add_epi64(Broadcast((first + l) * kNonceWords * kNonceGamma), lane_steps);
    PlaceEight(
        [&](size_t) {
          counter = _mm512_add_epi64(counter, gamma);
          return Mix(counter);
        },
        place.words + l, place);
  }
  PlaceNoncesFrom(l, first, place);
}

void RunAvx512NoncesBeside(NonceHasher& hasher, uint64_t next_first) {
  const NonceHasher::Batch batch = hasher.TakePlaced();
  NoncesBesideRounds beside(next_first);
  keccak::avx512::Finish(batch.start, batch.words, batch.blocks, batch.digest, beside);
  const uint64_t* mixed = beside.Words();
  PlaceEight([&](size_t i) { return _mm512_loadu_si512(mixed + i * kWidth); }, batch.next.words,
             batch.next);
}

}  // namespace search
