// The OpenSSL backend: the key it keeps, and the text of its failures.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/proverr.h>
#include <openssl/randerr.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto_openssl.h"

namespace keymgmt {
namespace {

TEST(GenerateRsaKey, HandsOutTheModulusOfTheKeyItKeeps) {
  const KeyPair pair = GenerateRsaKey();
  ASSERT_TRUE(pair.key) << pair.error;
  EVP_PKEY* pkey = pair.key->pkey.get();
  EXPECT_EQ(EVP_PKEY_get_bits(pkey), 1024);
  BIGNUM* n = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n), 1);
  std::vector<uint8_t> modulus(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, modulus.data());
  BN_free(n);
  EXPECT_EQ(pair.modulus, modulus);
  EXPECT_EQ(pair.exponent, 65537);
}

// What OpenSSL queues when the OS random source fails: the cause first, the symptom last.
TEST(TakeOpenSslErrors, GivesTheWholeQueueOldestFirst) {
  ERR_clear_error();
  ERR_raise(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_ENTROPY);
  ERR_raise(ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG);
  ERR_raise(ERR_LIB_RSA, ERR_R_BN_LIB);
  const std::string text = TakeOpenSslErrors();
  EXPECT_TRUE(std::regex_match(
      text, std::regex("error:[0-9A-F]{8}:Provider routines::error retrieving entropy; "
                       "error:[0-9A-F]{8}:random number generator::error instantiating drbg; "
                       "error:[0-9A-F]{8}:rsa routines::BN lib")))
      << text;
  EXPECT_EQ(ERR_peek_error(), 0u) << "the queue must be left empty";
  EXPECT_EQ(TakeOpenSslErrors(), "RSA key generation failed") << "an empty queue still says why";
}

}  // namespace
}  // namespace keymgmt
