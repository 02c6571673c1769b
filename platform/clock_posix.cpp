#include <chrono>
#include <ctime>

#include "platform/clock.h"

namespace platform {
namespace {

// Taken while the program starts up, so monotonic readings count from the start of the process.
const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();

}  // namespace

PointInTime Now() {
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const auto since_start = std::chrono::steady_clock::now() - process_start;

  tzset();  // pick up a TZ that changed since the last reading
  tm local{};
  localtime_r(&wall.tv_sec, &local);

  PointInTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.nanosecond = static_cast<int32_t>(wall.tv_nsec);
  t.utc_offset = static_cast<int32_t>(local.tm_gmtoff);
  t.zone = local.tm_zone != nullptr ? local.tm_zone : "";
  t.monotonic_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_start).count();
  return t;
}

}  // namespace platform
