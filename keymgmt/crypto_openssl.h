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

// Every error OpenSSL has queued on this thread, oldest first, each in OpenSSL's own
// "error:<code>:<library>::<reason>" form, joined by "; ". The queue is left empty.
std::string TakeOpenSslErrors();

}  // namespace keymgmt
