#include "engine/imap/pool.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/amount_text.hpp"
#include "store/log.hpp"

namespace tovra {

std::shared_ptr<SessionSlot> SessionPool::slot(const std::string& account_id) {
  std::shared_ptr<SessionSlot>& slot = slots[account_id];
  if (!slot) {
    slot = std::make_shared<SessionSlot>(std::make_shared<std::optional<imap::PooledSession>>(),
                                         std::string(kPoolUnavailable));
  }
  return slot;
}

}  // namespace tovra

namespace tovra::imap {

namespace {

constexpr auto kLogoutTime = std::chrono::seconds(1);

}  // namespace

Status imap_noop(PooledSession& session) { return session.session.noop(); }

Result<std::shared_ptr<SessionSlot>> session_slot(Guarded<SessionPool>& pool, const std::string& account_id) {
  auto locked = pool.lock();
  if (!locked) return std::move(locked).take_error();
  return (*locked)->slot(account_id);
}

namespace {

struct AccountPlace {
  std::shared_ptr<SessionSlot> slot;
  std::shared_ptr<AccountWork> work;
};

Result<AccountPlace> find_account_place(Guarded<SessionPool>& pool, const std::string& account_id) {
  auto locked = pool.lock();
  if (!locked) return std::move(locked).take_error();
  return AccountPlace{(*locked)->slot(account_id), (*locked)->work};
}

}  // namespace

namespace {

bool stopped(const net::StreamOptions& options) { return options.stop && options.stop->pulled(); }

// Work stopped by a change of the account keeps nothing opened with the
// settings it began under; a session kept waits unwatched, so that
// forgetting it can still log it out.
void settle(std::optional<PooledSession>& held, const net::StreamOptions& options) {
  if (!held) return;
  if (stopped(options)) {
    held.reset();
    return;
  }
  held->session.watch(nullptr, nullptr);
}

// A pooled session that died without a word (its server restarted, a line
// dropped) would hold the account until the read time-out; a live one
// answers NOOP well within this, so a silent one is replaced instead.
constexpr auto kLivenessCheck = std::chrono::seconds(5);

// Whether the pooled session still answers, within kLivenessCheck and the
// operation's own deadline; the operation's clock is started again after.
bool still_answers(PooledSession& pooled, std::chrono::steady_clock::time_point deadline) {
  if (pooled.session.spoke_unasked()) return false;  // closed or said goodbye meanwhile
  pooled.session.start_operation(std::min(deadline, std::chrono::steady_clock::now() + kLivenessCheck));
  const bool answered = imap_noop(pooled).ok();
  pooled.session.start_operation(deadline);
  return answered;
}

// A connection made while the account's turn is held, within
// options.connect_limit in all: a server that went away holds the account
// no longer than a waiting call waits for it, so the account is free again
// within that time once the server is back.
Result<PooledSession> connect_in_turn(const Account& account, std::string_view secret,
                                      const net::StreamOptions& timed) {
  net::StreamOptions connecting = timed;
  const auto now = std::chrono::steady_clock::now();
  const bool limited = timed.connect_limit && now + *timed.connect_limit < *timed.deadline;
  if (limited) connecting.deadline = now + *timed.connect_limit;
  Result<PooledSession> connected = connect_imap(account, secret, connecting);
  if (!connected) {
    if (!limited || std::chrono::steady_clock::now() < *connecting.deadline) return connected;
    return net::connection_failed(account.incoming.host + ":" + std::to_string(account.incoming.port), true,
                                  "no connection within " + describe_duration(*timed.connect_limit));
  }
  connected->session.start_operation(timed.deadline);
  return connected;
}

}  // namespace

Status run_pooled_locked(std::optional<PooledSession>& held, const std::filesystem::path& config_dir,
                         const Account& account, std::string_view secret, const PooledStep& operation,
                         const net::StreamOptions& options) {
  // One clock for the whole operation, a reconnect and its second run
  // included, so the account is free again by its deadline whatever the
  // server does.
  net::StreamOptions timed = options;
  timed.deadline = options.deadline.value_or(std::chrono::steady_clock::now() + options.operation_limit);
  if (stopped(timed)) return net::stopped();
  if (net::past_deadline(timed)) return net::out_of_time(timed);
  if (held) {
    held->session.watch(timed.stop, timed.heard);
    // A session the server has closed or said goodbye on is dropped unasked;
    // a live one answers a NOOP. Dropped: no LOGOUT.
    if (!still_answers(*held, *timed.deadline)) held.reset();
  }
  if (!held) {
    Result<PooledSession> connected = connect_in_turn(account, secret, timed);
    if (!connected) return std::move(connected).take_error();
    append_log(config_dir, "Connected: " + account.name + " (" + account.incoming.host + ":" +
                               std::to_string(account.incoming.port) + ")");
    held = std::move(connected).value();
  }

  PooledSession& pooled = *held;
  pooled.session.forget_unrepeatable();
  Status first = operation(pooled);
  if (first || stopped(timed)) {
    settle(held, timed);
    return first;
  }

  // Run again only when the server ended the session or the connection went
  // away under it, and only work that changed nothing yet: a command the
  // server refused would be refused again, and a change it may already have
  // made (a message filed, moved, flagged, expunged) is never sent twice.
  // Nor is a reply past a size limit fetched again, nor a server too slow
  // given a second chance: a new connection would meet the same reply, and
  // there is no time for it.
  const bool may_repeat = pooled.session.lost() && !pooled.session.sent_unrepeatable() &&
                          !pooled.session.hit_limit() && std::chrono::steady_clock::now() < *timed.deadline;
  held.reset();
  if (!may_repeat) return first;
  Result<PooledSession> reconnected = connect_in_turn(account, secret, timed);
  if (!reconnected) return fail_again(reconnected, first.error() + " (reconnecting also failed: " + reconnected.error() + ")");
  held = std::move(reconnected).value();
  Status second = operation(*held);
  settle(held, timed);
  return second;
}

Status run_pooled(Guarded<SessionPool>& pool, const std::filesystem::path& config_dir, const Account& account,
                  std::string_view secret, const PooledStep& operation, const net::StreamOptions& options) {
  // The pool's lock only finds the slot and the owner of the accounts'
  // work; the account's turn and lock are taken after it is let go.
  auto found = find_account_place(pool, account.id);
  if (!found) return std::move(found).take_error();
  auto& [slot, work] = *found;
  // Waiting for the turn counts against the operation's own clock.
  net::StreamOptions timed = options;
  timed.deadline = options.deadline.value_or(std::chrono::steady_clock::now() + options.operation_limit);
  Result<AccountWork::Turn> turn =
      work->take_turn(account.id, account.name, {options.begun, timed.deadline, net::out_of_time(timed).message});
  if (!turn) return std::move(turn).take_error();
  net::StreamOptions current = timed;
  current.stop = work->signal(account.id, options.begun);
  if (!current.stop) return net::stopped();
  // The connections tell the turn's clock when they hear from the server:
  // those waiting for the account wait as long as the server is sending.
  current.heard = turn->heard();
  current.connect_limit = work->patience();
  auto locked = slot->lock();
  if (!locked) return std::move(locked).take_error();
  return run_pooled_locked(**locked, config_dir, account, secret, operation, current);
}

// The stop first: an operation under way then lets go of the account's lock
// at once, keeping nothing. A session that was waiting unused is logged
// out, with a second to spare for it: the answer to a save does not wait on
// the server.
void forget_session(Guarded<SessionPool>& pool, const std::string& account_id) {
  auto found = find_account_place(pool, account_id);
  if (!found) return;
  auto& [slot, work] = *found;
  work->end(account_id);
  auto locked = slot->lock();
  if (!locked) return;
  std::optional<PooledSession> session = std::exchange(**locked, std::nullopt);
  if (!session) return;
  session->session.start_operation(std::chrono::steady_clock::now() + kLogoutTime);
  imap_logout(*session);
}

}  // namespace tovra::imap
