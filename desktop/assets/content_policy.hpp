#pragma once
// The Content-Security-Policy every page of the program is served with.
//
// Scripts run only when their digest is one the build made, so neither an
// inline script, an inline event handler nor a script smuggled into a shown
// message can run, even if the message sanitiser missed it. Plugins, frames,
// forms, <base> and network requests from page script are refused outright.
// Images may come from the program itself, data: URLs, blob: URLs (a
// message's remote images, which the program fetches for the page once the
// user allows them) and the web (remote images in stored rich texts).
// Styles stay open to inline rules, which message bodies carry.

#include <string>
#include <string_view>
#include <vector>

namespace tovra::desktop {

// The policy for the given script-src sources ('sha256-…'), in the order given.
std::string content_security_policy(const std::vector<std::string>& script_sources);

}  // namespace tovra::desktop
