// SHA3-512 (FIPS 202) on the Keccak kernels, shaped for a search that hashes many messages
// differing only in their last bytes.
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

// Digests of messages `prefix || suffix` in which only the suffix varies; its size is fixed and a
// multiple of 8. The prefix's full blocks are absorbed once, here; each Run absorbs only the
// prefix's last partial block, the suffixes and the padding, for kernel.lanes messages at once.
class Sha3_512Suffixes {
 public:
  Sha3_512Suffixes(std::span<const uint8_t> prefix, size_t suffix_size, const Kernel& kernel);

  int lanes() const { return kernel_.lanes; }

  // Sets the suffix of `lane` for the next Run: suffix_size / 8 words, each little-endian, so
  // word i is suffix bytes 8i to 8i + 7.
  void SetSuffix(int lane, const uint64_t* words);

  void Run();

  // The digest of `lane` after Run: kSha3_512Size bytes.
  const uint8_t* Digest(int lane) const { return digests_.data() + lane * kSha3_512Size; }

 private:
  template <size_t kLanes>
  void RunLanes();

  const Kernel& kernel_;
  std::array<uint64_t, kStateWords> absorbed_{};  // state after the prefix's full blocks
  size_t suffix_words_;
  size_t first_word_;                  // message word where the suffix starts
  unsigned shift_;                     // bit offset of the suffix within that word
  std::vector<uint64_t> zero_suffix_;  // message words with a zero suffix: tail and padding
  std::vector<uint64_t> words_;        // message words, interleaved by lane as the kernel wants
  std::vector<uint64_t> state_;        // interleaved by lane
  std::vector<uint8_t> digests_;       // per lane: kSha3_512Size bytes
};

}  // namespace keccak
