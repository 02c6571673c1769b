// Lowercase hexadecimal, two digits a byte, no separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace chain {

// Writes 2 * n digits at out and returns the end of them.
char* WriteHex(const uint8_t* bytes, size_t n, char* out);

std::string Hex(std::span<const uint8_t> bytes);

}  // namespace chain
