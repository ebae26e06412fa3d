#include "engine/imap/folders.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/unicode_case.hpp"
#include "engine/cache/known_folders.hpp"
#include "engine/imap/folder_json.hpp"
#include "engine/imap/folder_tree.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/state/blocking_pool.hpp"
#include "engine/state/cache_write.hpp"

namespace tovra::imap {
namespace {

struct NamedRole {
  std::string_view name;
  FolderRole role;
};

constexpr std::array<NamedRole, 19> kUsualNames = {{
    {"bin", FolderRole::trash},          {"trash", FolderRole::trash},
    {"deleted", FolderRole::trash},      {"deleted items", FolderRole::trash},
    {"deleted messages", FolderRole::trash},
    {"sent", FolderRole::sent},          {"sent mail", FolderRole::sent},
    {"sent items", FolderRole::sent},    {"sent messages", FolderRole::sent},
    {"draft", FolderRole::drafts},       {"drafts", FolderRole::drafts},
    {"junk", FolderRole::junk},          {"spam", FolderRole::junk},
    {"bulk mail", FolderRole::junk},     {"junk email", FolderRole::junk},
    {"junk e-mail", FolderRole::junk},
    {"archive", FolderRole::archive},    {"archives", FolderRole::archive},
    {"all mail", FolderRole::archive},
}};

std::optional<FolderRole> special_use(std::string_view attribute) {
  std::string lower = ascii_lower(attribute);
  if (lower == "\\archive") return FolderRole::archive;
  if (lower == "\\drafts") return FolderRole::drafts;
  if (lower == "\\junk") return FolderRole::junk;
  if (lower == "\\sent") return FolderRole::sent;
  if (lower == "\\trash") return FolderRole::trash;
  return std::nullopt;
}

std::vector<std::string_view> split(std::string_view path, std::string_view delimiter) {
  std::vector<std::string_view> parts;
  if (delimiter.empty()) return {path};
  std::size_t begin = 0;
  for (;;) {
    std::size_t at = path.find(delimiter, begin);
    if (at == std::string_view::npos) break;
    parts.push_back(path.substr(begin, at - begin));
    begin = at + delimiter.size();
  }
  parts.push_back(path.substr(begin));
  return parts;
}

int role_rank(FolderRole role) {
  switch (role) {
    case FolderRole::inbox: return 0;
    case FolderRole::drafts: return 1;
    case FolderRole::sent: return 2;
    case FolderRole::archive: return 3;
    case FolderRole::junk: return 4;
    case FolderRole::trash: return 5;
    case FolderRole::other: return 6;
  }
  return 6;
}

}  // namespace

std::string_view folder_role_name(FolderRole role) { return kFolderRoleNames.at(static_cast<std::size_t>(role)); }

FolderRole folder_role(const ListData& listed, std::string_view delimiter) {
  for (const std::string& attribute : listed.attributes) {
    if (std::optional<FolderRole> role = special_use(attribute)) return *role;
  }
  if (listed.name.size() == 5 && ascii_lower(listed.name) == "inbox") return FolderRole::inbox;
  std::string last = ascii_lower(split(listed.name, delimiter).back());
  for (const NamedRole& usual : kUsualNames) {
    if (usual.name == last) return usual.role;
  }
  return FolderRole::other;
}

std::vector<Folder> folders_from_list(const std::vector<ListData>& listed, std::string_view session_delimiter) {
  std::vector<Folder> folders;
  for (const ListData& entry : listed) {
    // An extended LIST names the parents of deeper folders even when they do
    // not exist; they are not folders anyone can open or hold mail in.
    if (std::any_of(entry.attributes.begin(), entry.attributes.end(),
                    [](const std::string& a) { return ascii_lower(a) == "\\nonexistent"; })) {
      continue;
    }
    Folder folder;
    folder.path = entry.name;
    folder.delimiter = entry.delimiter ? *entry.delimiter : std::string(session_delimiter);
    folder.selectable = std::none_of(entry.attributes.begin(), entry.attributes.end(),
                                     [](const std::string& a) { return ascii_lower(a) == "\\noselect"; });
    folder.role = folder_role(entry, folder.delimiter);
    std::vector<std::string_view> parts = split(entry.name, folder.delimiter);
    folder.depth = static_cast<std::uint32_t>(parts.size() - 1);
    folder.name = mailbox_display_name(parts.back());
    folders.push_back(std::move(folder));
  }
  return folders;
}

bool folder_order(const Folder& a, const Folder& b) {
  int rank_a = role_rank(a.role), rank_b = role_rank(b.role);
  if (rank_a != rank_b) return rank_a < rank_b;
  // By the names people read: "Entw&APw-rfe" sorts as "Entwürfe".
  return unicode_lower(mailbox_display_name(a.path)) < unicode_lower(mailbox_display_name(b.path));
}

namespace {

constexpr std::string_view kCountItems = "(MESSAGES UNSEEN)";

bool same_mailbox(std::string_view listed, std::string_view reported) {
  if (listed == reported) return true;
  // INBOX is the one name servers compare without case.
  return listed.size() == 5 && ascii_lower(listed) == "inbox" && ascii_lower(reported) == "inbox";
}

void take_counts(Folder& folder, const StatusData& status) {
  auto clamp = [](std::optional<std::uint64_t> value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value.value_or(0), std::numeric_limits<std::uint32_t>::max()));
  };
  folder.total = clamp(status.messages);
  folder.unseen = clamp(status.unseen);
}

// Without LIST-STATUS each selectable folder is asked on its own; a folder
// the server will not count keeps 0 rather than losing the whole list.
void ask_counts(Session& session, std::vector<Folder>& folders) {
  for (Folder& folder : folders) {
    if (!folder.selectable) continue;
    if (!session.usable()) return;
    if (Result<StatusData> status = session.status(folder.path, kCountItems)) take_counts(folder, *status);
  }
}

}  // namespace

void fill_counts(std::vector<Folder>& folders, const std::vector<StatusData>& statuses) {
  for (Folder& folder : folders) {
    if (!folder.selectable) continue;
    for (const StatusData& status : statuses) {
      if (same_mailbox(folder.path, status.mailbox)) take_counts(folder, status);
    }
  }
}

Result<std::vector<Folder>> list_mailboxes(PooledSession& session) {
  Result<bool> counted_in_list = session.session.offers("LIST-STATUS");
  if (!counted_in_list) return fail_again(counted_in_list, "could not list folders: " + counted_in_list.error());
  Result<ListReply> listed = *counted_in_list
                                 ? session.session.list_returning("", "*", "STATUS " + std::string(kCountItems))
                                 : session.session.list_returning("", "*", "");
  if (!listed) return fail_again(listed, "could not list folders: " + listed.error());
  std::vector<Folder> folders = folders_from_list(listed->names, session.delimiter);
  if (*counted_in_list) {
    fill_counts(folders, listed->statuses);
  } else {
    ask_counts(session.session, folders);
  }
  std::stable_sort(folders.begin(), folders.end(), folder_order);
  return folders;
}

Result<std::vector<Folder>> list_mailbox_names(PooledSession& session) {
  Result<ListReply> listed = session.session.list_returning("", "*", "");
  if (!listed) return fail_again(listed, "could not list folders: " + listed.error());
  std::vector<Folder> folders = folders_from_list(listed->names, session.delimiter);
  std::stable_sort(folders.begin(), folders.end(), folder_order);
  return folders;
}

Result<std::vector<Folder>> pool_list_folders(Guarded<SessionPool>& pool, const std::filesystem::path& config_dir,
                                              const Account& account, std::string_view secret,
                                              const net::StreamOptions& options) {
  return run_pooled_for(pool, config_dir, account, secret, list_mailboxes, options);
}

Folder pop3_inbox() {
  return Folder{"INBOX", "Inbox", "/", FolderRole::inbox, 0, true, 0, 0};
}

FolderRoleMap role_map(const std::vector<Folder>& sorted) {
  FolderRoleMap map;
  for (const Folder& folder : sorted) {
    if (folder.selectable && folder.role != FolderRole::other) {
      map[std::string(folder_role_name(folder.role))] = folder.path;
    }
  }
  return map;
}

namespace {

std::optional<std::string> stored_path(Guarded<FolderCache>& folder_lists, const std::string& account_id,
                                       FolderRole role) {
  auto locked = folder_lists.lock();
  if (!locked) return std::nullopt;
  auto account = (*locked)->find(account_id);
  if (account == (*locked)->end()) return std::nullopt;
  auto entry = account->second.find(std::string(folder_role_name(role)));
  if (entry == account->second.end()) return std::nullopt;
  return entry->second;
}

}  // namespace

namespace {

using PoolListTask = Result<std::vector<Folder>> (*)(Guarded<SessionPool>&, const std::filesystem::path&,
                                                     const Account&, std::string_view, const net::StreamOptions&);

// Where a listing from the server is kept for offline use; none keeps it
// nowhere. `counted` says whether it holds the folders' counts.
using ListingKeeper = std::function<void(const std::vector<Folder>& sorted, bool counted)>;

// The counts the kept listing has for the same folders; none when nothing
// readable is kept.
void take_kept_counts(CacheConnection& conn, const Account& account, std::vector<Folder>& tree) {
  Result<std::optional<std::string>> kept = load_known_folders(conn, account.id);
  if (!kept || !*kept) return;
  Result<std::vector<Folder>> before = deserialize_folders(**kept);
  if (!before) return;
  for (Folder& folder : tree) {
    auto same = std::find_if(before->begin(), before->end(), [&](const Folder& f) { return f.path == folder.path; });
    if (same == before->end()) continue;
    folder.total = same->total;
    folder.unseen = same->unseen;
  }
}

// A listing without counts keeps the counts kept before: a role lookup must
// not show every folder empty offline.
Status keep_listing(CacheHandle& cache, const Account& account, const std::vector<Folder>& sorted,
                    bool counted) {
  std::vector<Folder> tree = arrange_folder_tree(sorted);
  return write_cache(cache, [&](CacheConnection& conn) {
    if (!counted) take_kept_counts(conn, account, tree);
    return save_known_folders(conn, account.id, json::compact(serialize_folders(tree)));
  });
}

ListingKeeper keeper_of(AppState& state, const Account& account) {
  return [&state, &account](const std::vector<Folder>& sorted, bool counted) {
    log_unkept(state.config_dir, "the folder list", keep_listing(state.cache, account, sorted, counted));
  };
}

Result<std::vector<Folder>> pool_list_folder_names(Guarded<SessionPool>& pool, const std::filesystem::path& config_dir,
                                                   const Account& account, std::string_view secret,
                                                   const net::StreamOptions& options) {
  return run_pooled_for(pool, config_dir, account, secret, list_mailbox_names, options);
}

// The account's folders through one listing task, the role map stored from
// them; a POP3 account has its Inbox, a paused one is refused.
Result<std::vector<Folder>> load_folders_by(PoolListTask list, Guarded<SessionPool>& pool,
                                            Guarded<FolderCache>& folder_lists, const std::filesystem::path& config_dir,
                                            const Account& account, const SecretSource& secret,
                                            const net::StreamOptions& options, const ListingKeeper& keep) {
  if (account.incoming.kind == IncomingKind::pop3) return std::vector<Folder>{pop3_inbox()};
  if (account.paused) return fail(account.name + " is paused");
  Result<std::string> login_secret = secret();
  if (!login_secret) return std::move(login_secret).take_error();
  const std::string& login = *login_secret;
  Result<std::vector<Folder>> folders = blocking_pool().run<std::vector<Folder>>(
      [&] { return list(pool, config_dir, account, login, options); });
  if (!folders) return folders;
  if (auto locked = folder_lists.lock()) (**locked)[account.id] = role_map(*folders);
  if (keep) keep(*folders, list != pool_list_folder_names);
  return folders;
}

// Roles come from names and attributes alone: the counts, which cost the
// server a look into every folder, are not asked for.
Result<std::optional<std::string>> lookup_role(Guarded<SessionPool>& pool, Guarded<FolderCache>& folder_lists,
                                               const std::filesystem::path& config_dir, const Account& account,
                                               FolderRole role, const SecretSource& secret,
                                               const net::StreamOptions& options, const ListingKeeper& keep) {
  if (std::optional<std::string> known = stored_path(folder_lists, account.id, role)) return known;
  Result<std::vector<Folder>> folders =
      load_folders_by(pool_list_folder_names, pool, folder_lists, config_dir, account, secret, options, keep);
  if (!folders) return std::move(folders).take_error();
  FolderRoleMap roles = role_map(*folders);
  auto found = roles.find(std::string(folder_role_name(role)));
  if (found == roles.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Result<std::vector<Folder>> load_folder_tree(Guarded<SessionPool>& pool, Guarded<FolderCache>& folder_lists,
                                             const std::filesystem::path& config_dir, const Account& account,
                                             const SecretSource& secret, const net::StreamOptions& options,
                                             const ListingKeeper& keep) {
  Result<std::vector<Folder>> folders =
      load_folders_by(pool_list_folders, pool, folder_lists, config_dir, account, secret, options, keep);
  if (!folders) return folders;
  return arrange_folder_tree(std::move(folders).value());
}

}  // namespace

// The role map is taken from the flat order above (a nested "Archive/Sent"
// must not become the Sent folder because Archive sorts after Sent); people
// see the folders as a tree.
Result<std::vector<Folder>> load_folders(Guarded<SessionPool>& pool, Guarded<FolderCache>& folder_lists,
                                         const std::filesystem::path& config_dir, const Account& account,
                                         const SecretSource& secret, const net::StreamOptions& options) {
  return load_folder_tree(pool, folder_lists, config_dir, account, secret, options, {});
}

Result<std::vector<Folder>> load_folders(AppState& state, const Account& account, const SecretSource& secret) {
  return load_folder_tree(state.pool, state.folder_lists, state.config_dir, account, secret, state.connections,
                          keeper_of(state, account));
}

Result<std::optional<std::string>> find_folder_by_role(AppState& state, const Account& account, FolderRole role,
                                                       const SecretSource& secret) {
  if (account.paused && account.incoming.kind != IncomingKind::pop3) {
    return stored_path(state.folder_lists, account.id, role);
  }
  return lookup_folder_by_role(state, account, role, secret);
}

Result<std::string> lookup_inbox(AppState& state, const Account& account, const SecretSource& secret) {
  Result<std::optional<std::string>> inbox = find_folder_by_role(state, account, FolderRole::inbox, secret);
  if (!inbox) return std::move(inbox).take_error();
  return inbox->value_or("INBOX");
}

Result<std::optional<std::string>> lookup_folder_by_role(Guarded<SessionPool>& pool, Guarded<FolderCache>& folder_lists,
                                                         const std::filesystem::path& config_dir,
                                                         const Account& account, FolderRole role,
                                                         const SecretSource& secret,
                                                         const net::StreamOptions& options) {
  return lookup_role(pool, folder_lists, config_dir, account, role, secret, options, {});
}

Result<std::optional<std::string>> lookup_folder_by_role(AppState& state, const Account& account, FolderRole role,
                                                         const SecretSource& secret) {
  return lookup_role(state.pool, state.folder_lists, state.config_dir, account, role, secret, state.connections,
                     keeper_of(state, account));
}

}  // namespace tovra::imap
