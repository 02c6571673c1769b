#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex/hex.h"
#include "reference.h"

namespace hex {
namespace {

TEST(Hex, MatchesPrintfForEveryLengthAndByte) {
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t n = 0; n <= 70; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Encode(std::span(bytes).first(n)), reference::Hex(std::span(bytes).first(n)));
  }
  EXPECT_EQ(Encode(bytes), reference::Hex(bytes));
}

// Every byte value back from its digits, in lower and upper case.
TEST(Hex, DecodesWhatItEncodes) {
  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  std::string text = reference::Hex(bytes);
  for (int upper = 0; upper < 2; ++upper) {
    SCOPED_TRACE(text);
    const Decoded decoded = Decode(text);
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.bytes, bytes);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
}

// The characters on either side of each range of digits, a byte with its top bit set, and a
// digit without its pair: invalid, with the bytes before them.
TEST(Hex, DecodingStopsAtTheFirstNonDigitOrAnUnpairedDigit) {
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
    bool valid;
  } cases[] = {
      {"", {}, true},
      {"0001020304", {0, 1, 2, 3, 4}, true},
      {"09aFfA", {0x09, 0xaf, 0xfa}, true},
      {"0/", {}, false},
      {"0:", {}, false},
      {"@0", {}, false},
      {"aG", {}, false},
      {"`a", {}, false},
      {"ag", {}, false},
      {"12\xb0", {0x12}, false},
      {"12 34", {0x12}, false},
      {"123", {0x12}, false},
      {std::string("1234\0", 5), {0x12, 0x34}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Decoded decoded = Decode(c.text);
    EXPECT_EQ(decoded.valid, c.valid);
    EXPECT_EQ(decoded.bytes, c.bytes);
  }
}

}  // namespace
}  // namespace hex
