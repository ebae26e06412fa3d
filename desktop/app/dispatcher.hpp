#pragma once
// The handler of every front-end call: the name is looked up in the command
// table, the arguments are read, and the body runs — a synchronous command at
// once on the calling (main) thread, an asynchronous one on the worker pool.
// The answer is one JSON value, or one sentence as a JSON string.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application.hpp"
#include "common/json.hpp"
#include "engine/state/blocking_pool.hpp"

namespace tovra::desktop {

struct Answer {
  bool ok = false;
  json::Value value;  // the result, or the error sentence as a string

  bool operator==(const Answer&) const = default;
};

// Takes exactly one answer, always on the shell's main thread.
using ReplyChannel = std::function<void(Answer)>;

struct Call {
  std::string name;
  std::optional<json::Value> payload;  // none when the call carried raw bytes
  ReplyChannel reply;
};

// "Command {name} not found": the shell's answer to a name that is not handled.
std::string command_not_found(std::string_view name);

// "{name} is not built yet": a command of the table whose body does not exist.
std::string not_built_yet(std::string_view name);

// The answer to a call whose account was saved or deleted while it ran: the
// save replaced what it did, so the page shows no failure for it.
Answer stopped_answer();

class Dispatcher {
 public:
  explicit Dispatcher(Application& app, std::size_t workers = 16);
  // Waits for the commands still running; those still queued never run.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False for a name outside the table (the caller answers
  // command_not_found); otherwise the answer comes through the call's reply
  // channel, at once for a synchronous command.
  bool dispatch(Call call);

 private:
  // The commands waiting in accounts' queues, which outlive no dispatcher.
  struct InFlight {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
    bool stopping = false;
  };

  Application& app_;
  const std::shared_ptr<InFlight> in_flight_ = std::make_shared<InFlight>();
  BlockingPool workers_;
  // Calls over every account, which wait on each account's server up to the
  // accounts' patience: on workers of their own, however many wait, no
  // other command (a save of the account they wait on, say) waits for a
  // worker behind them.
  BlockingPool every_account_workers_;
};

// The answer a shell gives to any call: the dispatcher's, or "Command {name}
// not found" for a name it does not handle.
void handle_call(Dispatcher& dispatcher, Call call);

}  // namespace tovra::desktop
