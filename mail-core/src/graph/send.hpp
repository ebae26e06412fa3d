#pragma once
// Sending one message through Microsoft Graph (sendMail with the message in
// MIME form) and the sentences for its refusals.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "graph/service.hpp"

namespace tovra {

// The largest message Graph takes in one sendMail request: 3 MiB.
inline constexpr std::size_t kGraphSendLimit = 3145728;

// True when raw carries a Bcc header field. Graph reads the recipients of a
// MIME message from its header, so such a message cannot go that way without
// showing the blind recipients; it goes by SMTP, where they travel in the
// envelope only.
bool has_bcc_header(std::string_view raw);

// POSTs raw, Base64-encoded, to sendMail with the bearer token. Bcc header
// fields are never transmitted. Errors: "this message is {:.1} MB, over what
// Graph accepts in one request", the client's text when it cannot be built,
// "could not reach Microsoft 365 to send: {}", explain_graph_error's text.
Status send_via_graph(std::string_view access_token, std::string_view raw, const GraphService& service = {});

// The sentence for a refused request, from its status and body text.
std::string explain_graph_error(int status, std::string_view body);

}  // namespace tovra
