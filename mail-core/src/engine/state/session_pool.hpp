#pragma once
// The signed-in IMAP session per account id (engine/imap), beside the owner
// of each account's server work. The sessions are only declared here, so the
// shared state needs nothing of the IMAP code.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/state/account_work.hpp"
#include "engine/state/guarded.hpp"

namespace tovra::imap {
struct PooledSession;
}

namespace tovra {

// One account's place in the pool: its signed-in session, if any, behind the
// account's own lock, taken by the one conversation whose turn it is
// (AccountWork::take_turn).
using SessionSlot = Guarded<std::optional<imap::PooledSession>>;

// Account id to its slot. Not locked itself: the shared state keeps it behind
// its lock (AppState::pool), which is held only to find or make a slot, never
// across server work. Locks are taken in that order only — the pool's, let
// go, then an account's — and nothing waits for the pool's lock while it
// holds an account's, so the two never wait on each other.
struct SessionPool {
  explicit SessionPool(std::chrono::milliseconds account_patience = kAccountPatience)
      : work(std::make_shared<AccountWork>(account_patience)) {}

  // The account's slot, made empty on first use (engine/imap/pool.cpp).
  std::shared_ptr<SessionSlot> slot(const std::string& account_id);

  std::unordered_map<std::string, std::shared_ptr<SessionSlot>> slots;
  // Has a lock of its own; never held across server work.
  const std::shared_ptr<AccountWork> work;
};

}  // namespace tovra
