// The commands that run on the main thread answer while a synchronisation is
// under way, also while the pass holds what they read:
// - a receive pass of 1,000 messages from Dovecot into an empty cache, held
//   after storing its window while it waits to write the senders into the
//   address book, which another program holds (tovramail adding a contact);
// - the cache's lock held, as a pass holds it while it stores a window: the
//   commands read the cache through a connection of their own.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "dovecot_mail_fixture.hpp"
#include "engine/cache/contacts.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/cache/schema.hpp"
#include "store/contacts.hpp"
#include "store/replace_file.hpp"

namespace tovra::desktop::test {
namespace {

using namespace std::chrono_literals;

constexpr int kMessages = 1'000;
// Far above any answer of these commands, however loaded the machine; past it
// the command is taken to be waiting for the pass (the test then fails
// instead of hanging).
constexpr auto kAnswerBound = 20s;

struct MainThreadCall {
  const char* name;
  json::Value args;
};

class MainThreadDuringSync : public DovecotMailTest {
 protected:
  MainThreadDuringSync() {
    account_.sync.window = kMessages;
    account_ = sync_testing::save_account(config_dir(), account_, password_);
    for (int n = 0; n < kMessages; ++n) {
      deliver_at("From: Sender " + std::to_string(n) + " <sender" + std::to_string(n) +
                     "@example.test>\r\nSubject: Note " + std::to_string(n) + "\r\n",
                 now() - kMessages + n);
    }
  }

  // The main thread's commands that a pass could hold up: those reading the
  // cache, the address book, the settings and the outbox.
  std::vector<MainThreadCall> main_thread_calls() const {
    return {
        {"get_settings", json::Value::object()},
        {"list_accounts", json::Value::object()},
        {"list_outbox", json::Value::object()},
        {"list_contacts", json::Value::object()},
        {"find_contacts", {{"needle", "sender7"}}},
        {"signature_preview", {{"accountId", account_.id}, {"isReply", false}}},
    };
  }

  // Starts each call on a thread of its own, so that one that waits fails
  // the test instead of stopping it. The futures are the caller's to keep
  // until whatever holds the pass has let go: each waits for its thread.
  std::vector<std::future<Answer>> start(const std::vector<MainThreadCall>& calls) {
    std::vector<std::future<Answer>> pending;
    for (const MainThreadCall& c : calls) {
      pending.push_back(std::async(std::launch::async, [this, c] { return call(c.name, c.args); }));
    }
    return pending;
  }

  // The answers in the calls' order; each must come and be a success.
  static std::vector<Answer> answers_of(const std::vector<MainThreadCall>& calls,
                                        std::vector<std::future<Answer>>& pending) {
    std::vector<Answer> answers;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (pending[i].wait_for(kAnswerBound) != std::future_status::ready) {
        ADD_FAILURE() << calls[i].name << " waited for the pass";
        answers.push_back(error("no answer"));
        continue;
      }
      answers.push_back(pending[i].get());
      EXPECT_TRUE(answers.back().ok) << calls[i].name << ": " << answers.back().value.dump();
    }
    return answers;
  }

  // Suggestions for "sender7" are all senders whose address starts so.
  static void expect_suggestions(const Answer& found) {
    ASSERT_TRUE(found.value.is_array() && !found.value.empty()) << found.value.dump();
    for (const json::Value& person : found.value) {
      EXPECT_TRUE(person["address"].get<std::string>().starts_with("sender7")) << person.dump();
    }
  }

  // The rows the cache holds for the Inbox, read on a connection of the
  // test's own, which no lock of the program's keeps waiting.
  std::size_t stored_rows() {
    auto own = open_cache(config_dir());
    if (!own) return 0;
    auto rows = cached_envelopes(*own, account_.id, "INBOX", 2 * kMessages);
    return rows ? rows->size() : 0;
  }

  // Whether the pass has counted the senders it stored, on the test's own
  // connection: they are written after the rows.
  bool senders_counted() {
    auto own = open_cache(config_dir());
    if (!own) return false;
    auto found = suggest_contacts(*own, "sender7", 8);
    return found && !found->empty();
  }
};

TEST_F(MainThreadDuringSync, CommandsAnswerWhileAPassWaitsForTheAddressBook) {
  const std::filesystem::path book = resolve_contacts_path(config_dir());
  // Declared in this order so that, whatever ends the test, the book is let
  // go before the pass and the calls are waited for.
  std::future<Answer> pass;
  std::vector<std::future<Answer>> pending;
  std::optional<FileLock> held = std::move(FileLock::acquire(lock_path_for(book))).value();

  pass = std::async(std::launch::async, [this] { return call("receive_all"); });
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while ((stored_rows() < kMessages || !senders_counted()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(stored_rows(), static_cast<std::size_t>(kMessages)) << "the pass never stored its window";
  ASSERT_TRUE(senders_counted()) << "the pass never counted the senders of its window";

  const std::vector<MainThreadCall> calls = main_thread_calls();
  pending = start(calls);
  const std::vector<Answer> answers = answers_of(calls, pending);
  // The book is still empty: the suggestions came from the stored window.
  expect_suggestions(answers[4]);
  EXPECT_EQ(pass.wait_for(0s), std::future_status::timeout) << "the pass was not held while the commands ran";

  held.reset();
  ASSERT_EQ(pass.wait_for(120s), std::future_status::ready);
  EXPECT_TRUE(pass.get().ok);
  EXPECT_EQ(load_contacts(book).size(), static_cast<std::size_t>(kMessages));
}

TEST_F(MainThreadDuringSync, CommandsReadTheCacheWhileItsLockIsHeld) {
  ASSERT_TRUE(call("receive_all").ok);
  ASSERT_EQ(stored_rows(), static_cast<std::size_t>(kMessages));
  // An empty book, so that what the contact commands find can only come from
  // the cache.
  const std::filesystem::path book = resolve_contacts_path(config_dir());
  std::filesystem::remove(book);

  std::vector<MainThreadCall> calls = main_thread_calls();
  calls.push_back({"harvest_contacts", json::Value::object()});
  std::vector<std::future<Answer>> pending;
  std::vector<Answer> answers;
  {
    auto cache = state().cache.lock();
    ASSERT_TRUE(cache.ok());
    pending = start(calls);
    answers = answers_of(calls, pending);
  }
  expect_suggestions(answers[4]);
  EXPECT_EQ(load_contacts(book).size(), static_cast<std::size_t>(kMessages)) << "harvested from the cache";
}

}  // namespace
}  // namespace tovra::desktop::test
