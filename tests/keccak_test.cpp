// The permutation kernels against published answers, OpenSSL's SHA3-512 and the reference.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "keccak/keccak.h"
#include "kernels.h"
#include "part_names.h"
#include "platform/cpu.h"
#include "reference.h"
#include "stand_in_kernels.h"

namespace {

using keccak::Kernel;
using keccak::kStateWords;

// Keccak-f[1600] of the all-zero state, from the Keccak team's published intermediate values.
constexpr uint64_t kPermutedZeroState[kStateWords] = {
    0xF1258F7940E1DDE7, 0x84D5CCF933C0478A, 0xD598261EA65AA9EE, 0xBD1547306F80494D,
    0x8B284E056253D057, 0xFF97A42D7F8E6FD4, 0x90FEE5A0A44647C4, 0x8C5BDA0CD6192E76,
    0xAD30A6F71B19059C, 0x30935AB7D08FFC64, 0xEB5AA93F2317D635, 0xA9A6E6260D712103,
    0x81A57C16DBCF555F, 0x43B831CD0347C826, 0x01F22F1A11A5569F, 0x05E5635A21D9AE61,
    0x64BEFEF28CC970F2, 0x613670957BC46611, 0xB87C5A554FD00ECB, 0x8C3EE88A1CCF32C8,
    0x940C7922AE3A2614, 0x1841F924A2C509E4, 0x16F53526E70465C2, 0x75F644E97F30A13B,
    0xEAF1FF7B5CECA249,
};

TEST(PermutePortable, MatchesPublishedZeroStateAnswer) {
  uint64_t state[kStateWords] = {};
  keccak::PermutePortable(state);
  for (int i = 0; i < kStateWords; ++i) {
    SCOPED_TRACE("word " + std::to_string(i));
    EXPECT_EQ(state[i], kPermutedZeroState[i]);
  }
}

// --- Every kernel, skipped where this CPU lacks it ---

class KernelTest : public testing::TestWithParam<std::string_view> {
 protected:
  // Every kernel the CPU runs, whether or not its self-test passed: one that fails it must fail
  // here too, not vanish.
  void SetUp() override {
    kernel_ = keccak::Find(GetParam());
    if (kernel_ == nullptr) GTEST_SKIP() << "kernel " << GetParam() << " is not in this build";
    if (!kernel_->runs_on(platform::Cpu())) GTEST_SKIP() << "this CPU lacks " << GetParam();
  }
  const Kernel* kernel_ = nullptr;
};

// Lanes get unrelated words so that a swapped, duplicated or mixed-up lane shows. The state sits
// 8 bytes past the allocator's 16-byte alignment, so no vector alignment holds, between two
// guard words that the kernel must not touch.
TEST_P(KernelTest, MatchesPortableOnEveryLaneOverChainedCalls) {
  const int lanes = kernel_->lanes;
  constexpr uint64_t kGuard = 0x5A5A5A5A5A5A5A5A;
  std::vector<uint64_t> buffer(kStateWords * lanes + 2, kGuard);
  uint64_t* wide = buffer.data() + 1;
  std::vector<std::array<uint64_t, kStateWords>> expected(lanes);
  for (int l = 0; l < lanes; ++l) {
    for (int i = 0; i < kStateWords; ++i) {
      const uint64_t word = (i + 1) * 0x9E3779B97F4A7C15u + (l + 1) * 0xD6E8FEB86659FD93u;
      wide[i * lanes + l] = word ^ (word >> 29);
      expected[l][i] = wide[i * lanes + l];
    }
  }

  for (int call = 1; call <= 3; ++call) {
    kernel_->permute(wide);
    for (int l = 0; l < lanes; ++l) {
      keccak::PermutePortable(expected[l].data());
      SCOPED_TRACE("call " + std::to_string(call) + ", lane " + std::to_string(l));
      for (int i = 0; i < kStateWords; ++i) {
        ASSERT_EQ(wide[i * lanes + l], expected[l][i]) << "word " << i;
      }
    }
  }
  EXPECT_EQ(buffer.front(), kGuard);
  EXPECT_EQ(buffer.back(), kGuard);
}

using Digest = std::array<uint8_t, 64>;

// SHA3-512 of one equally long message per lane, as a sponge over the kernel: 72-byte rate,
// bytes little-endian within words, padding 0x06 ... 0x80.
std::vector<Digest> KernelSha3_512(const Kernel& kernel,
                                   const std::vector<std::vector<uint8_t>>& messages) {
  constexpr size_t kRate = 72;
  const size_t lanes = messages.size();
  std::vector<std::vector<uint8_t>> padded = messages;
  for (std::vector<uint8_t>& message : padded) {
    message.push_back(0x06);
    message.resize((message.size() + kRate - 1) / kRate * kRate, 0);
    message.back() |= 0x80;
  }

  std::vector<uint64_t> state(kStateWords * lanes, 0);
  for (size_t block = 0; block < padded[0].size(); block += kRate) {
    for (size_t l = 0; l < lanes; ++l) {
      for (size_t byte = 0; byte < kRate; ++byte) {
        state[byte / 8 * lanes + l] ^= uint64_t{padded[l][block + byte]} << (8 * (byte % 8));
      }
    }
    kernel.permute(state.data());
  }

  std::vector<Digest> digests(lanes);
  for (size_t l = 0; l < lanes; ++l) {
    for (size_t byte = 0; byte < digests[l].size(); ++byte) {
      digests[l][byte] = static_cast<uint8_t>(state[byte / 8 * lanes + l] >> (8 * (byte % 8)));
    }
  }
  return digests;
}

// Lengths around one and two 72-byte blocks: the padding bytes share one byte at 71 and 143, and
// 72 and 144 need a whole block of padding.
TEST_P(KernelTest, Sha3_512MatchesOpenSsl) {
  for (const size_t length : {0, 1, 71, 72, 73, 143, 144, 145}) {
    SCOPED_TRACE("message length " + std::to_string(length));
    std::vector<std::vector<uint8_t>> messages(kernel_->lanes);
    for (size_t l = 0; l < messages.size(); ++l) {
      for (size_t j = 0; j < length; ++j)
        messages[l].push_back(static_cast<uint8_t>((j * 7 + l * 31 + 1) % 251));
    }
    const std::vector<Digest> digests = KernelSha3_512(*kernel_, messages);
    for (size_t l = 0; l < messages.size(); ++l) {
      SCOPED_TRACE("lane " + std::to_string(l));
      EXPECT_EQ(digests[l], reference::Sha3_512(messages[l]));
    }
  }
}

// Every kernel of keccak/kernels.txt, in any build (Kernels.EveryBuiltKernelIsTestedByName checks
// that the build holds no other).
constexpr std::string_view kKernelNames[] = {
#include "all_kernel_names.inc"
};

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest, testing::ValuesIn(kKernelNames), PartTestName);

// --- The kernel list and the self-test ---

TEST(Kernels, ListPortableFirstThenNarrowestFirstAndFindAgrees) {
  const std::span<const Kernel> built = keccak::Built();
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built.front().name, "portable");
  EXPECT_EQ(built.front().lanes, 1);
  EXPECT_EQ(built.front().permute, &keccak::PermutePortable);
  EXPECT_TRUE(built.front().runs_on(platform::CpuFeatures{}));

  for (size_t k = 0; k < built.size(); ++k) {
    SCOPED_TRACE(std::string(built[k].name));
    for (size_t j = 0; j < k; ++j) EXPECT_NE(built[k].name, built[j].name);
    if (k > 0) {
      EXPECT_GE(built[k].lanes, built[k - 1].lanes) << "not narrowest first";
    }
    EXPECT_EQ(keccak::Find(built[k].name), &built[k]);
  }
  for (const std::string_view unknown : {"", "avx", "AVX2", "avx512f", "NEON", "sha3", "neon-"}) {
    EXPECT_EQ(keccak::Find(unknown), nullptr) << '"' << unknown << '"';
  }
}

TEST(Kernels, EveryBuiltKernelIsTestedByName) {
  for (const Kernel& kernel : keccak::Built()) {
    EXPECT_NE(std::find(std::begin(kKernelNames), std::end(kKernelNames), kernel.name),
              std::end(kKernelNames))
        << kernel.name << " is missing from kKernelNames";
  }
}

TEST(KernelSelfTest, PassesEveryKernelTheCpuRuns) {
  for (const Kernel& kernel : keccak::Built()) {
    SCOPED_TRACE(std::string(kernel.name));
    if (kernel.runs_on(platform::Cpu())) {
      EXPECT_TRUE(keccak::PassesSelfTest(kernel));
    }
  }
}

// A self-test that left out a lane, or a call, or inputs of one kind, would pass these.
TEST(KernelSelfTest, RejectsAKernelWrongInOneLaneOnly) {
  struct Case {
    Kernel kernel;
    bool passes;
  } cases[] = {
      {stand_in::Kernel<2>("2 lanes, right"), true},
      {stand_in::Kernel<8>("8 lanes, right"), true},
      {stand_in::Kernel<2, 1>("2 lanes, permute wrong in the last"), false},
      {stand_in::Kernel<4, 3>("4 lanes, permute wrong in the last"), false},
      {stand_in::Kernel<8, 7>("8 lanes, permute wrong in the last"), false},
      {stand_in::Kernel<8, 0>("8 lanes, permute wrong in the first"), false},
      {stand_in::Kernel<4, stand_in::kNoLane, 3>("4 lanes, finish wrong in the last"), false},
      {stand_in::Kernel<8, stand_in::kNoLane, 7>("8 lanes, finish wrong in the last"), false},
      {stand_in::Kernel<8, stand_in::kNoLane, 5, true>(
           "8 lanes, finish wrong in lane 5 for bytes with their high bits set only"),
       false},
      {stand_in::Kernel<4, stand_in::kNoLane, 3, true>(
           "4 lanes, finish wrong in the last for bytes with their high bits set only"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kernel.name));
    EXPECT_EQ(keccak::PassesSelfTest(c.kernel), c.passes);
  }
}

}  // namespace
