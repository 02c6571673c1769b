#include "keccak/sha3.h"

#include <algorithm>
#include <bit>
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

Sha3_512Suffixes::Sha3_512Suffixes(std::span<const uint8_t> prefix, size_t suffix_size,
                                   const Kernel& kernel)
    : kernel_(kernel),
      tail_size_(prefix.size() % kSha3_512Rate),
      message_size_((tail_size_ + suffix_size) / kSha3_512Rate * kSha3_512Rate + kSha3_512Rate),
      messages_(message_size_ * kernel.lanes),
      state_(kStateWords * kernel.lanes),
      digests_(kSha3_512Size * kernel.lanes) {
  const size_t full = prefix.size() - tail_size_;
  for (size_t at = 0; at < full; at += kSha3_512Rate) AbsorbBlock(absorbed_.data(), &prefix[at]);

  // Every lane's message starts as the prefix's tail, a zero suffix and the padding; the suffix
  // bytes are then the only ones Run's callers change.
  std::vector<uint8_t> message(tail_size_ + suffix_size, 0);
  std::copy(prefix.begin() + full, prefix.end(), message.begin());
  const std::vector<uint8_t> padded = PadLastBlocks(message);
  for (int lane = 0; lane < kernel.lanes; ++lane) {
    std::copy(padded.begin(), padded.end(), messages_.begin() + lane * message_size_);
  }
}

void Sha3_512Suffixes::Run() {
  const size_t n = kernel_.lanes;
  for (size_t i = 0; i < kStateWords; ++i) std::fill_n(&state_[i * n], n, absorbed_[i]);
  for (size_t block = 0; block < message_size_; block += kSha3_512Rate) {
    for (size_t lane = 0; lane < n; ++lane) {
      const uint8_t* words = &messages_[lane * message_size_ + block];
      for (size_t i = 0; i < kRateWords; ++i) state_[i * n + lane] ^= LoadWord(words + 8 * i);
    }
    kernel_.permute(state_.data());
  }
  for (size_t lane = 0; lane < n; ++lane) {
    for (size_t i = 0; i < kSha3_512Size / 8; ++i) {
      std::memcpy(&digests_[lane * kSha3_512Size + 8 * i], &state_[i * n + lane], 8);
    }
  }
}

}  // namespace keccak
