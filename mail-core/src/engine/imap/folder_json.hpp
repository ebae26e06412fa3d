#pragma once
// Folder as JSON, the way the command layers hand it out and the cache keeps
// a listing: keys path, name, delimiter, role (lower case), depth,
// selectable, total, unseen.

#include "common/json.hpp"
#include "engine/imap/folders.hpp"

namespace tovra::json {

template <>
struct Spellings<imap::FolderRole> {
  static constexpr std::array<std::string_view, 7> names = imap::kFolderRoleNames;
};

}  // namespace tovra::json

namespace tovra::imap {

json::Value serialize_folder(const Folder& folder);
json::Value serialize_folders(const std::vector<Folder>& folders);

// A list written by serialize_folders, read back strictly: every key
// required, the sentence naming what is wrong.
Result<std::vector<Folder>> deserialize_folders(std::string_view text);

}  // namespace tovra::imap
