// The text of a point in time, as it stands in a transaction's byte form.
#pragma once

#include <string>

#include "platform/clock.h"

namespace chain {

// "2026-12-15 03:23:27.5 +0100 CET m=+0.012345678": local date and time, the fraction of the
// second without trailing zeros (and without the dot when it is zero), the UTC offset, the zone's
// abbreviation (the offset again where it has none), and the monotonic reading in seconds.
std::string TimeText(const platform::PointInTime& t);

}  // namespace chain
