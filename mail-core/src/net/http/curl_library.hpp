#pragma once
// libcurl, loaded when the first HTTP request is made rather than when the
// program starts. Debian's libcurl brings LDAP, GnuTLS, Kerberos, SSH and RTMP
// with it, tens of milliseconds of loading for every run of a command-line
// program whose commands mostly never speak HTTP.

#include <curl/curl.h>

#include "common/result.hpp"

namespace tovra::http {

// The libcurl functions the HTTP layer calls, with their own signatures.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
};

// The library, loaded and globally initialised once per process (safe from
// any thread). Errors: "could not load the HTTP library: {}".
Result<const CurlLibrary*> curl_library();

}  // namespace tovra::http
