#pragma once
// The app scheme on a web context: registered as secure, each request served
// from the embedded front end with its content type and the content-security
// policy, 404 for any path that is not embedded or any other host.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace tovra::desktop {

void register_app_scheme(WebKitWebContext* context);

// The embedded path a tovra://app/ address asks for ("/about.html", without
// its query or fragment), or empty for an address outside the app origin.
std::string app_request_path(std::string_view uri);

// Whether an address is one of our pages.
bool is_app_address(std::string_view uri);

}  // namespace tovra::desktop
