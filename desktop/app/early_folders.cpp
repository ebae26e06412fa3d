/*
 * Hands one folder listing, made in the background at start-up, to the first caller asking for
 * that account. claim_early_folders picks the account and marks it, list_early_folders runs the
 * listing and finishes it, and take waits for the result. One mutex guards the state, and the
 * stored account id decides whether a listing may still be claimed.
 */
#include "early_folders.hpp"

#include "application.hpp"
#include "engine/sync/folder_list.hpp"
#include "store/account_store.hpp"

namespace tovra::desktop {

void EarlyFolders::begin(std::string account_id) {
  std::lock_guard lock(mutex_);
  account_id_ = std::move(account_id);
}

void EarlyFolders::finish(std::optional<FolderListing> listing) {
  {
    std::lock_guard lock(mutex_);
    finished_once_ = true;
    // After a drop the listing is still stored here, but the account id is empty, so take returns
    // before reaching it.
    listing_ = std::move(listing);
    finished_at_ = std::chrono::steady_clock::now();
  }
  finished_.notify_all();
}

std::optional<FolderListing> EarlyFolders::take(std::string_view account_id) {
  std::unique_lock lock(mutex_);
  if (account_id_.empty() || account_id_ != account_id) return std::nullopt;
  // The wait releases the mutex, so drop or another take can run meanwhile. Only finish ends it:
  // once begin is called, finish must follow or this blocks for good.
  finished_.wait(lock, [this] { return finished_once_; });
  // Dropped or taken by another call while this one waited.
  if (account_id_ != account_id) return std::nullopt;
  account_id_.clear();
  std::optional<FolderListing> listing = std::exchange(listing_, std::nullopt);
  // The id is already cleared, so a listing finished 16 seconds ago is used up as well as refused.
  if (std::chrono::steady_clock::now() - finished_at_ > kFreshFor) return std::nullopt;
  return listing;
}

void EarlyFolders::drop(std::string_view account_id) {
  std::lock_guard lock(mutex_);
  if (account_id_.empty() || account_id_ != account_id) return;
  account_id_.clear();
  listing_.reset();
}

std::optional<Account> account_opened_first(const std::vector<Account>& accounts, const Settings& settings) {
  // With the setting on but a single account, the page still opens on that account.
  if (accounts.empty() || (settings.start_unified && accounts.size() >= 2)) return std::nullopt;
  return accounts.front();
}

std::optional<Account> account_listed_early(const std::vector<Account>& accounts, const Settings& settings) {
  std::optional<Account> first = account_opened_first(accounts, settings);
  if (!first || first->paused || first->incoming.kind != IncomingKind::imap) return std::nullopt;
  return first;
}

std::optional<Account> claim_early_folders(Application& app, const std::filesystem::path& config_dir) {
  std::optional<Account> account = account_listed_early(load_accounts(config_dir), load_settings(config_dir));
  if (account) app.early_folders.begin(account->id);
  return account;
}

void list_early_folders(Application& app, std::shared_ptr<AppState> state, Account account) {
  app.background.start([&app, state = std::move(state), account = std::move(account)] {
    std::optional<FolderListing> listing;
    // An exception leaves the listing empty and finish still runs, which releases any waiting
    // take.
    try {
      listing = list_and_keep_folders(*state, account);
    } catch (...) {
      // Whatever stopped it, the page's own list_folders asks the server.
    }
    app.early_folders.finish(std::move(listing));
  });
}

}  // namespace tovra::desktop
