// Internal to the POSIX clock: a reading in the current zone, apart so tests can give it any
// instant.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/clock.h"

namespace platform {

// The UTC time `utc` read in the zone that TZ names now, under that zone's rules for the instant,
// daylight saving included. Now() is this for the system's time.
PointInTime InCurrentZone(const timespec& utc, int64_t monotonic_ns);

}  // namespace platform
