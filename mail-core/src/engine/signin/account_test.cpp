/*
 * Runs the account test in a fixed order: credential, incoming sign-in, outgoing sign-in, log
 * line. The first step to fail returns its error and the rest do not run, so a logged test is one
 * that both servers passed.
 */
#include "engine/signin/account_test.hpp"

#include <chrono>

#include "engine/signin/signin.hpp"
#include "engine/state/blocking_pool.hpp"
#include "oauth/access_token.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"

namespace tovra {

Result<std::string> test_account_servers(const std::filesystem::path& config_dir, const Account& account,
                                         const AccountTestOptions& options) {
  // Both sign-ins share one deadline: the test is one command.
  AccountTestOptions timed = options;
  // Set before the credential is fetched, so a slow token refresh uses up time the sign-ins would
  // have had.
  timed.incoming.deadline =
      options.incoming.deadline.value_or(std::chrono::steady_clock::now() + options.incoming.operation_limit);
  // An outgoing deadline the caller set itself is kept.
  if (!timed.outgoing.deadline) timed.outgoing.deadline = timed.incoming.deadline;
  Result<std::string> secret = ensure_access_token(config_dir, account, options.platform);
  if (!secret) return std::move(secret).take_error();
  Status incoming = blocking_pool().run<void>(
      [&account, &secret, &timed] { return incoming_login_test(account, *secret, timed.incoming); });
  if (!incoming) return std::move(incoming).take_error();
  Status outgoing =
      test_outgoing_server(account, *secret, stored_outgoing_password(config_dir, account), timed.outgoing).join();
  if (!outgoing) return std::move(outgoing).take_error();
  append_log(config_dir, "Tested account: " + account.name);
  return account.incoming.host + " and " + account.outgoing.host + " both answered.";
}

}  // namespace tovra
