#pragma once
// The order in which people see an account's folders: a tree, each folder
// followed by the folders under it, so that "Archive/2024" shows under
// Archive and not under whatever folder sorts before it.

#include <vector>

#include "engine/imap/folders.hpp"

namespace tovra::imap {

// The folders with every folder followed by those under it. A folder's parent
// is its nearest ancestor in the list (split at the folder's own delimiter);
// one with no ancestor in the list is at the top, placed by its own role and
// path. Folders that share a parent, and the top level, keep folder_order, so
// the well-known folders lead also where they all sit under INBOX.
//
// `depth` becomes the number of ancestors in the list. A folder whose parent
// is missing is named by the rest of its path below the ancestor it is shown
// under ("Lists/debian-devel" at the top when Lists is not listed), so it
// never reads as a folder of its own one level down.
std::vector<Folder> arrange_folder_tree(std::vector<Folder> folders);

}  // namespace tovra::imap
