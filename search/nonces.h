// Internal to the search module: the process-wide stream of nonces for the proof-of-work search,
// and the placers that put them into the hasher's message words.
//
// The generator is SplitMix64 (Steele, Lea and Flood, 2014) with the seed 0, never reseeded:
// every run of the program draws the same nonces. It is not cryptographic and need not be. Word k
// of its stream is a mix of (k + 1) times a constant, so any position can be computed directly:
// the search fills several nonces at once and hands back the ones it did not use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "hasher.h"
#include "keccak/keccak.h"
#include "platform/cpu.h"

namespace search {

inline constexpr size_t kNonceSize = 64;
inline constexpr size_t kNonceWords = kNonceSize / 8;

// Word k of the stream (0-based).
uint64_t NonceWord(uint64_t k);

// Nonce n of the stream: words 8n to 8n + 7 as the 64 bytes they stand for (each word
// little-endian).
void WriteNonce(uint64_t n, uint8_t* out);

// Puts nonces first to first + place.lanes - 1, one a lane, straight into a hasher's message
// words (NonceHasher::SuffixPlace). Placers differ only in the instructions they use: the
// vector ones make `width` lanes at a time, and any lanes left over as the portable one does.
struct NoncePlacer {
  std::string_view name;  // "portable", "avx2" or "avx512"
  size_t width;
  bool (*runs_on)(const platform::CpuFeatures& cpu);
  void (*place)(uint64_t first, const NonceHasher::Place& place);
};

// Every placer in this build, whatever the CPU: those of search/parts.txt for this processor, in
// its order, the portable one first, then narrowest first.
std::span<const NoncePlacer> NoncePlacers();

// Nonces beside a kernel: a run of its rounds that also makes the next batch's nonces between
// them, in the general registers its vector rounds leave idle. It stands in for
// hasher.RunPlaced() and then placing nonces from next_first on, on a hasher built on that kernel.
struct NoncesBeside {
  bool (*runs_on)(const platform::CpuFeatures& cpu);
  void (*run)(NonceHasher& hasher, uint64_t next_first);
};

// The nonces beside that kernel, where this build has them, or nullptr.
const NoncesBeside* NoncesBesideOf(const keccak::Kernel& kernel);

// How many nonces the process has drawn; setting it moves the stream (tests rewind it).
uint64_t NoncesDrawn();
void SetNoncesDrawn(uint64_t n);

}  // namespace search
