// The two lines every try of the proof-of-work search prints, written straight into a buffer for
// a batch of digests at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/cpu.h"

namespace search {

// "\x1b[2K\r<digest in hex>\n": erase the line and return to its start, so a terminal shows one
// changing line while a file or a pipe keeps every digest.
inline constexpr std::string_view kProgressStart = "\x1b[2K\r";
// "Checking if all zero: <hex of the checked bytes>\n".
inline constexpr std::string_view kCheckStart = "Checking if all zero: ";

inline constexpr size_t kDigestSize = 64;
inline constexpr size_t kProgressLineSize = kProgressStart.size() + 2 * kDigestSize + 1;
inline constexpr size_t CheckLineSize(size_t checked) {
  return kCheckStart.size() + 2 * checked + 1;
}
inline constexpr size_t TryLinesSize(size_t checked) {
  return kProgressLineSize + CheckLineSize(checked);
}

// Writers may write this many bytes past the end of their last line; later lines overwrite them.
inline constexpr size_t kTryLinesSlack = 64;

char* WriteProgressLine(const uint8_t* digest, char* out);
char* WriteCheckLine(std::span<const uint8_t> checked, char* out);

struct TryLinesWritten {
  size_t size;  // bytes of whole lines written
  int passed;   // the first try whose check passed, or -1
};

// Writes, for each of `count` digests (kDigestSize bytes each, back to back) in turn, its progress
// line, then its check line: the digest's first pattern.size() bytes (at most kDigestSize) XORed
// with the pattern. Stops after the first try whose checked bytes are all zero. `out` needs room
// for count * TryLinesSize(pattern.size()) + kTryLinesSlack bytes. Writers differ only in the
// instructions they use.
struct TryLinesWriter {
  std::string_view name;  // "portable", "avx2", "avx512" (x86-64) or "neon" (AArch64)
  // Whether a CPU with these features can run `write`.
  bool (*runs_on)(const platform::CpuFeatures& cpu);
  TryLinesWritten (*write)(const uint8_t* digests, int count, std::span<const uint8_t> pattern,
                           char* out);
};

// Every writer in this build, whatever the CPU, the portable one first and the others narrowest
// first. Which of them may run is decided in one place (search/engine.h).
std::span<const TryLinesWriter> TryLinesWriters();

}  // namespace search
