/*
 * Decides whether an account may use server folders at all and supplies the secret for signing in.
 */
#include "engine/sync/server_task.hpp"

#include "oauth/access_token.hpp"

namespace tovra {

Status refuse_paused(const Account& account) {
  if (account.paused) return fail(account.name + " is paused");
  return {};
}

Status refuse_without_folders(const Account& account) {
  // Checked first, so a paused POP3 account is reported as paused.
  if (Status paused = refuse_paused(account); !paused) return paused;
  if (account.incoming.kind == IncomingKind::pop3) {
    return fail(account.name + " is a POP3 account \xE2\x80\x94 it has no server-side folders");
  }
  return {};
}

Result<std::string> login_secret(AppState& state, const Account& account) {
  return ensure_access_token(state.config_dir, account);
}

// Nothing is remembered between calls: each call of the returned function goes through
// login_secret again.
std::function<Result<std::string>()> secret_source(AppState& state, const Account& account) {
  return [&state, &account]() { return login_secret(state, account); };
}

}  // namespace tovra
