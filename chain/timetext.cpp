#include "chain/timetext.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace chain {
namespace {

// "+hhmm" or "-hhmm"; a zero offset is "+0000". Seconds of an offset are not shown.
std::string OffsetText(int32_t offset) {
  const int32_t magnitude = std::abs(offset);
  char text[24];
  std::snprintf(text, sizeof text, "%c%02d%02d", offset < 0 ? '-' : '+',
                static_cast<int>(magnitude / 3600), static_cast<int>(magnitude / 60 % 60));
  return text;
}

}  // namespace

std::string TimeText(const platform::PointInTime& t) {
  char text[96];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                        t.hour, t.minute, t.second);
  std::string out(text, n);

  if (t.nanosecond != 0) {
    n = std::snprintf(text, sizeof text, ".%09d", static_cast<int>(t.nanosecond));
    while (text[n - 1] == '0') --n;
    out.append(text, n);
  }

  const std::string offset = OffsetText(t.utc_offset);
  out += ' ';
  out += offset;
  out += ' ';
  out += t.zone.empty() ? offset : t.zone;

  // Negated as unsigned so that even the most negative reading has a magnitude.
  const uint64_t magnitude = t.monotonic_ns < 0 ? 0 - static_cast<uint64_t>(t.monotonic_ns)
                                                : static_cast<uint64_t>(t.monotonic_ns);
  n = std::snprintf(text, sizeof text, " m=%c%" PRIu64 ".%09" PRIu64,
                    t.monotonic_ns < 0 ? '-' : '+', magnitude / 1'000'000'000,
                    magnitude % 1'000'000'000);
  out.append(text, n);
  return out;
}

}  // namespace chain
