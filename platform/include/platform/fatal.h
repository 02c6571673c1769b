// The one way the program gives up: a dated line on standard error, then exit status 1.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {

// "YYYY/MM/DD HH:MM:SS <text>\n", dated with the local time `now`.
std::string FatalLine(const PointInTime& now, std::string_view text);

// Writes FatalLine for the current time to standard error and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace platform
