// The reading pane and the actions on messages: opening one, searching a
// folder, marking read or starred, moving, archiving and deleting. Opening
// never changes a flag; the front end marks a message read once it is shown.
// An action on a message the folder no longer holds (another program moved
// or deleted it) says so and is never answered as done; what changed is told
// to every window.

#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>

#include "commands/command_body.hpp"
#include "commands/listed_rows.hpp"
#include "commands/mail_changes.hpp"
#include "commands/message_arguments.hpp"
#include "engine/actions/gone.hpp"
#include "engine/actions/mark.hpp"
#include "engine/imap/folders.hpp"
#include "engine/sync/delete.hpp"
#include "engine/sync/load_message_body.hpp"
#include "engine/sync/move.hpp"
#include "engine/sync/search.hpp"
#include "engine/sync/server_task.hpp"
#include "message/envelope_json.hpp"
#include "message/render/message_view.hpp"
#include "sanitize/html_worker_pool.hpp"
#include "store/log.hpp"

namespace tovra::desktop {
namespace {

constexpr std::uint32_t kSearchPage = 100;

// A message shown as its text for want of the HTML helper: the status bar
// says why, once in the program's life.
void say_html_helper_problem(CommandContext& call) {
  std::optional<std::string> problem = html_worker_problem_to_say();
  if (!problem || problem->empty()) return;
  (*problem)[0] = static_cast<char>(std::toupper(static_cast<unsigned char>((*problem)[0])));
  json::Value status = json::Value::object();
  status["running"] = false;
  status["summary"] = *problem + "; messages are shown as their text.";
  (void)call.app.shell.emit_to_all("activity", status);
}

// A letter the cache could not keep (a full disk) is still shown; the
// reason goes to standard error and the log once in the program's life,
// not at every letter opened.
void note_not_kept(const AppState& state, const std::string& why) {
  static std::atomic<bool> noted{false};
  if (noted.exchange(true)) return;
  std::fprintf(stderr, "%s; messages are shown without being kept\n", why.c_str());
  append_log(state.config_dir, "Messages are shown without being kept: " + why);
}

Result<json::Value> open_message(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto shown = shown_uid_argument(call, *account);
  if (!shown) return std::move(shown).take_error();
  std::optional<std::string> not_kept;
  auto view = load_message_body(*call.state, *account, *shown,
                                call.args.optional_boolean("loadRemoteImages").value_or(false), &not_kept);
  if (!view) return std::move(view).take_error();
  show_as_remembered(*view, call.app.layout_failures, *call.state, account->id, call.args.text("folder"),
                     call.args.u32("uid"));
  say_html_helper_problem(call);
  json::Value answer = serialize_message_view(std::move(*view));
  if (not_kept) {
    note_not_kept(*call.state, *not_kept);
    answer["notKept"] = *not_kept;
  }
  return answer;
}

// The query goes to the server as one quoted string, not trimmed; one
// holding CR, LF or NUL is refused before any network work.
Result<json::Value> search_messages(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  const std::string criteria = "TEXT \"" + quote_imap_string(call.args.text("query")) + "\"";
  auto found = search_on_server(*call.state, *account, call.args.text("folder"), criteria,
                                call.args.optional_u32("limit").value_or(kSearchPage));
  if (!found) return std::move(found).take_error();
  return rows_for_page(*call.state, *found);
}

// The messages asked for that the folder no longer holds lose their cached
// rows, which would only go on showing them; the sentence names them.
std::optional<std::string> gone(CommandContext& call, const Account& account, const ShownUids& shown,
                                const std::vector<std::uint32_t>& present) {
  const std::string& folder = shown.mailbox.folder;
  const std::vector<std::uint32_t>& asked = shown.uids;
  const std::vector<std::uint32_t> missing = missing_uids(asked, present);
  if (missing.empty()) return std::nullopt;
  forget_cached_messages(*call.state, account, shown.only(missing));
  tell_removed(call, account.id, folder, missing);
  if (missing.size() == std::set<std::uint32_t>(asked.begin(), asked.end()).size()) {
    return gone_from_folder(missing.size(), missing.size(), folder);
  }
  return uids_gone_from_folder(missing, folder);
}

// Messages gone meanwhile while others were acted on: the action is done,
// and its answer's note says which were not there (as tovramail does). When
// none was there, nothing was done: that is the failure.
Result<json::Value> done_unless_all_gone(std::optional<std::string> missing, bool none_present, json::Value answer) {
  if (!missing) return answer;
  if (none_present) return fail(*missing);
  if (!answer.is_object()) answer = json::Value::object();
  const auto note = answer.find("note");
  answer["note"] = note == answer.end() ? *missing : note->get<std::string>() + " " + *missing;
  return answer;
}

using MarkStep = Result<std::vector<std::uint32_t>> (*)(AppState&, const Account&, const ShownUids&, bool);

// The server first; the cached flag follows only what the server accepted.
Result<json::Value> mark_with(CommandContext& call, MarkStep step, std::string_view key) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto shown = shown_uids_argument(call, *account);
  if (!shown) return std::move(shown).take_error();
  const bool value = call.args.boolean(key);
  auto marked = step(*call.state, *account, *shown, value);
  if (!marked) return std::move(marked).take_error();
  tell_flag(call, account->id, shown->mailbox.folder, *marked, key, value);
  return done_unless_all_gone(gone(call, *account, *shown, *marked), marked->empty(), json::Value(nullptr));
}

Result<json::Value> set_seen(CommandContext& call) { return mark_with(call, mark_seen, "seen"); }
Result<json::Value> set_flagged(CommandContext& call) { return mark_with(call, mark_flagged, "flagged"); }

// Null, or {"note": …} when the originals stay marked in their folder.
json::Value removal_answer(Removal removal, std::size_t count, const std::string& folder) {
  if (removal == Removal::removed) return json::Value(nullptr);
  json::Value answer = json::Value::object();
  answer["note"] = left_marked_note(count, folder);
  return answer;
}

// Only the messages the folder still holds are moved or deleted.
using RemovalStep = std::function<Result<Removal>(const ShownUids&)>;

Result<json::Value> remove_present(CommandContext& call, const Account& account, const RemovalStep& step) {
  auto shown = shown_uids_argument(call, account);
  if (!shown) return std::move(shown).take_error();
  const std::string& folder = shown->mailbox.folder;
  auto present = present_uids(*call.state, account, *shown);
  if (!present) return std::move(present).take_error();
  Removal removal = Removal::removed;
  if (!present->empty()) {
    Result<Removal> removed = step(shown->only(*present));
    if (!removed) return std::move(removed).take_error();
    removal = *removed;
    tell_removed(call, account.id, folder, *present);
  }
  return done_unless_all_gone(gone(call, account, *shown, *present), present->empty(),
                              removal_answer(removal, present->size(), folder));
}

Result<json::Value> move_to(CommandContext& call, const Account& account, const std::string& destination) {
  return remove_present(call, account, [&](const ShownUids& present) {
    return move_on_server(*call.state, account, present, destination);
  });
}

Result<json::Value> move_messages(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  return move_to(call, *account, call.args.text("dest"));
}

// A folder list that cannot be read is said as such, never taken for an
// account without an Archive folder.
Result<json::Value> archive_messages(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  if (Status refused = refuse_paused(*account); !refused) return std::move(refused).take_error();
  auto archive = imap::lookup_folder_by_role(*call.state, *account, imap::FolderRole::archive,
                                             secret_source(*call.state, *account));
  if (!archive) return fail_again(archive, "could not find the Archive folder: " + archive.error());
  if (!*archive) return fail("this account has no Archive folder");
  return move_to(call, *account, **archive);
}

// To Trash, or for good inside Trash or without one; a POP3 account's
// messages leave only the cache.
Result<json::Value> delete_messages(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  // Where the messages would go is known first: a folder list that cannot be
  // read is said as such, before the server is asked for the messages.
  if (account->incoming.kind != IncomingKind::pop3) {
    if (Status refused = refuse_without_folders(*account); !refused) return std::move(refused).take_error();
    auto trash = lookup_trash_folder(*call.state, *account);
    if (!trash) return fail_again(trash, "could not find the Trash folder: " + trash.error());
  }
  return remove_present(call, *account, [&](const ShownUids& present) {
    return delete_on_server(*call.state, *account, present);
  });
}

}  // namespace

void add_message_commands(CommandBodies& bodies) {
  bodies.emplace("open_message", open_message);
  bodies.emplace("search_messages", search_messages);
  bodies.emplace("set_seen", set_seen);
  bodies.emplace("set_flagged", set_flagged);
  bodies.emplace("move_messages", move_messages);
  bodies.emplace("archive_messages", archive_messages);
  bodies.emplace("delete_messages", delete_messages);
}

}  // namespace tovra::desktop
