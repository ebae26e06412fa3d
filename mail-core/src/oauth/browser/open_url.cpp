/*
 * Loads GIO on the first call to open_url, looks up the two functions it needs and starts the
 * default handler through them, turning GIO's error into a Status.
 */
#include "oauth/browser/open_url.hpp"

#include <gio/gio.h>

#include "common/shared_library.hpp"

namespace tovra {
namespace {

constexpr const char* kGioSoname = "libgio-2.0.so.0";
const std::string kWhat = "desktop's opener";

struct GioCalls {
  decltype(&g_app_info_launch_default_for_uri) launch_default_for_uri;
  decltype(&g_error_free) error_free;
};

// GIO is opened only when an address is to be opened, never at start-up.
Result<GioCalls> load_gio() {
  auto handle = open_shared_library(kGioSoname, kWhat);
  if (!handle) return fail_again(handle, handle.error());
  GioCalls calls{};
  SymbolLookup resolve(handle.value());
  resolve(calls.launch_default_for_uri, "g_app_info_launch_default_for_uri");
  resolve(calls.error_free, "g_error_free");
  if (auto found = resolve.status(kGioSoname, kWhat); !found) return fail_again(found, found.error());
  return calls;
}

}  // namespace

Status open_url(const std::string& url) {
  // Initialised once, even with several threads calling. A failed load is kept too, so later calls
  // return the same error without trying again.
  static const Result<GioCalls> gio = load_gio();
  if (!gio) return fail_again(gio, gio.error());
  GError* error = nullptr;
  if (gio.value().launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  // The message is copied because error_free releases it; error starts as null and is tested
  // before each use.
  std::string text = error != nullptr ? error->message : "no handler was found";
  if (error != nullptr) gio.value().error_free(error);
  return fail("could not open the address: " + text);
}

}  // namespace tovra
