// The account editor's commands: saving an account with its passwords,
// removing one with everything cached for it, the list order, the
// signature, and the test of both servers.
//
// Every change of accounts.json is one locked load-change-save of the store,
// so a token refresh running at the same time (here or in tovramail) keeps
// its tokens and the save keeps its change. An accounts.json that cannot be
// read is refused with its reason, never replaced.

#include "commands/command_body.hpp"
#include "commands/record_argument.hpp"
#include "early_folders.hpp"
#include "engine/cache/account_rows.hpp"
#include "engine/imap/pool.hpp"
#include "engine/passes/account_problems.hpp"
#include "engine/signin/account_test.hpp"
#include "engine/state/cache_write.hpp"
#include "message/richtext/rich_texts.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "store/records_json.hpp"

namespace tovra::desktop {
namespace {

// A password (the empty text too) replaces the stored credentials; none
// keeps them, OAuth tokens included. The outgoing password only comes with
// an incoming one.
std::optional<Secrets> given_passwords(const Arguments& args) {
  std::optional<std::string> password = args.optional_text("password");
  if (!password) return std::nullopt;
  return Secrets{PasswordSecrets{std::move(*password), args.optional_text("smtpPassword").value_or("")}};
}

// The saved account as the page may show it.
json::Value account_for_page(const std::filesystem::path& config_dir, Account account) {
  rich_texts_for_page(account, load_settings(config_dir).load_remote_images);
  return serialize_account(account);
}

// The cache's version of the account, bumped before accounts.json is
// replaced (note_account_changing); a version that cannot be bumped refuses
// the change, or work of either program could run on the new settings under
// the old version.
Status note_changing(AppState& state, const std::string& id) {
  auto cache = state.cache.lock();
  if (!cache) return std::move(cache).take_error();
  return note_account_changing(**cache, id);
}

// A save that changes where the account's mail is read (server, port, user
// or protocol) makes the next mail operation connect with the new settings,
// and no folder listing made with the old ones is handed out: its version
// goes up before and after accounts.json is replaced, so work of either
// program that read the old settings writes nothing, and the old mailbox's
// mail leaves the cache. A new password ends the pooled session, so the next
// operation signs in with it; any other save stops none of the account's work.
Result<json::Value> save_one(CommandContext& call) {
  auto account = read_record_argument("save_account", "account", call.args.record("account"), read_account);
  if (!account) return std::move(account).take_error();
  if (Status fitting = clean_rich_texts_to_save(*account); !fitting) return std::move(fitting).take_error();
  const auto& config_dir = call.state->config_dir;
  AppState& state = *call.state;
  std::optional<Incoming> before;
  if (!account->id.empty()) {
    if (auto found = find_account(config_dir, account->id)) before = found->incoming;
  }
  const bool other_mailbox = before && !same_incoming_mailbox(*before, account->incoming);
  if (other_mailbox) {
    if (Status noted = note_changing(state, account->id); !noted) {
      return fail("could not save the account: " + noted.error());
    }
  }
  const std::optional<Secrets> passwords = given_passwords(call.args);
  auto saved = upsert_account(config_dir, std::move(account).value(), passwords, IfUnreadable::refuse);
  if (!saved) return std::move(saved).take_error();
  // A listing made early with the old password is not handed out, and a
  // new password signs in again at the next operation.
  call.app.early_folders.drop(saved->id);
  if (!before || other_mailbox || passwords) imap::forget_session(state, saved->id);
  if (!before || other_mailbox) {
    // Saved all the same: the log says what the cache could not take in.
    log_unkept(config_dir, "the account's save", write_cache(state.cache, [&](CacheConnection& conn) {
                 return note_account_saved(conn, saved->id, other_mailbox);
               }));
  }
  if (other_mailbox) {
    if (auto lists = state.folder_lists.lock()) (*lists)->erase(saved->id);
  }
  append_log(config_dir, "Account saved: " + saved->name + " <" + saved->email + ">");
  return account_for_page(config_dir, std::move(saved).value());
}

// accounts.json first, so a refused write leaves everything as it was. Then
// the pooled session goes (waiting for an operation under way), and only
// after it the cached rows and the folder roles, which that operation may
// still have written. The account's queued messages stay in the outbox,
// marked as undeliverable with the reason, for the user to see and discard:
// they may be the only copy of what was written.
Result<json::Value> remove_one(CommandContext& call) {
  const std::string id = call.args.text("id");
  AppState& state = *call.state;
  if (Status noted = note_changing(state, id); !noted) return fail("could not remove the account: " + noted.error());
  if (auto removed = delete_account(state.config_dir, id, IfUnreadable::refuse); !removed) {
    return std::move(removed).take_error();
  }
  imap::forget_session(state, id);
  call.app.early_folders.drop(id);
  log_unkept(state.config_dir, "the account's removal",
             write_cache(state.cache, [&](CacheConnection& conn) { return note_account_deleted(conn, id); }));
  if (auto lists = state.folder_lists.lock()) (*lists)->erase(id);
  note_account_reached(state, id);  // a removed account carries no mark
  (void)stall_account_entries(state.config_dir, id, kAccountGone);
  append_log(state.config_dir, "Account removed: " + id);
  return json::Value(nullptr);
}

Result<json::Value> reorder_all(CommandContext& call) {
  if (auto saved = reorder_accounts(call.state->config_dir, call.args.text_list("ids"), IfUnreadable::refuse); !saved) {
    return std::move(saved).take_error();
  }
  return json::Value(nullptr);
}

Result<json::Value> save_signature_of(CommandContext& call) {
  auto signature = read_record_argument("save_signature", "signature", call.args.record("signature"), read_signature);
  if (!signature) return std::move(signature).take_error();
  if (Status fitting = clean_signature_to_save(*signature); !fitting) return std::move(fitting).take_error();
  auto saved = replace_signature(call.state->config_dir, call.args.text("accountId"), *signature, IfUnreadable::refuse);
  if (!saved) return std::move(saved).take_error();
  return account_for_page(call.state->config_dir, std::move(saved).value());
}

// Connections of its own, never the pool: the test neither waits for pooled
// work nor changes it. Each wait is bounded by the connection's time-outs.
Result<json::Value> test_servers(CommandContext& call) {
  const auto& config_dir = call.state->config_dir;
  auto account = find_account(config_dir, call.args.text("id"));
  if (!account) {
    if (std::optional<Error> problem = config_problem(config_dir)) return std::move(*problem);
    return std::move(account).take_error();
  }
  const EngineOptions& engine = call.app.options;
  auto answered = test_account_servers(config_dir, *account,
                                       {engine.passes.platform, engine.incoming_test, engine.passes.smtp});
  if (!answered) return std::move(answered).take_error();
  return json::Value(std::move(answered).value());
}

}  // namespace

void add_account_commands(CommandBodies& bodies) {
  bodies.emplace("save_account", save_one);
  bodies.emplace("delete_account", remove_one);
  bodies.emplace("reorder_accounts", reorder_all);
  bodies.emplace("save_signature", save_signature_of);
  bodies.emplace("test_account", test_servers);
}

}  // namespace tovra::desktop
