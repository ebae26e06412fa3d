#pragma once
// After an action changed messages on the server, every window is told
// which, so a list or a count shown elsewhere (the main window behind a
// message window, a second list) follows without a reload of its own.
// The event "mail-changed" carries `account_id`, `folder` and, when known,
// `uids`, with `removed` true for messages that left the folder, or the
// flag that changed (`seen` or `flagged`) and its new value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_body.hpp"

namespace tovra::desktop {

inline constexpr std::string_view kMailChanged = "mail-changed";

// Messages left the folder; without `uids` the page reads the folder again.
void tell_removed(CommandContext& call, const std::string& account_id, const std::string& folder,
                  const std::optional<std::vector<std::uint32_t>>& uids);

// A flag ("seen" or "flagged") of the messages is now `value`.
void tell_flag(CommandContext& call, const std::string& account_id, const std::string& folder,
               const std::vector<std::uint32_t>& uids, std::string_view flag, bool value);

}  // namespace tovra::desktop
