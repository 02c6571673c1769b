#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hasher.h"
#include "keccak/keccak.h"
#include "keccak/sha3.h"
#include "platform/cpu.h"
#include "reference.h"

namespace keccak {
namespace {

using search::NonceHasher;  // the search's hasher, on each kernel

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

// Digests OpenSSL 3 made of Pattern(n, 1), so that a build without OpenSSL checks against it too;
// where the reference is OpenSSL itself, the table is checked against it as well.
TEST(Sha3_512, MatchesOpenSslAroundTheRateEdges) {
  struct Case {
    size_t size;
    const char* digest;
  } cases[] = {
      {0,
       "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
       "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26"},
      {1,
       "c53ccfbba4f3c48a789117ce0971b52bd971661350e1a68c28abe7ab10572e2c"
       "48a5767431bb94b174aea1c735dd2da74690da9de5dbb6bfa32d83516e6a9314"},
      {71,
       "7056ef1c48b72c3bc59950c73bc494883ee9ec83f0b06a0e1e014fb5169e768f"
       "b6d2bfedd40b943c186b0f495e63f4f3a9fa84ea2dceccc9ac411e77f4d93467"},
      {72,
       "c21db5d516da9a844950f13be709588424d1873a5635a9632290c5761be51855"
       "fe42b24c99987da332e9721dea7c9c4a51f9af4d8a8c1aa5c7dba8003e24cd2a"},
      {73,
       "1e31dd38c60edcf5d8aff7eaae0ccf6a25444c86b4cba96bae27a9e1d8424d24"
       "b6c0c619bc04818dd6a6245cdbccba1a70312e21c347e98543bec3bb80545b17"},
      {143,
       "53535713e0b1d9600510e2e086d6424135fc4bac8199b365324cf2e6bf700dd1"
       "f471dd66ad4c69087b3dd2dace868033aacd3d5a25a2313fdc628ff529adc39c"},
      {144,
       "642e8e8d2b1cdc8fbcdc1f81f6b9eff53bdc062b775b907e2b283adf184b6539"
       "4519f501195d504a184c059887a0736a71610e2169c8058c7b61ab9d76f51131"},
      {145,
       "05eaedee67e77b6f8fb8feb63eb5d4d68187bbb3a4e962041770a689d1318781"
       "41c7f66bc1aa0fe9b2b6a1c54da39a76a4020a46398ee65130b4714d5a6ef356"},
      {1000,
       "108864d4a888e8ffa56e6856bad74e768a3327f378ed6ebe29a845a4f7711e40"
       "9a78c8e429487a7c7042ed3264db9e77f5e797a1075bbe4c634c37695bba67dd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<uint8_t> message = Pattern(c.size, 1);
    EXPECT_EQ(reference::Hex(Sha3_512(message)), c.digest);
    if (reference::kSha3IsOpenSsl) {
      EXPECT_EQ(reference::Hex(reference::Sha3_512(message)), c.digest);
    }
  }
}

// The kernels this CPU runs, whether or not the search would use them: a kernel that fails its
// self-test must fail here too, not vanish.
std::vector<const Kernel*> RunnableKernels() {
  std::vector<const Kernel*> kernels;
  for (const Kernel& kernel : Built()) {
    if (kernel.runs_on(platform::Cpu())) kernels.push_back(&kernel);
  }
  return kernels;
}

// Writes each lane's suffix into the message words as SuffixPlace's contract says, then runs.
void PlaceAndRun(NonceHasher& hasher, size_t prefix_size,
                 const std::vector<std::vector<uint8_t>>& suffixes) {
  constexpr size_t kWords = NonceHasher::kSuffixWords;
  const size_t lanes = static_cast<size_t>(hasher.lanes());
  const NonceHasher::Place place = hasher.SuffixPlace();  // another after each run
  ASSERT_EQ(place.lanes, lanes);
  ASSERT_EQ(place.shift, prefix_size % 8 * 8);
  for (size_t lane = 0; lane < lanes; ++lane) {
    uint64_t s[kWords + 2] = {};  // s[-1] and s[kWords] are zero
    for (size_t i = 0; i < suffixes[lane].size(); ++i) {
      s[1 + i / 8] |= uint64_t{suffixes[lane][i]} << (i % 8 * 8);
    }
    for (size_t i = 0; i <= kWords; ++i) {
      uint64_t word = place.base[i] | s[1 + i] << place.shift;
      if (place.shift > 0) word |= s[i] >> (64 - place.shift);
      place.words[i * lanes + lane] = word;
    }
  }
  hasher.RunPlaced();
}

// Every prefix length modulo the rate, with a distinct suffix per lane so that swapped or
// repeated lanes show, over two runs so that no state leaks from one run to the next.
TEST(NonceHasher, EveryKernelMatchesOpenSslForEveryTailLength) {
  constexpr size_t kSuffix = NonceHasher::kSuffixSize;
  for (const Kernel* kernel : RunnableKernels()) {
    SCOPED_TRACE(kernel->name);
    for (size_t prefix_size = 0; prefix_size < 2 * kSha3_512Rate + 8; ++prefix_size) {
      SCOPED_TRACE(prefix_size);
      const std::vector<uint8_t> prefix = Pattern(prefix_size, 0);
      NonceHasher hasher(prefix, *kernel);
      for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<uint8_t>> suffixes;
        for (int lane = 0; lane < hasher.lanes(); ++lane) {
          suffixes.push_back(Pattern(kSuffix, 2 + lane + 8 * round));
        }
        ASSERT_NO_FATAL_FAILURE(PlaceAndRun(hasher, prefix_size, suffixes));
        for (int lane = 0; lane < hasher.lanes(); ++lane) {
          std::vector<uint8_t> message = prefix;
          message.insert(message.end(), suffixes[lane].begin(), suffixes[lane].end());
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
