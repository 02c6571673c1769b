#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "keymgmt/keymgmt.h"

namespace keymgmt {
namespace {

// An Address whose modulus has the given big-endian bytes; no key behind it.
Address WithModulus(const std::vector<unsigned char>& bytes) {
  BIGNUM* n = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  return {65537, nullptr, std::shared_ptr<const BIGNUM>(n, BN_free)};
}

bool IsBase64Character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
}

TEST(GenerateAddress, MakesFreshRsaKeyPairsWithWellFormedTexts) {
  std::set<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    const Address a = GenerateAddress();
    ASSERT_TRUE(a.privkey);
    EXPECT_EQ(a.pubkey, 65537);
    EXPECT_EQ(EVP_PKEY_get_bits(a.privkey.get()), 1024);
    EXPECT_EQ(BN_num_bits(a.mod.get()), 1024);
    BIGNUM* n = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(a.privkey.get(), OSSL_PKEY_PARAM_RSA_N, &n), 1);
    EXPECT_EQ(BN_cmp(n, a.mod.get()), 0) << "mod must be the key's own modulus";
    BN_free(n);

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
  EXPECT_EQ(texts.size(), 4u);
}

TEST(GetAddress, EncodesTheFirst48BytesOfTheModulusOnly) {
  std::vector<unsigned char> modulus(128, 0);
  modulus[0] = 0x80;
  const std::string expected = "!QZTV#gAAA" + std::string(60, 'A');
  EXPECT_EQ(GetAddress(WithModulus(modulus)), expected);

  modulus[47] = 0xff;  // the last byte that shows
  EXPECT_EQ(GetAddress(WithModulus(modulus)), "!QZTV#gAAA" + std::string(56, 'A') + "AAD/");
  modulus[48] = 0xff;  // past the cut
  modulus[127] = 0x01;
  EXPECT_EQ(GetAddress(WithModulus(modulus)), "!QZTV#gAAA" + std::string(56, 'A') + "AAD/");
}

KeyPair Failing() { return {nullptr, "error:1C8000D7:Provider routines::injected"}; }

TEST(GenerateAddress, AGeneratorFailureIsFatal) {
  EXPECT_EXIT(GenerateAddress(Failing), ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
              "error:1C8000D7:Provider routines::injected\n$");
}

}  // namespace
}  // namespace keymgmt
