#include <openssl/crypto.h>

#include "entry.hpp"

int main(int argc, char** argv) {
  // One command per process: OpenSSL's clean-up at exit would only free, a
  // table at a time, memory the system takes back at once. It must be said
  // before OpenSSL's first use.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  return tovra::cli::cli_main(argc, argv);
}
