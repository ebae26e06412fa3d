#include "engine/imap/folder_json.hpp"

namespace tovra::imap {

json::Value serialize_folder(const Folder& folder) {
  json::Value out = json::Value::object();
  out["path"] = folder.path;
  out["name"] = folder.name;
  out["delimiter"] = folder.delimiter;
  out["role"] = std::string(json::spelling(folder.role));
  out["depth"] = folder.depth;
  out["selectable"] = folder.selectable;
  out["total"] = folder.total;
  out["unseen"] = folder.unseen;
  return out;
}

json::Value serialize_folders(const std::vector<Folder>& folders) {
  json::Value out = json::Value::array();
  for (const Folder& folder : folders) out.push_back(serialize_folder(folder));
  return out;
}

namespace {

Folder read_folder(const json::Value& value, const std::string& path) {
  json::ObjectReader r(value, path);
  Folder folder;
  folder.path = r.required_text("path");
  folder.name = r.required_text("name");
  folder.delimiter = r.required_text("delimiter");
  folder.role = r.required_enumeration<FolderRole>("role");
  folder.depth = r.required_integer<std::uint32_t>("depth");
  folder.selectable = json::read_boolean(r.require("selectable"), r.path_of("selectable"));
  folder.total = r.required_integer<std::uint32_t>("total");
  folder.unseen = r.required_integer<std::uint32_t>("unseen");
  return folder;
}

}  // namespace

Result<std::vector<Folder>> deserialize_folders(std::string_view text) {
  return json::read_document<std::vector<Folder>>(text, [](const json::Value& root) {
    if (!root.is_array()) json::throw_at("", "invalid type: " + json::describe_type(root) + ", expected a list");
    std::vector<Folder> folders;
    for (std::size_t i = 0; i < root.size(); ++i) folders.push_back(read_folder(root[i], json::index_path("", i)));
    return folders;
  });
}

}  // namespace tovra::imap
