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

}  // namespace tovra::imap
