#include "platform/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace platform {

std::string FatalLine(const PointInTime& now, std::string_view text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  std::string line = stamp;
  line.append(text);
  line.push_back('\n');
  return line;
}

void Fatal(std::string_view text) {
  StandardError()(FatalLine(Now(), text));
  std::exit(1);
}

}  // namespace platform
