// SHA3-512 (FIPS 202): whole messages, and the pieces for hashing many that share a prefix on the
// Keccak kernels (Kernel::finish).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "keccak/keccak.h"

namespace keccak {

inline constexpr size_t kSha3_512Rate = 72;  // bytes absorbed per permutation
inline constexpr size_t kSha3_512Size = 64;  // digest bytes

using Digest512 = std::array<uint8_t, kSha3_512Size>;

// The digest of a whole message, on the portable kernel.
Digest512 Sha3_512(std::span<const uint8_t> message);

// SHA3-512 in pieces, for messages that share a prefix: its whole blocks absorbed once into a
// kept state, the rest with the padding on the kernels.
//
// Absorbs whole kSha3_512Rate-byte blocks (blocks.size() a multiple of it) into `state`
// (kStateWords words), a permutation after each.
void Sha3_512Absorb(uint64_t* state, std::span<const uint8_t> blocks);
// A message's last bytes with SHA3's padding after them, to whole blocks: the ones that follow
// the whole blocks absorbed before.
std::vector<uint8_t> Sha3_512Pad(std::span<const uint8_t> tail);

}  // namespace keccak
