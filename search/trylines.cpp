/*
 * Formats a try's two lines into the caller's buffer, each function returning the end of what it
 * wrote so calls can chain; no null is appended.
 */
#include "search/trylines.h"

#include <algorithm>

#include "hex/hex.h"

namespace search {

char* WriteProgressLine(const uint8_t* digest, char* out) {
  out = std::copy(kProgressStart.begin(), kProgressStart.end(), out);
  out = hex::Write(digest, kDigestSize, out);
  *out++ = '\n';
  return out;
}

// Needs CheckLineSize(checked.size()) bytes at `out`: 4 checked bytes take 22 + 8 + 1 = 31.
char* WriteCheckLine(std::span<const uint8_t> checked, char* out) {
  out = std::copy(kCheckStart.begin(), kCheckStart.end(), out);
  out = hex::Write(checked.data(), checked.size(), out);
  *out++ = '\n';
  return out;
}

}  // namespace search
