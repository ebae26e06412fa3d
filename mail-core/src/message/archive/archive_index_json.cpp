#include "message/archive/archive_index_json.hpp"

#include "message/contact_json.hpp"

namespace tovra {

using json::ObjectReader;
using json::Value;

Value serialize_archive_entry(const ArchiveEntry& e) {
  Value v = Value::object();
  v["file"] = e.file;
  v["message_id"] = e.message_id;
  v["subject"] = e.subject;
  v["from"] = serialize_message_contact(e.from);
  v["to"] = serialize_message_contacts(e.to);
  v["date"] = e.date;
  v["date_iso"] = e.date_iso;
  v["size"] = e.size;
  v["has_attachments"] = e.has_attachments;
  v["original_uid"] = e.original_uid;
  return v;
}

namespace {

// Every key of the index, with `messages` left an empty list.
Value serialize_index_head(const Index& index) {
  Value v = Value::object();
  v["app"] = index.app;
  v["format"] = index.format;
  v["created_at"] = index.created_at;
  v["created_iso"] = index.created_iso;
  v["account"] = index.account;
  v["account_email"] = index.account_email;
  v["folder"] = index.folder;
  v["year"] = index.year;
  v["count"] = index.count;
  v["total_bytes"] = index.total_bytes;
  v["messages"] = Value::array();
  return v;
}

// Text that is not UTF-8 (a subject a broken mailer wrote) is stored with
// replacement characters rather than failing the whole archive.
std::string pretty(const Value& value) { return value.dump(2, ' ', false, Value::error_handler_t::replace); }

}  // namespace

Value serialize_index(const Index& index) {
  Value v = serialize_index_head(index);
  Value& messages = v["messages"];
  for (const auto& entry : index.messages) messages.push_back(serialize_archive_entry(entry));
  return v;
}

std::string index_to_pretty_json(const Index& index) {
  // The text is put together entry by entry, as the whole tree would print
  // it: a tree of a year's index takes about three times the text's memory.
  std::string text = pretty(serialize_index_head(index));
  constexpr std::string_view kEmptyListAtTheEnd = "[]\n}";
  if (index.messages.empty() || !text.ends_with(kEmptyListAtTheEnd)) return pretty(serialize_index(index));
  text.resize(text.size() - kEmptyListAtTheEnd.size());
  text += "[\n";
  for (std::size_t i = 0; i < index.messages.size(); ++i) {
    if (i > 0) text += ",\n";
    // An entry sits two levels deep: each of its lines moves four spaces right
    // (a line break inside a JSON text is always escaped, never raw).
    text += "    ";
    for (char c : pretty(serialize_archive_entry(index.messages[i]))) {
      text += c;
      if (c == '\n') text += "    ";
    }
  }
  text += "\n  ]\n}";
  return text;
}

ArchiveEntry deserialize_archive_entry(const Value& value, const std::string& path) {
  ObjectReader r(value, path);
  ArchiveEntry e;
  e.file = r.required_text("file");
  e.message_id = r.text("message_id", "");
  e.subject = r.text("subject", "");
  if (const Value* from = r.find("from")) e.from = read_message_contact(*from, r.path_of("from"));
  if (const Value* to = r.find("to")) e.to = read_message_contacts(*to, r.path_of("to"));
  e.date = r.required_integer<std::int64_t>("date");
  e.date_iso = r.text("date_iso", "");
  e.size = r.integer<std::uint32_t>("size", 0);
  e.has_attachments = r.boolean("has_attachments", false);
  e.original_uid = r.integer<std::uint32_t>("original_uid", 0);
  return e;
}

Result<Index> deserialize_index(std::string_view text) {
  return json::read_document<Index>(text, [](const Value& root) {
    ObjectReader r(root, "");
    Index index;
    index.app = r.required_text("app");
    index.format = r.required_integer<std::uint32_t>("format");
    index.created_at = r.required_integer<std::int64_t>("created_at");
    index.created_iso = r.text("created_iso", "");
    index.account = r.text("account", "");
    index.account_email = r.text("account_email", "");
    index.folder = r.text("folder", "");
    index.year = r.required_integer<std::int32_t>("year");
    index.count = r.required_integer<std::uint64_t>("count");
    index.total_bytes = r.required_integer<std::uint64_t>("total_bytes");
    index.messages = r.list("messages", deserialize_archive_entry);
    return index;
  });
}

}  // namespace tovra
