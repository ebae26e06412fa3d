#pragma once
// The health report both programs give: where the files are, what they hold,
// how each account signs in and which OAuth clients the program carries.
// Reads only; unreadable files count as empty or default.

#include <filesystem>

#include "common/json.hpp"
#include "store/records.hpp"

namespace tovra {

// The shortest interval the schedulers run at.
inline constexpr std::uint32_t kShortestIntervalMins = 5;

// Google, Microsoft 365 and Outlook.com have retired password sign-in for
// mail, so such an account cannot connect at all.
bool sign_in_usable(const Account& account);

// The seventeen keys accounts, accounts_file, cache_file, calendar_sync,
// calendars, config_dir, contacts, contacts_file, encrypted, log_file, names,
// oauth_built_in, outbox, receive_every_mins, send_every_mins, sign_in,
// signatures_set, and the keys of every nested object, in byte order; and
// html_helper_problem, the sentence, when no HTML helper could parse a small
// message (received mail is then shown as its text).
// oauth_built_in says for google and microsoft whether the program itself
// carries a client id for that platform.
json::Value doctor_report(const std::filesystem::path& config_dir);

}  // namespace tovra
