/*
 * Reads the draft a command was given and refuses it at the first attachment without a full path.
 */
#include "commands/draft_argument.hpp"

#include "message/drafts/draft_json.hpp"
#include "store/regular_file.hpp"

namespace tovra::desktop {

Result<Draft> draft_argument(std::string_view command, const Arguments& args) {
  // read_draft takes the whole arguments object and the key, so the record is wrapped again under
  // "draft".
  json::Value arguments = json::Value::object();
  arguments["draft"] = args.record("draft");
  auto draft = read_draft(command, "draft", arguments);
  if (!draft) return draft;
  // Files are attached by the full path the picker gives.
  for (const DraftAttachment& attachment : draft->attachments) {
    if (auto full = require_full_path(attachment.path, "the attachment"); !full) return std::move(full).take_error();
  }
  return draft;
}

}  // namespace tovra::desktop
