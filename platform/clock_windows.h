// Internal to the Windows clock: the arithmetic of its readings, apart so tests can check it.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform {

// A FILETIME's count: 100-nanosecond units since 1601-01-01.
inline constexpr int64_t kFileTimeUnitsPerSecond = 10'000'000;

// The point in time whose UTC and local readings (FILETIME counts) are these: the local reading's
// date and time, the offset between the two, and no zone abbreviation, which Windows does not
// have.
PointInTime FromFileTimes(uint64_t utc, uint64_t local, int64_t monotonic_ns);

// The UTC time `utc` (a FILETIME count) read in the current Windows time zone, under that zone's
// rules for the instant, daylight saving included; in UTC should the zone be unreadable. Now() is
// this for the system's time; every digit of `utc` is kept.
PointInTime InCurrentZone(uint64_t utc, int64_t monotonic_ns);

// `counts` of a counter that ticks `per_second` times a second (at most 9.2 GHz), in nanoseconds:
// exact, and without overflow for any count.
int64_t CountsToNanoseconds(int64_t counts, int64_t per_second);

}  // namespace platform
