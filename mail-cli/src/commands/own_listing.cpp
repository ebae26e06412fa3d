#include "commands/own_listing.hpp"

#include <iostream>
#include <map>
#include <utility>

#include "engine/cache/cli_listings.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/state/cache_write.hpp"

namespace tovra::cli {

std::vector<UnkeptListing> remember_listing(AppState& state, const std::vector<Envelope>& rows) {
  std::map<std::pair<std::string, std::string>, std::uint32_t> listed;
  for (const Envelope& row : rows) listed.emplace(std::pair{row.account_id, row.folder}, row.listed_validity);
  std::vector<UnkeptListing> unkept;
  for (const auto& [where, validity] : listed) {
    const auto& [account_id, folder] = where;
    std::optional<std::int64_t> version = state.cache.version_taken(account_id);
    if (!version) continue;
    const CliListing shown{validity, *version};
    Result<std::optional<CliListing>> stored =
        state.read_cache([&](CacheConnection& conn) { return load_cli_listing(conn, account_id, folder); });
    if (stored && *stored == shown) continue;
    AppState view = for_account(state, account_id);
    auto cache = view.cache.lock_at_once();
    if (cache && record_cli_listing(**cache, account_id, folder, shown) && cache->commit()) continue;
    if (!cache && cache.kind() == FailureKind::stopped) continue;  // saved since: nothing of it is noted
    // A listing stored before refuses the UIDs of this one: that is safe.
    // Without one they would be checked against the shared cache only.
    if (!stored || !*stored) unkept.push_back(UnkeptListing{account_id, folder, shown});
  }
  return unkept;
}

void remember_after_answer(AppState& state, const std::vector<UnkeptListing>& unkept) {
  if (unkept.empty()) return;
  std::cout.flush();  // the answer is out before the cache is waited for
  for (const UnkeptListing& one : unkept) {
    AppState view = for_account(state, one.account_id);
    log_unkept(state.config_dir, "tovramail's listing of " + one.folder, write_cache(view.cache, [&](CacheConnection& conn) {
                 return record_cli_listing(conn, one.account_id, one.folder, one.listing);
               }));
  }
}

std::string changed_since_listed(const std::string& folder) {
  return "the folder " + imap::mailbox_display_name(folder) + " changed since tovramail last listed it; list it again";
}

std::string never_listed(const Account& account, const std::string& folder) {
  return "tovramail has not listed " + imap::mailbox_display_name(folder) + " of " + account.name +
         ", so its UIDs name nothing shown here; list or search it first";
}

Result<ShownMailbox> shown_by_listing(AppState& state, const Account& account, const std::string& folder) {
  Result<std::optional<CliListing>> own =
      state.read_cache([&](CacheConnection& conn) { return load_cli_listing(conn, account.id, folder); });
  if (!own) return std::move(own).take_error();
  // The shared cache may hold the other program's listing of another mailbox
  // (the folder made again, the account moved): it is never stood in for ours.
  if (!*own) return fail(FailureKind::not_found, never_listed(account, folder));
  return ShownMailbox{.account_id = account.id,
                      .folder = folder,
                      .uid_validity = (*own)->uid_validity,
                      .account_version = (*own)->account_version,
                      .refusal = changed_since_listed(folder)};
}

}  // namespace tovra::cli
