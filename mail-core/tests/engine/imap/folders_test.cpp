// Folder roles, order and the role map; listing a real Dovecot's folders and
// finding folders by role through the pool.

#include "engine/imap/folders.hpp"
#include "engine/imap/folder_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "engine/cache/known_folders.hpp"
#include "engine/imap/dovecot_account.hpp"
#include "engine/imap/parser.hpp"
#include "peers/scripted_server.hpp"
#include "support/temp_dir.hpp"

namespace tovra::imap {
namespace {

// What a role lookup found; a failed lookup fails the test.
template <class... Args>
std::optional<std::string> found_by_role(Args&&... args) {
  Result<std::optional<std::string>> lookup = lookup_folder_by_role(std::forward<Args>(args)...);
  // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in a
  // function that returns one. A failed lookup comes back as nullopt, yet a caller that expects
  // nullopt still fails through this line.
  EXPECT_TRUE(lookup.ok()) << lookup.error();
  return lookup.ok() ? *lookup : std::nullopt;
}

using testing::dovecot;
using testing::dovecot_account;

struct RoleCase {
  const char* name;
  std::vector<std::string> attributes;
  const char* path;
  FolderRole role;
};

class FolderRoles : public ::testing::TestWithParam<RoleCase> {};

// Just the role is looked at. The "/" passed beside the ListData is the fallback delimiter, which
// these rows do not need, as each carries its own.
TEST_P(FolderRoles, FromAttributesThenInboxThenTheUsualNames) {
  const RoleCase& c = GetParam();
  EXPECT_EQ(folder_role(ListData{c.attributes, "/", c.path}, "/"), c.role);
}

// A special-use attribute beats the name: "Outbox" marked \Sent is the sent folder. \All and
// \Flagged give no role themselves, so "[Gmail]/All Mail" becomes archive by its name. Names match
// in any letter case but must match whole, so "BIN" is trash and "Sent stuff" is nothing special.
// The inbox is the top-level one alone: "Archive/INBOX" has no role.
INSTANTIATE_TEST_SUITE_P(
    Rules, FolderRoles,
    ::testing::Values(RoleCase{"sent_items_by_name", {}, "Sent Items", FolderRole::sent},
                      RoleCase{"sub_folder_of_sent_items", {}, "Sent Items/2023", FolderRole::other},
                      RoleCase{"special_use_beats_name", {"\\HasNoChildren", "\\Sent"}, "Outbox", FolderRole::sent},
                      RoleCase{"all_is_passed_over_for_archive", {"\\All", "\\Archive"}, "Everything",
                               FolderRole::archive},
                      RoleCase{"all_mail_by_name", {"\\All"}, "[Gmail]/All Mail", FolderRole::archive},
                      RoleCase{"flagged_is_not_a_role", {"\\Flagged"}, "Starred", FolderRole::other},
                      RoleCase{"lower_case_inbox", {}, "inbox", FolderRole::inbox},
                      RoleCase{"inbox_below_archive", {}, "Archive/INBOX", FolderRole::other},
                      RoleCase{"junk_e_mail", {}, "Junk E-mail", FolderRole::junk},
                      RoleCase{"bin", {}, "BIN", FolderRole::trash},
                      RoleCase{"draft_singular", {}, "Draft", FolderRole::drafts},
                      RoleCase{"name_must_match_whole", {}, "Sent stuff", FolderRole::other}),
    [](const auto& row) { return std::string(row.param.name); });

std::vector<std::string> paths(const std::vector<Folder>& folders) {
  std::vector<std::string> out;
  for (const Folder& folder : folders) out.push_back(folder.path);
  return out;
}

// Sorts with folder_order alone and leaves out arrange_folder_tree, so these tests see the plain
// order of the comparison, with no nesting applied. The stable sort keeps folders that compare
// equal in the order the server listed them.
std::vector<Folder> sorted(std::vector<ListData> listed) {
  std::vector<Folder> folders = folders_from_list(listed, "/");
  std::stable_sort(folders.begin(), folders.end(), folder_order);
  return folders;
}

// The names go in out of order, so the expected sequence can come only from the ranks. "Work" has
// no role and ranks after every folder that has one.
TEST(FolderOrder, WellKnownFoldersComeFirst) {
  std::vector<ListData> listed;
  for (const char* name : {"Work", "Trash", "Sent", "Junk", "Drafts", "Archive", "INBOX"}) {
    listed.push_back(ListData{{}, "/", name});
  }
  EXPECT_EQ(paths(sorted(listed)),
            (std::vector<std::string>{"INBOX", "Drafts", "Sent", "Archive", "Junk", "Trash", "Work"}));
}

// The paths are compared as "a", "a/b", "a/c" and "b": a path that is a prefix of another comes
// first, and a difference in case alone does not separate "A" from "a/C".
TEST(FolderOrder, WithinARankByLowerCasedPathPrefixFirst) {
  std::vector<ListData> listed;
  for (const char* name : {"\xC3\x89t\xC3\xA9", "b", "A/b", "A", "a/C", "\xC3\xA9z"}) listed.push_back(ListData{{}, "/", name});
  // "É" folds to "é", so "Été" sorts with "éz", after the ASCII letters.
  EXPECT_EQ(paths(sorted(listed)),
            (std::vector<std::string>{"A", "A/b", "a/C", "b", "\xC3\x89t\xC3\xA9", "\xC3\xA9z"}));
}

// The first folder has no delimiter of its own, so the fallback "." splits its path, giving the
// name "2024" and depth 2. Depth at this stage counts delimiters, even though neither "Lists" nor
// "Lists.Work" is listed; arrange_folder_tree later replaces it with the depth among listed
// folders. \Noselect keeps the folder but clears its selectable flag.
TEST(FolderList, NameDepthDelimiterAndSelectable) {
  std::vector<Folder> folders = folders_from_list(
      {ListData{{"\\Noselect", "\\HasChildren"}, std::nullopt, "Lists.Work.2024"}, ListData{{}, ".", "Top"}}, ".");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], (Folder{"Lists.Work.2024", "2024", ".", FolderRole::other, 2, false, 0, 0}));
  EXPECT_EQ(folders[1], (Folder{"Top", "Top", ".", FolderRole::other, 0, true, 0, 0}));
}

// \NonExistent removes the folder altogether, unlike \Noselect, which keeps it as a parent that
// cannot be opened. "Projects/Plans" is left without a listed parent.
TEST(FolderList, ParentsThatDoNotExistAreLeftOut) {
  std::vector<Folder> folders = folders_from_list({ListData{{"\\NonExistent", "\\HasChildren"}, "/", "Projects"},
                                                   ListData{{"\\HasNoChildren"}, "/", "Projects/Plans"}},
                                                  "/");
  EXPECT_EQ(paths(folders), (std::vector<std::string>{"Projects/Plans"}));
}

// Compared as text and not as parsed JSON, so a changed key order or role spelling fails here. The
// two raw strings join into one.
TEST(FolderList, JsonKeepsTheKeyOrderAndLowerCaseRoles) {
  Folder folder{"Archive/2024", "2024", "/", FolderRole::archive, 1, true, 0, 0};
  EXPECT_EQ(json::compact(serialize_folders({folder})),
            R"([{"path":"Archive/2024","name":"2024","delimiter":"/","role":"archive","depth":1,)"
            R"("selectable":true,"total":0,"unseen":0}])");
}

// "Deleted Items" and "Trash" both have the trash role; in sorted order "Trash" comes later and so
// wins the map entry. "Sent" keeps its role in the list but is missing from the map, because a
// \Noselect folder cannot be opened. "Work" has no role and gets no entry.
TEST(FolderList, RoleMapTakesTheLastSelectableFolderOfEachRole) {
  std::vector<Folder> folders = sorted({ListData{{}, "/", "Trash"}, ListData{{}, "/", "Deleted Items"},
                                        ListData{{"\\Noselect"}, "/", "Sent"}, ListData{{}, "/", "INBOX"},
                                        ListData{{}, "/", "Work"}});
  EXPECT_EQ(paths(folders), (std::vector<std::string>{"INBOX", "Sent", "Deleted Items", "Trash", "Work"}));
  EXPECT_EQ(folders[1].role, FolderRole::sent);
  EXPECT_EQ(role_map(folders), (FolderRoleMap{{"inbox", "INBOX"}, {"trash", "Trash"}}));
}

// A LIST-STATUS reply as bytes: its LIST and STATUS lines parsed, the counts
// matched to the listed names.
struct CountCase {
  const char* name;
  std::string reply;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> total_unseen;  // per listed folder, in reply order
};

class ListStatusReplies : public ::testing::TestWithParam<CountCase> {};

// LIST and STATUS lines are gathered into separate vectors, so fill_counts has only the names to
// match on, not the positions in the reply.
TEST_P(ListStatusReplies, CountsGoToTheFolderOfTheSameName) {
  const CountCase& c = GetParam();
  ResponseParser parser;
  parser.feed(c.reply);
  std::vector<ListData> names;
  std::vector<StatusData> statuses;
  for (;;) {
    Result<std::optional<Response>> next = parser.next();
    ASSERT_TRUE(next.ok()) << next.error();
    // An empty optional means the parser has no further complete response, which ends the loop.
    if (!*next) break;
    if (auto* listed = std::get_if<ListData>(&**next)) names.push_back(*listed);
    if (auto* status = std::get_if<StatusData>(&**next)) statuses.push_back(*status);
  }
  // Bytes still pending would mean that a line was cut short or not understood, and the counts
  // below would then rest on part of the reply.
  EXPECT_EQ(parser.pending(), 0u);
  std::vector<Folder> folders = folders_from_list(names, "/");
  fill_counts(folders, statuses);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
  for (const Folder& folder : folders) counts.emplace_back(folder.total, folder.unseen);
  EXPECT_EQ(counts, c.total_unseen);
}

// The {8} literals announce exactly the 8 bytes of "Caf&AOk-". It differs from "Caf&AMk-" in one
// letter, and each must get its own counts, so names are compared exactly; INBOX is the exception
// and matches in any case. "work" therefore gives "Work" nothing, and "Work/Sub", which was not
// listed, is dropped. Items are read by keyword, so UNSEEN may come before MESSAGES. A total of
// 99999999999 does not fit into 32 bits and stops at 4294967295 instead of wrapping to a small
// number.
INSTANTIATE_TEST_SUITE_P(
    Transcripts, ListStatusReplies,
    ::testing::Values(
        CountCase{"quoted_and_atom_names",
                  "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* STATUS INBOX (MESSAGES 12 UNSEEN 3)\r\n"
                  "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n"
                  "* STATUS \"Sent Items\" (MESSAGES 40 UNSEEN 0)\r\n",
                  {{12, 3}, {40, 0}}},
        CountCase{"literal_names_in_modified_utf7",
                  "* LIST () \"/\" {8}\r\nCaf&AOk-\r\n* STATUS {8}\r\nCaf&AOk- (UNSEEN 2 MESSAGES 5)\r\n"
                  "* LIST () \"/\" \"Caf&AMk-\"\r\n* STATUS \"Caf&AMk-\" (MESSAGES 1 UNSEEN 1)\r\n",
                  {{5, 2}, {1, 1}}},
        CountCase{"nil_delimiter", "* LIST () NIL Notes\r\n* STATUS Notes (MESSAGES 7 UNSEEN 4)\r\n", {{7, 4}}},
        CountCase{"missing_items_count_as_zero",
                  "* LIST () \"/\" A\r\n* STATUS A (MESSAGES 9)\r\n* LIST () \"/\" B\r\n* STATUS B ()\r\n"
                  "* LIST () \"/\" C\r\n",
                  {{9, 0}, {0, 0}, {0, 0}}},
        CountCase{"extended_list_data_and_other_status_items",
                  "* LIST (\\HasChildren) \"/\" Work (\"CHILDINFO\" (\"SUBSCRIBED\"))\r\n"
                  "* STATUS Work (MESSAGES 3 UIDNEXT 8 UNSEEN 1 HIGHESTMODSEQ 12)\r\n",
                  {{3, 1}}},
        CountCase{"names_must_match_exactly_except_inbox",
                  "* LIST () \"/\" INBOX\r\n* LIST () \"/\" Work\r\n"
                  "* STATUS inbox (MESSAGES 2 UNSEEN 2)\r\n* STATUS work (MESSAGES 6 UNSEEN 6)\r\n"
                  "* STATUS Work/Sub (MESSAGES 8 UNSEEN 8)\r\n",
                  {{2, 2}, {0, 0}}},
        CountCase{"no_counts_for_a_noselect_folder",
                  "* LIST (\\Noselect) \"/\" Shared\r\n* STATUS Shared (MESSAGES 4 UNSEEN 4)\r\n", {{0, 0}}},
        CountCase{"counts_above_32_bits_are_capped",
                  "* LIST () \"/\" Big\r\n* STATUS Big (MESSAGES 99999999999 UNSEEN 1)\r\n",
                  {{4294967295u, 1}}}),
    [](const auto& row) { return std::string(row.param.name); });

// Uses bob's mailbox, since the server is shared and the totals are compared exactly; mail
// delivered to bob's INBOX or Work by another test would break them.
TEST(FolderListWithDovecot, ListsSortedFoldersWithTheirRoles) {
  peers::Dovecot& server = dovecot();
  server.create_folder("bob@example.test", "Work");
  server.create_folder("bob@example.test", "Work/Projects");
  const std::string message = "From: a@example.test\r\nSubject: hi\r\n\r\nbody\r\n";
  // The flags say whether each message is already read: three messages with two unread here, then
  // four with one unread in Work. These are the 3, 2 and 4, 1 expected below.
  for (bool seen : {false, false, true}) server.deliver("bob@example.test", "INBOX", message, seen);
  for (bool seen : {true, false, true, true}) server.deliver("bob@example.test", "Work", message, seen);
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Guarded<FolderCache> roles = testing::new_folder_cache();
  Account account = dovecot_account(Security::starttls, server.imap_port(), "bob@example.test");
  // Counting the calls shows when the code had to go for a session: the secret is needed for a
  // listing but not for an answer from the role map.
  int secrets_asked = 0;
  SecretSource secret = [&]() -> Result<std::string> {
    ++secrets_asked;
    return std::string("bobpw");
  };
  Result<std::vector<Folder>> folders = load_folders(pool, roles, config.path(), account, secret);
  ASSERT_TRUE(folders.ok()) << folders.error();
  EXPECT_EQ(paths(*folders), (std::vector<std::string>{"INBOX", "Drafts", "Sent", "Archive", "Junk", "Trash", "Work",
                                                       "Work/Projects"}));
  EXPECT_EQ(folders->back(), (Folder{"Work/Projects", "Projects", "/", FolderRole::other, 1, true, 0, 0}));
  EXPECT_EQ(folders->at(2).role, FolderRole::sent);
  EXPECT_EQ(folders->front(), (Folder{"INBOX", "INBOX", "/", FolderRole::inbox, 0, true, 3, 2}));
  EXPECT_EQ(folders->at(6), (Folder{"Work", "Work", "/", FolderRole::other, 0, true, 4, 1}));

  // Known roles are answered from the map, without the server.
  EXPECT_EQ(found_by_role(pool, roles, config.path(), account, FolderRole::trash, secret), "Trash");
  EXPECT_EQ(secrets_asked, 1);
  (*roles.lock())->erase(account.id);
  // With the account's entry erased the lookup has to list the folders again, which asks for the
  // secret a second time.
  EXPECT_EQ(found_by_role(pool, roles, config.path(), account, FolderRole::drafts, secret), "Drafts");
  EXPECT_EQ(secrets_asked, 2);
  forget_session(pool, account.id);
}

// The same calls through AppState, which holds the pool and the folder lists together.
TEST(FolderListWithDovecot, ThroughTheSharedStateAndWithABrokenRoleLock) {
  peers::Dovecot& server = dovecot();
  tovra::testing::TempDir config;
  Result<std::shared_ptr<AppState>> state = open_app_state(config.path(), std::make_shared<SessionPool>());
  ASSERT_TRUE(state.ok()) << state.error();
  Account account = dovecot_account(Security::none, server.imap_port());
  SecretSource secret = [] { return Result<std::string>(std::string("alicepw")); };
  EXPECT_EQ(found_by_role(**state, account, FolderRole::junk, secret), "Junk");
  // The session is put back into the pool after the lookup, ready for the next call.
  EXPECT_TRUE(testing::holds((*state)->pool, account.id));

  // A role lock broken by an exception is passed over: the list still comes
  // back, and a role is found from the listing rather than the lost map.
  try {
    // The guard needs a name: it has to stay alive until the exception unwinds it, because it is
    // the unwinding with the lock held that breaks the lock.
    auto held = (*state)->folder_lists.lock();
    throw std::runtime_error("failure while holding the lock");
  } catch (const std::runtime_error&) {
  }
  Result<std::vector<Folder>> folders = load_folders(**state, account, secret);
  ASSERT_TRUE(folders.ok()) << folders.error();
  EXPECT_EQ(folders->front().path, "INBOX");
  // The map cannot be read any more, so this lookup works only if the role is taken from the fresh
  // listing.
  EXPECT_EQ(found_by_role(**state, account, FolderRole::junk, secret), "Junk") << "read from the listing itself";
  forget_session(**state, account.id);
  EXPECT_FALSE(testing::holds((*state)->pool, account.id));
}

// Every listing through the shared state is kept for offline use: the
// role lookup's too, which asks for no counts and so keeps those kept before.
TEST(FolderListWithDovecot, EveryListingIsKeptAndARoleListingKeepsTheCounts) {
  tovra::testing::TempDir config;
  Result<std::shared_ptr<AppState>> state = open_app_state(config.path(), std::make_shared<SessionPool>());
  ASSERT_TRUE(state.ok()) << state.error();
  Account account = dovecot_account(Security::none, dovecot().imap_port());
  SecretSource secret = [] { return Result<std::string>(std::string("alicepw")); };
  // Reads back what was stored for the account. Nothing stored and a failed read both give an
  // empty vector, hence the check for emptiness after the first lookup. The cache lock ends with
  // the lambda, so the next listing can take it to write.
  const auto kept = [&] {
    auto cache = (*state)->cache.lock();
    Result<std::optional<std::string>> text = load_known_folders(**cache, account.id);
    if (!text || !*text) return std::vector<Folder>{};
    return deserialize_folders(**text).value();
  };

  EXPECT_EQ(found_by_role(**state, account, FolderRole::junk, secret), "Junk");
  std::vector<Folder> by_role = kept();
  ASSERT_FALSE(by_role.empty()) << "the role lookup's listing is kept";
  // All zero because the role lookup asks for names alone. This is the state that the counted
  // listing below has to replace.
  for (const Folder& folder : by_role) EXPECT_EQ(folder.total, 0u) << folder.path;

  // At least one folder needs a count above zero. Otherwise the last comparison would hold even if
  // a role listing wiped the counts.
  dovecot().deliver("alice@example.test", "Junk", "Subject: counted\r\n\r\nHello.\r\n");
  Result<std::vector<Folder>> counted = load_folders(**state, account, secret);
  ASSERT_TRUE(counted.ok()) << counted.error();
  ASSERT_NE(std::find_if(counted->begin(), counted->end(), [](const Folder& f) { return f.total > 0; }),
            counted->end());
  EXPECT_EQ(kept(), *counted);
  (*(*state)->folder_lists.lock())->erase(account.id);
  // The entry erased just above forces a real listing here. Without that the role would come from
  // the map, nothing would be stored, and the test would prove nothing.
  EXPECT_EQ(found_by_role(**state, account, FolderRole::drafts, secret), "Drafts");
  EXPECT_EQ(kept(), *counted) << "the counts kept before stay";
  forget_session(**state, account.id);
}

// Dovecot keeps a folder's name in modified UTF-7 and lists a folder whose
// parent was never made; the list reads as a tree of decoded names, and the
// Sent folder is still the top-level one.
TEST(FolderListWithDovecot, NestedAndNonAsciiFoldersAsPeopleSeeThem) {
  // A server of its own: the exact list is compared, so folders made by other tests must not show
  // up in it, nor these in theirs.
  peers::Dovecot server(peers::Dovecot::Options{{{"carol@example.test", "carolpw"}}});
  for (const char* folder : {"Entw&APw-rfe", "Archive/2024", "Archive/Sent", "Lists/debian-devel", "&ZeVnLIqe-"}) {
    server.create_folder("carol@example.test", folder);
  }
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Guarded<FolderCache> roles = testing::new_folder_cache();
  Account account = dovecot_account(Security::none, server.imap_port(), "carol@example.test");
  SecretSource secret = [] { return Result<std::string>(std::string("carolpw")); };
  Result<std::vector<Folder>> folders = load_folders(pool, roles, config.path(), account, secret);
  ASSERT_TRUE(folders.ok()) << folders.error();
  std::vector<std::string> shown;
  for (const Folder& folder : *folders) {
    // Two spaces for each level, then the name as shown and the path as the server knows it, so
    // nesting and decoding can be read from one string.
    shown.push_back(std::string(2 * folder.depth, ' ') + folder.name + " <" + folder.path + ">");
  }
  // "Lists" was never made, so its folder stands at the top under its whole path. Below Archive,
  // "Sent" leads "2024" because well-known names come first there too. The encoded paths stay
  // untouched in the angle brackets, since the server must be given them in that form.
  EXPECT_EQ(shown, (std::vector<std::string>{"INBOX <INBOX>",
                                             "Drafts <Drafts>",
                                             "Sent <Sent>",
                                             "Archive <Archive>",
                                             "  Sent <Archive/Sent>",
                                             "  2024 <Archive/2024>",
                                             "Junk <Junk>",
                                             "Trash <Trash>",
                                             "Entw\xC3\xBCrfe <Entw&APw-rfe>",
                                             "Lists/debian-devel <Lists/debian-devel>",
                                             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E <&ZeVnLIqe->"}));
  // Two folders have the name "Sent"; the role belongs to the top-level one, not to
  // "Archive/Sent".
  EXPECT_EQ(found_by_role(pool, roles, config.path(), account, FolderRole::sent, secret), "Sent");
  forget_session(pool, account.id);
}

// A password account on a scripted server, with its own pool and role map.
struct ScriptedAccount {
  explicit ScriptedAccount(std::uint16_t port) : account(dovecot_account(Security::none, port)) {
    account.incoming.host = "127.0.0.1";
  }
  // The tests unpack this struct with structured bindings, which go by declaration order and not
  // by name. Moving or adding a member means changing each of those bindings too.
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Guarded<FolderCache> roles = testing::new_folder_cache();
  Account account;
  SecretSource secret = [] { return Result<std::string>(std::string("pw")); };
};

// A role that no folder has is not remembered as missing. Each archive lookup sends a new LIST, a3
// and then a5, so a folder made in the meantime would be found. Trash is in the map after the
// first listing and costs no command. The NOOPs, a4 and a6, test the pooled session before it is
// used again. The server offers LIST-STATUS in its login reply, so just load_folders asks for
// counts, in a7.
TEST(FolderListScripted, MissingRoleListsTheFoldersAgainOnEveryCall) {
  peers::ScriptedServer server;
  const std::string listing = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\HasNoChildren \\Trash) \"/\" Bin\r\n";
  const std::string list_all = " LIST \"\" \"*\" RETURN (STATUS (MESSAGES UNSEEN))\r\n";
  // A role needs names only: the server is not made to count every folder.
  const std::string list_names = " LIST \"\" \"*\"\r\n";
  server.send("* OK ready\r\n")
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK [CAPABILITY IMAP4rev1 LIST-STATUS]\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send(listing + "a2 OK\r\n")
      .expect("a3" + list_names)
      .send(listing + "a3 OK\r\n")
      .expect("a4 NOOP\r\n")
      .send("a4 OK\r\n")
      .expect("a5" + list_names)
      .send(listing + "a5 OK\r\n")
      .expect("a6 NOOP\r\n")
      .send("a6 OK\r\n")
      .expect("a7" + list_all)
      .send("a7 NO [UNAVAILABLE] try later\r\n");  // refused: not asked again on a new connection
  server.start();
  ScriptedAccount scripted(server.port());
  auto& [config, pool, roles, account, secret] = scripted;
  EXPECT_EQ(found_by_role(pool, roles, config.path(), account, FolderRole::archive, secret), std::nullopt);
  EXPECT_EQ(found_by_role(pool, roles, config.path(), account, FolderRole::archive, secret), std::nullopt);
  // Between a5 and a6 the script expects nothing, so this answer has to come from the map.
  EXPECT_EQ(found_by_role(pool, roles, config.path(), account, FolderRole::trash, secret), "Bin");
  Result<std::vector<Folder>> failed = load_folders(pool, roles, config.path(), account, secret);
  // The server's words are kept behind a prefix that says what failed. The script ends with this
  // refusal: a second LOGIN to try the listing again is not expected.
  EXPECT_EQ(failed.error(), "could not list folders: [UNAVAILABLE] try later");
  forget_session(pool, account.id);
  EXPECT_EQ(server.finish(), "");
}

// A server without LIST-STATUS (and silent about its capabilities at sign-in)
// is asked for its capabilities once per session and then for each
// selectable folder's counts; a folder it will not count keeps 0.
TEST(FolderListScripted, WithoutListStatusEachFolderIsAskedOnItsOwn) {
  // The greeting and the login reply name no capabilities, so a3 asks for them, and LIST-STATUS is
  // missing from the answer. Counts then take one STATUS for each folder: a5, a6 and a7 for INBOX,
  // Archive/2024 and Bin, while Archive is skipped as \Noselect. The NO to a6 costs that folder
  // its counts but does not fail the listing.
  peers::ScriptedServer server;
  server.send("* OK ready\r\n")
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK Logged in\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("* LIST () \"/\" INBOX\r\na2 OK\r\n")
      .expect("a3 CAPABILITY\r\n")
      .send("* CAPABILITY IMAP4rev1 SPECIAL-USE\r\na3 OK\r\n")
      .expect("a4 LIST \"\" \"*\"\r\n")
      .send("* LIST () \"/\" INBOX\r\n* LIST (\\Noselect \\HasChildren) \"/\" Archive\r\n"
            "* LIST () \"/\" Archive/2024\r\n* LIST (\\Trash) \"/\" Bin\r\na4 OK\r\n")
      .expect("a5 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS INBOX (MESSAGES 4 UNSEEN 2)\r\na5 OK\r\n")
      .expect("a6 STATUS \"Archive/2024\" (MESSAGES UNSEEN)\r\n")
      .send("a6 NO [SERVERBUG] Internal error\r\n")
      .expect("a7 STATUS \"Bin\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Bin (MESSAGES 10 UNSEEN 1)\r\na7 OK\r\n")
      .expect("a8 NOOP\r\n")  // the next list: no second CAPABILITY
      .send("a8 OK\r\n")
      .expect("a9 LIST \"\" \"*\"\r\n")
      .send("* LIST () \"/\" INBOX\r\na9 OK\r\n")
      .expect("a10 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS INBOX (MESSAGES 5 UNSEEN 3)\r\na10 OK\r\n")
      .expect("a11 LOGOUT\r\n")
      .send("* BYE\r\na11 OK\r\n");
  server.start();
  ScriptedAccount scripted(server.port());
  auto& [config, pool, roles, account, secret] = scripted;
  Result<std::vector<Folder>> folders = load_folders(pool, roles, config.path(), account, secret);
  ASSERT_TRUE(folders.ok()) << folders.error();
  // Archive shows 0 and 0 because it was never asked about, Archive/2024 because the server
  // refused. The two look alike in the result, apart from the selectable flag.
  EXPECT_EQ(*folders, (std::vector<Folder>{{"INBOX", "INBOX", "/", FolderRole::inbox, 0, true, 4, 2},
                                           {"Archive", "Archive", "/", FolderRole::archive, 0, false, 0, 0},
                                           {"Archive/2024", "2024", "/", FolderRole::other, 1, true, 0, 0},
                                           {"Bin", "Bin", "/", FolderRole::trash, 0, true, 10, 1}}));
  // Runs on the same session, a8 to a10. The new numbers, 5 and 3, show that the counts are
  // fetched afresh and not taken from the first listing.
  folders = load_folders(pool, roles, config.path(), account, secret);
  ASSERT_TRUE(folders.ok()) << folders.error();
  EXPECT_EQ(folders->front().total, 5u);
  EXPECT_EQ(folders->front().unseen, 3u);
  // Sends the a11 LOGOUT, so it has to come before finish(), which checks that the script was
  // played to its end.
  forget_session(pool, account.id);
  EXPECT_EQ(server.finish(), "");
}

// A POP3 account has one fixed folder, with path "INBOX" and display name "Inbox", and no server
// is asked for it. The secret source fails when called, so success shows that no sign-in was
// tried. Being paused does not matter for the same reason.
TEST(FolderList, Pop3AccountsHaveTheirInboxEvenWhenPaused) {
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Guarded<FolderCache> roles = testing::new_folder_cache();
  Account account = dovecot_account(Security::tls, 995);
  account.incoming.kind = IncomingKind::pop3;
  account.paused = true;
  SecretSource never = []() -> Result<std::string> { return fail("no secret should be needed"); };
  Result<std::vector<Folder>> folders = load_folders(pool, roles, config.path(), account, never);
  ASSERT_TRUE(folders.ok());
  EXPECT_EQ(*folders, std::vector<Folder>{(Folder{"INBOX", "Inbox", "/", FolderRole::inbox, 0, true, 0, 0})});
  EXPECT_EQ(found_by_role(pool, roles, config.path(), account, FolderRole::inbox, never), "INBOX");
}

// The two checks run in a fixed order. At first both would fail, and the paused account is what
// gets reported, so no secret is fetched for an account that is not to be used. Once unpaused, the
// secret's own error comes back unchanged, without the "could not list folders" prefix that a
// server's refusal gets.
TEST(FolderList, PausedImapAccountAndSecretFailuresStopBeforeTheServer) {
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Guarded<FolderCache> roles = testing::new_folder_cache();
  Account account = dovecot_account(Security::tls, 993);
  account.name = "Work";
  account.paused = true;
  SecretSource secret = []() -> Result<std::string> { return fail("the saved sign-in has expired"); };
  EXPECT_EQ(load_folders(pool, roles, config.path(), account, secret).error(), "Work is paused");
  account.paused = false;
  EXPECT_EQ(load_folders(pool, roles, config.path(), account, secret).error(), "the saved sign-in has expired");
}

}  // namespace
}  // namespace tovra::imap
