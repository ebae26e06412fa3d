/*
 * Turns a finished draft into a sent message, or into a preview of one. The draft is checked,
 * composed and its recipients collected; a dry run stops there, while a real run obtains the
 * secret, sends, logs, files a copy where needed and records the correspondents. Both paths share
 * the checks and the composed message, so a preview meets the same refusals as a send. A result is
 * printed only at the end, and earlier failures return as errors.
 */
#include "commands/compose_and_send.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "engine/passes/correspondents.hpp"
#include "engine/passes/pass_options.hpp"
#include "engine/passes/send_message.hpp"
#include "engine/passes/sent_copy.hpp"
#include "message/compose/compose.hpp"
#include "message/drafts/draft_warnings.hpp"
#include "message/drafts/recipient_check.hpp"
#include "oauth/access_token.hpp"
#include "output.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"

namespace tovra::cli {
namespace {

JsonValue warnings_to_json(const std::vector<DraftWarning>& warnings) {
  JsonValue list = JsonValue::array();
  for (const DraftWarning& warning : warnings) {
    list.push_back(JsonValue{
        {"kind", std::string(json::spelling(warning.kind))},
        {"message", warning.message}});
  }
  return list;
}

// Shows the full composed message, headers included. The JSON preview goes through to_valid_utf8
// because a JSON string must be valid Unicode while a raw message may hold other bytes; bytes
// still counts the raw message.
CliStatus print_dry_run(bool json, const Account& account, const Draft& draft, const std::vector<std::string>& to,
                        const std::vector<DraftWarning>& notes, const ComposedMessage& message) {
  if (json) {
    print_json(JsonValue{{"ok", true},
                         {"dry_run", true},
                         {"account", account.name},
                         {"from", sender_text(account)},
                         {"to", to},
                         {"subject", draft.subject},
                         {"signature_from", account.name},
                         {"bytes", message.raw.size()},
                         {"warnings", warnings_to_json(notes)},
                         {"preview", to_valid_utf8(message.raw)}});
    return {};
  }
  print_line("Would send from " + sender_text(account) + " (" + account.name + ")");
  print_line("To:      " + join(to, ", "));
  print_line("Subject: " + draft.subject);
  for (const DraftWarning& note : notes) print_line("Note:    " + note.message);
  print_line("");
  print_line(message.raw);
  return {};
}

CliStatus print_sent(bool json, const Account& account, const Draft& draft, const std::vector<std::string>& to,
                     const std::vector<DraftWarning>& notes, const ComposedMessage& message) {
  if (json) {
    print_json(JsonValue{{"ok", true},
                         {"sent", true},
                         {"account", account.name},
                         {"from", sender_text(account)},
                         {"to", to},
                         {"subject", draft.subject},
                         {"message_id", message.message_id},
                         {"warnings", warnings_to_json(notes)}});
    return {};
  }
  print_line("Sent from " + account.email + " to " + join(to, ", "));
  for (const DraftWarning& note : notes) print_line("Note: " + note.message);
  return {};
}

}  // namespace

std::string sender_text(const Account& account) {
  const std::string_view name = trim(account.display_name);
  if (name.empty()) return account.email;
  return std::string(name) + " <" + account.email + ">";
}

CliStatus compose_and_send(AppState& state, bool json, const Draft& draft, bool dry_run) {
  Result<Account> found = find_account(state.config_dir, draft.account_id);
  if (!found) return failed(found);
  const Account& account = *found;

  const Settings settings = load_settings(state.config_dir);
  std::vector<DraftWarning> notes;
  std::string refusal;
  // Sorts the warnings in two: those that refuse sending are joined with blanks into one error, so
  // the user sees them all at once, and the rest become notes printed with the result. When there
  // is a refusal, the notes are not shown.
  for (DraftWarning& warning : draft_warnings(draft, account, settings.attachment_reminder)) {
    if (refuses_sending(warning)) {
      if (!refusal.empty()) refusal += ' ';
      refusal += warning.message;
    } else {
      notes.push_back(std::move(warning));
    }
  }
  if (!refusal.empty()) return CliError{std::move(refusal), ErrorKind::failure};
  // The check above already names every address holding a line break or
  // another control character; this one is what guarantees that no such
  // address ever reaches a header field or an SMTP command.
  if (Status clean = check_recipient_addresses(draft); !clean) return CliError{clean.error(), ErrorKind::failure};

  Result<ComposedMessage> composed = compose_message(account, draft);
  if (!composed) return failed(composed);
  const std::vector<std::string> recipients = collect_recipients(draft);

  // Must stay ahead of the token and the send: a dry run needs no working sign-in and leaves no
  // log entry, copy or correspondent behind.
  if (dry_run) return print_dry_run(json, account, draft, recipients, notes, *composed);

  Result<std::string> secret = ensure_access_token(state.config_dir, account);
  if (!secret) return failed(secret);
  const PassOptions options = sharing_deadline(PassOptions{}, state.connections);
  // The bytes sent are the ones composed above, and the recipients are the same list that is
  // logged and printed.
  Result<SentBy> sent_by = send_message(state.config_dir, account, *secret, composed->raw, recipients, options);
  if (!sent_by) return failed(sent_by);

  // From here on the message is out. The steps below are not checked for failure, since an error
  // returned now would say that nothing was sent and invite a second send.
  append_log(state.config_dir, "Sent from " + account.email + " to " + join(recipients, ", ") + " (" +
                                   composed->message_id + ")");
  // A copy is filed only when the message went by SMTP and the account needs one; after another
  // way of sending, none is added here.
  if (*sent_by == SentBy::smtp && needs_sent_copy(account)) file_sent_copy(state, account, composed->raw, options);
  record_correspondents(state, account.id, draft);
  return print_sent(json, account, draft, recipients, notes, *composed);
}

}  // namespace tovra::cli
