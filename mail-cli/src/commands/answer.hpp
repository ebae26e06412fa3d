#pragma once
// What reply and forward share: the answered message opened from the folder
// the user named, turned into a prefilled draft, then the options on top.

#include <cstdint>
#include <functional>
#include <string>

#include "commands/commands.hpp"
#include "message/compose/draft.hpp"
#include "message/render/message_view.hpp"
#include "store/records.hpp"

namespace tovra::cli {

using DraftFromMessage = std::function<Draft(const MessageView& message, const Account& account)>;

CliStatus answer_message(const CommandContext& context, const std::string& account_text, const std::string& folder,
                         std::uint32_t uid, const BodyArgs& body_args, bool dry_run, const DraftFromMessage& build);

}  // namespace tovra::cli
