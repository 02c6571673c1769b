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

#include "keccak/fastest.h"
#include "keccak/keccak.h"
#include "platform/cpu.h"
#include "reference.h"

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
  void SetUp() override {
    kernel_ = keccak::Find(GetParam());
    if (kernel_ == nullptr) GTEST_SKIP() << "kernel " << GetParam() << " is not available here";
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

// Every kernel dispatch knows; Kernels.EveryAvailableKernelIsTestedByName keeps this complete.
constexpr std::string_view kKernelNames[] = {"portable",  "avx2",   "avx512",     "neon",
                                             "neon-sha3", "hybrid", "hybrid-sha3"};

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelTest, testing::ValuesIn(kKernelNames),
                         [](const testing::TestParamInfo<std::string_view>& info) {
                           std::string name(info.param);  // letters, digits and _ only
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// --- The kernel list ---

TEST(Kernels, ListBestAndFindAgree) {
  const std::span<const Kernel> available = keccak::Available();
  ASSERT_FALSE(available.empty());
  EXPECT_EQ(available.front().name, "portable");
  EXPECT_EQ(available.front().lanes, 1);
  EXPECT_EQ(available.front().permute, &keccak::PermutePortable);
  EXPECT_EQ(keccak::Available().data(), available.data()) << "worked out more than once";

  for (size_t k = 0; k < available.size(); ++k) {
    SCOPED_TRACE(std::string(available[k].name));
    if (k > 0) {
      EXPECT_GE(available[k].lanes, available[k - 1].lanes) << "not narrowest first";
      EXPECT_NE(available[k].name, available[k - 1].name);
    }
    EXPECT_EQ(keccak::Find(available[k].name), &available[k]);
  }
  EXPECT_EQ(&keccak::Best(), &available.back());

  for (const std::string_view unknown : {"", "avx", "AVX2", "avx512f", "NEON", "sha3", "neon-"}) {
    EXPECT_EQ(keccak::Find(unknown), nullptr) << '"' << unknown << '"';
  }
}

TEST(Kernels, EveryAvailableKernelIsTestedByName) {
  for (const Kernel& kernel : keccak::Available()) {
    EXPECT_NE(std::find(std::begin(kKernelNames), std::end(kKernelNames), kernel.name),
              std::end(kKernelNames))
        << kernel.name << " is missing from kKernelNames";
  }
}

#if defined(__x86_64__)
// A wide kernel that fails its self-test is left out, which the tests above would only show as
// a skip: so when this build has the wide kernels (any is listed), exactly those the CPU and OS
// support within the build's cap must be listed. The compiler's own detection is the independent
// opinion.
TEST(Kernels, ListExactlyTheWideKernelsTheCpuRunsWithinTheCap) {
  const platform::Isa cap = platform::MaxIsa();
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && cap >= platform::Isa::kAvx2;
  const bool avx512 = __builtin_cpu_supports("avx512f") && cap >= platform::Isa::kAvx512;
  if (keccak::Find("avx2") == nullptr && keccak::Find("avx512") == nullptr && (avx2 || avx512)) {
    GTEST_SKIP() << "no wide kernel listed: built without them";
  }
  EXPECT_EQ(keccak::Find("avx2") != nullptr, avx2);
  EXPECT_EQ(keccak::Find("avx512") != nullptr, avx512);
}
#endif

// --- The start-up choice by speed; which kernel wins depends on the machine, so no test asks ---

TEST(Fastest, PicksAnAvailableKernelOncePerBlockCount) {
  const std::span<const Kernel> available = keccak::Available();
  const auto listed = [&](const Kernel* k) {
    return k >= available.data() && k < available.data() + available.size();
  };
  // Prefixes whose tries take one block (tail of 0 or 7 bytes) and two (8 or 71).
  for (size_t prefix_size : {0, 7, 8, 71, 72 + 7, 3 * 72 + 50}) {
    SCOPED_TRACE(prefix_size);
    const Kernel* chosen = &keccak::Fastest(prefix_size);
    EXPECT_TRUE(listed(chosen));
    EXPECT_EQ(&keccak::Fastest(prefix_size), chosen) << "chosen more than once";
  }
  EXPECT_EQ(&keccak::Fastest(7), &keccak::Fastest(72)) << "one block a try in both";
  EXPECT_EQ(&keccak::Fastest(8), &keccak::Fastest(71)) << "two blocks a try in both";
  EXPECT_LT(keccak::TimeAndChoose(available, 8), available.size());
}

TEST(Fastest, TimesEveryKernelOnItsOwnWork) {
  for (const Kernel& kernel : keccak::Available()) {
    SCOPED_TRACE(std::string(kernel.name));
    EXPECT_GT(keccak::MessagesPerSecond(kernel, 300, std::chrono::microseconds(100)), 0.0);
  }
}

#if defined(__aarch64__)
// The same on AArch64, where the opinion is the test run's: each emulated CPU that the tests run
// on (QEMU_CPU, which qemu-user reads and passes on to the program) has a known set of
// instructions. On a CPU not named here, the kernels are only checked against each other.
TEST(Kernels, ListExactlyTheNeonKernelsTheEmulatedCpuRuns) {
  const bool neon = keccak::Find("neon") != nullptr;
  const bool sha3 = keccak::Find("neon-sha3") != nullptr;
  const bool hybrid = keccak::Find("hybrid") != nullptr;
  if (!neon && !sha3 && !hybrid) GTEST_SKIP() << "built without the NEON kernels";
  EXPECT_TRUE(neon);
  EXPECT_TRUE(hybrid);
  EXPECT_EQ(keccak::Find("hybrid-sha3") != nullptr, sha3) << "the SHA3 kernels come as a pair";
  const char* qemu_cpu = std::getenv("QEMU_CPU");
  std::string cpu = qemu_cpu != nullptr ? qemu_cpu : "";
  cpu = cpu.substr(0, cpu.find(','));  // the model, without properties such as pauth-impdef=on
  if (cpu == "max") {
    EXPECT_TRUE(sha3) << "qemu's max CPU has the SHA3 instructions";
  } else if (cpu == "cortex-a72" || cpu == "cortex-a53" || cpu == "cortex-a57") {
    EXPECT_FALSE(sha3) << cpu << " has no SHA3 instructions (ARMv8.0)";
  } else {
    GTEST_SKIP() << "not run on a named emulated CPU";
  }
}
#endif

}  // namespace
