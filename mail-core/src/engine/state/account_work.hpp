#pragma once
// The owner of each account's server work, for both programs, in the manner
// of a per-account processor:
//
// - the account's turn: one pooled conversation at a time, handed on in the
//   order it was asked for; a caller is told the account is still busy only
//   when the server of the conversation holding the turn has sent nothing
//   for the patience (its connections set the turn's heard clock as bytes
//   arrive at a minimum rate, so a byte now and then is silence), never
//   because of how long that conversation has run or how many others wait;
// - the account's queue: work queued for the account (a command for it, its
//   part of work over several accounts) runs at most kAtOnce pieces side by
//   side on threads of the account's own, the rest waiting in the queue
//   without a thread, so a stalled account holds a few threads at most
//   however many requests it is sent;
// - joined work: a request equal to work already running or queued (one
//   typed key, WorkKey) is told that work's outcome instead of starting it
//   again, or that the account is still busy at the moment a caller waiting
//   for the turn would be told so; the join is forgotten when an account it
//   touches changes.
//
// Changes are counted: a command takes the count when it begins (before it
// reads accounts.json), and its work for an account changed since then is
// stale. Every connection of the account's work carries the account's stop
// signal of the moment; a change pulls it, so stale work fails at once
// wherever it waits, never connects again, never signs in with what was
// saved, and its session never goes back to the pool.

#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "net/stream/heard_clock.hpp"
#include "net/stream/stop_signal.hpp"

namespace tovra {

// How long a command waits for an account whose earlier work has heard
// nothing from its server, and, in work over several accounts, how long the accounts
// already done wait for the others once none has been done for that long: a
// slow server then costs the others its own rows only, not theirs.
inline constexpr std::chrono::milliseconds kAccountPatience{15'000};

// "{name} is still busy with an earlier request that its server has not
// answered": an account whose earlier work has heard nothing from its server
// for the patience.
std::string still_busy(const std::string& account_name);

// What a piece of shared work reads. Equal keys are equal work.
enum class SharedRead {
  folder_list,
  folder_messages,
  folder_search,
  unified_inbox,
  unified_search,
  // One account's part of work over several accounts.
  inbox_messages,
  inbox_search,
  account_listing,
  account_search,
};

struct WorkKey {
  SharedRead read = SharedRead::folder_messages;
  // The account read; empty for work over every account, which any change
  // of an account makes stale.
  std::string account_id;
  std::string folder;
  std::string query;
  std::uint32_t limit = 0;
  bool refresh = false;

  auto operator<=>(const WorkKey&) const = default;
};

class AccountWork {
 public:
  explicit AccountWork(std::chrono::milliseconds patience = kAccountPatience);
  ~AccountWork();
  AccountWork(const AccountWork&) = delete;
  AccountWork& operator=(const AccountWork&) = delete;

  std::chrono::milliseconds patience() const { return patience_; }

  // Changes of accounts so far: the mark a command's work carries.
  std::uint64_t mark() const;

  // The account's stop signal for work begun at `begun` (none: no mark, the
  // work is current); null when the account changed since.
  std::shared_ptr<net::StopSignal> signal(const std::string& account_id, std::optional<std::uint64_t> begun);

  // Whether the account was saved or deleted after `begun` (none: no).
  bool changed_since(const std::string& account_id, std::optional<std::uint64_t> begun) const;

  // The account was saved or deleted: its work in flight is stopped, work
  // begun before now is stale, and nothing asked later joins it.
  void end(const std::string& account_id);

  // The right to run one pooled conversation of the account, until it is let
  // go. Moves only.
  class Turn {
   public:
    Turn(Turn&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          account_id_(std::move(other.account_id_)),
          heard_(std::move(other.heard_)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn();

    // Set by the connections of the conversation as its server's bytes
    // arrive (net::StreamOptions::heard); started when the turn was given.
    const std::shared_ptr<net::HeardClock>& heard() const { return heard_; }

   private:
    friend class AccountWork;
    Turn(AccountWork* owner, std::string account_id, std::shared_ptr<net::HeardClock> heard)
        : owner_(owner), account_id_(std::move(account_id)), heard_(std::move(heard)) {}
    AccountWork* owner_;
    std::string account_id_;
    std::shared_ptr<net::HeardClock> heard_;
  };

  // The account's turn, after those who asked before. Fails with
  // still_busy(name) once the conversation holding it has heard nothing from
  // its server for the patience; with net::kStopped when the account changes after `begun`
  // meanwhile; with `too_late` when `deadline` passes first.
  struct TurnLimits {
    std::optional<std::uint64_t> begun;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string too_late;
  };
  Result<Turn> take_turn(const std::string& account_id, const std::string& account_name,
                         const TurnLimits& limits = {});

  // Shared work: what each sharer is told when it ends; a sharer that
  // joined work of one account may instead be told still_busy(name) (Busy).
  using Done = std::function<void(const std::shared_ptr<const void>& outcome)>;
  using Busy = std::function<void(const std::string& sentence)>;
  struct Sharer {
    Done done;
    Busy busy;
  };
  struct Sharing {
    WorkKey key;
    std::vector<Sharer> waiting;  // the first is the caller who runs the work
  };
  // `done` joins equal work running or queued since its accounts last
  // changed: null is returned. Otherwise the work is the caller's to run:
  // the returned sharing is handed to finish() at its end. A joined caller
  // with `busy` is answered as one waiting for the account's turn would be:
  // once the conversation holding the turn has heard nothing from its
  // server for the patience, `busy` is called (on a thread of the
  // AccountWork's) and the work's outcome is not told to it.
  std::shared_ptr<Sharing> share(const WorkKey& key, Done done, Busy busy = nullptr);
  // Tells every sharer still waiting the outcome, once; later requests start
  // anew.
  void finish(const std::shared_ptr<Sharing>& sharing, const std::shared_ptr<const void>& outcome);

  // Pieces of one account's queued work that run side by side.
  static constexpr std::size_t kAtOnce = 4;

  // Queues `job` behind the account's queued work, in order; it runs on one
  // of at most kAtOnce threads of the account's, which end when the queue is
  // empty. What a job throws is its own to catch.
  void queue(const std::string& account_id, std::function<void()> job);

  // Threads running queued work now, over all accounts.
  std::size_t queue_threads() const;

 private:
  struct Lane {
    std::uint64_t changed_at = 0;
    std::shared_ptr<net::StopSignal> stop = std::make_shared<net::StopSignal>();
    bool busy = false;
    std::shared_ptr<net::HeardClock> heard;  // of the turn held now
    std::string name;  // as the last caller for a turn named the account
    std::deque<std::uint64_t> asking;  // tickets of those waiting, oldest first
  };
  struct Queue;

  // When the account's server, busy with the turn held now, has been silent
  // for the patience; none while the turn is free. Under mutex_.
  std::optional<std::chrono::steady_clock::time_point> silent_at(const Lane& lane) const;
  // Answers joined callers whose account went silent, until destroyed.
  void watch_joined();

  const std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t changes_ = 0;
  std::uint64_t tickets_ = 0;
  std::map<std::string, Lane> lanes_;
  std::map<WorkKey, std::shared_ptr<Sharing>> shared_;
  // The watcher of joined callers, started with the first of them.
  std::condition_variable joined_changed_;
  bool closing_ = false;
  std::thread watcher_;
  // The queued work, behind a lock of its own so that a job may ask for a
  // turn or share work while another account's queue is changed.
  const std::shared_ptr<Queue> queues_;
};

}  // namespace tovra
