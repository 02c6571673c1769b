#include "keccak/sha3.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace keccak {
namespace {

static_assert(std::endian::native == std::endian::little, "lanes are read as little-endian words");

constexpr size_t kRateWords = kSha3_512Rate / 8;

uint64_t LoadWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The SHA3 padding of FIPS 202: domain bits 01, then pad10*1, over the rest of the last block.
std::vector<uint8_t> PadLastBlocks(std::span<const uint8_t> tail) {
  std::vector<uint8_t> blocks((tail.size() / kSha3_512Rate + 1) * kSha3_512Rate, 0);
  std::copy(tail.begin(), tail.end(), blocks.begin());
  blocks[tail.size()] ^= 0x06;
  blocks.back() ^= 0x80;
  return blocks;
}

void AbsorbBlock(uint64_t* state, const uint8_t* block) {
  for (size_t i = 0; i < kRateWords; ++i) state[i] ^= LoadWord(block + 8 * i);
  PermutePortable(state);
}

}  // namespace

Digest512 Sha3_512(std::span<const uint8_t> message) {
  std::array<uint64_t, kStateWords> state{};
  const size_t full = message.size() / kSha3_512Rate * kSha3_512Rate;
  for (size_t at = 0; at < full; at += kSha3_512Rate) AbsorbBlock(state.data(), &message[at]);
  const std::vector<uint8_t> last = PadLastBlocks(message.subspan(full));
  for (size_t at = 0; at < last.size(); at += kSha3_512Rate) AbsorbBlock(state.data(), &last[at]);

  Digest512 digest;
  std::memcpy(digest.data(), state.data(), digest.size());
  return digest;
}

void Sha3_512Absorb(uint64_t* state, std::span<const uint8_t> blocks) {
  for (size_t at = 0; at < blocks.size(); at += kSha3_512Rate) AbsorbBlock(state, &blocks[at]);
}

std::vector<uint8_t> Sha3_512Pad(std::span<const uint8_t> tail) { return PadLastBlocks(tail); }

}  // namespace keccak
