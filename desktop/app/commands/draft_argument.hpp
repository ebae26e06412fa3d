#pragma once
// The composer's draft as the commands that take one read it.

#include <string_view>

#include "arguments.hpp"
#include "common/result.hpp"
#include "message/compose/draft.hpp"

namespace tovra::desktop {

// The `draft` argument as a Draft; a wrong one fails with the argument
// message "invalid args `draft` for command `{command}`: {reason}", an
// attachment that is not a full path with require_full_path's sentence.
Result<Draft> draft_argument(std::string_view command, const Arguments& args);

}  // namespace tovra::desktop
