#pragma once
// UIDs as the user was shown them: a UID names a message only in the mailbox
// it was listed from, so every action by UID carries where that was (the
// account, the folder, the folder's UIDVALIDITY and the account's version at
// the listing) and is checked against the server in the session that acts
// (run_on_shown, engine/sync/listed_folder.hpp). A value is made only where
// something was shown: the page's row, tovramail's recorded listing or
// search, the rows a search of the same work found.

#include <cstdint>
#include <string>
#include <vector>

namespace tovra {

struct ShownMailbox {
  std::string account_id;
  std::string folder;
  std::uint32_t uid_validity = 0;  // 0: the listing showed none (POP3, a server that gives none)
  std::int64_t account_version = 0;  // the account's version the listing was made under
  std::string refusal;               // the sentence when it changed; empty: folder_changed's
};

// Messages of one listing, by UID.
struct ShownUids {
  ShownMailbox mailbox;
  std::vector<std::uint32_t> uids;

  // Those of `some` that were shown, in the same mailbox: what an action on
  // part of the messages (the ones still there, the ones gone) goes on with.
  ShownUids only(const std::vector<std::uint32_t>& some) const;
};

// One message of a listing, to open, answer or archive.
struct ShownUid {
  ShownMailbox mailbox;
  std::uint32_t uid = 0;
};

}  // namespace tovra
