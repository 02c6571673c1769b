#include "selftest.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace search {
namespace {

// Any fixed stream of bytes that differs from lane to lane will do.
uint64_t NextTestWord(uint64_t& seed) {
  seed = seed * 6364136223846793005u + 1442695040888963407u;
  return seed ^ (seed >> 29);
}

// The words a placed run starts from: the tail of a prefix below the nonce, padding above it.
std::vector<uint64_t> BaseWords(unsigned shift) {
  std::vector<uint64_t> base(kNonceWords + 1);
  for (size_t i = 0; i < base.size(); ++i) base[i] = (i + 1) * 0x0101010101010101u;
  base[0] &= (uint64_t{1} << shift) - 1;
  if (shift > 0) base[kNonceWords] &= ~uint64_t{0} << shift;
  return base;
}

}  // namespace

bool PassesSelfTest(const TryLinesWriter& writer) {
  const TryLinesWriter& portable = TryLinesWriters().front();
  uint64_t seed = 1;
  for (size_t checked : {4, 0, 64}) {
    std::vector<uint8_t> pattern(checked);
    for (size_t i = 0; i < checked; ++i) pattern[i] = "0x00"[i % 4];
    for (int count : {1, 9}) {
      for (int passing = -1; passing < count; ++passing) {
        std::vector<uint8_t> digests(count * kDigestSize);
        for (uint8_t& byte : digests) byte = static_cast<uint8_t>(NextTestWord(seed) >> 56);
        // Every other try right in all of its checked bytes but one, a different one each
        // time, so that a test of success that leaves out any byte shows.
        for (int near = 1; near < count && checked > 0; near += 2) {
          uint8_t* digest = &digests[near * kDigestSize];
          std::copy(pattern.begin(), pattern.end(), digest);
          digest[static_cast<size_t>(near / 2 + passing + 1) % checked] ^= 0x80;
        }
        if (passing >= 0)
          std::copy(pattern.begin(), pattern.end(), &digests[passing * kDigestSize]);
        const size_t room = count * TryLinesSize(checked) + kTryLinesSlack;
        std::string want(room, '\0'), got(room, '\0');
        const TryLinesWritten w = portable.write(digests.data(), count, pattern, want.data());
        const TryLinesWritten g = writer.write(digests.data(), count, pattern, got.data());
        if (g.passed != w.passed || g.size != w.size || got.compare(0, g.size, want, 0, w.size)) {
          return false;
        }
      }
    }
  }
  return true;
}

bool PassesSelfTest(const NoncePlacer& placer) {
  const NoncePlacer& portable = NoncePlacers().front();
  constexpr uint64_t kFirst = 12345;
  for (size_t lanes : {size_t{1}, placer.width, placer.width + 1}) {
    // Every shift that a block's length can give the suffix.
    for (unsigned shift = 0; shift < 64; shift += 8) {
      const std::vector<uint64_t> base = BaseWords(shift);
      const size_t size = (kNonceWords + 1) * lanes;
      std::vector<uint64_t> want(size), got(size);
      portable.place(kFirst, {want.data(), base.data(), shift, lanes});
      placer.place(kFirst, {got.data(), base.data(), shift, lanes});
      if (got != want) return false;
    }
  }
  return true;
}

bool PassesSelfTest(const NoncesBeside& beside, const keccak::Kernel& kernel) {
  const NoncePlacer& portable = NoncePlacers().front();
  const size_t lanes = static_cast<size_t>(kernel.lanes);
  // 5 bytes after the last whole block leave room for the nonce and padding in one more block;
  // 13 do not.
  for (size_t prefix_size : {77, 13}) {
    const std::vector<uint8_t> prefix(prefix_size, 0xa5);
    NonceHasher fused(prefix, kernel), plain(prefix, kernel);
    uint64_t first = 77;
    portable.place(first, fused.SuffixPlace());
    portable.place(first, plain.SuffixPlace());
    for (int run = 0; run < 2; ++run, first += lanes) {
      beside.run(fused, first + lanes);
      plain.RunPlaced();
      portable.place(first + lanes, plain.SuffixPlace());
      if (!std::equal(plain.Digest(0), plain.Digest(0) + lanes * kDigestSize, fused.Digest(0))) {
        return false;
      }
      const NonceHasher::Place a = fused.SuffixPlace(), b = plain.SuffixPlace();
      if (!std::equal(b.words, b.words + (kNonceWords + 1) * lanes, a.words)) return false;
    }
  }
  return true;
}

}  // namespace search
