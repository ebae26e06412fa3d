/*
 * Turns a refusal's detail into text for the user by searching it for known markers. The first
 * match picks the sentence, and a detail without a match is returned unchanged.
 */
#include "oauth/explain.hpp"

#include "oauth/platform.hpp"

namespace tovra {
namespace {

// Matches anywhere in the text, so a longer code with the same start counts too: "AADSTS500113"
// holds "AADSTS50011".
bool holds(std::string_view detail, std::string_view marker) { return detail.find(marker) != std::string_view::npos; }

// Unlike the two texts below, this one leaves out the original detail and ends with the link,
// ready to be copied.
std::string consent_text(std::string_view client_id) {
  return "Your organisation needs an administrator to approve Tovra Email before it can open this mailbox. It is a "
         "one-off approval that covers everyone. Send an IT administrator this link:\n\n" +
         admin_consent_link(client_id);
}

std::string public_client_text(std::string_view client_id, std::string_view detail) {
  return "This Microsoft app registration isn't set up as a public client, so sign-in without a secret was refused. "
         "In the Entra portal open the registration for " +
         std::string(client_id) + " and set Authentication \u2192 Allow public client flows to Yes.\n\nOriginal error: " +
         std::string(detail);
}

std::string redirect_text(std::string_view client_id, std::string_view detail) {
  return "Microsoft rejected the address Tovra Email listens on for sign-in. The registration for " +
         std::string(client_id) +
         " needs a Mobile and desktop platform with the redirect URI http://localhost \u2014 the port changes every "
         "time, and Entra ignores the port for localhost only.\n\nOriginal error: " +
         std::string(detail);
}

}  // namespace

std::string explain_sign_in_error(OAuthVendor vendor, std::string_view client_id, std::string_view detail) {
  if (vendor == OAuthVendor::google) return std::string(detail);
  // Consent is tested first, so a detail with both AADSTS65001 and AADSTS7000218 gets the consent
  // text.
  if (holds(detail, "AADSTS65001") || holds(detail, "AADSTS90094") || holds(detail, "consent_required")) {
    return consent_text(client_id);
  }
  if (holds(detail, "AADSTS7000218")) return public_client_text(client_id, detail);
  if (holds(detail, "AADSTS50011")) return redirect_text(client_id, detail);
  return std::string(detail);
}

}  // namespace tovra
