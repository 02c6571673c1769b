// Internal to the OpenSSL backend, apart so its tests can look inside.
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>

#include "keymgmt/crypto.h"

namespace keymgmt {

template <auto F>
struct Free {
  void operator()(auto* p) const noexcept { F(p); }
};

struct PrivateKey {
  std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>> pkey;
};

// Why OpenSSL failed, from the errors it has queued on this thread, in words that say so first:
// kOutOfMemoryText when one of them is an allocation failure, or one of OpenSSL's allocations has
// failed since the last call; else the oldest error (the cause) in OpenSSL's own
// "error:<code>:<library>::<reason>" form and how many followed it. The queue is left empty.
std::string TakeOpenSslErrors();

}  // namespace keymgmt
