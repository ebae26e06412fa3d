#include "net/http/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tovra::http {
namespace {

constexpr const char* kCurlSoname = "libcurl.so.4";

template <typename Function>
bool resolve(void* handle, const char* name, Function& out, std::string& missing) {
  out = reinterpret_cast<Function>(dlsym(handle, name));
  if (out == nullptr && missing.empty()) missing = name;
  return out != nullptr;
}

Result<CurlLibrary> load() {
  void* handle = dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail(std::string("could not load the HTTP library: ") + (why ? why : kCurlSoname));
  }
  CurlLibrary lib{};
  std::string missing;
  resolve(handle, "curl_global_init", lib.global_init, missing);
  resolve(handle, "curl_easy_init", lib.easy_init, missing);
  resolve(handle, "curl_easy_setopt", lib.easy_setopt, missing);
  resolve(handle, "curl_easy_perform", lib.easy_perform, missing);
  resolve(handle, "curl_easy_getinfo", lib.easy_getinfo, missing);
  resolve(handle, "curl_easy_cleanup", lib.easy_cleanup, missing);
  resolve(handle, "curl_easy_strerror", lib.easy_strerror, missing);
  resolve(handle, "curl_slist_append", lib.slist_append, missing);
  resolve(handle, "curl_slist_free_all", lib.slist_free_all, missing);
  resolve(handle, "curl_url", lib.url, missing);
  resolve(handle, "curl_url_set", lib.url_set, missing);
  resolve(handle, "curl_url_get", lib.url_get, missing);
  resolve(handle, "curl_url_cleanup", lib.url_cleanup, missing);
  resolve(handle, "curl_free", lib.free, missing);
  if (!missing.empty()) {
    return fail(std::string("could not load the HTTP library: ") + kCurlSoname + " has no " + missing);
  }
  // libcurl's global set-up is not safe to race with other threads; call_once
  // below keeps it to one.
  if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return fail("could not load the HTTP library: its global set-up failed");
  }
  // The handle stays open for the life of the process.
  return lib;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static std::once_flag once;
  static Result<CurlLibrary> loaded = fail("");
  std::call_once(once, [] { loaded = load(); });
  if (!loaded) return fail(loaded.error());
  return &loaded.value();
}

}  // namespace tovra::http
