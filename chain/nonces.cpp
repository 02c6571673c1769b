#include "chain/nonces.h"

#include <vector>

#include "chain/nonce_mix.h"
#include "platform/cpu.h"

namespace chain {

#if defined(POWLEDGER_SIMD)
// Built with ISA flags; each runs only where platform::Cpu() reports what it needs.
void PlaceNoncesAvx2(uint64_t first, const keccak::Sha3_512Suffixes::Place& place);
void PlaceNoncesAvx512(uint64_t first, const keccak::Sha3_512Suffixes::Place& place);
void RunAvx512PlacingNonces(keccak::Sha3_512Suffixes& hasher, uint64_t next_first);
#endif

namespace {

uint64_t drawn = 0;  // the generator's whole state, shared by the process

void PlaceNoncesPortable(uint64_t first, const keccak::Sha3_512Suffixes::Place& place) {
  PlaceNoncesFrom(0, first, place);
}

std::vector<NoncePlacer> ProbePlacers() {
  std::vector<NoncePlacer> placers = {{"portable", 1, &PlaceNoncesPortable}};
#if defined(POWLEDGER_SIMD)
  const platform::CpuFeatures& cpu = platform::Cpu();
  if (cpu.avx2) placers.push_back({"avx2", 4, &PlaceNoncesAvx2});
  if (cpu.avx512f && cpu.avx512dq) placers.push_back({"avx512", 8, &PlaceNoncesAvx512});
#endif
  return placers;
}

const std::vector<NoncePlacer>& Placers() {
  static const std::vector<NoncePlacer> placers = ProbePlacers();
  return placers;
}

}  // namespace

uint64_t NonceWord(uint64_t k) { return MixWord((k + 1) * kNonceGamma); }

void NonceWords(uint64_t n, uint64_t* out, size_t stride) {
  uint64_t counter = n * kNonceWords * kNonceGamma;  // stepped, not multiplied, per word
  for (size_t i = 0; i < kNonceWords; ++i) out[i * stride] = MixWord(counter += kNonceGamma);
}

void WriteNonce(uint64_t n, uint8_t* out) {
  uint64_t words[kNonceWords];
  NonceWords(n, words);
  for (size_t i = 0; i < kNonceSize; ++i)
    out[i] = static_cast<uint8_t>(words[i / 8] >> (i % 8 * 8));
}

uint64_t NoncesDrawn() { return drawn; }
void SetNoncesDrawn(uint64_t n) { drawn = n; }

void PlaceNoncesFrom(size_t from, uint64_t first, const keccak::Sha3_512Suffixes::Place& place) {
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

std::span<const NoncePlacer> NoncePlacers() { return Placers(); }

const NoncePlacer& NoncePlacerFor(size_t lanes) {
  const std::vector<NoncePlacer>& placers = Placers();
  for (size_t p = placers.size(); p-- > 1;) {
    if (placers[p].width <= lanes) return placers[p];
  }
  return placers.front();
}

const NoncesBeside* NoncesBesideFor(const keccak::Kernel& kernel) {
#if defined(POWLEDGER_SIMD)
  // The kernel's presence says the CPU has AVX-512F; placing takes DQ, as for the avx512 placer.
  static constexpr NoncesBeside kAvx512 = {"avx512", &RunAvx512PlacingNonces};
  if (kernel.name == kAvx512.kernel && platform::Cpu().avx512dq) return &kAvx512;
#else
  (void)kernel;
#endif
  return nullptr;
}

}  // namespace chain
