// The one way the program gives up: a dated line on standard error, then exit status 1.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/clock.h"

namespace platform {

// A fatal line, held in place: making one allocates nothing, so that it can report that memory
// ran out.
struct FatalText {
  static constexpr size_t kCapacity = 4096;
  char bytes[kCapacity];
  size_t size = 0;

  std::string_view view() const { return {bytes, size}; }
};

// "YYYY/MM/DD HH:MM:SS <text>\n", dated with the local time `now`. A text too long for the
// capacity is cut short, between two UTF-8 characters, and the line still ends in a line feed.
FatalText FatalLine(const PointInTime& now, std::string_view text);

// Writes FatalLine for the current time to standard error and ends the process with status 1.
// Allocates nothing on the way.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace platform
