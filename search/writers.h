// Internal to the search module: the line writers, which print a batch of tries at once in the
// format of search/trylines.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/cpu.h"
#include "search/trylines.h"

namespace search {

// Writers may write this many bytes past the end of their last line; later lines overwrite them.
inline constexpr size_t kTryLinesSlack = 64;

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

// Every writer in this build, whatever the CPU: those of search/parts.txt for this processor, in
// its order, the portable one first and the others narrowest first. Which of them may run is
// decided in one place (parts.h).
std::span<const TryLinesWriter> TryLinesWriters();

// Internal linkage, so that each writer has its own copy, built with that file's ISA flags.
namespace {

inline char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

}  // namespace search
