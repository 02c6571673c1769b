// The self-contained program reads no configuration of OpenSSL's: one can make OpenSSL load a
// provider module, a shared object built against the system's own libraries, into a program
// that promises to need none of them.
#include <openssl/crypto.h>

#include "crypto_openssl.h"

namespace keymgmt {

const uint64_t kOpenSslInitOptions = OPENSSL_INIT_NO_LOAD_CONFIG;

}  // namespace keymgmt
