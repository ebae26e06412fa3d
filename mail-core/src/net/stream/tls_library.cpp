#include "net/stream/tls_library.hpp"

#include <mutex>

#include "common/shared_library.hpp"

namespace tovra::net {
namespace {

constexpr const char* kSslSoname = "libssl.so.3";
const std::string kWhat = "TLS library";

Result<TlsLibrary> load() {
  auto handle = open_shared_library(kSslSoname, kWhat);
  if (!handle) return fail_again(handle, handle.error());
  TlsLibrary lib{};
  // libcrypto comes with libssl; a lookup through its handle finds both.
  SymbolLookup resolve(handle.value());
  decltype(&OPENSSL_init_ssl) init_ssl = nullptr;
  resolve(init_ssl, "OPENSSL_init_ssl");
  resolve(lib.client_method, "TLS_client_method");
  resolve(lib.ctx_new, "SSL_CTX_new");
  resolve(lib.ctx_free, "SSL_CTX_free");
  resolve(lib.ctx_ctrl, "SSL_CTX_ctrl");
  resolve(lib.ctx_set_verify, "SSL_CTX_set_verify");
  resolve(lib.ctx_set_default_verify_paths, "SSL_CTX_set_default_verify_paths");
  resolve(lib.ctx_load_verify_locations, "SSL_CTX_load_verify_locations");
  resolve(lib.ssl_new, "SSL_new");
  resolve(lib.ssl_free, "SSL_free");
  resolve(lib.ssl_ctrl, "SSL_ctrl");
  resolve(lib.set_fd, "SSL_set_fd");
  resolve(lib.get0_param, "SSL_get0_param");
  resolve(lib.set1_host, "SSL_set1_host");
  resolve(lib.connect, "SSL_connect");
  resolve(lib.get_error, "SSL_get_error");
  resolve(lib.get_verify_result, "SSL_get_verify_result");
  resolve(lib.read_ex, "SSL_read_ex");
  resolve(lib.write_ex, "SSL_write_ex");
  resolve(lib.shutdown, "SSL_shutdown");
  resolve(lib.err_get_error, "ERR_get_error");
  resolve(lib.err_reason_error_string, "ERR_reason_error_string");
  resolve(lib.err_clear_error, "ERR_clear_error");
  resolve(lib.verify_param_set1_ip_asc, "X509_VERIFY_PARAM_set1_ip_asc");
  resolve(lib.verify_cert_error_string, "X509_verify_cert_error_string");
  if (auto found = resolve.status(kSslSoname, kWhat); !found) return fail_again(found, found.error());

  // A process keeps its connections until it ends: OpenSSL's clean-up at exit
  // would only free, a table at a time, memory the system takes back at once.
  // It must be said before anything else of OpenSSL runs.
  if (init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
    return fail("could not load the " + kWhat + ": its set-up failed");
  }
  // The handle stays open for the life of the process.
  return lib;
}

}  // namespace

std::string TlsLibrary::error_text(std::string_view fallback) const {
  unsigned long code = err_get_error();
  std::string text;
  if (code != 0) {
    const char* reason = err_reason_error_string(code);
    text = reason ? reason : "unknown TLS error";
  }
  err_clear_error();
  return text.empty() ? std::string(fallback) : text;
}

Result<const TlsLibrary*> tls_library() {
  static std::once_flag once;
  static Result<TlsLibrary> loaded = fail("");
  std::call_once(once, [] { loaded = load(); });
  if (!loaded) return fail_again(loaded, loaded.error());
  return &loaded.value();
}

}  // namespace tovra::net
