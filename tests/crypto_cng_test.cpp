// The Windows CNG backend: the key it keeps, the check of its public blob, its error text.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto_cng.h"

namespace keymgmt {
namespace {

std::vector<uint8_t> PublicBlob(BCRYPT_KEY_HANDLE key) {
  ULONG size = 0;
  if (!BCRYPT_SUCCESS(BCryptExportKey(key, nullptr, BCRYPT_RSAPUBLIC_BLOB, nullptr, 0, &size, 0)))
    return {};
  std::vector<uint8_t> blob(size);
  if (!BCRYPT_SUCCESS(
          BCryptExportKey(key, nullptr, BCRYPT_RSAPUBLIC_BLOB, blob.data(), size, &size, 0)))
    return {};
  return blob;
}

TEST(GenerateRsaKey, HandsOutTheModulusOfTheKeyItKeeps) {
  const KeyPair pair = GenerateRsaKey();
  ASSERT_TRUE(pair.key) << pair.error;
  EXPECT_EQ(pair.exponent, 65537);
  const std::vector<uint8_t> blob = PublicBlob(pair.key->handle.get());
  ASSERT_GE(blob.size(), sizeof(BCRYPT_RSAKEY_BLOB) + 3 + 128);
  BCRYPT_RSAKEY_BLOB header;
  std::memcpy(&header, blob.data(), sizeof header);
  EXPECT_EQ(header.BitLength, 1024u);
  const std::vector<uint8_t> modulus(blob.end() - header.cbModulus, blob.end());
  EXPECT_EQ(pair.modulus, modulus);

  // The private half stays inside CNG, but it is there.
  ULONG size = 0;
  EXPECT_TRUE(BCRYPT_SUCCESS(BCryptExportKey(pair.key->handle.get(), nullptr,
                                             BCRYPT_RSAPRIVATE_BLOB, nullptr, 0, &size, 0)));
}

// A BCRYPT_RSAPUBLIC_BLOB with these fields; the modulus is `top` then `bits` / 8 - 1 bytes of 1.
std::vector<uint8_t> Blob(ULONG magic, ULONG bits, std::vector<uint8_t> exponent,
                          uint8_t top = 0x80) {
  BCRYPT_RSAKEY_BLOB header{};
  header.Magic = magic;
  header.BitLength = bits;
  header.cbPublicExp = static_cast<ULONG>(exponent.size());
  header.cbModulus = bits / 8;
  std::vector<uint8_t> blob(sizeof header + exponent.size() + bits / 8, 0x01);
  std::memcpy(blob.data(), &header, sizeof header);
  std::copy(exponent.begin(), exponent.end(), blob.begin() + sizeof header);
  blob[sizeof header + exponent.size()] = top;
  return blob;
}

std::vector<uint8_t> CutShort(std::vector<uint8_t> blob) {
  blob.pop_back();
  return blob;
}

TEST(FromPublicBlob, TakesOnly1024BitKeysWithTheExponent65537) {
  const std::vector<uint8_t> f4 = {0x01, 0x00, 0x01};
  const KeyPair good = FromPublicBlob(Blob(BCRYPT_RSAPUBLIC_MAGIC, 1024, f4));
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.exponent, 65537);
  ASSERT_EQ(good.modulus.size(), 128u);
  EXPECT_EQ(good.modulus[0], 0x80);
  EXPECT_EQ(FromPublicBlob(Blob(BCRYPT_RSAPUBLIC_MAGIC, 1024, {0x00, 0x01, 0x00, 0x01})).error, "")
      << "a leading zero in the exponent is still 65537";

  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  } bad[] = {
      {"exponent 3", Blob(BCRYPT_RSAPUBLIC_MAGIC, 1024, {0x03})},
      {"exponent 65539", Blob(BCRYPT_RSAPUBLIC_MAGIC, 1024, {0x01, 0x00, 0x03})},
      // 2^64 + 65537: the value is 65537 only once cut to 64 bits.
      {"a 9-byte exponent", Blob(BCRYPT_RSAPUBLIC_MAGIC, 1024, {1, 0, 0, 0, 0, 0, 1, 0, 1})},
      {"2048 bits", Blob(BCRYPT_RSAPUBLIC_MAGIC, 2048, f4)},
      // 128 bytes, but only 1023 bits: the address text's first character would be another.
      {"a modulus whose top bit is clear", Blob(BCRYPT_RSAPUBLIC_MAGIC, 1024, f4, 0x7F)},
      {"a private blob's magic", Blob(BCRYPT_RSAPRIVATE_MAGIC, 1024, f4)},
      {"cut short", CutShort(Blob(BCRYPT_RSAPUBLIC_MAGIC, 1024, f4))},
      {"no header", {0x52, 0x53}},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    const KeyPair pair = FromPublicBlob(c.blob);
    EXPECT_NE(pair.error, "");
    EXPECT_TRUE(pair.modulus.empty());
  }
}

TEST(StatusText, NamesTheOperationTheSystemsTextAndTheCode) {
  constexpr NTSTATUS kNoMemory = static_cast<NTSTATUS>(0xC0000017);
  const std::string text = StatusText("BCryptGenerateKeyPair", kNoMemory);
  EXPECT_TRUE(text.starts_with("BCryptGenerateKeyPair: ")) << text;
  EXPECT_TRUE(text.ends_with(" (0xC0000017)")) << text;
  const std::string middle = text.substr(23, text.size() - 23 - 13);
  EXPECT_FALSE(middle.empty());
  EXPECT_NE(middle, "failed") << "the system has a text for this status";
  EXPECT_EQ(middle.find_first_of("\r\n"), std::string::npos);
}

// Where memory ran out the line's first words say so, as on the other paths; any other status
// keeps the system's text and its code.
TEST(KeyFailureText, SaysOutOfMemoryForThatStatusAlone) {
  EXPECT_EQ(KeyFailureText("BCryptGenerateKeyPair", static_cast<NTSTATUS>(0xC0000017)),
            kOutOfMemoryText);
  constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
  EXPECT_EQ(KeyFailureText("BCryptExportKey", kInvalidParameter),
            StatusText("BCryptExportKey", kInvalidParameter));
}

}  // namespace
}  // namespace keymgmt
