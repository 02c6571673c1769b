// Bytes to send through a pipe and compare on arrival.
#pragma once

#include <cstddef>
#include <string>

// Bytes that differ with their position modulo a prime, so that a piece lost, repeated or moved
// by any power-of-two size shows.
inline std::string Numbered(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}
