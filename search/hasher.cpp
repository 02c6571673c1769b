/*
 * Hashes one prefix with many suffixes, one per lane of the kernel. The constructor absorbs the
 * prefix's whole blocks once and lays out the padded rest in two buffers, each word repeated for
 * every lane. Suffixes must be in place before their batch is taken; taking it switches buffers,
 * leaving the other for the next suffixes.
 */
#include "hasher.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace search {

static_assert(std::endian::native == std::endian::little, "lanes are read as little-endian words");

NonceHasher::NonceHasher(std::span<const uint8_t> prefix, const keccak::Kernel& kernel)
    : kernel_(kernel),
      first_word_(prefix.size() % keccak::kSha3_512Rate / 8),
      shift_(static_cast<unsigned>(prefix.size() % 8 * 8)) {
  // With the rate of 72 bytes, an 83-byte prefix leaves 11, so first_word_ is 1 and shift_ 24.
  const size_t tail_size = prefix.size() % keccak::kSha3_512Rate;
  const size_t full = prefix.size() - tail_size;
  keccak::Sha3_512Absorb(absorbed_.data(), prefix.first(full));

  // The prefix's tail, a zero suffix and the padding: each run's messages differ from this only
  // in the suffix, which the caller ORs in.
  std::vector<uint8_t> message(tail_size + kSuffixSize, 0);
  std::copy(prefix.begin() + full, prefix.end(), message.begin());
  const std::vector<uint8_t> padded = keccak::Sha3_512Pad(message);
  for (size_t at = 0; at < padded.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, &padded[at], sizeof word);
    zero_suffix_.push_back(word);
  }

  constexpr size_t kLineWords = 8;
  const size_t word_count = zero_suffix_.size() * kernel.lanes;
  const size_t digest_words = keccak::kSha3_512DigestWords * kernel.lanes;
  const size_t words_room = (word_count + kLineWords - 1) / kLineWords * kLineWords;
  storage_.assign(2 * words_room + digest_words + kLineWords, 0);
  // Storage that starts 16 bytes past a 64-byte boundary gives 2, so 6 words are skipped; the
  // extra kLineWords allocated leave room for that.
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

void NonceHasher::RunPlaced() {
  const Batch batch = TakePlaced();
  kernel_.finish(batch.start, batch.words, batch.blocks, batch.digest);
}

// Both buffers share digests_, so a batch's digests must be used before the next batch is hashed.
NonceHasher::Batch NonceHasher::TakePlaced() {
  const uint64_t* words = words_[current_];
  current_ ^= 1;
  return {absorbed_.data(), words, zero_suffix_.size() / keccak::kSha3_512RateWords, digests_,
          PlaceIn(words_[current_])};
}

}  // namespace search
