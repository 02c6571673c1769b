#include "writers.h"

#include "search/trylines.h"

namespace search {

// Built with ISA flags; each runs only where its runs_on holds.
#include "writer_functions.inc"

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

// parts.txt's writers of this processor, in its order.
constexpr TryLinesWriter kWriters[] = {
#include "writer_entries.inc"
};

}  // namespace

std::span<const TryLinesWriter> TryLinesWriters() { return kWriters; }

}  // namespace search
