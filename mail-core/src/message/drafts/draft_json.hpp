#pragma once
// The JSON form of a draft as the desktop composer and its commands exchange
// it: every key always written, in the record's order; read strictly, with
// unknown keys skipped and missing optional keys taking their defaults.

#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_fields.hpp"
#include "common/result.hpp"
#include "message/compose/draft.hpp"
#include "message/contact_json.hpp"

namespace tovra::json {
template <> struct Fields<DraftAttachment> {
  static constexpr std::string_view name = "DraftAttachment";
  static constexpr auto fields = std::tuple{
      required("path", &DraftAttachment::path),
      field("name", &DraftAttachment::name),
      field("mime", &DraftAttachment::mime),
  };
};
template <> struct Fields<Draft> {
  static constexpr std::string_view name = "Draft";
  static constexpr auto fields = std::tuple{
      required("account_id", &Draft::account_id),
      field("to", &Draft::to),
      field("cc", &Draft::cc),
      field("bcc", &Draft::bcc),
      field("subject", &Draft::subject),
      field("body_html", &Draft::body_html),
      field("body_text", &Draft::body_text),
      field("in_reply_to", &Draft::in_reply_to),
      field("references", &Draft::references),
      field("quoted_html", &Draft::quoted_html),
      field("quoted_text", &Draft::quoted_text),
      field("attachments", &Draft::attachments),
      field("request_receipt", &Draft::request_receipt),
  };
};
}  // namespace tovra::json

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
