#pragma once
// Sending one message for an account: through Microsoft Graph where it
// applies, falling back to SMTP, else by SMTP alone. Used by the send pass
// and by anything that sends at once (the command-line program).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/passes/pass_options.hpp"
#include "store/records.hpp"

namespace tovra {

enum class SentBy { graph, smtp };

// Graph carries a message only for an OAuth Microsoft 365 or Outlook account,
// up to 3 MiB, and without Bcc header (Graph would read the blind recipients
// from it); everything else goes by SMTP.
bool graph_applies(const Account& account, std::string_view raw);

// Sends raw to recipients. `secret` is the account's login secret
// (ensure_access_token); a password account with its own outgoing password
// stored signs in to SMTP with that. A Graph failure is logged as "Graph send
// failed for {email}, trying SMTP: {}" before SMTP is tried; when SMTP fails
// too the error is "{graph failure}\n\nSending over SMTP also failed: {}".
// SMTP runs on the blocking pool; the caller waits. `accepted` runs once the
// service has taken the message (Graph's answer, SMTP's reply to the end of
// the data, before QUIT), with the way it went.
Result<SentBy> send_message(const std::filesystem::path& config_dir, const Account& account,
                            const std::string& secret, std::string_view raw,
                            const std::vector<std::string>& recipients, const PassOptions& options = {},
                            const std::function<void(SentBy)>& accepted = {});

}  // namespace tovra
