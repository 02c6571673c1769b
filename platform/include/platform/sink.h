// Where printed bytes end up: standard output or error in the program, a string in tests.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

using Sink = std::function<void(std::string_view)>;

}  // namespace platform
