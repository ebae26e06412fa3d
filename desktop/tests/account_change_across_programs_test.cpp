// tovramail refreshing an account while the desktop saves it with another
// mailbox, or deletes it: the command line began before the change and reads
// the old mailbox after it, but writes nothing of it into the shared cache.
// Its server is reached through a relay that holds the server's words until
// the desktop is done, so the command's refresh runs across the change.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "engine/cache/schema.hpp"
#include "mailbox_fixture.hpp"
#include "peers/process.hpp"
#include "store/records_json.hpp"

namespace tovra::desktop::test {
namespace {

using namespace std::chrono_literals;

// Forwards connections to a port on 127.0.0.1; what the server sends waits
// until open() (what the client sends goes through at once).
class HeldRelay {
 public:
  explicit HeldRelay(std::uint16_t target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
      throw std::runtime_error("the relay could not listen");
    }
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] { accept_all(); });
  }
  ~HeldRelay() {
    stopping_ = true;
    accepting_.join();
    for (std::thread& relay : relays_) relay.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  bool reached() const { return accepted_ > 0; }
  void open() { opened_ = true; }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void accept_all() {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      ++accepted_;
      relays_.emplace_back([this, client] { relay(client); });
    }
  }

  void relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(target_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char buffer[16384];
      while (!stopping_) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, static_cast<short>(opened_ ? POLLIN : 0), 0}};
        if (::poll(ends, 2, 50) <= 0) continue;
        bool done = false;
        for (int from = 0; from < 2 && !done; ++from) {
          if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t got = ::read(ends[from].fd, buffer, sizeof buffer);
          done = got <= 0 || ::write(ends[1 - from].fd, buffer, static_cast<std::size_t>(got)) != got;
        }
        if (done) break;
      }
    }
    ::close(server);
    ::close(client);
  }

  std::uint16_t target_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false, opened_ = false;
  std::atomic<int> accepted_ = 0;
  std::thread accepting_;
  std::vector<std::thread> relays_;  // touched by the accepting thread only until it is joined
};

class AccountChangeAcrossPrograms : public MailboxTest {
 protected:
  // The account reads its old mailbox through the relay; a refresh by
  // tovramail is under way, waiting for the server's greeting.
  void start_held_refresh(HeldRelay& relay) {
    for (int day = 1; day <= 3; ++day) deliver("INBOX", message("Ann <ann@example.test>", "old " + std::to_string(day), day));
    Account through = account_;
    through.incoming.port = relay.port();
    account_ = store(through);
    refresh_ = std::async(std::launch::async, [this] {
      std::string printed;
      peers::run_program({TOVRAMAIL_PATH, "--config-dir", config_dir().string(), "--json", "list", "--account",
                          account_.name, "--refresh"},
                         &printed);
      return printed;
    });
    for (int waited = 0; !relay.reached() && waited < 400; ++waited) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(relay.reached()) << "tovramail never reached the server";
  }

  // What the command line printed once the relay let the old server speak.
  std::string finish_refresh(HeldRelay& relay) {
    relay.open();
    if (refresh_.wait_for(60s) != std::future_status::ready) throw std::runtime_error("tovramail did not end");
    return refresh_.get();
  }

  // Rows of the account in each table of the cache file.
  std::int64_t rows_of_account(const std::string& table) {
    auto cache = open_cache(config_dir());
    if (!cache) throw std::runtime_error(cache.error());
    auto counted = cache->prepare("SELECT COUNT(*) FROM " + table + " WHERE account_id = ?1");
    if (!counted) throw std::runtime_error(counted.error());
    counted->bind(1, account_.id);
    if (!counted->step().ok()) throw std::runtime_error("the count failed");
    return counted->column_int64(0);
  }

  std::future<std::string> refresh_;
};

TEST_F(AccountChangeAcrossPrograms, ARefreshOfTheOldMailboxAcrossTheDesktopsSaveWritesNothing) {
  HeldRelay relay(port());
  start_held_refresh(relay);

  // The desktop moves the account to another mailbox and lists it.
  const std::string moved_to = sync_testing::user_name(sync_testing::next_user());
  for (int day = 1; day <= 2; ++day) {
    sync_testing::dovecot().deliver(moved_to, "INBOX", message("Bo <bo@example.test>", "new " + std::to_string(day), day));
  }
  Account moved = account_;
  moved.incoming.port = port();
  moved.incoming.username = moved_to;
  ASSERT_TRUE(call("save_account", {{"account", serialize_account(moved)}, {"password", password_of(moved_to)}}).ok);
  ASSERT_EQ(subjects(rows(account_, "INBOX", true)), (std::vector<std::string>{"new 2", "new 1"}));

  const std::string printed = finish_refresh(relay);
  Answer cached = call("cached_messages", in(account_, "INBOX"));
  ASSERT_TRUE(cached.ok) << cached.value;
  EXPECT_EQ(subjects(cached.value), (std::vector<std::string>{"new 2", "new 1"})) << "tovramail printed " << printed;
}

TEST_F(AccountChangeAcrossPrograms, AnAccountDeletedWhileTheOtherProgramRefreshesItLeavesNoRow) {
  HeldRelay relay(port());
  start_held_refresh(relay);
  ASSERT_TRUE(call("delete_account", {{"id", account_.id}}).ok);

  const std::string printed = finish_refresh(relay);
  for (const char* table : {"envelopes", "bodies", "folder_state", "contacts", "known_folders", "local_changes"}) {
    EXPECT_EQ(rows_of_account(table), 0) << table << "; tovramail printed " << printed;
  }
}

}  // namespace
}  // namespace tovra::desktop::test
