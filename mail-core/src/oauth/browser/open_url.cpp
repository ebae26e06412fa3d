#include "oauth/browser/open_url.hpp"

#include <gio/gio.h>

namespace tovra {

Status open_url(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error != nullptr ? error->message : "no handler was found";
  if (error != nullptr) g_error_free(error);
  return fail("could not open the address: " + text);
}

}  // namespace tovra
