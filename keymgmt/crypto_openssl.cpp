#include "crypto_openssl.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace keymgmt {
namespace {

constexpr int kModulusBits = 1024;
constexpr unsigned long kPublicExponent = 65537;

using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Free<BN_free>>;

// Whether one of OpenSSL's allocations has failed since its errors were last taken. Its queue
// cannot always say so: a configuration that cannot be read for want of memory is skipped with
// its errors dropped, and what then fails reports only "passed invalid argument".
std::atomic<bool> allocation_failed{false};

void* Allocate(size_t size, const char*, int) {
  void* memory = std::malloc(size);
  if (memory == nullptr && size != 0) allocation_failed.store(true, std::memory_order_relaxed);
  return memory;
}

void* Reallocate(void* memory, size_t size, const char*, int) {
  if (size == 0) {  // as OpenSSL's own: freed, and no memory
    std::free(memory);
    return nullptr;
  }
  void* moved = std::realloc(memory, size);
  if (moved == nullptr) allocation_failed.store(true, std::memory_order_relaxed);
  return moved;
}

void Release(void* memory, const char*, int) { std::free(memory); }

// Fetched and set up once; each key is then one EVP_PKEY_generate call.
ContextPtr MakeContext() {
  // Before any other call of OpenSSL: its first allocation fixes its allocator, and its first
  // call starts it with its defaults. (Where something else used OpenSSL first, as a test may,
  // the allocator stays OpenSSL's and only the queue tells of a failed allocation.)
  CRYPTO_set_mem_functions(Allocate, Reallocate, Release);
  if (OPENSSL_init_crypto(kOpenSslInitOptions, nullptr) != 1) return nullptr;
  ContextPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  BignumPtr e(BN_new());
  if (!ctx || !e || BN_set_word(e.get(), kPublicExponent) != 1 ||
      EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kModulusBits) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) <= 0) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

std::string TakeOpenSslErrors() {
  // Short of memory, OpenSSL queues an error at every level that the failure passes through,
  // most of them "internal error": the allocation failure alone says why.
  unsigned long first = 0;
  size_t others = 0;
  bool out_of_memory = allocation_failed.exchange(false, std::memory_order_relaxed);
  while (const unsigned long code = ERR_get_error()) {
    out_of_memory = out_of_memory || ERR_GET_REASON(code) == ERR_R_MALLOC_FAILURE;
    if (first == 0) {
      first = code;
    } else {
      ++others;
    }
  }
  if (out_of_memory) return std::string(kOutOfMemoryText);
  if (first == 0) return "RSA key generation failed";
  char text[256];
  ERR_error_string_n(first, text, sizeof text);
  if (others == 0) return text;
  char count[48];
  std::snprintf(count, sizeof count, " (and %zu more error%s)", others, others == 1 ? "" : "s");
  return std::string(text) + count;
}

KeyPair GenerateRsaKey() {
  static const ContextPtr ctx = MakeContext();
  // The key's holder first, so that nothing can fail between making the key and owning it.
  auto key = std::make_shared<PrivateKey>();
  EVP_PKEY* generated = nullptr;
  if (!ctx || EVP_PKEY_generate(ctx.get(), &generated) <= 0) return {.error = TakeOpenSslErrors()};
  key->pkey.reset(generated);

  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  const bool read = EVP_PKEY_get_bn_param(generated, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                    EVP_PKEY_get_bn_param(generated, OSSL_PKEY_PARAM_RSA_E, &e) == 1;
  const BignumPtr modulus(n), exponent(e);
  if (!read) return {.error = TakeOpenSslErrors()};
  if (BN_num_bits(modulus.get()) != kModulusBits || !BN_is_word(exponent.get(), kPublicExponent)) {
    return {.error = "the generated RSA key is not 1024 bits with the exponent 65537"};
  }

  KeyPair pair;
  pair.exponent = static_cast<int64_t>(kPublicExponent);
  pair.modulus.resize(static_cast<size_t>(BN_num_bytes(modulus.get())));
  BN_bn2bin(modulus.get(), pair.modulus.data());
  pair.key = std::move(key);
  return pair;
}

std::string Base64(std::span<const uint8_t> bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // EVP_EncodeBlock adds a NUL
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace keymgmt
