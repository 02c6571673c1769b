// Which kernels this process may run. Built without ISA flags: it runs a wide kernel only once
// platform::Cpu() says the CPU and OS support it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "keccak/keccak.h"
#include "keccak/kernels.h"
#include "platform/cpu.h"

#if defined(POWLEDGER_SIMD) && defined(__x86_64__)
// Guards the self-test helpers, which a build with the portable kernel alone would leave uncalled.
// The two architecture conditions exclude each other, so it is defined at most once.
#define POWLEDGER_WIDE_KERNELS 1
#define POWLEDGER_X86_KERNELS 1
#endif
#if defined(POWLEDGER_NEON) && defined(__aarch64__)
#define POWLEDGER_WIDE_KERNELS 1
#define POWLEDGER_NEON_KERNELS 1
#endif

namespace keccak {
namespace {

#ifdef POWLEDGER_WIDE_KERNELS
// A miscompiled or wrongly dispatched wide kernel must not reach the search: each lane has to
// match the reference, and distinct lanes catch lanes that are swapped or mixed.
uint64_t TestWord(int i, int lane) {
  // Lane -1 cancels the second factor, leaving i times the first constant; FinishMatchesPortable
  // uses that for the start state all lanes share.
  return (i * 0x9E3779B97F4A7C15u) ^ ((lane + 1) * 0xC2B2AE3D27D4EB4Fu);
}

// Lanes are interleaved, word i of lane l at i * lanes + l: with 4 lanes, word 2 of lane 3 is at
// index 11. The second call runs on the first one's output, so the kernel must also leave its
// state in the layout it reads.
bool PermuteMatchesPortable(const Kernel& kernel) {
  const int lanes = kernel.lanes;
  std::vector<uint64_t> wide(static_cast<size_t>(kStateWords * lanes));
  for (int i = 0; i < kStateWords; ++i) {
    for (int l = 0; l < lanes; ++l) wide[i * lanes + l] = TestWord(i, l);
  }
  for (int call = 0; call < 2; ++call) kernel.permute(wide.data());
  for (int l = 0; l < lanes; ++l) {
    uint64_t lane[kStateWords];
    for (int i = 0; i < kStateWords; ++i) lane[i] = TestWord(i, l);
    for (int call = 0; call < 2; ++call) PermutePortable(lane);
    for (int i = 0; i < kStateWords; ++i) {
      if (wide[i * lanes + l] != lane[i]) return false;
    }
  }
  return true;
}

// Words go in interleaved, but digests come out lane after lane, so lane 1's digest starts at
// index kSha3_512DigestWords. Two blocks make the kernel carry its state from one block to the
// next and advance through the words by a full block of all lanes.
bool FinishMatchesPortable(const Kernel& kernel) {
  constexpr size_t kBlocks = 2;
  const int lanes = kernel.lanes;
  uint64_t start[kStateWords];
  for (int i = 0; i < kStateWords; ++i) start[i] = TestWord(i, -1);
  std::vector<uint64_t> words(kBlocks * kSha3_512RateWords * lanes);
  for (size_t i = 0; i < kBlocks * kSha3_512RateWords; ++i) {
    for (int l = 0; l < lanes; ++l) words[i * lanes + l] = TestWord(static_cast<int>(i), l);
  }
  std::vector<uint64_t> digest(kSha3_512DigestWords * lanes);
  kernel.finish(start, words.data(), kBlocks, digest.data());
  for (int l = 0; l < lanes; ++l) {
    uint64_t lane_words[kBlocks * kSha3_512RateWords], lane_digest[kSha3_512DigestWords];
    for (size_t i = 0; i < kBlocks * kSha3_512RateWords; ++i) lane_words[i] = words[i * lanes + l];
    FinishPortable(start, lane_words, kBlocks, lane_digest);
    for (int i = 0; i < kSha3_512DigestWords; ++i) {
      if (digest[l * kSha3_512DigestWords + i] != lane_digest[i]) return false;
    }
  }
  return true;
}

bool MatchesPortable(const Kernel& kernel) {
  return PermuteMatchesPortable(kernel) && FinishMatchesPortable(kernel);
}
#endif

// Keccak-f[1600] of the all-zero state, first and last words (the Keccak team's published
// intermediate values).
constexpr uint64_t kZeroStateWord0 = 0xF1258F7940E1DDE7;
constexpr uint64_t kZeroStateWord24 = 0xEAF1FF7B5CECA249;

bool PortablePassesKnownAnswer() {
  uint64_t state[kStateWords] = {};
  PermutePortable(state);
  return state[0] == kZeroStateWord0 && state[24] == kZeroStateWord24;
}

// The order of the pushes is the ranking, since Best takes the last entry. A kernel that fails its
// comparison is left out without a message and the rest still stand.
std::vector<Kernel> ProbeKernels() {
  if (!PortablePassesKnownAnswer()) {
    // Every kernel is checked against this one, so nothing could be trusted.
    std::fputs("keccak: the portable permutation fails its known-answer test\n", stderr);
    std::abort();
  }
  std::vector<Kernel> kernels = {{"portable", 1, &PermutePortable, &FinishPortable}};
#ifdef POWLEDGER_X86_KERNELS
  const platform::CpuFeatures& cpu = platform::Cpu();
  const Kernel avx2 = {"avx2", 4, &PermuteAvx2, &FinishAvx2};
  // The feature test has to come first: && then skips MatchesPortable, which would execute
  // instructions the CPU may not have.
  if (cpu.avx2 && MatchesPortable(avx2)) kernels.push_back(avx2);
  const Kernel avx512 = {"avx512", 8, &PermuteAvx512, &FinishAvx512};
  if (cpu.avx512f && MatchesPortable(avx512)) kernels.push_back(avx512);
#endif
#ifdef POWLEDGER_NEON_KERNELS
  const platform::CpuFeatures& cpu = platform::Cpu();
  const Kernel neon = {"neon", 2, &PermuteNeon, &FinishNeon};
  if (cpu.neon && MatchesPortable(neon)) kernels.push_back(neon);
  const Kernel neon_sha3 = {"neon-sha3", 2, &PermuteNeonSha3, &FinishNeonSha3};
  if (cpu.sha3 && MatchesPortable(neon_sha3)) kernels.push_back(neon_sha3);
  const Kernel hybrid = {"hybrid", 3, &PermuteHybrid, &FinishHybrid};
  // Hybrid needs only NEON but is pushed after neon-sha3, so it ranks above it; where the CPU has
  // SHA3 and the check passes, hybrid-sha3 ends up last.
  if (cpu.neon && MatchesPortable(hybrid)) kernels.push_back(hybrid);
  const Kernel hybrid_sha3 = {"hybrid-sha3", 3, &PermuteHybridSha3, &FinishHybridSha3};
  if (cpu.sha3 && MatchesPortable(hybrid_sha3)) kernels.push_back(hybrid_sha3);
#endif
  return kernels;
}

// The vector is built on the first call and never changes afterwards, so the spans, references and
// pointers handed out below stay valid while the process runs normally.
const std::vector<Kernel>& Kernels() {
  static const std::vector<Kernel> kernels = ProbeKernels();
  return kernels;
}

}  // namespace

std::span<const Kernel> Available() { return Kernels(); }

// The list is never empty, because the portable kernel is entered unconditionally once its
// known-answer test passes.
const Kernel& Best() { return Kernels().back(); }

// Null means the name is unknown or that kernel was not admitted on this machine, so a correctly
// spelled name can still give null.
const Kernel* Find(std::string_view name) {
  for (const Kernel& kernel : Kernels()) {
    if (kernel.name == name) return &kernel;
  }
  return nullptr;
}

}  // namespace keccak
