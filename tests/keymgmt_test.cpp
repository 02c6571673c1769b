/*
 * Tests key generation, the address text and its base64. Real key pairs are checked for shape and
 * freshness, while hand-made moduli with a null private key pin the exact text, which depends on
 * the modulus alone. Failing generators are handed to GenerateAddress and run in death tests,
 * since such a failure ends the process.
 */
#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fatal_line.h"
#include "keymgmt/keymgmt.h"

namespace keymgmt {
namespace {

// Leaves out '=': the 48 bytes that an address shows divide by 3, so their 64 digits need no
// padding.
bool IsBase64Character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
}

TEST(GenerateAddress, MakesFreshRsaKeyPairsWithWellFormedTexts) {
  std::set<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    const Address a = GenerateAddress();
    ASSERT_TRUE(a.privkey);
    EXPECT_EQ(a.pubkey, 65537);
    ASSERT_EQ(a.mod.size(), 128u);
    EXPECT_GE(a.mod[0], 0x80) << "not a 1024-bit modulus";

    const std::string text = GetAddress(a);
    SCOPED_TRACE(text);
    ASSERT_EQ(text.size(), 70u);
    EXPECT_TRUE(text.starts_with("!QZTV#"));
    EXPECT_TRUE(std::all_of(text.begin() + 6, text.end(), IsBase64Character));
    // The modulus's top bit is set, so its first base64 digit is 32 or more.
    EXPECT_NE(std::string_view("ghijklmnopqrstuvwxyz0123456789+/").find(text[6]),
              std::string_view::npos);
    EXPECT_EQ(GetAddress(a), text);
    texts.insert(text);
  }
  // The set drops repeats, so a size of four means that no two keys gave the same text.
  EXPECT_EQ(texts.size(), 4u);
}

TEST(GetAddress, EncodesTheFirst48BytesOfTheModulusOnly) {
  std::vector<uint8_t> modulus(128, 0);
  modulus[0] = 0x80;
  // The bytes 80 00 00 split into the 6-bit groups 32, 0, 0, 0, hence gAAA; the other 45 zero
  // bytes give 60 A's.
  const std::string expected = "!QZTV#gAAA" + std::string(60, 'A');
  EXPECT_EQ(GetAddress({65537, nullptr, modulus}), expected);

  modulus[47] = 0xff;  // the last byte that shows
  // The last three bytes shown, 00 00 ff, split into 0, 0, 3, 63, hence AAD/.
  EXPECT_EQ(GetAddress({65537, nullptr, modulus}), "!QZTV#gAAA" + std::string(56, 'A') + "AAD/");
  modulus[48] = 0xff;  // past the cut
  modulus[127] = 0x01;
  EXPECT_EQ(GetAddress({65537, nullptr, modulus}), "!QZTV#gAAA" + std::string(56, 'A') + "AAD/");
}

// RFC 4648 section 10, then the two characters where alphabets differ, and a modulus-sized input
// that an encoder with line breaks would break.
TEST(Base64, MatchesRfc4648) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string(128, '\xff'), std::string(170, '/') + "8="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(Base64(bytes), c.text);
  }
}

KeyPair Failing() { return {.error = "error:1C8000D7:Provider routines::injected"}; }
KeyPair OutOfMemory() { throw std::bad_alloc(); }

TEST(GenerateAddress, AGeneratorFailureIsFatal) {
  struct Case {
    const char* name;
    KeyGenerator generate;
    const char* text;
  } cases[] = {
      {"an error text", Failing, "error:1C8000D7:Provider routines::injected"},
      {"out of memory", OutOfMemory, "out of memory while making a key pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text becomes part of a regular expression, so a new case must escape any character
    // special there.
    EXPECT_EXIT(GenerateAddress(c.generate), ::testing::ExitedWithCode(1), IsFatalLine(c.text));
  }
}

}  // namespace
}  // namespace keymgmt
