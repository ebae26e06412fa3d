/*
 * Assembles the policy as one string, starting from default-src 'none' so that a kind of load
 * without its own directive is refused.
 */
#include "assets/content_policy.hpp"

#include "assets/app_scheme.hpp"

namespace tovra::desktop {

std::string content_security_policy(const std::vector<std::string>& script_sources) {
  // The colon makes this a scheme source, "tovra:"; a bare "tovra" would be read as a host name.
  const std::string app = std::string(kAppScheme) + ":";
  std::string scripts = "script-src";
  // Without a single source the directive would allow nothing anyway; say so.
  if (script_sources.empty()) scripts += " 'none'";
  for (const auto& source : script_sources) scripts += " " + source;
  return "default-src 'none'; " + scripts +
         "; style-src 'self' " + app + " 'unsafe-inline'"
         "; img-src 'self' " + app + " data: blob: http: https:"
         "; font-src 'self' " + app + " data:"
         "; connect-src 'none'; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace tovra::desktop
