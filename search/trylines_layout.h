// Internal to the search module: where the vector line writers put each part of a try's two lines,
// the fixed text they store one register wide, and the bytes they check each digest against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "search/trylines.h"

namespace search::layout {

// From the try's first byte: the digest's digits after the progress start, then the check start,
// then the checked bytes' digits.
inline constexpr size_t kDigestDigitsAt = kProgressStart.size();
inline constexpr size_t kCheckStartAt = kDigestDigitsAt + 2 * kDigestSize;  // at its line feed
inline constexpr size_t kCheckDigitsAt = kCheckStartAt + 1 + kCheckStart.size();

// The text between the two lines, one store wide: the progress line's end and the check start.
inline constexpr char kMiddle[32] = "\nChecking if all zero: ";
static_assert(1 + kCheckStart.size() < sizeof kMiddle);
// The text after the check digits, one store wide: the check line's end and the next try's
// progress start, which the last try leaves in the slack.
inline constexpr char kEnd[8] = "\n\x1b[2K\r";
static_assert(1 + kProgressStart.size() < sizeof kEnd);

// Internal linkage, so that each writer has its own copy, built with that file's ISA flags.
namespace {

// The pattern over the checked bytes and zero past them, and `head`, 0xff over the checked bytes
// and zero past them: a digest XORed with the one passes where it is zero under the other.
struct Checked {
  explicit Checked(std::span<const uint8_t> target) : count(std::min(target.size(), kDigestSize)) {
    std::copy_n(target.begin(), count, pattern);
    std::fill_n(head, count, 0xff);
  }
  size_t count;
  uint8_t pattern[kDigestSize] = {};
  uint8_t head[kDigestSize] = {};
};

}  // namespace

}  // namespace search::layout
