// Internal to the search module, the search's hasher: SHA3-512 of the block's bytes and a nonce,
// for as many nonces at once as the kernel has lanes, with the nonces placed straight into the
// message words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "keccak/constants.h"
#include "keccak/keccak.h"
#include "keccak/sha3.h"

namespace search {

// SHA3-512 digests of messages `prefix || suffix` in which only the 64-byte suffix, the nonce,
// varies. The prefix's full blocks are absorbed once, here; each run absorbs only the prefix's
// last partial block, the suffixes and the padding, for kernel.lanes messages at once.
class NonceHasher {
 public:
  static constexpr size_t kSuffixWords = 8;
  static constexpr size_t kSuffixSize = 8 * kSuffixWords;

  NonceHasher(std::span<const uint8_t> prefix, const keccak::Kernel& kernel);
  NonceHasher(const NonceHasher&) = delete;  // holds pointers into its own storage
  NonceHasher& operator=(const NonceHasher&) = delete;

  // How many blocks each message's end spans after a prefix of that length: the permutations a
  // message costs.
  static constexpr size_t BlocksPerRun(size_t prefix_size) {
    return (prefix_size % keccak::kSha3_512Rate + kSuffixSize) / keccak::kSha3_512Rate + 1;
  }

  int lanes() const { return kernel_.lanes; }

  // Where the suffixes go: the caller writes them straight into the message words, as the search
  // makes its nonces there. For each lane l and i from 0 to kSuffixWords, words[i * lanes + l]
  // must become
  //   base[i] | s[i - 1] >> (64 - shift) | s[i] << shift,
  // where s is the lane's suffix as little-endian words (s[i] is its bytes 8i to 8i + 7),
  // s[-1] = s[kSuffixWords] = 0, and a shift by 64 gives 0. Then RunPlaced. The words are two
  // buffers used in turn, so each run's place is another: ask again after every run.
  struct Place {
    uint64_t* words;
    const uint64_t* base;  // kSuffixWords + 1 words: the message there with a zero suffix
    unsigned shift;        // 0 to 56, a multiple of 8
    size_t lanes;
  };
  Place SuffixPlace() { return PlaceIn(words_[current_]); }
  void RunPlaced();

  // RunPlaced taken apart, for callers that place the next run's suffixes while the kernel hashes
  // these: the arguments of kernel.finish, and the next run's place, which the kernel does not
  // read. Taking it counts as the run; the digests are there once finish has run.
  struct Batch {
    const uint64_t* start;
    const uint64_t* words;
    size_t blocks;
    uint64_t* digest;
    Place next;
  };
  Batch TakePlaced();

  // The digest of `lane` after a run: keccak::kSha3_512Size bytes, lane after lane, so Digest(l) is
  // Digest(0) + l * kSha3_512Size.
  const uint8_t* Digest(int lane) const {
    return reinterpret_cast<const uint8_t*>(&digests_[lane * keccak::kSha3_512DigestWords]);
  }

 private:
  Place PlaceIn(uint64_t* words) {
    return {words + first_word_ * kernel_.lanes, zero_suffix_.data() + first_word_, shift_,
            static_cast<size_t>(kernel_.lanes)};
  }

  const keccak::Kernel& kernel_;
  std::array<uint64_t, keccak::kStateWords> absorbed_{};  // state after the prefix's full blocks
  size_t first_word_;                                     // message word where the suffix starts
  unsigned shift_;                     // bit offset of the suffix within that word
  std::vector<uint64_t> zero_suffix_;  // message words with a zero suffix: tail and padding
  // Cache-line aligned, as the kernels' wide loads and stores run fastest.
  std::vector<uint64_t> storage_;
  uint64_t* words_[2];  // message words, interleaved by lane: the next run's, then the other
  int current_ = 0;     // which of words_ the next run reads
  uint64_t* digests_;   // lane after lane
};

}  // namespace search
