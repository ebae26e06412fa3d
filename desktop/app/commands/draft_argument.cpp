#include "commands/draft_argument.hpp"

#include "message/drafts/draft_json.hpp"

namespace tovra::desktop {

Result<Draft> draft_argument(std::string_view command, const Arguments& args) {
  json::Value arguments = json::Value::object();
  arguments["draft"] = args.record("draft");
  return read_draft(command, "draft", arguments);
}

}  // namespace tovra::desktop
