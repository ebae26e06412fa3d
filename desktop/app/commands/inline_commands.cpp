// The small synchronous commands of the account editor, the account list and
// the page's start: they touch no server and write nothing.

#include "commands/account_guess.hpp"
#include "commands/command_body.hpp"
#include "common/utf8.hpp"
#include "early_folders.hpp"
#include "message/compose/compose.hpp"
#include "message/richtext/rich_texts.hpp"
#include "oauth/platform.hpp"
#include "store/account_store.hpp"
#include "store/account_summary.hpp"
#include "store/records_json.hpp"

namespace tovra::desktop {
namespace {

Result<json::Value> guess(CommandContext& call) {
  return account_guess_json(
      guess_account(call.args.text("email"), call.args.optional_text("provider"), call.args.optional_text("kind")));
}

// An account the last receive pass could not reach also carries `problem`,
// that pass's sentence, so a window opened later still shows it. The rich
// texts come as the page may show them, however the file was written.
Result<json::Value> list_accounts(CommandContext& call) {
  const AccountProblems problems = current_account_problems(*call.state);
  json::Value list = json::Value::array();
  const bool remote_images = load_settings(call.state->config_dir).load_remote_images;
  for (Account& account : load_accounts(call.state->config_dir)) {
    rich_texts_for_page(account, remote_images);
    json::Value row = serialize_account(account);
    row["summary"] = account_summary(account);
    row["has_signature"] = !signature_is_empty(account.signature);
    if (auto problem = problems.find(account.id); problem != problems.end()) row["problem"] = problem->second;
    list.push_back(std::move(row));
  }
  return list;
}

// The id of the account the main window opens on, or null for the unified
// inbox or no account: the same choice that started its early folder list.
Result<json::Value> opening_account(CommandContext& call) {
  const std::filesystem::path& dir = call.state->config_dir;
  std::optional<Account> first = account_opened_first(load_accounts(dir), load_settings(dir));
  return first ? json::Value(first->id) : json::Value(nullptr);
}

Result<json::Value> accounts_config_path(CommandContext& call) {
  // Bytes that are not UTF-8 are shown as U+FFFD rather than refused.
  return json::Value(to_valid_utf8((call.state->config_dir / "accounts.json").string()));
}

Result<json::Value> oauth_console(CommandContext& call) {
  const std::string vendor = call.args.text("vendor");
  if (vendor == "microsoft") return json::Value(std::string(registration_page(OAuthVendor::microsoft)));
  if (vendor == "google") return json::Value(std::string(registration_page(OAuthVendor::google)));
  return json::Value("");
}

}  // namespace

void add_inline_commands(CommandBodies& bodies) {
  bodies.emplace("guess_account", guess);
  bodies.emplace("list_accounts", list_accounts);
  bodies.emplace("opening_account", opening_account);
  bodies.emplace("accounts_config_path", accounts_config_path);
  bodies.emplace("oauth_console", oauth_console);
}

}  // namespace tovra::desktop
