#include "keccak/fastest.h"

#include <array>
#include <vector>

#include "keccak/sha3.h"

namespace keccak {
namespace {

// Three rounds of half a millisecond for each kernel (a few hundred calls), the best round
// counting: a round that the scheduler or a noisy neighbour interrupts is outvoted, and every
// kernel sees the same moments. Five kernels take under 8 ms of a quiet core.
constexpr int kRounds = 3;
constexpr std::chrono::nanoseconds kRoundTime = std::chrono::microseconds(500);

}  // namespace

double MessagesPerSecond(const Kernel& kernel, size_t prefix_size, std::chrono::nanoseconds time) {
  using Clock = std::chrono::steady_clock;
  // Only the prefix's length modulo the rate shapes Run's work; its bytes do not.
  const std::vector<uint8_t> prefix(prefix_size % kSha3_512Rate, 0x5a);
  Sha3_512Suffixes hasher(prefix, kernel);
  uint64_t* suffixes = hasher.Suffixes();
  for (size_t i = 0; i < Sha3_512Suffixes::kSuffixWords * kernel.lanes; ++i) {
    suffixes[i] = i * 0x9E3779B97F4A7C15u;
  }
  hasher.Run();  // warms the caches, and the wide units where they wake up slowly
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  uint64_t runs = 0;
  do {
    hasher.Run();
    ++runs;
    now = Clock::now();
  } while (now - start < time);
  const double seconds = std::chrono::duration<double>(now - start).count();
  return static_cast<double>(runs * kernel.lanes) / seconds;
}

size_t TimeAndChoose(std::span<const Kernel> kernels, size_t prefix_size) {
  std::vector<double> best(kernels.size(), 0.0);
  for (int round = 0; round < kRounds; ++round) {
    for (size_t k = 0; k < kernels.size(); ++k) {
      const double rate = MessagesPerSecond(kernels[k], prefix_size, kRoundTime);
      if (rate > best[k]) best[k] = rate;
    }
  }
  size_t fastest = 0;
  for (size_t k = 1; k < kernels.size(); ++k) {
    if (best[k] > best[fastest]) fastest = k;
  }
  return fastest;
}

const Kernel& Fastest(size_t prefix_size) {
  const std::span<const Kernel> kernels = Available();
  if (kernels.size() == 1) return kernels.front();
  // A try's work is one or two blocks, which tell the searches apart well enough.
  const size_t blocks = Sha3_512Suffixes::BlocksPerRun(prefix_size);
  static std::array<const Kernel*, 3> chosen{};
  if (blocks >= chosen.size()) return kernels[TimeAndChoose(kernels, prefix_size)];
  if (chosen[blocks] == nullptr) chosen[blocks] = &kernels[TimeAndChoose(kernels, prefix_size)];
  return *chosen[blocks];
}

}  // namespace keccak
