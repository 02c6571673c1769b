#include "keccak/sha3.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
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
      suffix_words_(suffix_size / 8),
      first_word_(prefix.size() % kSha3_512Rate / 8),
      shift_(static_cast<unsigned>(prefix.size() % 8 * 8)),
      state_(kStateWords * kernel.lanes),
      digests_(kSha3_512Size * kernel.lanes) {
  const size_t tail_size = prefix.size() % kSha3_512Rate;
  const size_t full = prefix.size() - tail_size;
  for (size_t at = 0; at < full; at += kSha3_512Rate) AbsorbBlock(absorbed_.data(), &prefix[at]);

  // The prefix's tail, a zero suffix and the padding: Run's messages differ from this only in
  // the suffix, which SetSuffix ORs in.
  std::vector<uint8_t> message(tail_size + suffix_size, 0);
  std::copy(prefix.begin() + full, prefix.end(), message.begin());
  const std::vector<uint8_t> padded = PadLastBlocks(message);
  for (size_t at = 0; at < padded.size(); at += 8) zero_suffix_.push_back(LoadWord(&padded[at]));

  words_.resize(zero_suffix_.size() * kernel.lanes);
  for (size_t j = 0; j < zero_suffix_.size(); ++j) {
    std::fill_n(&words_[j * kernel.lanes], kernel.lanes, zero_suffix_[j]);
  }
}

void Sha3_512Suffixes::SetSuffix(int lane, const uint64_t* words) {
  // Whole words when the suffix starts on a word boundary; otherwise each message word joins the
  // top of one suffix word to the bottom of the next (little-endian: earlier bytes are lower).
  const size_t n = kernel_.lanes;
  uint64_t* out = &words_[first_word_ * n + lane];
  if (shift_ == 0) {
    for (size_t i = 0; i < suffix_words_; ++i)
      out[i * n] = zero_suffix_[first_word_ + i] | words[i];
    return;
  }
  uint64_t carry = 0;
  for (size_t i = 0; i < suffix_words_; ++i) {
    out[i * n] = zero_suffix_[first_word_ + i] | carry | words[i] << shift_;
    carry = words[i] >> (64 - shift_);
  }
  out[suffix_words_ * n] = zero_suffix_[first_word_ + suffix_words_] | carry;
}

// The lane count as a constant lets the compiler unroll and vectorise the lane loops; this is the
// search's hot path next to the permutation.
template <size_t kLanes>
void Sha3_512Suffixes::RunLanes() {
  uint64_t* state = state_.data();
  const uint64_t* words = words_.data();
  for (size_t i = 0; i < kStateWords; ++i) {
    for (size_t lane = 0; lane < kLanes; ++lane) {
      state[i * kLanes + lane] = absorbed_[i] ^ (i < kRateWords ? words[i * kLanes + lane] : 0);
    }
  }
  kernel_.permute(state);
  for (size_t block = kRateWords; block < zero_suffix_.size(); block += kRateWords) {
    for (size_t i = 0; i < kRateWords * kLanes; ++i) state[i] ^= words[block * kLanes + i];
    kernel_.permute(state);
  }
  for (size_t lane = 0; lane < kLanes; ++lane) {
    for (size_t i = 0; i < kSha3_512Size / 8; ++i) {
      std::memcpy(&digests_[lane * kSha3_512Size + 8 * i], &state[i * kLanes + lane], 8);
    }
  }
}

void Sha3_512Suffixes::Run() {
  switch (kernel_.lanes) {
    case 8:
      return RunLanes<8>();
    case 4:
      return RunLanes<4>();
    case 1:
      return RunLanes<1>();
  }
  std::abort();  // a kernel of another width has to be added here
}

}  // namespace keccak
