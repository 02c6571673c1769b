// The Debian package's program, and the tests: OpenSSL reads the system's configuration, as a
// program of the system's should.
#include <openssl/crypto.h>

#include "crypto_openssl.h"

namespace keymgmt {

const uint64_t kOpenSslInitOptions = OPENSSL_INIT_LOAD_CONFIG;

}  // namespace keymgmt
