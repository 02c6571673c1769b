/*
 * Turns a run of digests into text, a progress line and a check line for each, and stops after the
 * first digest whose checked bytes equal the pattern. The portable writer formats through
 * WriteProgressLine and WriteCheckLine, while a vector writer joins the list only when the CPU
 * reports its feature. The list is built once, on first use, and its last entry is the one
 * BestTryLinesWriter returns.
 */
#include "chain/trylines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "chain/block.h"
#include "chain/hex.h"
#include "platform/cpu.h"

namespace chain {

#if defined(POWLEDGER_SIMD)
// Built with ISA flags; each runs only where platform::Cpu() reports avx2, or avx512bw.
TryLinesWritten WriteTryLinesAvx2(const uint8_t* digests, int count,
                                  std::span<const uint8_t> pattern, char* out);
TryLinesWritten WriteTryLinesAvx512(const uint8_t* digests, int count,
                                    std::span<const uint8_t> pattern, char* out);
#endif
#if defined(POWLEDGER_NEON)
// Runs only where platform::Cpu() reports neon.
TryLinesWritten WriteTryLinesNeon(const uint8_t* digests, int count,
                                  std::span<const uint8_t> pattern, char* out);
#endif

namespace {

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Returns the characters written and the index of the match, or -1. The matching digest's two
// lines are included: a match at index 2 leaves six lines and returns 2. An empty pattern matches
// the first digest, because all_of holds on an empty range.
TryLinesWritten WriteTryLinesPortable(const uint8_t* digests, int count,
                                      std::span<const uint8_t> pattern, char* out) {
  char* p = out;
  for (int i = 0; i < count; ++i) {
    const uint8_t* digest = digests + i * kDigestSize;
    p = WriteProgressLine(digest, p);
    // The XOR needs a scratch copy because digests is const; the zero test below reads these same
    // bytes afterwards.
    uint8_t head[kDigestSize];
    const std::span<uint8_t> checked(head, std::min(pattern.size(), kDigestSize));
    std::copy_n(digest, checked.size(), head);
    p = WriteCheckLine(XorSlice(checked, pattern), p);
    if (std::all_of(checked.begin(), checked.end(), [](uint8_t byte) { return byte == 0; })) {
      return {static_cast<size_t>(p - out), i};
    }
  }
  return {static_cast<size_t>(p - out), -1};
}

std::vector<TryLinesWriter> ProbeWriters() {
  std::vector<TryLinesWriter> writers = {{"portable", &WriteTryLinesPortable}};
#if defined(POWLEDGER_SIMD)
  // Order is preference: a later entry outranks the earlier ones.
  if (platform::Cpu().avx2) writers.push_back({"avx2", &WriteTryLinesAvx2});
  if (platform::Cpu().avx512bw) writers.push_back({"avx512", &WriteTryLinesAvx512});
#endif
#if defined(POWLEDGER_NEON)
  if (platform::Cpu().neon) writers.push_back({"neon", &WriteTryLinesNeon});
#endif
  return writers;
}

const std::vector<TryLinesWriter>& Writers() {
  static const std::vector<TryLinesWriter> writers = ProbeWriters();
  return writers;
}

}  // namespace

char* WriteProgressLine(const uint8_t* digest, char* out) {
  out = Put(out, kProgressStart);
  out = WriteHex(digest, kDigestSize, out);
  *out++ = '\n';
  return out;
}

char* WriteCheckLine(std::span<const uint8_t> checked, char* out) {
  out = Put(out, kCheckStart);
  out = WriteHex(checked.data(), checked.size(), out);
  *out++ = '\n';
  return out;
}

std::span<const TryLinesWriter> TryLinesWriters() { return Writers(); }

const TryLinesWriter& BestTryLinesWriter() { return Writers().back(); }

}  // namespace chain
