#pragma once
// An account's folders: listing them over IMAP, the role of each folder
// (inbox, sent, drafts, …), their display order, and the per-account map from
// role to folder path that operations use to find Sent, Trash or Drafts.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "engine/imap/pool.hpp"
#include "engine/imap/response.hpp"

namespace tovra::imap {

enum class FolderRole { inbox, sent, drafts, trash, junk, archive, other };

// The roles' lower-case words, in the order of the enumeration.
inline constexpr std::array<std::string_view, 7> kFolderRoleNames = {"inbox", "sent",    "drafts", "trash",
                                                                     "junk",  "archive", "other"};

std::string_view folder_role_name(FolderRole role);

struct Folder {
  std::string path;       // the full name on the server, used in every command
  std::string name;       // the last part of the path, as people read it (decoded)
  std::string delimiter;  // hierarchy delimiter for this folder
  FolderRole role = FolderRole::other;
  std::uint32_t depth = 0;  // delimiters in the path; in a tree, the folders above it
  bool selectable = true;   // false for \Noselect
  std::uint32_t total = 0;
  std::uint32_t unseen = 0;

  bool operator==(const Folder&) const = default;
};

// The role of one listed name: its first special-use attribute, else INBOX,
// else its last part looked up among the usual folder names.
FolderRole folder_role(const ListData& listed, std::string_view delimiter);

// Folders from a LIST reply, in the reply's order; `session_delimiter` stands
// in for names listed without one.
std::vector<Folder> folders_from_list(const std::vector<ListData>& listed, std::string_view session_delimiter);

// The order of roles: inbox, drafts, sent, archive, junk, trash, other;
// within a rank by lower-cased decoded path, a path before those it starts.
bool folder_order(const Folder& a, const Folder& b);

// Sets total and unseen of each selectable folder from the STATUS data whose
// mailbox is the folder's path as listed.
void fill_counts(std::vector<Folder>& folders, const std::vector<StatusData>& statuses);

// LIST "" "*", made into sorted folders with their message and unseen
// counts: from RETURN (STATUS …) when the server offers LIST-STATUS, else
// from one STATUS per selectable folder (one that fails keeps 0). Fails with
// "could not list folders: {}".
Result<std::vector<Folder>> list_mailboxes(PooledSession& session);

// LIST "" "*" made into sorted folders without their counts (all 0): what a
// folder's role needs. Fails with "could not list folders: {}".
Result<std::vector<Folder>> list_mailbox_names(PooledSession& session);

// The pool task that lists folders: list_mailboxes on the account's pooled
// session (blocking).
Result<std::vector<Folder>> pool_list_folders(Guarded<SessionPool>& pool, const std::filesystem::path& config_dir,
                                              const Account& account, std::string_view secret,
                                              const net::StreamOptions& options = {});

// The single folder of a POP3 account.
Folder pop3_inbox();

// Role text ("inbox", "sent", …) to folder path, for one account.
using FolderRoleMap = std::map<std::string, std::string>;

// Selectable folders with a role other than `other`; the last folder of a
// role in sorted order wins.
FolderRoleMap role_map(const std::vector<Folder>& sorted);

// The login secret, obtained only when the server has to be asked.
using SecretSource = std::function<Result<std::string>()>;

// Lists the account's folders: a POP3 account gets its Inbox, a paused one
// "{name} is paused"; for an IMAP account pool_list_folders runs on the
// blocking pool (a task that does not finish gives "the mail task did not
// finish: {}") and the account's role map is stored in folder_lists
// (AppState's FolderCache), unless that lock is broken. Waits for the task.
// The folders come as the tree people see (arrange_folder_tree).
Result<std::vector<Folder>> load_folders(Guarded<SessionPool>& pool, Guarded<FolderCache>& folder_lists,
                                         const std::filesystem::path& config_dir, const Account& account,
                                         const SecretSource& secret, const net::StreamOptions& options = {});

// The folder path of a role, from the stored map or by listing the folders
// again; none when the account has no such folder. A listing that fails (or
// runs out of time) is its error, never taken for "has no such folder", nor
// for any folder in its place.
Result<std::optional<std::string>> lookup_folder_by_role(Guarded<SessionPool>& pool, Guarded<FolderCache>& folder_lists,
                                                         const std::filesystem::path& config_dir,
                                                         const Account& account, FolderRole role,
                                                         const SecretSource& secret,
                                                         const net::StreamOptions& options = {});

// With the state's connection limits and its command's deadline; every
// listing the server gives is also kept in the cache (known_folders) for
// when it cannot be reached, as a tree. A listing made for a role lookup
// has no counts: the folders' counts kept before stay.
Result<std::vector<Folder>> load_folders(AppState& state, const Account& account, const SecretSource& secret);

Result<std::optional<std::string>> lookup_folder_by_role(AppState& state, const Account& account, FolderRole role,
                                                         const SecretSource& secret);

// As lookup_folder_by_role, except that a paused account, whose server is
// not asked, has only the roles already known: none for the others, rather
// than the paused refusal.
Result<std::optional<std::string>> find_folder_by_role(AppState& state, const Account& account, FolderRole role,
                                                       const SecretSource& secret);

// The account's Inbox: its folder with the inbox role, "INBOX" when it has
// none (or is paused and has none known). A failed listing is its error, not
// "INBOX".
Result<std::string> lookup_inbox(AppState& state, const Account& account, const SecretSource& secret);

}  // namespace tovra::imap
