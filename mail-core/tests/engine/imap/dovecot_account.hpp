/*
 * Starts a mail server on first use and builds the accounts, session pools and folder caches for
 * tests that talk to it. The server is shared by the whole process, so mail and folders left by
 * one test are there for the next. Pools and caches are new on each call.
 */
#pragma once
// One Dovecot for the whole test program, and accounts that point at it.

#include <memory>

#include "engine/imap/pool.hpp"
#include "peers/dovecot.hpp"
#include "store/records.hpp"

namespace tovra::imap::testing {

inline peers::Dovecot& dovecot() {
  static std::unique_ptr<peers::Dovecot> server = [] {
    auto started = std::make_unique<peers::Dovecot>();
    started->trust_in_process();
    return started;
  }();
  return *server;
}

inline Account dovecot_account(Security security, std::uint16_t port, std::string user = "alice@example.test") {
  Account account;
  account.id = "acct_" + user;
  account.name = "Alice";
  account.email = user;
  account.provider = Provider::other;
  account.incoming.host = "localhost";
  account.incoming.port = port;
  account.incoming.security = security;
  return account;
}

inline Guarded<SessionPool> new_pool() {
  return Guarded<SessionPool>(std::make_shared<SessionPool>(), std::string(kPoolUnavailable));
}

inline Guarded<FolderCache> new_folder_cache() {
  return Guarded<FolderCache>(std::make_shared<FolderCache>(), std::string(kFolderListsUnavailable));
}

// A false answer also covers a missing slot and a failed lock, not just an empty slot.
inline bool holds(Guarded<SessionPool>& pool, const std::string& account_id) {
  auto slot = session_slot(pool, account_id);
  if (!slot) return false;
  auto locked = (*slot)->lock();
  return locked.ok() && (*locked)->has_value();
}

}  // namespace tovra::imap::testing
