#pragma once
// The folder list of the account the main window opens on, asked of the
// server while the window and its page are still loading. The page's first
// list_folders for that account takes it instead of asking again, so its
// first rows do not wait for a login and a LIST behind the page's own start.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/folders.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra::desktop {

struct Application;

using FolderListing = Result<std::vector<imap::Folder>>;

class EarlyFolders {
 public:
  // A listing this old is not handed out: the page asks the server again.
  static constexpr std::chrono::seconds kFreshFor{15};

  // The listing of this account has started; one start per program.
  void begin(std::string account_id);
  // Nothing when the listing ended without an answer: the page asks itself.
  void finish(std::optional<FolderListing> listing);
  // The early listing of this account, waiting for it while it runs; nothing
  // when there is none for the account, it was taken or dropped already, or
  // it is stale.
  std::optional<FolderListing> take(std::string_view account_id);
  // The account was saved or removed: a listing made with what it was before
  // (another password, another server) is never handed out.
  void drop(std::string_view account_id);

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool finished_once_ = false;
  std::string account_id_;  // empty before the start and once taken or dropped
  std::optional<FolderListing> listing_;
  std::chrono::steady_clock::time_point finished_at_;
};

// The account the main window's page opens on: the first account, unless
// the page opens on the unified inbox (the setting is on and there are two
// accounts or more). Nothing for the unified inbox or no account. The page
// asks for it (opening_account) rather than deciding again.
std::optional<Account> account_opened_first(const std::vector<Account>& accounts, const Settings& settings);

// That account when its folders come from a server: not a paused or POP3
// account.
std::optional<Account> account_listed_early(const std::vector<Account>& accounts, const Settings& settings);

// Marks the listing of that account as begun and gives the account. Called
// before the start-up hook registers the state, so that no command can ask
// for the account's folders before the program knows a listing is coming.
std::optional<Account> claim_early_folders(Application& app, const std::filesystem::path& config_dir);

// Lists the claimed account's folders in the background, as list_folders does.
void list_early_folders(Application& app, std::shared_ptr<AppState> state, Account account);

}  // namespace tovra::desktop
