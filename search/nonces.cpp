#include "nonces.h"

#include "nonce_mix.h"

namespace search {

#if defined(POWLEDGER_X86_SIMD)
// Built with ISA flags; each runs only where its runs_on holds.
void PlaceNoncesAvx2(uint64_t first, const NonceHasher::Place& place);
void PlaceNoncesAvx512(uint64_t first, const NonceHasher::Place& place);
void RunAvx512NoncesBeside(NonceHasher& hasher, uint64_t next_first);
#endif

namespace {

uint64_t drawn = 0;  // the generator's whole state, shared by the process

void PlaceNoncesPortable(uint64_t first, const NonceHasher::Place& place) {
  PlaceNoncesFrom(0, first, place);
}

constexpr NoncePlacer kPlacers[] = {
    {"portable", 1, [](const platform::CpuFeatures&) { return true; }, &PlaceNoncesPortable},
#if defined(POWLEDGER_X86_SIMD)
    {"avx2", 4, [](const platform::CpuFeatures& cpu) { return cpu.avx2; }, &PlaceNoncesAvx2},
    {"avx512", 8, [](const platform::CpuFeatures& cpu) { return cpu.avx512f && cpu.avx512dq; },
     &PlaceNoncesAvx512},
#endif
};

}  // namespace

uint64_t NonceWord(uint64_t k) { return MixWord((k + 1) * kNonceGamma); }

void WriteNonce(uint64_t n, uint8_t* out) {
  uint64_t words[kNonceWords];
  uint64_t counter = n * kNonceWords * kNonceGamma;  // stepped, not multiplied, per word
  for (size_t i = 0; i < kNonceWords; ++i) words[i] = MixWord(counter += kNonceGamma);
  for (size_t i = 0; i < kNonceSize; ++i)
    out[i] = static_cast<uint8_t>(words[i / 8] >> (i % 8 * 8));
}

uint64_t NoncesDrawn() { return drawn; }
void SetNoncesDrawn(uint64_t n) { drawn = n; }

void PlaceNoncesFrom(size_t from, uint64_t first, const NonceHasher::Place& place) {
  const size_t lanes = place.lanes;
  const unsigned up = place.shift, down = 64 - place.shift;
  for (size_t l = from; l < lanes; ++l) {
    uint64_t* words = place.words + l;
    uint64_t counter = (first + l) * kNonceWords * kNonceGamma;
    if (up == 0) {
      for (size_t i = 0; i < kNonceWords; ++i) {
        words[i * lanes] = place.base[i] | MixWord(counter += kNonceGamma);
      }
      words[kNonceWords * lanes] = place.base[kNonceWords];
      continue;
    }
    uint64_t previous = 0;  // the suffix word before, whose top bytes spill into this one
    for (size_t i = 0; i < kNonceWords; ++i) {
      const uint64_t word = MixWord(counter += kNonceGamma);
      words[i * lanes] = place.base[i] | previous >> down | word << up;
      previous = word;
    }
    words[kNonceWords * lanes] = place.base[kNonceWords] | previous >> down;
  }
}

std::span<const NoncePlacer> NoncePlacers() { return kPlacers; }

const NoncesBeside* NoncesBesideOf(const keccak::Kernel& kernel) {
#if defined(POWLEDGER_X86_SIMD)
  // Placing takes AVX-512DQ, which the kernel does not. The kernel whose rounds these run beside
  // is known by its function rather than its name, which a stand-in could share.
  static constexpr NoncesBeside kAvx512{
      [](const platform::CpuFeatures& cpu) { return cpu.avx512f && cpu.avx512dq; },
      &RunAvx512NoncesBeside};
  if (kernel.finish == &keccak::keccak_finish_avx512) return &kAvx512;
#endif
  static_cast<void>(kernel);
  return nullptr;
}

}  // namespace search
