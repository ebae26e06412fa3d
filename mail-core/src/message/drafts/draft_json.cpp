#include "message/drafts/draft_json.hpp"

#include "message/contact_json.hpp"

namespace tovra {
namespace {

[[noreturn]] void wrong_type(const json::Value& value, const std::string& path, std::string_view expected) {
  json::throw_at(path, "invalid type: " + json::describe_type(value) + ", expected " + std::string(expected));
}

// A list-valued key: an array whose elements go through read_element; a
// missing key is the empty list.
template <class F>
auto read_sequence(const json::ObjectReader& r, std::string_view key, F read_element) {
  using Element = std::invoke_result_t<F, const json::Value&, const std::string&>;
  std::vector<Element> out;
  const json::Value* found = r.find(key);
  if (!found) return out;
  const std::string path = r.path_of(key);
  if (!found->is_array()) wrong_type(*found, path, "a sequence");
  out.reserve(found->size());
  for (std::size_t i = 0; i < found->size(); ++i) out.push_back(read_element((*found)[i], json::index_path(path, i)));
  return out;
}

// A required text whose type is checked where it stands but whose absence is
// reported only after every other key was read.
std::optional<std::string> optional_text(const json::ObjectReader& r, std::string_view key) {
  const json::Value* found = r.find(key);
  if (!found) return std::nullopt;
  return json::read_text(*found, r.path_of(key));
}

// A missing field is named without where it was missing, the same for the
// draft's own `account_id` as for a recipient's `address` or an attachment's
// `path`: the composer shows the sentence as it comes.
std::string present(std::optional<std::string> value, std::string_view key) {
  if (!value) throw json::ReadError{"missing field `" + std::string(key) + "`"};
  return std::move(*value);
}

// A recipient as the shared contact reader takes it (an object or a
// [name, address] pair), with the draft's sentence for a missing address.
MessageContact read_recipient(const json::Value& value, const std::string& path) {
  if (!value.is_object()) return read_message_contact(value, path);
  json::ObjectReader r(value, path);
  MessageContact contact;
  contact.name = r.text("name", "");
  contact.address = present(optional_text(r, "address"), "address");
  return contact;
}

DraftAttachment read_attachment(const json::Value& value, const std::string& path) {
  if (!value.is_object()) wrong_type(value, path, "struct DraftAttachment");
  json::ObjectReader r(value, path);
  auto file = optional_text(r, "path");
  DraftAttachment attachment;
  attachment.name = r.text("name", "");
  attachment.mime = r.text("mime", "");
  attachment.path = present(std::move(file), "path");
  return attachment;
}

json::Value serialize_attachment(const DraftAttachment& attachment) {
  json::Value v = json::Value::object();
  v["path"] = attachment.path;
  v["name"] = attachment.name;
  v["mime"] = attachment.mime;
  return v;
}

}  // namespace

json::Value serialize_draft(const Draft& draft) {
  json::Value v = json::Value::object();
  v["account_id"] = draft.account_id;
  v["to"] = serialize_message_contacts(draft.to);
  v["cc"] = serialize_message_contacts(draft.cc);
  v["bcc"] = serialize_message_contacts(draft.bcc);
  v["subject"] = draft.subject;
  v["body_html"] = draft.body_html;
  v["body_text"] = draft.body_text;
  v["in_reply_to"] = draft.in_reply_to;
  v["references"] = draft.references;
  v["quoted_html"] = draft.quoted_html;
  v["quoted_text"] = draft.quoted_text;
  json::Value attachments = json::Value::array();
  for (const DraftAttachment& attachment : draft.attachments) attachments.push_back(serialize_attachment(attachment));
  v["attachments"] = std::move(attachments);
  v["request_receipt"] = draft.request_receipt;
  return v;
}

std::string write_draft_json(const Draft& draft) { return json::compact(serialize_draft(draft)); }

Draft read_draft_value(const json::Value& value, const std::string& path) {
  if (!value.is_object()) wrong_type(value, path, "struct Draft");
  json::ObjectReader r(value, path);
  auto account_id = optional_text(r, "account_id");
  Draft draft;
  draft.to = read_sequence(r, "to", read_recipient);
  draft.cc = read_sequence(r, "cc", read_recipient);
  draft.bcc = read_sequence(r, "bcc", read_recipient);
  draft.subject = r.text("subject", "");
  draft.body_html = r.text("body_html", "");
  draft.body_text = r.text("body_text", "");
  draft.in_reply_to = r.text("in_reply_to", "");
  draft.references = read_sequence(r, "references", json::read_text);
  draft.quoted_html = r.text("quoted_html", "");
  draft.quoted_text = r.text("quoted_text", "");
  draft.attachments = read_sequence(r, "attachments", read_attachment);
  draft.request_receipt = r.boolean("request_receipt", false);
  draft.account_id = present(std::move(account_id), "account_id");
  return draft;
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
