/*
 * Opens libcurl at run time and fills a table of function pointers for the HTTP layer to call
 * through. The first call to curl_library runs load, which opens the library, looks up the symbols
 * and then runs libcurl's global set-up. Later calls get a pointer to the same table.
 */
#include "net/http/curl_library.hpp"

#include <mutex>
#include <string>

#include "common/shared_library.hpp"

namespace tovra::http {
namespace {

constexpr const char* kCurlSoname = "libcurl.so.4";
const std::string kWhat = "HTTP library";

Result<CurlLibrary> load() {
  auto handle = open_shared_library(kCurlSoname, kWhat);
  if (!handle) return fail_again(handle, handle.error());
  CurlLibrary lib{};
  SymbolLookup resolve(handle.value());
  resolve(lib.global_init, "curl_global_init");
  resolve(lib.easy_init, "curl_easy_init");
  resolve(lib.easy_setopt, "curl_easy_setopt");
  resolve(lib.easy_perform, "curl_easy_perform");
  resolve(lib.easy_getinfo, "curl_easy_getinfo");
  resolve(lib.easy_cleanup, "curl_easy_cleanup");
  resolve(lib.easy_strerror, "curl_easy_strerror");
  resolve(lib.slist_append, "curl_slist_append");
  resolve(lib.slist_free_all, "curl_slist_free_all");
  resolve(lib.url, "curl_url");
  resolve(lib.url_set, "curl_url_set");
  resolve(lib.url_get, "curl_url_get");
  resolve(lib.url_cleanup, "curl_url_cleanup");
  resolve(lib.free, "curl_free");
  // The lookups are checked together here, before the first call through the table.
  if (auto found = resolve.status(kCurlSoname, kWhat); !found) return fail_again(found, found.error());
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
  // Static storage keeps the table at one address, so the pointer handed out stays good after the
  // return.
  static Result<CurlLibrary> loaded = fail("");
  // A failed load also counts as done: later calls report its error again without another try.
  std::call_once(once, [] { loaded = load(); });
  if (!loaded) return fail_again(loaded, loaded.error());
  return &loaded.value();
}

}  // namespace tovra::http
