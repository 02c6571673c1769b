// What the console backends share: reading standard input is the C++ library's on every platform.
#include <istream>
#include <limits>

#include "platform/console.h"

namespace platform {

void AwaitLine(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

}  // namespace platform
