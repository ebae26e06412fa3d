// Folder roles, order and the role map; listing a real Dovecot's folders and
// finding folders by role through the pool.

#include "engine/imap/folders.hpp"
#include "engine/imap/folder_json.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/imap/dovecot_account.hpp"
#include "peers/scripted_server.hpp"
#include "support/temp_dir.hpp"

namespace tovra::imap {
namespace {

using testing::dovecot;
using testing::dovecot_account;

struct RoleCase {
  const char* name;
  std::vector<std::string> attributes;
  const char* path;
  FolderRole role;
};

class FolderRoles : public ::testing::TestWithParam<RoleCase> {};

TEST_P(FolderRoles, FromAttributesThenInboxThenTheUsualNames) {
  const RoleCase& c = GetParam();
  EXPECT_EQ(folder_role(ListData{c.attributes, "/", c.path}, "/"), c.role);
}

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

std::vector<Folder> sorted(std::vector<ListData> listed) {
  std::vector<Folder> folders = folders_from_list(listed, "/");
  std::stable_sort(folders.begin(), folders.end(), folder_order);
  return folders;
}

TEST(FolderOrder, WellKnownFoldersComeFirst) {
  std::vector<ListData> listed;
  for (const char* name : {"Work", "Trash", "Sent", "Junk", "Drafts", "Archive", "INBOX"}) {
    listed.push_back(ListData{{}, "/", name});
  }
  EXPECT_EQ(paths(sorted(listed)),
            (std::vector<std::string>{"INBOX", "Drafts", "Sent", "Archive", "Junk", "Trash", "Work"}));
}

TEST(FolderOrder, WithinARankByLowerCasedPathPrefixFirst) {
  std::vector<ListData> listed;
  for (const char* name : {"\xC3\x89t\xC3\xA9", "b", "A/b", "A", "a/C", "\xC3\xA9z"}) listed.push_back(ListData{{}, "/", name});
  // "É" folds to "é", so "Été" sorts with "éz", after the ASCII letters.
  EXPECT_EQ(paths(sorted(listed)),
            (std::vector<std::string>{"A", "A/b", "a/C", "b", "\xC3\x89t\xC3\xA9", "\xC3\xA9z"}));
}

TEST(FolderList, NameDepthDelimiterAndSelectable) {
  std::vector<Folder> folders = folders_from_list(
      {ListData{{"\\Noselect", "\\HasChildren"}, std::nullopt, "Lists.Work.2024"}, ListData{{}, ".", "Top"}}, ".");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], (Folder{"Lists.Work.2024", "2024", ".", FolderRole::other, 2, false, 0, 0}));
  EXPECT_EQ(folders[1], (Folder{"Top", "Top", ".", FolderRole::other, 0, true, 0, 0}));
}

TEST(FolderList, JsonKeepsTheKeyOrderAndLowerCaseRoles) {
  Folder folder{"Archive/2024", "2024", "/", FolderRole::archive, 1, true, 0, 0};
  EXPECT_EQ(json::compact(serialize_folders({folder})),
            R"([{"path":"Archive/2024","name":"2024","delimiter":"/","role":"archive","depth":1,)"
            R"("selectable":true,"total":0,"unseen":0}])");
}

TEST(FolderList, RoleMapTakesTheLastSelectableFolderOfEachRole) {
  std::vector<Folder> folders = sorted({ListData{{}, "/", "Trash"}, ListData{{}, "/", "Deleted Items"},
                                        ListData{{"\\Noselect"}, "/", "Sent"}, ListData{{}, "/", "INBOX"},
                                        ListData{{}, "/", "Work"}});
  EXPECT_EQ(paths(folders), (std::vector<std::string>{"INBOX", "Sent", "Deleted Items", "Trash", "Work"}));
  EXPECT_EQ(folders[1].role, FolderRole::sent);
  EXPECT_EQ(role_map(folders), (FolderRoleMap{{"inbox", "INBOX"}, {"trash", "Trash"}}));
}

TEST(FolderListWithDovecot, ListsSortedFoldersWithTheirRoles) {
  peers::Dovecot& server = dovecot();
  server.create_folder("bob@example.test", "Work");
  server.create_folder("bob@example.test", "Work/Projects");
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Guarded<FolderCache> roles = testing::new_folder_cache();
  Account account = dovecot_account(Security::starttls, server.imap_port(), "bob@example.test");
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

  // Known roles are answered from the map, without the server.
  EXPECT_EQ(find_folder_by_role(pool, roles, config.path(), account, FolderRole::trash, secret), "Trash");
  EXPECT_EQ(secrets_asked, 1);
  (*roles.lock())->erase(account.id);
  EXPECT_EQ(find_folder_by_role(pool, roles, config.path(), account, FolderRole::drafts, secret), "Drafts");
  EXPECT_EQ(secrets_asked, 2);
  forget_session(pool, account.id);
}

TEST(FolderListWithDovecot, ThroughTheSharedStateAndWithABrokenRoleLock) {
  peers::Dovecot& server = dovecot();
  tovra::testing::TempDir config;
  Result<std::shared_ptr<AppState>> state = open_app_state(config.path(), std::make_shared<SessionPool>());
  ASSERT_TRUE(state.ok()) << state.error();
  Account account = dovecot_account(Security::none, server.imap_port());
  SecretSource secret = [] { return Result<std::string>(std::string("alicepw")); };
  EXPECT_EQ(find_folder_by_role(**state, account, FolderRole::junk, secret), "Junk");
  EXPECT_TRUE(testing::holds((*state)->pool, account.id));

  // A role lock broken by an exception is passed over: the list still comes
  // back, but no role can be found.
  try {
    auto held = (*state)->folder_lists.lock();
    throw std::runtime_error("failure while holding the lock");
  } catch (const std::runtime_error&) {
  }
  Result<std::vector<Folder>> folders = load_folders(**state, account, secret);
  ASSERT_TRUE(folders.ok()) << folders.error();
  EXPECT_EQ(folders->front().path, "INBOX");
  EXPECT_EQ(find_folder_by_role(**state, account, FolderRole::junk, secret), std::nullopt);
  forget_session(**state, account.id);
  EXPECT_FALSE(testing::holds((*state)->pool, account.id));
}

TEST(FolderListScripted, MissingRoleListsTheFoldersAgainOnEveryCall) {
  peers::ScriptedServer server;
  const std::string listing = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\HasNoChildren \\Trash) \"/\" Bin\r\n";
  server.send("* OK ready\r\n")
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send(listing + "a2 OK\r\n")
      .expect("a3 LIST \"\" \"*\"\r\n")
      .send(listing + "a3 OK\r\n")
      .expect("a4 NOOP\r\n")
      .send("a4 OK\r\n")
      .expect("a5 LIST \"\" \"*\"\r\n")
      .send(listing + "a5 OK\r\n")
      .expect("a6 NOOP\r\n")
      .send("a6 OK\r\n")
      .expect("a7 LIST \"\" \"*\"\r\n")
      .send("a7 NO [UNAVAILABLE] try later\r\n")  // the failed LIST drops the session…
      .next_connection()                           // …and the retry signs in again
      .send("* OK ready\r\n")
      .expect("a1 LOGIN \"alice@example.test\" \"pw\"\r\n")
      .send("a1 OK\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("a2 OK\r\n")
      .expect("a3 LIST \"\" \"*\"\r\n")
      .send("a3 NO [UNAVAILABLE] still not\r\n")
      .expect("a4 LOGOUT\r\n")  // the retry's session stays pooled until forgotten
      .send("* BYE\r\na4 OK\r\n");
  server.start();
  tovra::testing::TempDir config;
  Guarded<SessionPool> pool = testing::new_pool();
  Guarded<FolderCache> roles = testing::new_folder_cache();
  Account account = dovecot_account(Security::none, server.port());
  account.incoming.host = "127.0.0.1";
  SecretSource secret = [] { return Result<std::string>(std::string("pw")); };
  EXPECT_EQ(find_folder_by_role(pool, roles, config.path(), account, FolderRole::archive, secret), std::nullopt);
  EXPECT_EQ(find_folder_by_role(pool, roles, config.path(), account, FolderRole::archive, secret), std::nullopt);
  EXPECT_EQ(find_folder_by_role(pool, roles, config.path(), account, FolderRole::trash, secret), "Bin");
  Result<std::vector<Folder>> failed = load_folders(pool, roles, config.path(), account, secret);
  EXPECT_EQ(failed.error(), "could not list folders: [UNAVAILABLE] still not");
  forget_session(pool, account.id);
  EXPECT_EQ(server.finish(), "");
}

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
  EXPECT_EQ(find_folder_by_role(pool, roles, config.path(), account, FolderRole::inbox, never), std::nullopt);
}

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
