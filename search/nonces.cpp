#include "nonces.h"

#include <initializer_list>

#include "keccak/kernel_functions.h"
#include "nonce_mix.h"

namespace search {

// Built with ISA flags; each runs only where its runs_on holds.
#include "beside_functions.inc"
#include "placer_functions.inc"

namespace {

uint64_t drawn = 0;  // the generator's whole state, shared by the process

void PlaceNoncesPortable(uint64_t first, const NonceHasher::Place& place) {
  PlaceNoncesFrom(0, first, place);
}

// parts.txt's placers of this processor, in its order.
constexpr NoncePlacer kPlacers[] = {
#include "placer_entries.inc"
};

// parts.txt's nonces beside a kernel of this processor, each paired with its kernel by the kernel's
// function rather than its name, which a stand-in could share. An initializer_list, as a build may
// have none and an array cannot be empty.
struct KernelNoncesBeside {
  decltype(keccak::Kernel::finish) finish;
  NoncesBeside beside;
};
constexpr std::initializer_list<KernelNoncesBeside> kBeside = {
#include "beside_entries.inc"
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
  for (const KernelNoncesBeside& k : kBeside) {
    if (kernel.finish == k.finish) return &k.beside;
  }
  return nullptr;
}

}  // namespace search
