#pragma once
// The JSON form of a draft as the desktop composer and its commands exchange
// it: every key always written, in the record's order; read strictly, with
// unknown keys skipped and missing optional keys taking their defaults.

#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "message/compose/draft.hpp"

namespace tovra {

json::Value serialize_draft(const Draft& draft);
// Compact text: no blanks or line breaks between tokens.
std::string write_draft_json(const Draft& draft);

// Reads one value inside a document; throws json::ReadError. The sentences are
// the JSON reader's ("invalid type: null, expected a string at subject", "…
// expected struct Draft"), except that a missing field is named alone,
// wherever it is missing: "missing field `address`".
Draft read_draft_value(const json::Value& value, const std::string& path);

// A whole JSON text holding one draft object.
Result<Draft> deserialize_draft(std::string_view text);

// The draft stored under `key` of a command's argument object. The error is
// the command's argument error: "invalid args `{key}` for command `{command}`:
// {reason}", the reason being the reader's sentence, or "command {command}
// missing required key {key}" when the key is absent or null.
Result<Draft> read_draft(std::string_view command, std::string_view key, const json::Value& arguments);

}  // namespace tovra
