// What the composer asks before it sends: the prefilled drafts of a reply
// and a forward, built from the message as the reader shows it; the pre-send
// check; and the signature the message will carry.

#include "commands/command_body.hpp"
#include "commands/message_arguments.hpp"
#include "commands/draft_argument.hpp"
#include "engine/sync/load_message_body.hpp"
#include "message/compose/compose.hpp"
#include "message/drafts/draft_json.hpp"
#include "message/drafts/draft_warnings.hpp"
#include "message/drafts/reply_forward.hpp"
#include "sanitize/stored_html.hpp"
#include "store/account_store.hpp"

namespace tovra::desktop {
namespace {

using DraftFromMessage = std::function<json::Value(const MessageView&, const Account&)>;

// The source message is opened as the reader would open it (remote images
// only where the settings allow them, as its text when its showing stopped a
// window), from the cache or the server.
Result<json::Value> answer_draft(CommandContext& call, const DraftFromMessage& build) {
  AppState& state = *call.state;
  Result<Account> account = find_account(state.config_dir, call.args.text("accountId"));
  if (!account) return std::move(account).take_error();
  Result<ShownUid> shown = shown_uid_argument(call, *account);
  if (!shown) return std::move(shown).take_error();
  Result<MessageView> source = load_message_body(state, *account, *shown, false);
  if (!source) return std::move(source).take_error();
  show_as_remembered(*source, call.app.layout_failures, *call.state, account->id, call.args.text("folder"),
                     call.args.u32("uid"));
  return build(*source, *account);
}

// The draft, with `notice` saying how many recipients it left out (empty
// when none), which the composer shows.
Result<json::Value> reply_draft(CommandContext& call) {
  const bool reply_all = call.args.boolean("replyAll");
  return answer_draft(call, [reply_all](const MessageView& source, const Account& account) {
    ReplyDraft reply = build_reply(source, account, reply_all);
    json::Value value = serialize_draft(reply.draft);
    value["notice"] = recipients_left_out_notice(reply);
    return value;
  });
}

Result<json::Value> forward_draft(CommandContext& call) {
  return answer_draft(call, [](const MessageView& source, const Account& account) {
    return serialize_draft(build_forward_draft(source, account));
  });
}

Result<json::Value> check_draft(CommandContext& call) {
  Result<Draft> draft = draft_argument("check_draft", call.args);
  if (!draft) return std::move(draft).take_error();
  Result<Account> account = find_account(call.state->config_dir, draft->account_id);
  if (!account) return std::move(account).take_error();
  const bool reminder = load_settings(call.state->config_dir).attachment_reminder;
  return serialize_draft_warnings(draft_warnings(*draft, *account, reminder));
}

// Keys in alphabetical order. The HTML is shown in the page, so it comes as
// the page may show it, remote images as the settings say.
Result<json::Value> signature_preview(CommandContext& call) {
  Result<Account> account = account_argument(call);
  if (!account) return std::move(account).take_error();
  const bool applies = signature_applies_to(*account, call.args.boolean("isReply"));
  json::Value preview = json::Value::object();
  preview["account"] = account->name;
  preview["applies"] = applies;
  preview["color"] = account->color;
  preview["email"] = account->email;
  const bool remote_images = load_settings(call.state->config_dir).load_remote_images;
  preview["html"] = applies ? stored_html_for_page(signature_html(account->signature), remote_images) : std::string();
  return preview;
}

}  // namespace

void add_compose_commands(CommandBodies& bodies) {
  bodies.emplace("reply_draft", reply_draft);
  bodies.emplace("forward_draft", forward_draft);
  bodies.emplace("check_draft", check_draft);
  bodies.emplace("signature_preview", signature_preview);
}

}  // namespace tovra::desktop
