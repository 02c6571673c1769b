// Lowercase hexadecimal, two digits a byte, no separators: how the ledger and the search show
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hex {

// Writes 2 * n digits at out and returns the end of them.
char* Write(const uint8_t* bytes, size_t n, char* out);

std::string Encode(std::span<const uint8_t> bytes);

// Pairs of digits, in either case, to bytes. `valid` is false when a character is not a digit or
// the last one has no pair; `bytes` then holds the bytes before it.
struct Decoded {
  std::vector<uint8_t> bytes;
  bool valid = false;
};
Decoded Decode(std::string_view text);

}  // namespace hex
