// The engine's own commands: the send and receive passes on demand and the
// browser sign-in. The passes report through the `activity` and
// `mail-arrived` events as well as in their answer.

#include "commands/command_body.hpp"
#include "engine/passes/receive_pass.hpp"
#include "engine/passes/receive_report.hpp"
#include "engine/passes/send_pass.hpp"
#include "engine/passes/send_report.hpp"
#include "oauth/sign_in.hpp"

namespace tovra::desktop {
namespace {

Result<json::Value> receive(CommandContext& call) {
  return receive_report_json(receive_all(*call.state, call.app.events, call.app.options.passes));
}

// Both wait for a send pass already running and then make their own, so the
// passes of this program never overlap.
Result<json::Value> send_due(CommandContext& call) {
  return send_report_json(send_all(*call.state, call.app.events, call.app.options.passes));
}

Result<json::Value> send_everything_now(CommandContext& call) {
  return send_report_json(send_now(*call.state, call.app.events, call.app.options.passes));
}

// The browser is opened through the shell's opener; the answer is null once
// the tokens are stored in the account.
Result<json::Value> sign_in(CommandContext& call) {
  Shell& shell = call.app.shell;
  auto signed_in = browser_sign_in(
      call.state->config_dir, call.args.text("accountId"), call.args.text("loginHint"),
      [&shell](const std::string& url) { return shell.open_url(url); }, call.app.options.passes.platform,
      call.app.options.sign_in);
  if (!signed_in) return std::move(signed_in).take_error();
  return json::Value(nullptr);
}

}  // namespace

void add_engine_commands(CommandBodies& bodies) {
  bodies.emplace("receive_all", receive);
  bodies.emplace("send_all", send_due);
  bodies.emplace("send_now", send_everything_now);
  bodies.emplace("oauth_sign_in", sign_in);
}

}  // namespace tovra::desktop
