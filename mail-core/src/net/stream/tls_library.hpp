#pragma once
// OpenSSL, loaded when the first TLS connection is made rather than when the
// program starts. libssl and libcrypto take milliseconds to load and set up,
// and most runs of a command-line program (a cached list, a search) never
// speak to a server. Only the headers are used at build time: the types, the
// constants and the signatures the pointers below are checked against.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra::net {

// The OpenSSL functions the stream and the SMTP set-up call, with their own
// signatures; each is named after its OpenSSL function without the prefix.
struct TlsLibrary {
  // libssl
  decltype(&TLS_client_method) client_method;
  decltype(&SSL_CTX_new) ctx_new;
  decltype(&SSL_CTX_free) ctx_free;
  decltype(&SSL_CTX_ctrl) ctx_ctrl;
  decltype(&SSL_CTX_set_verify) ctx_set_verify;
  decltype(&SSL_CTX_set_default_verify_paths) ctx_set_default_verify_paths;
  decltype(&SSL_CTX_load_verify_locations) ctx_load_verify_locations;
  decltype(&SSL_new) ssl_new;
  decltype(&SSL_free) ssl_free;
  decltype(&SSL_ctrl) ssl_ctrl;
  decltype(&SSL_set_fd) set_fd;
  decltype(&SSL_get0_param) get0_param;
  decltype(&SSL_set1_host) set1_host;
  decltype(&SSL_connect) connect;
  decltype(&SSL_get_error) get_error;
  decltype(&SSL_get_verify_result) get_verify_result;
  decltype(&SSL_read_ex) read_ex;
  decltype(&SSL_write_ex) write_ex;
  decltype(&SSL_shutdown) shutdown;
  // libcrypto
  decltype(&ERR_get_error) err_get_error;
  decltype(&ERR_reason_error_string) err_reason_error_string;
  decltype(&ERR_clear_error) err_clear_error;
  decltype(&X509_VERIFY_PARAM_set1_ip_asc) verify_param_set1_ip_asc;
  decltype(&X509_verify_cert_error_string) verify_cert_error_string;

  // OpenSSL's macros of these names, through the pointers above.
  int ctx_set_min_proto_version(SSL_CTX* ctx, int version) const {
    return static_cast<int>(ctx_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, version, nullptr));
  }
  void set_mode(SSL* ssl, long mode) const { ssl_ctrl(ssl, SSL_CTRL_MODE, mode, nullptr); }
  int set_tlsext_host_name(SSL* ssl, const char* name) const {
    return static_cast<int>(
        ssl_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(name)));
  }

  // The most useful text OpenSSL has queued for the last failure, which it
  // then forgets; `fallback` when the queue is empty.
  std::string error_text(std::string_view fallback) const;
};

// The library, loaded and set up once per process (safe from any thread).
// Errors: "could not load the TLS library: {the loader's reason}".
Result<const TlsLibrary*> tls_library();

}  // namespace tovra::net
