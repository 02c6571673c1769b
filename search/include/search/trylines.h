// The two lines every try of the proof-of-work search prints, and the writing of one of each; the
// search writes them for a batch of digests at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

char* WriteProgressLine(const uint8_t* digest, char* out);
char* WriteCheckLine(std::span<const uint8_t> checked, char* out);

}  // namespace search
