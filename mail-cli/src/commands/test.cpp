#include <variant>

#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "engine/signin/signin.hpp"
#include "oauth/access_token.hpp"
#include "output.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"

namespace tovra::cli {
namespace {

// A password account may keep a separate password for its outgoing server.
std::string stored_outgoing_password(const std::filesystem::path& config_dir, const Account& account) {
  auto secrets = load_account_secrets(config_dir, account.id);
  if (!secrets) return {};
  if (const auto* password = std::get_if<PasswordSecrets>(&*secrets)) return password->outgoing;
  return {};
}

}  // namespace

CliStatus run(const CommandContext& context, const TestCommand& command) {
  auto opened = open_account(context, command.account);
  if (!opened) return std::move(opened).take_error();
  const std::filesystem::path config_dir = opened.value().state->config_dir;
  const Account account = opened.value().account;

  Result<std::string> secret = ensure_access_token(config_dir, account);
  if (!secret) return failed(secret.error());

  Status incoming = blocking_pool().run<void>(
      [account, credential = *secret]() { return incoming_login_test(account, credential); });
  if (!incoming) return failed(incoming.error());

  Status outgoing = test_outgoing_server(account, *secret, stored_outgoing_password(config_dir, account)).join();
  if (!outgoing) return failed(outgoing.error());

  append_log(config_dir, "Tested account: " + account.name);
  return print_result(context.json, account.incoming.host + " and " + account.outgoing.host + " both answered.");
}

}  // namespace tovra::cli
