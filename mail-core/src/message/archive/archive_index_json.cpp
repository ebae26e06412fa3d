#include "message/archive/archive_index_json.hpp"

namespace tovra {

using json::ObjectReader;
using json::pretty;
using json::Value;

Value serialize_archive_entry(const ArchiveEntry& entry) { return json::write_record(entry); }

namespace {

// Every key of the index, with `messages` left an empty list.
Value serialize_index_head(const Index& index) { return json::write_record_without(index, &Index::messages); }

}  // namespace

Value serialize_index(const Index& index) { return json::write_record(index); }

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
  return json::read_record<ArchiveEntry>(ObjectReader(value, path));
}

Result<Index> deserialize_index(std::string_view text) {
  return json::read_document<Index>(text,
                                    [](const Value& root) { return json::read_record<Index>(ObjectReader(root, "")); });
}

}  // namespace tovra
