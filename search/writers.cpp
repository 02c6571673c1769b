#include "writers.h"

#include "search/trylines.h"

namespace search {

// Built with ISA flags; each runs only where its runs_on holds.
#if defined(POWLEDGER_X86_SIMD)
TryLinesWritten WriteTryLinesAvx2(const uint8_t* digests, int count,
                                  std::span<const uint8_t> pattern, char* out);
TryLinesWritten WriteTryLinesAvx512(const uint8_t* digests, int count,
                                    std::span<const uint8_t> pattern, char* out);
#endif
#if defined(POWLEDGER_NEON)
TryLinesWritten WriteTryLinesNeon(const uint8_t* digests, int count,
                                  std::span<const uint8_t> pattern, char* out);
#endif

namespace {

TryLinesWritten WriteTryLinesPortable(const uint8_t* digests, int count,
                                      std::span<const uint8_t> pattern, char* out) {
  const size_t n = pattern.size() < kDigestSize ? pattern.size() : kDigestSize;
  char* p = out;
  for (int i = 0; i < count; ++i) {
    const uint8_t* digest = digests + i * kDigestSize;
    p = WriteProgressLine(digest, p);
    uint8_t checked[kDigestSize];
    uint8_t differ = 0;
    for (size_t k = 0; k < n; ++k) differ |= checked[k] = digest[k] ^ pattern[k];
    p = WriteCheckLine({checked, n}, p);
    if (differ == 0) return {static_cast<size_t>(p - out), i};
  }
  return {static_cast<size_t>(p - out), -1};
}

constexpr TryLinesWriter kWriters[] = {
    {"portable", [](const platform::CpuFeatures&) { return true; }, &WriteTryLinesPortable},
#if defined(POWLEDGER_X86_SIMD)
    {"avx2", [](const platform::CpuFeatures& cpu) { return cpu.avx2; }, &WriteTryLinesAvx2},
    {"avx512", [](const platform::CpuFeatures& cpu) { return cpu.avx512bw; }, &WriteTryLinesAvx512},
#endif
#if defined(POWLEDGER_NEON)
    {"neon", [](const platform::CpuFeatures& cpu) { return cpu.neon; }, &WriteTryLinesNeon},
#endif
};

}  // namespace

std::span<const TryLinesWriter> TryLinesWriters() { return kWriters; }

}  // namespace search
