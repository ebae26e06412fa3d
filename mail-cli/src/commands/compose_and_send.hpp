#pragma once
// The one step behind send, reply and forward: check the draft, compose it,
// then show it (dry run) or deliver it at once, file the Sent copy, record
// the correspondents and print the result. The outbox is never used.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "errors.hpp"
#include "message/compose/draft.hpp"
#include "store/records.hpp"

namespace tovra::cli {

CliStatus compose_and_send(AppState& state, bool json, const Draft& draft, bool dry_run);

// Delivers raw to the recipients: through Microsoft Graph for a Microsoft
// OAuth account (falling back to SMTP, with both failures when both fail),
// else over SMTP. `secret` is the account's login secret. True when Graph
// carried the message.
Result<bool> deliver_message(AppState& state, const Account& account, const std::string& secret,
                             std::string_view raw, const std::vector<std::string>& recipients);

// "Display Name <address>", or the address alone without a display name.
std::string sender_text(const Account& account);

// Text with every ill-formed UTF-8 byte replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace tovra::cli
