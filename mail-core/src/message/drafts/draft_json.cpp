#include "message/drafts/draft_json.hpp"

namespace tovra {
namespace {

// The composer's words for what is wrong: records by their names, lists as
// sequences, and a missing field named alone, wherever it is missing (the
// composer shows the sentence as it comes).
constexpr json::Wording kDraftWording{"a sequence", true, true};

}  // namespace

json::Value serialize_draft(const Draft& draft) { return json::write_record(draft); }

std::string write_draft_json(const Draft& draft) { return json::compact(serialize_draft(draft)); }

Draft read_draft_value(const json::Value& value, const std::string& path) {
  return json::Codec<Draft>::read(value, path, kDraftWording);
}

Result<Draft> deserialize_draft(std::string_view text) {
  return json::read_document<Draft>(text, [](const json::Value& root) { return read_draft_value(root, ""); });
}

Result<Draft> read_draft(std::string_view command, std::string_view key, const json::Value& arguments) {
  auto argument_error = [&](const std::string& reason) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
  };
  const json::Value* value = nullptr;
  if (arguments.is_object()) {
    auto it = arguments.find(key);
    if (it != arguments.end() && !it->is_null()) value = &*it;
  }
  if (!value) {
    return argument_error("command " + std::string(command) + " missing required key " + std::string(key));
  }
  try {
    return read_draft_value(*value, "");
  } catch (const json::ReadError& e) {
    return argument_error(e.message);
  }
}

}  // namespace tovra
