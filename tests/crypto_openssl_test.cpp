// The OpenSSL backend: the key it keeps, and the text of its failures.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/proverr.h>
#include <openssl/randerr.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crypto_openssl.h"
#include "pattern.h"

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

// The line's first words say why: the oldest error (the cause; the symptom comes last) with a
// count of the others, or, where any of them is an allocation failure, that memory ran out.
TEST(TakeOpenSslErrors, SaysWhyFirst) {
  const std::string code = "error:[0-9A-F]{8}:";
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> queued;  // library and reason, oldest first
    std::string text;                         // a regular expression
  } cases[] = {
      {"none", {}, "RSA key generation failed"},
      {"one", {{ERR_LIB_RSA, ERR_R_BN_LIB}}, code + "rsa routines::BN lib"},
      {"two",
       {{ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG}, {ERR_LIB_RSA, ERR_R_BN_LIB}},
       code + "random number generator::error instantiating drbg \\(and 1 more error\\)"},
      // What OpenSSL queues when the OS random source fails.
      {"the random source failing",
       {{ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_ENTROPY},
        {ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG},
        {ERR_LIB_RSA, ERR_R_BN_LIB}},
       code + "Provider routines::error retrieving entropy \\(and 2 more errors\\)"},
      // Short of memory: internal errors around the one allocation failure.
      {"out of memory among internal errors",
       {{ERR_LIB_PROV, ERR_R_INTERNAL_ERROR},
        {ERR_LIB_BN, ERR_R_MALLOC_FAILURE},
        {ERR_LIB_PROV, ERR_R_INTERNAL_ERROR},
        {ERR_LIB_EVP, ERR_R_INTERNAL_ERROR}},
       "out of memory while making a key pair"},
      {"out of memory first",
       {{ERR_LIB_EVP, ERR_R_MALLOC_FAILURE}},
       "out of memory while making a key pair"},
      {"out of memory last",
       {{ERR_LIB_PROV, ERR_R_INTERNAL_ERROR}, {ERR_LIB_RSA, ERR_R_MALLOC_FAILURE}},
       "out of memory while making a key pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ERR_clear_error();
    for (const auto& [library, reason] : c.queued) ERR_raise(library, reason);
    const std::string text = TakeOpenSslErrors();
    EXPECT_TRUE(Pattern(c.text).Matches(text)) << text;
    EXPECT_EQ(ERR_peek_error(), 0u) << "the queue must be left empty";
  }
}

// An allocation of OpenSSL's that fails without a word in the queue, as when its configuration
// is skipped for want of memory: the failure that follows still says "out of memory", and only
// that failure.
TEST(TakeOpenSslErrors, SaysOutOfMemoryWhereAnAllocationFailedUnreported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process where malloc would fail";
#endif
  ASSERT_TRUE(GenerateRsaKey().key);  // OpenSSL started by the backend, with its allocator
  CRYPTO_malloc_fn allocate = nullptr;
  CRYPTO_get_mem_functions(&allocate, nullptr, nullptr);
  if (allocate == CRYPTO_malloc) GTEST_SKIP() << "OpenSSL was started before the backend";

  ERR_clear_error();
  ASSERT_EQ(OPENSSL_malloc(size_t{1} << 62), nullptr);
  ERR_clear_error();  // nothing queued of it, as on the paths that drop it
  ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
  EXPECT_EQ(TakeOpenSslErrors(), "out of memory while making a key pair");
  ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
  EXPECT_TRUE(Pattern("error:[0-9A-F]{8}:digital envelope routines::passed invalid argument")
                  .Matches(TakeOpenSslErrors()));
}

}  // namespace
}  // namespace keymgmt
