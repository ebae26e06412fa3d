// The address-book commands through the dispatcher, on real sealed books and
// the real cache: suggestions from both, the list, saving (a new contact
// taking over a known address keeps what it had), removing, moving the book
// and harvesting thousands of correspondents in one write.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "common/text.hpp"
#include "desktop_fixture.hpp"
#include "engine/cache/cache_fixture.hpp"
#include "engine/cache/contacts.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "store/contacts.hpp"
#include "store/contacts_json.hpp"
#include "store/log.hpp"
#include "store/store_io.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;
using sync_testing::log_lines;
using tovra::testing::read_file;

Contact person(std::string name, std::string email, std::uint32_t count = 0) {
  Contact c;
  c.id = "con_" + name;
  c.name = std::move(name);
  c.email = std::move(email);
  c.message_count = count;
  c.created_at = c.updated_at = c.last_seen = 100;
  return c;
}

json::Value pair(const std::string& name, const std::string& address) {
  return {{"name", name}, {"address", address}};
}

class ContactCommandsTest : public DesktopTest {
 protected:
  fs::path book_file() const { return config_dir() / "contacts.json"; }
  void store(const std::vector<Contact>& contacts, const fs::path& path = {}) {
    ASSERT_TRUE(write_contacts_file(config_dir(), path.empty() ? book_file() : path, contacts).ok());
  }
  std::vector<Contact> book(const fs::path& path = {}) { return load_contacts(path.empty() ? book_file() : path); }
  void seen_in_cache(const std::string& account, const std::string& name, const std::string& address, int times = 1) {
    CacheConnection& cache = **state().cache.lock();
    for (int i = 0; i < times; ++i) ASSERT_TRUE(record_contact_seen(cache, account, name, address, 100 + i).ok());
  }
  void break_cache_lock() {
    try {
      auto held = state().cache.lock();
      throw std::runtime_error("a statement failed half-way");
    } catch (const std::runtime_error&) {
    }
  }
  Contact saved(const json::Value& contact) {
    Answer answer = call("save_contact", {{"contact", contact}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return read_contact(json::ObjectReader(answer.value, ""));
  }
};

TEST_F(ContactCommandsTest, SuggestionsComeFromTheBookFirstThenTheCache) {
  store({person("Ann Archer", "ann@example.test", 5), person("Annette", "annette@work.test", 1)});
  seen_in_cache("acct_1", "Ann again", "ANN@example.test", 3);  // already suggested from the book
  seen_in_cache("acct_1", "Anna Cached", "anna@cache.test", 2);
  seen_in_cache("acct_2", "Bob", "bob@example.test");

  EXPECT_EQ(call("find_contacts", {{"needle", "ann"}}),
            ok(json::Value::array({pair("Ann Archer", "ann@example.test"), pair("Annette", "annette@work.test"),
                                   pair("Anna Cached", "anna@cache.test")})));
  EXPECT_EQ(call("find_contacts", {{"needle", "BOB"}}), ok(json::Value::array({pair("Bob", "bob@example.test")})));
  // Fewer than two characters (bytes) asks nobody, even with a broken cache.
  break_cache_lock();
  for (const char* needle : {"", "a", " b "}) EXPECT_EQ(call("find_contacts", {{"needle", needle}}), ok(json::Value::array()));
  EXPECT_EQ(call("find_contacts", {{"needle", "ann"}}), error("cache unavailable"));
}

TEST_F(ContactCommandsTest, EightBookHitsNeedNoCache) {
  std::vector<Contact> many;
  for (int i = 0; i < 10; ++i) many.push_back(person("Émile " + std::to_string(i), "e" + std::to_string(i) + "@x.test", i));
  store(many);
  break_cache_lock();
  Answer answer = call("find_contacts", {{"needle", "É"}});  // one letter, two bytes
  ASSERT_TRUE(answer.ok) << answer.value;
  ASSERT_EQ(answer.value.size(), 8u);
  EXPECT_EQ(answer.value[0], pair("Émile 9", "e9@x.test"));  // most messages first
}

TEST_F(ContactCommandsTest, TheListIsTheBookInContactOrder) {
  Contact favourite = person("Zed", "zed@example.test");
  favourite.favorite = true;
  store({person("Amy", "amy@example.test", 1), favourite, person("Bea", "bea@corp.test", 3)});
  auto names = [&](const json::Value& payload) {
    std::vector<std::string> out;
    for (const auto& contact : call("list_contacts", payload).value) out.push_back(contact["name"]);
    return out;
  };
  EXPECT_EQ(names(json::Value::object()), (std::vector<std::string>{"Zed", "Bea", "Amy"}));
  EXPECT_EQ(names({{"needle", nullptr}}), (std::vector<std::string>{"Zed", "Bea", "Amy"}));
  EXPECT_EQ(names({{"needle", " CORP "}}), std::vector<std::string>{"Bea"});
  EXPECT_EQ(call("list_contacts").value[0], serialize_contact(favourite));
}

TEST_F(ContactCommandsTest, NewAndEditedContacts) {
  // New: a fresh id, the address trimmed, other addresses tidied.
  Contact first = saved({{"id", ""},
                         {"name", "Ann"},
                         {"email", "  ann@example.test "},
                         {"other_emails", {"ANN@example.test", " ", "ann@home.test"}}});
  EXPECT_TRUE(first.id.starts_with("con_"));
  EXPECT_EQ(first.email, "ann@example.test");
  EXPECT_EQ(first.other_emails, std::vector<std::string>{"ann@home.test"});
  EXPECT_EQ(first.created_at, first.updated_at);
  EXPECT_EQ(book(), std::vector<Contact>{first});

  // Two people with a name and no address are two contacts.
  Contact no_address_1 = saved({{"id", ""}, {"name", "Caller"}, {"email", ""}});
  Contact no_address_2 = saved({{"id", ""}, {"name", "Caller"}, {"email", ""}});
  EXPECT_NE(no_address_1.id, no_address_2.id);

  // An edit keeps its id and what it carries; one whose id is gone is appended.
  json::Value edit = serialize_contact(first);
  edit["phone"] = "+1 555 0100";
  edit["message_count"] = 9;
  Contact edited = saved(edit);
  EXPECT_EQ(edited.id, first.id);
  EXPECT_EQ(edited.message_count, 9u);
  Contact orphan = saved({{"id", "con_gone"}, {"name", "Back again"}, {"email", "back@example.test"}});
  EXPECT_EQ(book(), (std::vector<Contact>{edited, no_address_1, no_address_2, orphan}));

  const std::string before = read_file(book_file());
  EXPECT_EQ(call("save_contact", {{"contact", {{"id", ""}, {"name", "  "}, {"email", " "}}}}),
            error("a contact needs at least a name or an address"));
  EXPECT_EQ(call("save_contact", {{"contact", {{"id", ""}, {"name", "No address key"}}}}),
            error("invalid args `contact` for command `save_contact`: missing field `email`"));
  EXPECT_EQ(read_file(book_file()), before);
}

// The form of a new contact knows nothing of the one it takes over: what it
// leaves blank keeps the known contact's value, and no address is lost.
TEST_F(ContactCommandsTest, ANewContactTakingOverAKnownAddressKeepsWhatItHad) {
  Contact known = person("Ann Archer", "ann@example.test", 7);
  known.other_emails = {"ann@home.test", "a.archer@old.test"};
  known.company = "Archer & Co";
  known.phone = "+1 555 0100";
  known.notes = "Prefers mornings";
  known.favorite = true;
  known.last_seen = 500;
  store({person("Someone", "someone@example.test"), known});

  Contact taken = saved({{"id", ""},
                         {"name", "Ann A."},
                         {"email", "ANN@home.test"},  // her other address
                         {"phone", "+1 555 0199"},
                         {"other_emails", {"ann@new.test"}},
                         {"message_count", 2}});
  Contact expected = known;
  expected.name = "Ann A.";                // given
  expected.phone = "+1 555 0199";          // given
  expected.email = "ANN@home.test";        // the address as given leads
  expected.other_emails = {"ann@new.test", "ann@example.test", "a.archer@old.test"};
  expected.updated_at = taken.updated_at;  // the rest as it was: id, created_at, count 7, favourite, notes
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(book(), (std::vector<Contact>{person("Someone", "someone@example.test"), expected}));
}

TEST_F(ContactCommandsTest, DeleteRemovesByIdAndWritesNothingElse) {
  store({person("Ann", "ann@example.test"), person("Bob", "bob@example.test")});
  EXPECT_EQ(call("delete_contact", {{"id", "con_Ann"}}), ok(nullptr));
  EXPECT_EQ(book(), std::vector<Contact>{person("Bob", "bob@example.test")});
  EXPECT_EQ(call("delete_contact", {{"id", "con_nobody"}}), ok(nullptr));
  EXPECT_EQ(book(), std::vector<Contact>{person("Bob", "bob@example.test")});
}

TEST_F(ContactCommandsTest, MovingTheBookToAFolderAndOntoAnotherBook) {
  EXPECT_EQ(call("contacts_file_path"), ok(book_file().string()));
  const std::vector<Contact> mine = {person("Ann", "ann@example.test"), person("Bob", "bob@example.test"),
                                     person("Nameless", "")};
  store(mine);
  const std::string mine_bytes = read_file(book_file());

  // Into a folder: the book goes there as contacts.json; the old file stays.
  const fs::path synced = home_.root() / "Synced";
  fs::create_directories(synced);
  EXPECT_EQ(call("move_contacts", {{"path", synced.string()}}), ok((synced / "contacts.json").string()));
  EXPECT_EQ(book(synced / "contacts.json"), mine);
  EXPECT_EQ(read_file(book_file()), mine_bytes);
  EXPECT_EQ(load_settings(config_dir()).contacts_path, (synced / "contacts.json").string());
  EXPECT_EQ(call("contacts_file_path"), ok((synced / "contacts.json").string()));
  EXPECT_EQ(log_lines(config_dir()).back(), "Address book moved to " + (synced / "contacts.json").string());

  // Onto a book that exists: its own contacts first, then only the people it lacks.
  const fs::path shared = home_.root() / "shared.json";
  Contact theirs = person("Bobby", "BOB@example.test");
  theirs.id = "con_Ann";  // an id the moved book uses too
  store({theirs}, shared);
  Answer answer = call("move_contacts", {{"path", shared.string()}});
  EXPECT_EQ(answer, ok(shared.string()));
  std::vector<Contact> merged = book(shared);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0], theirs);
  EXPECT_EQ(merged[1].email, "ann@example.test");
  EXPECT_NE(merged[1].id, "con_Ann");  // a fresh id: ids stay unique
  EXPECT_EQ(merged[2], person("Nameless", ""));

  // To where it already is: unchanged.
  const std::string shared_bytes = read_file(shared);
  EXPECT_EQ(call("move_contacts", {{"path", shared.string()}}), ok(shared.string()));
  EXPECT_EQ(read_file(shared), shared_bytes);
}

TEST_F(ContactCommandsTest, AMoveThatCannotGoThereChangesNoSetting) {
  store({person("Ann", "ann@example.test")});
  EXPECT_EQ(call("move_contacts", {{"path", "relative/contacts.json"}}),
            error("choose a full path for the address book, not \"relative/contacts.json\""));
  // A file that is not an address book is never written over.
  const fs::path notes = home_.root() / "notes.txt";
  tovra::testing::write_file(notes, "my notes");
  Answer answer = call("move_contacts", {{"path", notes.string()}});
  EXPECT_EQ(answer, error(notes.string() + " is not an address book; it was left as it is (choose another place for "
                                           "the address book)"));
  EXPECT_EQ(read_file(notes), "my notes");
  EXPECT_EQ(load_settings(config_dir()).contacts_path, "");
}

// Counts the address book's replacements in its folder while it lives.
class BookWrites {
 public:
  explicit BookWrites(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~BookWrites() { close(fd_); }
  int count(const std::string& name) {
    int seen = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->len > 0 && name == event->name) ++seen;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  }

 private:
  int fd_;
};

TEST_F(ContactCommandsTest, HarvestingThousandsOfCorrespondentsWritesTheBookOnce) {
  const Account own = save(sync_testing::imap_account("Me@Example.test", 993, Security::tls));
  store({person("Known", "known@example.test", 4)});
  {
    CacheConnection& cache = **state().cache.lock();
    tovra::testing::exec_or_throw(cache, "BEGIN");
    for (int i = 0; i < 3000; ++i) {
      const std::string address = "person" + std::to_string(i) + "@example.test";
      ASSERT_TRUE(record_contact_seen(cache, "acct_1", "Person " + std::to_string(i), address, 1000 + i).ok());
    }
    ASSERT_TRUE(record_contact_seen(cache, "acct_1", "Known", "known@example.test", 900).ok());
    ASSERT_TRUE(record_contact_seen(cache, "acct_1", "Me", "ME@example.test", 900).ok());
    ASSERT_TRUE(record_contact_seen(cache, "acct_1", "Not an address", "nobody", 900).ok());
    tovra::testing::exec_or_throw(cache, "COMMIT");
  }

  BookWrites writes(config_dir());
  const std::int64_t before = unix_now();
  EXPECT_EQ(call("harvest_contacts"), ok(3000));
  EXPECT_EQ(writes.count("contacts.json"), 1);

  const std::vector<Contact> harvested = book();
  ASSERT_EQ(harvested.size(), 3001u);
  EXPECT_EQ(harvested[0].message_count, 5u);  // known: one more message, seen now
  EXPECT_GE(harvested[0].last_seen, before);
  for (const Contact& contact : harvested) {
    EXPECT_NE(ascii_lower(contact.email), ascii_lower(own.email));
    EXPECT_NE(contact.email, "nobody");
  }
  EXPECT_EQ(log_lines(config_dir()).back(), "Added 3000 contact(s) from your mail");

  // A second harvest adds nobody and counts everyone once more, in one write too.
  EXPECT_EQ(call("harvest_contacts"), ok(0));
  EXPECT_EQ(writes.count("contacts.json"), 1);
  EXPECT_EQ(book()[0].message_count, 6u);
}

TEST_F(ContactCommandsTest, HarvestingAnEmptyCacheAddsNobody) {
  EXPECT_EQ(call("harvest_contacts"), ok(0));
  EXPECT_EQ(log_lines(config_dir()).back(), "Added 0 contact(s) from your mail");
  break_cache_lock();
  EXPECT_EQ(call("harvest_contacts"), error("cache unavailable"));
}

// One write for everyone: when it cannot be made, the harvest says why
// rather than count contacts it did not add.
TEST_F(ContactCommandsTest, AHarvestThatCannotWriteTheBookSaysWhy) {
  seen_in_cache("acct_1", "Ann", "ann@example.test");
  const fs::path notes = home_.root() / "notes.txt";
  tovra::testing::write_file(notes, "my notes");
  Settings settings;
  settings.contacts_path = notes.string();
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  EXPECT_EQ(call("harvest_contacts"), error(notes.string() + " is not an address book; it was left as it is (choose "
                                                             "another place for the address book)"));
  EXPECT_EQ(read_file(notes), "my notes");
  EXPECT_TRUE(log_lines(config_dir()).empty());
}

}  // namespace
}  // namespace tovra::desktop::test
