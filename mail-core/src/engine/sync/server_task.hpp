#pragma once
// The steps every server operation of an account goes through before its
// conversation: the refusals (paused, POP3), the login secret, and the run of
// the blocking pool task that the caller waits for.

#include <functional>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/blocking_pool.hpp"
#include "store/records.hpp"

namespace tovra {

// "{name} is paused" for a paused account.
Status refuse_paused(const Account& account);

// The paused refusal, then "{name} is a POP3 account — it has no server-side
// folders" for a POP3 account.
Status refuse_without_folders(const Account& account);

// The secret the account signs in with (the incoming password or an OAuth
// access token refreshed when it is about to expire); errors unchanged.
Result<std::string> login_secret(AppState& state, const Account& account);

// login_secret as a source that is asked only when the server is (folder
// lists answered from memory need none). Holds on to both arguments.
std::function<Result<std::string>()> secret_source(AppState& state, const Account& account);

// The common steps of a pooled operation: refusals, secret, then `task` with
// that secret on the blocking pool, waited for.
template <class T>
Result<T> run_server_task(AppState& state, const Account& account,
                          std::function<Result<T>(const std::string& secret)> task) {
  if (Status refused = refuse_without_folders(account); !refused) return std::move(refused).take_error();
  Result<std::string> secret = login_secret(state, account);
  if (!secret) return std::move(secret).take_error();
  return blocking_pool().run<T>([&task, &secret] { return task(*secret); });
}

}  // namespace tovra
