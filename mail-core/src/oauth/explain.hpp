#pragma once
// The user's sentence for a sign-in the identity platform refused.

#include <string>
#include <string_view>

#include "oauth/vendor.hpp"

namespace tovra {

// Google's details are shown as they are. Microsoft's are searched for the
// refusals a user or administrator can act on (admin consent, a registration
// that is not a public client, a redirect address the registration lacks),
// which get a sentence saying what to do.
std::string explain_sign_in_error(OAuthVendor vendor, std::string_view client_id, std::string_view detail);

}  // namespace tovra
