// The address book on real files: noting correspondents, matching, ordering,
// search, its place, and what a save does with a file it cannot read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <thread>

#include "common/json.hpp"
#include "store/account_store.hpp"
#include "store/contacts.hpp"
#include "store/contacts_json.hpp"
#include "store/seal.hpp"
#include "store_test_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::IsolatedHome;
using testing::read_file;
using testing::damaged_beside;
using testing::write_file;

// Far later than the 100 that contact() puts into its times, so a sighting at kT moves last_seen
// forward unless a test sets that field itself.
constexpr std::int64_t kT = 1'700'000'000;

// Starts with one message and each time at 100. The tests count from there: one sighting makes 2,
// and a time below 100 is an older message.
Contact contact(std::string id, std::string name, std::string email, std::vector<std::string> others = {}) {
  Contact c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.email = std::move(email);
  c.other_emails = std::move(others);
  c.created_at = c.updated_at = c.last_seen = 100;
  c.message_count = 1;
  return c;
}

// The declaration order matters, as dir is taken from home and book from dir. Nothing is created
// up front, so a test can show that an operation wrote nothing at all.
class AddressBook : public ::testing::Test {
 protected:
  IsolatedHome home;
  fs::path dir = home.config_dir();
  fs::path book = dir / "contacts.json";

  // A failed ASSERT here returns from this helper and not from the test, which then runs on with
  // whatever book is there.
  void store(const std::vector<Contact>& contacts) { ASSERT_TRUE(write_contacts_file(dir, book, contacts).ok()); }
  Status note(std::string_view name, std::string_view address, std::int64_t when = kT) {
    return note_correspondent(dir, book, name, address, when);
  }
  std::string log_text() const { return testing::log_text(dir); }
};

TEST_F(AddressBook, NotingCountsTheFirstContactWithTheAddress) {
  store({contact("con_1", "Ann", "Ann@Example.test"), contact("con_2", "", "x@example.test", {"", "bob@work.test"})});

  // The address matches after trimming and without regard to letter case. The time 50 lies before
  // the stored 100, so the count rises to 2 while last_seen stays.
  ASSERT_TRUE(note("Someone Else", "  ann@EXAMPLE.test ", 50).ok());
  ASSERT_TRUE(note("  Bob Builder ", "BOB@work.test", 200).ok());
  auto contacts = load_contacts(book);
  ASSERT_EQ(contacts.size(), 2u) << "no contact added";
  EXPECT_EQ(contacts[0].message_count, 2u);
  EXPECT_EQ(contacts[0].last_seen, 100) << "an older message keeps last_seen";
  EXPECT_EQ(contacts[0].name, "Ann") << "a contact with a name keeps it";
  EXPECT_EQ(contacts[0].updated_at, 100) << "noting never touches updated_at";
  EXPECT_EQ(contacts[1].message_count, 2u) << "matched on its second other address";
  EXPECT_EQ(contacts[1].last_seen, 200);
  EXPECT_EQ(contacts[1].name, "Bob Builder") << "an empty name is filled, trimmed";

  // A name of blanks counts as no name and must not wipe out the one filled in just before.
  ASSERT_TRUE(note("   ", "bob@work.test").ok());
  EXPECT_EQ(load_contacts(book)[1].name, "Bob Builder");
}

TEST_F(AddressBook, NotingANewAddressAppendsAContact) {
  store({contact("con_1", "Ann", "ann@example.test")});
  // Trimming is the only change made to the address; case is ignored in matching but kept in what
  // is stored. The three times of a new contact all come from the message, not from the clock.
  ASSERT_TRUE(note("  Carol  ", "  Carol@Example.TEST ", kT).ok());
  auto contacts = load_contacts(book);
  ASSERT_EQ(contacts.size(), 2u);
  const Contact& added = contacts[1];
  EXPECT_TRUE(added.id.starts_with("con_")) << added.id;
  EXPECT_EQ(added.name, "Carol");
  EXPECT_EQ(added.email, "Carol@Example.TEST") << "trimmed, letter case kept";
  EXPECT_EQ(added.message_count, 1u);
  EXPECT_EQ(added.last_seen, kT);
  EXPECT_EQ(added.created_at, kT);
  EXPECT_EQ(added.updated_at, kT);
  EXPECT_TRUE(added.other_emails.empty());
  EXPECT_FALSE(added.favorite);
}

TEST_F(AddressBook, AddressesWithoutAnAtSignWriteNothing) {
  for (const char* address : {"", "   ", "no-at-sign"}) {
    ASSERT_TRUE(note("Name", address).ok()) << address;
  }
  // The batch form follows the same rule: entries without an at sign are skipped and the call
  // still succeeds. With nothing left to note, not even a lock file or the directory may appear.
  const Correspondent none[] = {{"a", "", kT}, {"b", "nobody", kT}};
  ASSERT_TRUE(note_correspondents(dir, book, none).ok());
  EXPECT_FALSE(fs::exists(book)) << "not even created";
  EXPECT_FALSE(fs::exists(dir)) << "nothing at all was written";
}

TEST_F(AddressBook, CountStopsAtItsLargestValue) {
  Contact busy = contact("con_1", "Busy", "busy@example.test");
  // One more would wrap an unsigned 32-bit count to 0 and send the most frequent contact to the
  // end of the list, because the order goes by count.
  busy.message_count = std::numeric_limits<std::uint32_t>::max();
  store({busy});
  ASSERT_TRUE(note("", "busy@example.test").ok());
  EXPECT_EQ(load_contacts(book)[0].message_count, std::numeric_limits<std::uint32_t>::max());
}

// The book is replaced (a new file, so a new inode) only when its contacts
// change; a change that leaves them as they were writes nothing.
TEST_F(AddressBook, ABookTheChangeLeavesAsItWasIsNotWrittenAgain) {
  Contact busy = contact("con_1", "Busy", "busy@example.test");
  // With the count at its maximum and last_seen at kT, a sighting at kT - 1 has nothing left to
  // change. On an ordinary contact the count would go up and the book would be written.
  busy.message_count = std::numeric_limits<std::uint32_t>::max();
  busy.last_seen = kT;
  const std::vector<Contact> stored = {busy};
  struct Case {
    const char* name;
    std::function<Status()> change;
    bool rewritten;
  };
  const Case cases[] = {
      {"the same contacts again", [&] { return write_contacts_file(dir, book, stored); }, false},
      {"a sighting that changes no field", [&] { return note("", "busy@example.test", kT - 1); }, false},
      {"a no-op change", [&] { return update_contacts(dir, book, [](std::vector<Contact>&) { return Status{}; }); },
       false},
      {"a later sighting", [&] { return note("", "busy@example.test", kT + 1); }, true},
      {"a new sender", [&] { return note("New", "new@example.test"); }, true},
  };
  for (const Case& c : cases) {
    // Puts the book back before each case, so a change made by one does not carry into the next.
    store(stored);
    // Every write renames a new file over the book: a new inode.
    const auto inode = [&] {
      struct stat info {};
      return ::stat(book.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    // The old book still exists while the temporary file is being written, so the two cannot share
    // an inode number, and a replaced book is sure to show a different one.
    const auto before = inode();
    const std::string bytes = read_file(book);
    ASSERT_TRUE(c.change().ok()) << c.name;
    EXPECT_EQ(inode() != before, c.rewritten) << c.name;
    if (!c.rewritten) {
      // The inode alone would miss a file rewritten in place, so the bytes are compared as well.
      EXPECT_EQ(read_file(book), bytes) << c.name;
    }
  }
}

TEST_F(AddressBook, NotingABatchCountsEveryMessageInOrder) {
  store({contact("con_1", "Ann", "ann@example.test")});
  // Ann starts at 1 and is seen twice, which makes 3, and her latest time is kT + 2. Dan is added
  // by the second entry and matched by the fourth in the same batch, in spite of the capitals: the
  // count is 2, the name stays Dan and last_seen becomes kT + 5. The entry nobody has no at sign
  // and is passed over without failing the batch.
  const Correspondent batch[] = {
      {"Ann", "ann@example.test", kT},   {"Dan", "dan@example.test", kT + 1}, {"", "nobody", kT},
      {"Daniel", "DAN@example.test", kT + 5}, {"Ann", "ann@example.test", kT + 2},
  };
  ASSERT_TRUE(note_correspondents(dir, book, batch).ok());
  auto contacts = load_contacts(book);
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0].message_count, 3u);
  EXPECT_EQ(contacts[0].last_seen, kT + 2);
  EXPECT_EQ(contacts[1].email, "dan@example.test");
  EXPECT_EQ(contacts[1].name, "Dan");
  EXPECT_EQ(contacts[1].message_count, 2u);
  EXPECT_EQ(contacts[1].last_seen, kT + 5);
}

TEST_F(AddressBook, ALargeBatchAddsEveryNewAddressOnceWithItsOwnId) {
  store({contact("con_1", "Ann", "ann@example.test", {"ann@home.test"})});
  std::vector<Correspondent> batch;
  // The remainder makes 1000 addresses that each come twice: person0 is at i = 0 and again at i =
  // 1000. The second must find the contact added earlier in the same batch, or 2000 would be
  // added.
  for (int i = 0; i < 2000; ++i) batch.push_back({"", "person" + std::to_string(i % 1000) + "@example.test", kT + i});
  // Matches the other address of the stored contact, so her count goes from 1 to 2 and the total
  // stays at 1000 new contacts plus one.
  batch.push_back({"", "ANN@HOME.TEST", kT});
  ASSERT_TRUE(note_correspondents(dir, book, batch).ok());
  auto contacts = load_contacts(book);
  ASSERT_EQ(contacts.size(), 1001u);
  EXPECT_EQ(contacts[0].message_count, 2u);
  std::set<std::string> ids;
  for (const Contact& c : contacts) ids.insert(c.id);
  // The ids are made in one quick run, so a generator that relied on the time alone would repeat
  // itself here.
  EXPECT_EQ(ids.size(), contacts.size());
  for (std::size_t i = 1; i < contacts.size(); ++i) EXPECT_EQ(contacts[i].message_count, 2u) << contacts[i].email;
}

// Folder synchronisations of several accounts noting senders at once: no
// count and no new contact is lost, because each batch is one load-change-save
// under the book's lock.
TEST_F(AddressBook, ConcurrentNotingLosesNothing) {
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  // Each thread writes to its own element, so the counters need no lock. Expectations wait until
  // the threads have been joined.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable t is copied because it changes while the threads run; the rest is captured
    // by reference and outlives them thanks to the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The shared address tests the count and the other one tests adding. Four threads with 25
        // batches make 100 sightings of the shared address and 100 single contacts, 101 in total.
        const Correspondent batch[] = {{"", "shared@example.test", kT},
                                       {"", "t" + std::to_string(t) + "-" + std::to_string(i) + "@example.test", kT}};
        if (!note_correspondents(dir, book, batch)) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  auto contacts = load_contacts(book);
  ASSERT_EQ(contacts.size(), static_cast<std::size_t>(1 + kThreads * kEach));
  // Each batch names the shared address first, so whichever thread gets the lock first adds it at
  // the front.
  EXPECT_EQ(contacts[0].email, "shared@example.test");
  EXPECT_EQ(contacts[0].message_count, static_cast<std::uint32_t>(kThreads * kEach));
  std::set<std::string> ids;
  for (const Contact& c : contacts) ids.insert(c.id);
  EXPECT_EQ(ids.size(), contacts.size()) << "every contact id is distinct";
}

// A full disk: the update fails, the log says so, the old book stays and no
// empty temporary file is left. The disk is made full for a child process by
// a file-size limit (the log line still fits under it; the book does not).
TEST_F(AddressBook, AnUpdateThatCannotBeWrittenIsLoggedAndLeavesNoTemporaryFile) {
  std::vector<Contact> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back(contact("con_" + std::to_string(i), "Person " + std::to_string(i),
                           "person" + std::to_string(i) + "@example.test"));
  }
  store(many);
  const std::string before = read_file(book);
  // Guards the premise of the test: the book has to be well above the limit of 1024 bytes set
  // below, or the write would succeed.
  ASSERT_GT(before.size(), 2048u);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit holds for the child alone, so the parent can still write. A write beyond it raises
    // SIGXFSZ, which would end the process; with the signal ignored, the write fails with an error
    // instead, and that error gives the text File too large in the log.
    struct rlimit limit {1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code is turned round: the child reports 0 when noting failed, as it should, and 1
    // when it went through.
    Status noted = note("New Person", "new@example.test");
    ::_exit(noted.ok() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the update must fail";

  // The parent looks at what the child left on disk: the old book, no temporary file, and the log
  // line with both paths.
  EXPECT_EQ(read_file(book), before);
  EXPECT_FALSE(fs::exists(dir / "contacts.json.tmp"));
  EXPECT_NE(log_text().find("Could not update the address book " + book.string() + ": could not write " +
                            (dir / "contacts.json.tmp").string() + ": File too large\n"),
            std::string::npos)
      << log_text();
}

TEST(ContactRules, Matching) {
  // The stored addresses are untidy too, with spaces around one and a blank among the others. Both
  // sides have to be trimmed and compared without case, and a blank must not match a blank.
  const Contact c = contact("con_1", "Ann", " Ann@Example.test ", {"  ", "ann@home.test"});
  EXPECT_TRUE(contact_has_address(c, "ann@example.TEST"));
  EXPECT_TRUE(contact_has_address(c, "\tANN@HOME.test "));
  EXPECT_FALSE(contact_has_address(c, "")) << "blank addresses of the contact match nothing";
  // The whole address has to agree; the beginning of one is not enough.
  EXPECT_FALSE(contact_has_address(c, "ann@example"));
}

TEST(ContactRules, OrderAndSearch) {
  Contact fav = contact("con_f", "zed", "z@corp.test");
  fav.favorite = true;
  Contact busy = contact("con_b", "Yves", "y@example.test");
  busy.message_count = 9;
  Contact acme = contact("con_a", "bea", "b@home.test", {"bea@acme.test"});
  acme.company = "acme works";
  Contact beatrice = contact("con_c", "Bea", "beatrice@example.test");
  Contact prefix = contact("con_p", "Be", "p@example.test");
  Contact twin1 = contact("con_t1", "Twin", "twin@example.test");
  Contact twin2 = contact("con_t2", "twin", "TWIN@example.test");
  const std::vector<Contact> all = {twin1, acme, busy, beatrice, fav, prefix, twin2};

  auto ids = [](const std::vector<Contact>& list) {
    std::vector<std::string> out;
    for (const Contact& c : list) out.push_back(c.id);
    return out;
  };
  struct Case {
    const char* query;
    std::uint32_t limit;
    std::vector<std::string> expected;
  };
  // A blank query matches everyone. The limit is applied after sorting, so a limit of 3 gives the
  // first three of the ordered list and not the first three stored.
  const Case cases[] = {
      // favourites, then count, then name (a prefix first), then email; equal ones keep their order
      {"", 100, {"con_f", "con_b", "con_p", "con_a", "con_c", "con_t1", "con_t2"}},
      {"  ", 3, {"con_f", "con_b", "con_p"}},
      {"ACME", 100, {"con_a"}},              // company, in capitals
      {"@example.test", 100, {"con_b", "con_p", "con_c", "con_t1", "con_t2"}},
      {"acme.test", 100, {"con_a"}},         // an other address
      {"bea", 100, {"con_a", "con_c"}},
      {"nothing", 100, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(filter_contacts(all, c.query, c.limit)), c.expected) << "query \"" << c.query << "\"";
  }
  // The comparison is three-way and leaves out the id, so two different contacts can compare as 0.
  // Code that needs to know whether they are the same contact must look at the id.
  EXPECT_TRUE(contact_order(twin1, twin2) == 0);
  EXPECT_TRUE(contact_order(fav, busy) < 0);
}

TEST_F(AddressBook, SearchReadsTheBookAtItsPlace) {
  store({contact("con_1", "Ann", "ann@example.test"), contact("con_2", "Bob", "bob@example.test")});
  // The search is given the configuration directory, not the book, and works out the place itself.
  // The query is matched without regard to case.
  auto found = search_contacts(dir, "BOB", 10);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "con_2");
}

TEST_F(AddressBook, Place) {
  EXPECT_EQ(resolve_contacts_path(dir), dir / "contacts.json");

  Settings settings;
  const fs::path folder = home.root() / "shared";
  fs::create_directories(folder);
  // A setting that names an existing folder means contacts.json inside it. The blanks around it
  // are trimmed, since they would otherwise become part of the path.
  settings.contacts_path = "  " + folder.string() + "\t";
  ASSERT_TRUE(save_settings(dir, settings).ok());
  EXPECT_EQ(resolve_contacts_path(dir), folder / "contacts.json");

  // Nothing at this path is a folder, so the setting is taken as the file itself and keeps its own
  // name.
  const fs::path file = home.root() / "elsewhere" / "people.book";
  settings.contacts_path = " " + file.string() + " ";
  ASSERT_TRUE(save_settings(dir, settings).ok());
  EXPECT_EQ(resolve_contacts_path(dir), file);

  // The test does not create the folder elsewhere, so the save has to. The search then finds the
  // contact through the settings, and the default place stays unused.
  ASSERT_TRUE(note_correspondent(dir, resolve_contacts_path(dir), "Ann", "ann@example.test", kT).ok());
  EXPECT_EQ(search_contacts(dir, "", 10).size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "contacts.json"));
}

TEST_F(AddressBook, PlainBookIsReadAndSealedByTheNextChange) {
  // Written without sealing, as plain JSON. Reading accepts that form and leaves the file alone;
  // it is the next save that seals it.
  write_file(book, json::compact(serialize_book({contact("con_1", "Ann", "ann@example.test")})));
  ASSERT_EQ(load_contacts(book).size(), 1u);
  ASSERT_TRUE(note("", "ann@example.test").ok());
  auto envelope = deserialize_sealed(read_file(book));
  ASSERT_TRUE(envelope.ok());
  // The envelope names what kind of file it holds. The accounts file carries tovra-email instead,
  // so the two can be told apart.
  EXPECT_EQ(envelope->app, "tovra-email-contacts");
  EXPECT_EQ(load_contacts(book)[0].message_count, 2u);
}

TEST_F(AddressBook, RecordsRoundTripWithEveryKeyInOrder) {
  Contact full = contact("con_1", "Ann", "ann@example.test", {"a@b.test"});
  full.company = "Acme";
  full.phone = "+1";
  full.notes = "n";
  full.favorite = true;
  // Compares the exact text, so renaming a key or moving a field shows up here as a change of the
  // stored format.
  EXPECT_EQ(json::compact(serialize_contact(full)),
            R"({"id":"con_1","name":"Ann","email":"ann@example.test","other_emails":["a@b.test"],)"
            R"("company":"Acme","phone":"+1","notes":"n","favorite":true,"message_count":1,)"
            R"("last_seen":100,"created_at":100,"updated_at":100})");
  // Missing optional keys take their defaults and the unknown key extra is ignored. The count
  // becomes 0 here, not the 1 that a noted contact starts with.
  auto read = deserialize_book(R"({"contacts":[{"email":"e","name":"","id":"x","extra":1}]})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ((*read)[0], (Contact{"x", "", "e", {}, "", "", "", false, 0, 0, 0, 0}));
  EXPECT_TRUE(deserialize_book("{}").value().empty());
  EXPECT_FALSE(deserialize_book(R"({"contacts":[{"id":"x","name":"n"}]})").ok()) << "email is required";
  // A repeated key is refused, since taking either list would silently drop the contacts in the
  // other.
  EXPECT_FALSE(deserialize_book(R"({"contacts":[],"contacts":[]})").ok());
}

TEST_F(AddressBook, DamagedBookIsKeptAsideAndLoggedBeforeASave) {
  store({contact("con_1", "Ann", "ann@example.test")});
  std::string damaged = read_file(book);
  // Too short to open, but still taken for a damaged book, so it is moved aside. A file that was
  // no address book to begin with is refused instead, as the next test shows.
  damaged.resize(damaged.size() - 10);  // cut short
  write_file(book, damaged);
  EXPECT_TRUE(load_contacts(book).empty()) << "readers see an empty book";

  ASSERT_TRUE(note("Bob", "bob@example.test").ok());
  auto aside = damaged_beside(book);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), damaged);
  EXPECT_NE(log_text().find("Kept an unreadable file aside: " + book.string() + " is now " + aside[0].string()),
            std::string::npos)
      << log_text();
  ASSERT_EQ(load_contacts(book).size(), 1u);
  // This save reads the new, sound book, so it adds to it and sets nothing further aside.
  ASSERT_TRUE(note("Cy", "cy@example.test").ok());
  EXPECT_EQ(load_contacts(book).size(), 2u);
  EXPECT_EQ(damaged_beside(book).size(), 1u);
}

TEST_F(AddressBook, AFileThatIsNoAddressBookIsNeverReplaced) {
  ASSERT_TRUE(save_settings(dir, Settings{}).ok());  // a sealed accounts.json
  const std::string not_a_book = " is not an address book; it was left as it is (choose another place for the "
                                 "address book)";
  struct Case {
    const char* name;
    fs::path path;
    std::string content;  // empty: the file as it is
    std::string error;
  };
  // The place comes from a setting and may point at someone's own file, so moving it aside as
  // damaged would be wrong as well. The accounts file gets a message of its own, because it is
  // refused as a file of the program.
  const Case cases[] = {
      {"a text file", home.root() / "notes.txt", "my notes", (home.root() / "notes.txt").string() + not_a_book},
      {"other JSON", home.root() / "package.json", R"({"name":"x"})", (home.root() / "package.json").string() + not_a_book},
      {"the accounts file", dir / "accounts.json", "",
       "could not write " + (dir / "accounts.json").string() + ": it is Tovra Email's accounts file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.content.empty()) write_file(c.path, c.content);
    const std::string before = read_file(c.path);
    Status refused = note_correspondent(dir, c.path, "Ann", "ann@example.test", kT);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), c.error);
    EXPECT_EQ(read_file(c.path), before);
    // The file must neither change nor be moved aside; the user is asked to choose another place.
    EXPECT_TRUE(damaged_beside(c.path).empty());
  }
  EXPECT_EQ(load_config(dir).version, 1u) << "accounts.json still opens";

  // An empty file has nothing to lose, so it is accepted as a book without contacts and the save
  // fills it.
  const fs::path empty = home.root() / "empty.book";
  write_file(empty, "");
  EXPECT_TRUE(note_correspondent(dir, empty, "Ann", "ann@example.test", kT).ok()) << "an empty file holds nothing";
  EXPECT_EQ(load_contacts(empty).size(), 1u);
}

TEST_F(AddressBook, BookSealedWithALostKeyIsRefusedNotReplaced) {
  const fs::path custom = home.root() / "people.book";
  ASSERT_TRUE(note_correspondent(dir, custom, "Ann", "ann@example.test", kT).ok());
  const std::string sealed = read_file(custom);
  // Without its key the book cannot be opened, but it is not damaged: with the key restored it
  // opens again. The update is therefore refused, the bytes stay and no new key is made.
  fs::remove(home.data_dir() / "com.marrowtek.tovramail" / "sealing.key");
  Status refused = note_correspondent(dir, custom, "Bob", "bob@example.test", kT);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("restore the key file"), std::string::npos) << refused.error();
  EXPECT_EQ(read_file(custom), sealed);
  EXPECT_FALSE(fs::exists(home.data_dir() / "com.marrowtek.tovramail" / "sealing.key"));

  // A broken key does not make the book look damaged either.
  write_file(home.data_dir() / "com.marrowtek.tovramail" / "sealing.key", "short");
  Status broken = note_correspondent(dir, custom, "Bob", "bob@example.test", kT);
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("is damaged"), std::string::npos) << broken.error();
  EXPECT_EQ(read_file(custom), sealed);
  EXPECT_TRUE(damaged_beside(custom).empty());
}

}  // namespace
}  // namespace tovra
