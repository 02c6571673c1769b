// Lowercase hexadecimal, two digits a byte, no separators: how the ledger and the search show
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace hex {

// Writes 2 * n digits at out and returns the end of them.
char* Write(const uint8_t* bytes, size_t n, char* out);

std::string Encode(std::span<const uint8_t> bytes);

}  // namespace hex
