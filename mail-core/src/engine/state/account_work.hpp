#pragma once
// The owner of each account's server work, for both programs: it lets one
// pooled conversation of an account run at a time, bounds how long others
// wait for it, and ends the work in flight when the account is saved or
// deleted.
//
// Changes are counted: a command takes the count when it begins (before it
// reads accounts.json), and its work for an account changed since then is
// stale. Every connection of the account's work carries the account's stop
// signal of the moment; a change pulls it, so stale work fails at once
// wherever it waits, never connects again, never signs in with what was
// saved, and its session never goes back to the pool.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "net/stream/stop_signal.hpp"

namespace tovra {

// How long a command waits for an account busy with earlier work, and, in
// work over several accounts, how long the accounts already done wait for the
// others once none has been done for that long: a slow server then costs the
// others its own rows only, not theirs.
inline constexpr std::chrono::milliseconds kAccountPatience{15'000};

// "{name} is still busy with an earlier request that its server has not
// answered": an account whose earlier work holds it past the patience.
std::string still_busy(const std::string& account_name);

class AccountWork {
 public:
  // How many callers may wait for an account's turn besides the one whose
  // work runs; more are answered at once, so a stalled account holds a few
  // threads at most whatever its callers do.
  static constexpr std::size_t kMostWaiting = 4;

  explicit AccountWork(std::chrono::milliseconds patience = kAccountPatience) : patience_(patience) {}
  std::chrono::milliseconds patience() const { return patience_; }

  // Changes of accounts so far: the mark a command's work carries.
  std::uint64_t mark() const;

  // The account's stop signal for work begun at `begun` (none: no mark, the
  // work is current); null when the account changed since.
  std::shared_ptr<net::StopSignal> signal(const std::string& account_id, std::optional<std::uint64_t> begun);

  // Whether the account was saved or deleted after `begun` (none: no).
  bool changed_since(const std::string& account_id, std::optional<std::uint64_t> begun) const;

  // The account was saved or deleted: its work in flight is stopped, and work
  // begun before now is stale.
  void end(const std::string& account_id);

  // The right to run one pooled conversation of the account, until it is let
  // go. Moves only.
  class Turn {
   public:
    Turn(Turn&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), account_id_(std::move(other.account_id_)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    friend class AccountWork;
    Turn(AccountWork* owner, std::string account_id) : owner_(owner), account_id_(std::move(account_id)) {}
    AccountWork* owner_;
    std::string account_id_;
  };

  // Work for an account that equal requests share (the unified inbox's
  // read of it, say): what each sharer is told when it ends.
  using Done = std::function<void(const std::shared_ptr<const void>& outcome)>;
  struct Sharing {
    std::string account_id;
    std::string what;
    std::vector<Done> waiting;
  };
  // `done` joins the account's work `what` when it runs, begun since the
  // account last changed: null is returned. Otherwise the work is the
  // caller's to run: the returned sharing is handed to finish() at its end.
  std::shared_ptr<Sharing> share(const std::string& account_id, const std::string& what, Done done);
  // Tells every sharer the outcome, once; later requests start anew.
  void finish(const std::shared_ptr<Sharing>& sharing, const std::shared_ptr<const void>& outcome);

  // Waits at most the patience for the account's turn; still_busy(name)
  // when its earlier work holds it that long, or at once when kMostWaiting
  // callers already wait.
  Result<Turn> take_turn(const std::string& account_id, const std::string& account_name);

 private:
  struct Lane {
    std::uint64_t changed_at = 0;
    std::shared_ptr<net::StopSignal> stop = std::make_shared<net::StopSignal>();
    bool busy = false;
    std::size_t waiting = 0;
  };

  const std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t changes_ = 0;
  std::map<std::string, Lane> lanes_;
  // By account id and what is done.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Sharing>> shared_;
};

}  // namespace tovra
