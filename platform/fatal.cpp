#include "platform/fatal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

namespace platform {

FatalText FatalLine(const PointInTime& now, std::string_view text) {
  FatalText line;
  const int stamp =
      std::snprintf(line.bytes, FatalText::kCapacity, "%04d/%02d/%02d %02d:%02d:%02d ", now.year,
                    now.month, now.day, now.hour, now.minute, now.second);
  line.size = static_cast<size_t>(std::max(stamp, 0));
  const size_t room = FatalText::kCapacity - line.size - 1;  // the line feed's
  size_t kept = std::min(text.size(), room);
  if (kept < text.size()) {
    // Back to the start of the character cut in two: a UTF-8 one has up to 3 continuation bytes.
    for (size_t back = 0; back < 3 && kept > 0 && (text[kept] & 0xC0) == 0x80; ++back) --kept;
  }
  std::memcpy(line.bytes + line.size, text.data(), kept);
  line.size += kept;
  line.bytes[line.size++] = '\n';
  return line;
}

void Fatal(std::string_view text) {
  const FatalText line = FatalLine(Now(), text);
  StandardError()(line.view());
  std::exit(1);
}

}  // namespace platform
