// The platform clock: local wall-clock time with its zone, and a monotonic reading.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct PointInTime {
  int year = 1970, month = 1, day = 1;   // local calendar date
  int hour = 0, minute = 0, second = 0;  // local time of day
  int32_t nanosecond = 0;                // 0 to 999'999'999
  int32_t utc_offset = 0;                // seconds east of UTC
  std::string zone;                      // abbreviation; empty where the zone has none
  int64_t monotonic_ns = 0;              // since the process started
};

// The current point in time in the local zone (the TZ setting, as the C library reads it).
PointInTime Now();

}  // namespace platform
