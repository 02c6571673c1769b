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

Sha3_512Suffixes::Sha3_512Suffixes(std::span<const uint8_t> prefix, const Kernel& kernel)
    : kernel_(kernel),
      first_word_(prefix.size() % kSha3_512Rate / 8),
      shift_(static_cast<unsigned>(prefix.size() % 8 * 8)) {
  const size_t tail_size = prefix.size() % kSha3_512Rate;
  const size_t full = prefix.size() - tail_size;
  for (size_t at = 0; at < full; at += kSha3_512Rate) AbsorbBlock(absorbed_.data(), &prefix[at]);

  // The prefix's tail, a zero suffix and the padding: each run's messages differ from this only
  // in the suffix, which the caller ORs in.
  std::vector<uint8_t> message(tail_size + kSuffixSize, 0);
  std::copy(prefix.begin() + full, prefix.end(), message.begin());
  const std::vector<uint8_t> padded = PadLastBlocks(message);
  for (size_t at = 0; at < padded.size(); at += 8) zero_suffix_.push_back(LoadWord(&padded[at]));

  constexpr size_t kLineWords = 8;
  const size_t word_count = zero_suffix_.size() * kernel.lanes;
  const size_t digest_words = kSha3_512DigestWords * kernel.lanes;
  const size_t words_room = (word_count + kLineWords - 1) / kLineWords * kLineWords;
  storage_.assign(2 * words_room + digest_words + kLineWords, 0);
  const size_t misaligned = reinterpret_cast<uintptr_t>(storage_.data()) / 8 % kLineWords;
  words_[0] = storage_.data() + (kLineWords - misaligned) % kLineWords;
  words_[1] = words_[0] + words_room;
  digests_ = words_[1] + words_room;
  // Words without suffix bits keep these values; the caller rewrites only the others.
  for (uint64_t* words : words_) {
    for (size_t i = 0; i < zero_suffix_.size(); ++i) {
      std::fill_n(words + i * kernel.lanes, kernel.lanes, zero_suffix_[i]);
    }
  }
}

void Sha3_512Suffixes::RunPlaced() {
  const Batch batch = TakePlaced();
  kernel_.finish(batch.start, batch.words, batch.blocks, batch.digest);
}

Sha3_512Suffixes::Batch Sha3_512Suffixes::TakePlaced() {
  const uint64_t* words = words_[current_];
  current_ ^= 1;
  return {absorbed_.data(), words, zero_suffix_.size() / kSha3_512RateWords, digests_,
          PlaceIn(words_[current_])};
}

}  // namespace keccak
