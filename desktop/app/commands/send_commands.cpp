// The composer's two ways out: sending, which queues the message in the
// outbox and leaves delivery to a send pass started behind it, and saving,
// which files the message in the account's Drafts folder on the server.

#include "commands/command_body.hpp"
#include "commands/draft_argument.hpp"
#include "common/text.hpp"
#include "engine/passes/correspondents.hpp"
#include "engine/passes/send_pass.hpp"
#include "engine/sync/append.hpp"
#include "message/compose/compose.hpp"
#include "message/drafts/recipient_check.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "store/outbox_json.hpp"

namespace tovra::desktop {
namespace {

// The draft and its sending account, and the message as it will leave. An
// address that could start a header or an SMTP command of its own is refused
// before anything is composed.
struct ComposedDraft {
  Draft draft;
  Account account;
  ComposedMessage message;
};

Result<ComposedDraft> compose_draft_argument(std::string_view command, CommandContext& call,
                                             bool needs_recipients) {
  Result<Draft> draft = draft_argument(command, call.args);
  if (!draft) return std::move(draft).take_error();
  Result<Account> account = find_account(call.state->config_dir, draft->account_id);
  if (!account) return std::move(account).take_error();
  if (needs_recipients && collect_recipients(*draft).empty()) return fail("this message has no recipients");
  if (Status clean = check_recipient_addresses(*draft); !clean) return std::move(clean).take_error();
  Result<ComposedMessage> message = compose_message(*account, *draft);
  if (!message) return std::move(message).take_error();
  return ComposedDraft{std::move(draft).value(), std::move(account).value(), std::move(message).value()};
}

// One more send pass behind the command, which does not wait for it. It waits
// for a pass that is running, so a message queued while another pass works
// through the outbox is still delivered now, and never twice; when such a
// pass already waits, that one will deliver it. It outlives the command, so
// it does not keep the command's deadline: each delivery has one of its own.
void send_in_background(Application& app, const AppState& command) {
  auto state = std::make_shared<AppState>(command);
  if (!claim_follow_up_pass(*state)) return;
  state->connections.deadline.reset();
  app.background.start([&app, state = std::move(state)] {
    (void)run_follow_up_pass(*state, app.events, app.options.passes);
  });
}

Result<json::Value> send_message(CommandContext& call) {
  Result<ComposedDraft> composed = compose_draft_argument("send_message", call, true);
  if (!composed) return std::move(composed).take_error();
  const Draft& draft = composed->draft;
  const Account& account = composed->account;
  AppState& state = *call.state;

  const std::vector<std::string> recipients = collect_recipients(draft);
  Result<Queued> queued =
      queue_message(state.config_dir, account.id, account.name, draft.subject, recipients, composed->message.raw, false);
  if (!queued) return std::move(queued).take_error();
  record_correspondents(state, account.id, draft);
  append_log(state.config_dir, "Queued from " + account.email + " to " + join(recipients, ", "));
  send_in_background(call.app, *call.state);
  return serialize_queued(*queued);
}

// The Drafts folder is looked up before the paused and POP3 refusals, as
// tovramail does: neither kind of account is asked for its folders, so a
// POP3 account (and a paused one whose folders are not known yet) is told
// that it has no Drafts folder.
Result<json::Value> save_draft(CommandContext& call) {
  Result<ComposedDraft> composed = compose_draft_argument("save_draft", call, false);
  if (!composed) return std::move(composed).take_error();
  if (Status saved = save_to_drafts(*call.state, composed->account, composed->message.raw); !saved) {
    return std::move(saved).take_error();
  }
  return json::Value(nullptr);
}

}  // namespace

void add_send_commands(CommandBodies& bodies) {
  bodies.emplace("send_message", send_message);
  bodies.emplace("save_draft", save_draft);
}

}  // namespace tovra::desktop
