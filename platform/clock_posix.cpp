#include <chrono>
#include <ctime>

#include "clock_posix.h"
#include "platform/clock.h"

namespace platform {
namespace {

// Taken while the program starts up, so monotonic readings count from the start of the process.
const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();

}  // namespace

PointInTime InCurrentZone(const timespec& utc, int64_t monotonic_ns) {
  tzset();  // pick up a TZ that changed since the last reading
  tm local{};
  localtime_r(&utc.tv_sec, &local);

  PointInTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.nanosecond = static_cast<int32_t>(utc.tv_nsec);
  // The instant's own offset: a zone's changes to and from daylight saving move it.
  t.utc_offset = static_cast<int32_t>(local.tm_gmtoff);
  t.zone = local.tm_zone != nullptr ? local.tm_zone : "";
  t.monotonic_ns = monotonic_ns;
  return t;
}

PointInTime Now() {
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const auto since_start = std::chrono::steady_clock::now() - process_start;
  return InCurrentZone(wall,
                       std::chrono::duration_cast<std::chrono::nanoseconds>(since_start).count());
}

}  // namespace platform
