#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keccak/sha3.h"
#include "reference.h"

namespace keccak {
namespace {

std::vector<uint8_t> Pattern(size_t n, size_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i + seed * 17) % 251);
  return bytes;
}

TEST(Sha3_512, MatchesPublishedVectors) {
  // FIPS 202 examples; the last is longer than one 72-byte block.
  struct Case {
    std::string message, digest;
  } cases[] = {
      {"",
       "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
       "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
      {"abc",
       "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
       "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "afebb2ef542e6579c50cad06d2e578f9f8dd6881d7dc824d26360feebf18a4fa"
       "73e3261122948efcfd492e74e82e2189ed0fb440d187f382270cb455f21dd185"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::vector<uint8_t> message(c.message.begin(), c.message.end());
    EXPECT_EQ(reference::Hex(Sha3_512(message)), c.digest);
  }
}

TEST(Sha3_512, MatchesOpenSslAroundTheRateEdges) {
  for (size_t n : {0, 1, 71, 72, 73, 143, 144, 145, 1000}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> message = Pattern(n, 1);
    EXPECT_EQ(Sha3_512(message), reference::Sha3_512(message));
  }
}

// Every prefix length modulo the rate, with a distinct suffix per lane so that swapped or
// repeated lanes show.
TEST(Sha3_512Suffixes, EveryKernelMatchesOpenSslForEveryTailLength) {
  constexpr size_t kSuffix = Sha3_512Suffixes::kSuffixSize;
  for (const Kernel& kernel : Available()) {
    SCOPED_TRACE(kernel.name);
    for (size_t prefix_size = 0; prefix_size < 2 * kSha3_512Rate + 8; ++prefix_size) {
      SCOPED_TRACE(prefix_size);
      const std::vector<uint8_t> prefix = Pattern(prefix_size, 0);
      Sha3_512Suffixes hasher(prefix, kernel);
      for (int round = 0; round < 2; ++round) {  // state must not leak from one Run to the next
        for (int lane = 0; lane < hasher.lanes(); ++lane) {
          const std::vector<uint8_t> suffix = Pattern(kSuffix, 2 + lane + 8 * round);
          uint64_t* words = hasher.Suffixes() + lane;
          for (size_t i = 0; i < kSuffix / 8; ++i) words[i * hasher.lanes()] = 0;
          for (size_t i = 0; i < kSuffix; ++i) {
            words[i / 8 * hasher.lanes()] |= uint64_t{suffix[i]} << (i % 8 * 8);
          }
        }
        hasher.Run();
        for (int lane = 0; lane < hasher.lanes(); ++lane) {
          std::vector<uint8_t> message = prefix;
          const std::vector<uint8_t> suffix = Pattern(kSuffix, 2 + lane + 8 * round);
          message.insert(message.end(), suffix.begin(), suffix.end());
          const auto expected = reference::Sha3_512(message);
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), hasher.Digest(lane)))
              << "lane " << lane << ", round " << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace keccak
