#pragma once
// The new-account proposal the account editor starts from: server settings
// for an address, a help note and the colours offered.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "store/records.hpp"

namespace tovra::desktop {

inline constexpr std::string_view kPop3Note =
    "POP3 downloads mail to this computer and has no server-side folders, so read state and filing stay local. "
    "Choose IMAP instead unless your provider only offers POP3.";
inline constexpr std::string_view kGuessedNamesNote =
    "We guessed the usual server names for this domain. If they don't work, your provider's help pages will list "
    "the right ones \u2014 open Advanced settings to change them.";
inline constexpr std::array<std::string_view, 8> kAccountPalette = {
    "#0ea5e9", "#6366f1", "#10b981", "#f59e0b", "#ef4444", "#ec4899", "#14b8a6", "#8b5cf6"};

struct AccountGuess {
  Account account;
  std::string note;
  bool prefers_oauth = false;
};

// email as the user typed it (trimmed here, once); provider and kind as the
// call gave them: a provider text that is not one of the seven spellings
// counts as none, and only the kind "pop3" changes anything. For POP3 the
// incoming server is the provider's POP3 host (else "pop." + the domain) on
// 995 over tls.
AccountGuess guess_account(std::string_view email, const std::optional<std::string>& provider,
                           const std::optional<std::string>& kind);

// Keys account, note, prefers_oauth, palette.
json::Value account_guess_json(const AccountGuess& guess);

}  // namespace tovra::desktop
