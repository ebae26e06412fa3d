// The account commands through the dispatcher, against Dovecot and the SMTP
// capture server: saving with passwords (sealed on disk), removing with the
// cache, pooled session, folder roles and queued messages, the list order,
// signatures, the server test (good, refusing and silent servers), and a
// save that races a token refresh in another process.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "desktop_fixture.hpp"
#include "engine/cache/auto_replied.hpp"
#include "engine/cache/cache_fixture.hpp"
#include "engine/cache/contacts.hpp"
#include "engine/imap/connect.hpp"
#include "engine/imap/dovecot_account.hpp"
#include "engine/imap/pool.hpp"
#include "mail_peers.hpp"
#include "oauth/access_token.hpp"
#include "oauth/fake_platform.hpp"
#include "peers/process.hpp"
#include "peers/scripted_server.hpp"
#include "store/config_file.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "store/presets.hpp"
#include "store/records_json.hpp"
#include "store/store_io.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;
using sync_testing::dovecot;
using sync_testing::log_lines;
using tovra::testing::read_file;
using tovra::testing::write_file;

// The form that is sent to the commands and also compared with their answers.
json::Value account_json(const Account& account) { return serialize_account(account); }

class AccountCommandsTest : public DesktopTest {
 protected:
  AccountCommandsTest() : DesktopTest(peer_options()) {}
  // Runs before the base fixture is torn down, so the state and the folder are still there. Only
  // accounts still in the file are covered; those a test deleted must have lost their session by
  // then.
  ~AccountCommandsTest() override {
    for (const Account& account : load_accounts(config_dir())) imap::forget_session(state(), account.id);
  }

  fs::path accounts_file() const { return config_dir() / kAccountsFileName; }
  Secrets secrets_of(const std::string& id) { return load_account_secrets(config_dir(), id).value(); }
  // Reads the account from the answer rather than from the file, so the checks see what the front
  // end would get.
  Account saved(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.value;
    return deserialize_account(answer.value.dump()).value();
  }
  // Keeps the order of the command's answer, which the ordering tests compare.
  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    for (const auto& row : call("list_accounts").value) names.push_back(row["name"]);
    return names;
  }
};

TEST_F(AccountCommandsTest, ANewAccountIsSavedWithItsPasswordsSealed) {
  Account account = peer_account(shared_mail_user(), "Work");
  json::Value sent = account_json(account);
  // Three keys that are not the editor's to set: two that are derived for display and one named
  // like the sealed part of the file. The save must neither fail on them nor keep them.
  sent["summary"] = "imap · ignored";
  sent["has_signature"] = true;
  sent["enc"] = "not credentials";
  Answer answer = call("save_account", {{"account", sent}, {"password", "hunter2-in"}, {"smtpPassword", "hunter2-out"}});
  Account stored = saved(answer);

  EXPECT_TRUE(stored.id.starts_with("acct_")) << stored.id;
  EXPECT_EQ(stored.order, 1);
  // The id and the order are the two values the save assigns; once they are filled in, the whole
  // answer must equal what was sent.
  account.id = stored.id;
  account.order = 1;
  EXPECT_EQ(answer.value, account_json(account));  // the 18 keys in order, nothing more
  EXPECT_EQ(secrets_of(stored.id), Secrets(PasswordSecrets{"hunter2-in", "hunter2-out"}));
  const std::string on_disk = read_file(accounts_file());
  // Both passwords begin with the same letters, so one search covers the two.
  EXPECT_EQ(on_disk.find("hunter2"), std::string::npos);
  EXPECT_EQ(on_disk.find("not credentials"), std::string::npos);
  EXPECT_EQ(log_lines(config_dir()).back(), "Account saved: Work <" + shared_mail_user().address + ">");
}

// The credentials each call leaves, for an account stored with password
// secrets and one stored with OAuth tokens.
TEST_F(AccountCommandsTest, PasswordsReplaceTheStoredCredentialsOnlyWhenGiven) {
  const OAuthSecrets tokens{"rt", "at", 4102444800, "app", ""};
  struct Case {
    const char* name;
    json::Value extra;
    std::optional<Secrets> after;  // none: as stored
  };
  // What decides is whether `password` is given as text. Absent or null keeps the stored
  // credentials, even with an outgoing password beside it, while an empty text counts as given and
  // replaces them, with the missing outgoing password becoming empty.
  const std::vector<Case> cases = {
      {"no password key", json::Value::object(), std::nullopt},
      {"password null", {{"password", nullptr}, {"smtpPassword", "x"}}, std::nullopt},
      {"outgoing password alone", {{"smtpPassword", "out"}}, std::nullopt},
      {"empty password", {{"password", ""}}, Secrets{PasswordSecrets{"", ""}}},
      {"both passwords", {{"password", "in"}, {"smtpPassword", "out"}}, Secrets{PasswordSecrets{"in", "out"}}},
  };
  for (const Case& c : cases) {
    // Each case runs against both kinds of stored credentials, as a password may also be sent for
    // an account that signs in with tokens.
    for (const Secrets& before : {Secrets{PasswordSecrets{"old", "old-out"}}, Secrets{tokens}}) {
      Account account = peer_account(shared_mail_user(), c.name);
      account.auth_kind = std::holds_alternative<OAuthSecrets>(before) ? AuthKind::oauth : AuthKind::password;
      account = save(account, before);
      // The new name shows that the rest of the account is saved even where the credentials stay.
      account.name = std::string(c.name) + " renamed";
      json::Value payload = c.extra;
      payload["account"] = account_json(account);
      Account stored = saved(call("save_account", payload));
      EXPECT_EQ(stored.name, account.name) << c.name;
      EXPECT_EQ(stored.auth_kind, account.auth_kind) << c.name;  // new secrets never change it
      // Where the case names no new credentials, those from before the call must come back
      // unchanged.
      EXPECT_EQ(secrets_of(account.id), c.after.value_or(before)) << c.name;
    }
  }
}

// Covers three ways a save meets the list: a new account without an id, a known id and an id the
// file does not have.
TEST_F(AccountCommandsTest, SavingAgainKeepsIdAndOrderAndAppliesPresets) {
  Account first = save(peer_account(shared_mail_user(), "First"));
  Account gmail = peer_account(shared_mail_user(), "Gmail");
  gmail.provider = Provider::gmail;
  // The kind and the host contradict the provider on purpose: the preset must win over both.
  gmail.incoming.kind = IncomingKind::pop3;
  gmail.incoming.host = "pop.elsewhere.test";
  Account stored = saved(call("save_account", {{"account", account_json(gmail)}}));
  EXPECT_EQ(stored.order, 2);
  EXPECT_EQ(stored.incoming.kind, IncomingKind::imap);
  EXPECT_EQ(stored.incoming.host, preset_for_provider(Provider::gmail)->imap_host);

  // A known id is changed in place; an unknown one is added under that id.
  first.color = "#10b981";
  // The order that is sent is ignored; the account keeps the 1 it was given when first saved.
  first.order = 0;
  EXPECT_EQ(saved(call("save_account", {{"account", account_json(first)}})).order, 1);
  Account chosen = peer_account(shared_mail_user(), "Chosen");
  chosen.id = "acct_chosen";
  EXPECT_EQ(saved(call("save_account", {{"account", account_json(chosen)}})).id, "acct_chosen");
  // The account changed in place keeps its position, and the one with the chosen id goes to the
  // end.
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"First", "Gmail", "Chosen"}));
  EXPECT_EQ(find_account(config_dir(), first.id)->color, "#10b981");
}

// Only a save that changes where its mail is read (server, port, user or
// protocol): any other keeps the session and the work on it.
TEST_F(AccountCommandsTest, SavingAnotherServerDropsThePooledSessionSoTheNextOperationSignsInAgain) {
  const MailUser& user = shared_mail_user();
  Account account = sync_testing::save_account(config_dir(), peer_account(user, "Pooled"), user.password);
  // Saving does not connect, so the test signs in itself and puts the session in the account's
  // slot, where an operation would leave it.
  auto session = imap::connect_imap(account, user.password);
  ASSERT_TRUE(session.ok()) << session.error();
  auto slot = imap::session_slot(state().pool, account.id);
  ASSERT_TRUE(slot.ok()) << slot.error();
  **(*slot)->lock() = std::move(session).value();

  account.name = "Renamed";
  ASSERT_TRUE(call("save_account", {{"account", account_json(account)}}).ok);
  EXPECT_TRUE(imap::testing::holds(state().pool, account.id));
  // Swaps between two names for the same machine. The comparison is of the text of the host, so
  // this counts as another server although the mail is the same.
  account.incoming.host = account.incoming.host == "localhost" ? "127.0.0.1" : "localhost";
  ASSERT_TRUE(call("save_account", {{"account", account_json(account)}}).ok);
  EXPECT_FALSE(imap::testing::holds(state().pool, account.id));
}

// The expected sentences name the command, the argument and, for a nested field, the place of the
// fault, such as `port` at incoming.
TEST_F(AccountCommandsTest, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  json::Value no_id = account_json(peer_account(shared_mail_user(), "X"));
  no_id.erase("id");
  json::Value no_port = account_json(peer_account(shared_mail_user(), "X"));
  no_port["incoming"].erase("port");
  const json::Value good = account_json(peer_account(shared_mail_user(), "X"));
  const std::vector<std::pair<json::Value, std::string>> cases = {
      {json::Value::object(),
       "invalid args `account` for command `save_account`: command save_account missing required key account"},
      {{{"account", no_id}}, "invalid args `account` for command `save_account`: missing field `id`"},
      {{{"account", no_port}},
       "invalid args `account` for command `save_account`: missing field `port` at incoming"},
      {{{"account", good}, {"password", 5}},
       "invalid args `password` for command `save_account`: invalid type: integer `5`, expected a string"},
  };
  // The last case carries a good account with a bad password, so an account written before all
  // arguments are read would leave a file for the final check to find.
  for (const auto& [payload, sentence] : cases) EXPECT_EQ(call("save_account", payload), error(sentence));
  EXPECT_EQ(call("save_signature", {{"accountId", "a"}, {"signature", {{"on_new", "yes"}}}}),
            error("invalid args `signature` for command `save_signature`: invalid type: string \"yes\", expected a "
                  "boolean at on_new"));
  EXPECT_FALSE(fs::exists(accounts_file()));
}

// A damaged file (or one sealed under a key that is gone) is reported, kept
// byte for byte, and never replaced by a file with the defaults.
TEST_F(AccountCommandsTest, AnUnreadableAccountsFileIsRefusedNeverReplaced) {
  // A real save comes first so that the file is in place before its contents are overwritten.
  save(peer_account(shared_mail_user(), "Stored"));
  write_file(accounts_file(), "{\"app\":\"tovra-email\",\"version\":1,\"enc\":\"AAAA\"}");
  const std::string before = read_file(accounts_file());
  const json::Value account = account_json(peer_account(shared_mail_user(), "New"));
  // Includes a command that only reads, as it has to report the unreadable file in the same way
  // and not as an unknown account.
  const std::vector<std::pair<std::string, json::Value>> calls = {
      {"save_account", {{"account", account}, {"password", "pw"}}},
      {"delete_account", {{"id", "acct_1"}}},
      {"reorder_accounts", {{"ids", {"acct_1"}}}},
      {"save_signature", {{"accountId", "acct_1"}, {"signature", json::Value::object()}}},
      {"test_account", {{"id", "acct_1"}}},
  };
  for (const auto& [name, payload] : calls) {
    Answer answer = call(name, payload);
    EXPECT_FALSE(answer.ok) << name;
    // Only the start is compared, since the reason after the colon depends on how the reading
    // failed.
    EXPECT_TRUE(answer.value.get<std::string>().starts_with("could not read " + accounts_file().string() + ": "))
        << name << ": " << answer.value;
  }
  EXPECT_EQ(read_file(accounts_file()), before);
  // A file set aside under a name with "damaged" in it would also mean that the original had been
  // moved or copied.
  for (const auto& entry : fs::directory_iterator(config_dir())) {
    EXPECT_EQ(entry.path().filename().string().find("damaged"), std::string::npos) << entry.path();
  }
}

class DeleteAccountTest : public AccountCommandsTest {
 protected:
  // Adds up the account's rows over the tables named here, so zero means that none of them still
  // knows the account. A table added to the cache with an account_id has to be added here too.
  std::int64_t rows_of(const std::string& id) {
    CacheConnection& cache = **state().cache.lock();
    std::int64_t rows = 0;
    for (const char* table : {"envelopes", "bodies", "folder_state", "pop_seen", "contacts", "events", "auto_replied"}) {
      // A table name cannot be a bound parameter, so it is joined into the text; the id is bound.
      auto s = cache.prepare("SELECT COUNT(*) FROM " + std::string(table) + " WHERE account_id = ?1");
      s->bind(1, id);
      // A count gives one row even when nothing matches, so a step without a row is a failure.
      EXPECT_TRUE(s->step().value());
      rows += s->column_int64(0);
    }
    return rows;
  }
  // Writes straight to the outbox without a send, so the message is sure to be waiting when the
  // account is deleted.
  Queued queue_for(const Account& account, const std::string& subject, std::int64_t at) {
    return queue_message(config_dir(), account.id, account.name, subject, {"friend@example.test"},
                         "Subject: " + subject + "\r\n\r\nHi\r\n", false, at)
        .value();
  }
};

TEST_F(DeleteAccountTest, TheAccountGoesWithItsCacheRowsSessionAndFolderRoles) {
  const MailUser& user = shared_mail_user();
  Account gone = sync_testing::save_account(config_dir(), peer_account(user, "Gone"), user.password);
  // Both accounts read the same mailbox, so they hold like rows that differ in the account id; a
  // deletion that matched on anything else would show in the other's count.
  Account kept = sync_testing::save_account(config_dir(), peer_account(user, "Kept"), user.password);
  dovecot().deliver(user.address, "INBOX",
                    sync_testing::message("ann@example.test", "Before removal", "Mon, 4 Jan 2027 10:00:00 +0000"));
  // A real receive fills the cache, the pool and the folder roles of both.
  ASSERT_TRUE(call("receive_all").ok);
  {
    CacheConnection& cache = **state().cache.lock();
    for (const Account* account : {&gone, &kept}) {
      // These two tables are filled by hand so that the check does not depend on the receive
      // writing to them.
      ASSERT_TRUE(record_auto_reply(cache, account->id, "ann@example.test", 1).ok());
      ASSERT_TRUE(record_contact_seen(cache, account->id, "Ann", "ann@example.test", 1).ok());
    }
  }
  // Two rows were written by hand, so more than three means that the receive stored some as well
  // and the later zero says something.
  ASSERT_GT(rows_of(gone.id), 3);
  const std::int64_t kept_rows = rows_of(kept.id);
  ASSERT_TRUE(imap::testing::holds(state().pool, gone.id));
  ASSERT_TRUE((*state().folder_lists.lock())->contains(gone.id));
  const Queued waiting = queue_for(gone, "Waiting", 1000);
  const Queued other = queue_for(kept, "Other", 2000);

  EXPECT_EQ(call("delete_account", {{"id", gone.id}}), ok(nullptr));

  EXPECT_EQ(listed_names(), std::vector<std::string>{"Kept"});
  EXPECT_EQ(rows_of(gone.id), 0);
  EXPECT_EQ(rows_of(kept.id), kept_rows);
  EXPECT_FALSE(imap::testing::holds(state().pool, gone.id));
  EXPECT_FALSE((*state().folder_lists.lock())->contains(gone.id));
  EXPECT_TRUE((*state().folder_lists.lock())->contains(kept.id));
  EXPECT_EQ(log_lines(config_dir()).back(), "Account removed: " + gone.id);

  // Its queued message stays in sight, marked undeliverable; the other
  // account's is untouched. The send pass passes it over.
  Queued marked = waiting;
  marked.stalled = true;
  marked.last_error = "that account no longer exists";
  EXPECT_EQ(load_outbox(config_dir()), (std::vector<Queued>{marked, other}));
  EXPECT_EQ(call("send_all").value["waiting"], 1);
}

TEST_F(DeleteAccountTest, AnUnknownIdChangesNothingAndSucceeds) {
  const Account kept = save(peer_account(shared_mail_user(), "Kept"));
  EXPECT_EQ(call("delete_account", {{"id", "acct_nobody"}}), ok(nullptr));
  EXPECT_EQ(load_accounts(config_dir()), std::vector<Account>{kept});
  // These are the credentials that save() stores when a test names none; reading them shows that
  // the file can still be opened.
  EXPECT_EQ(load_account_secrets(config_dir(), kept.id).value(), Secrets(PasswordSecrets{"pw", ""}));
  // The line is written for an id that no account has, too.
  EXPECT_EQ(log_lines(config_dir()).back(), "Account removed: acct_nobody");
}

TEST_F(AccountCommandsTest, ReorderNamesTheOrderOfTheAccountsItLists) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> listed;
  };
  // An account takes the place of its first mention, counted from 1, and those not named keep
  // their number. From A=1, B=2, C=3, the list B, A gives B=1, A=2, C=3. In the third case the
  // repeated C still uses up place two, so A gets 3 and B stays at 2 between them.
  const std::vector<Case> cases = {
      {{"B", "A"}, {"B", "A", "C"}},
      {{"C"}, {"A", "C", "B"}},  // C takes 1 beside A's 1; equal numbers keep the file order
      {{"C", "C", "A", "nobody"}, {"C", "B", "A"}},  // A's first mention is third
      {{}, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    // Starts each case from a new file, so that the accounts are numbered 1, 2, 3 again.
    fs::remove(accounts_file());
    for (const char* name : {"A", "B", "C"}) {
      Account account = peer_account(shared_mail_user(), name);
      // The id equals the name, so the lists of ids and of names in the cases can be read side by
      // side.
      account.id = name;
      save(account);
    }
    std::vector<std::string> ids = c.ids;
    EXPECT_EQ(call("reorder_accounts", {{"ids", ids}}), ok(nullptr));
    EXPECT_EQ(listed_names(), c.listed) << json::Value(ids).dump();
  }
}

TEST_F(AccountCommandsTest, ASignatureReplacesOnlyTheSignature) {
  Account account = peer_account(shared_mail_user(), "Signed");
  account.color = "#ef4444";
  account = save(account, PasswordSecrets{"kept", "kept-out"});

  // Leaves out two of the flags to show what they become.
  json::Value signature = {{"html", "<p>Ann</p>"}, {"text", "Ann"}, {"on_reply", false}};
  Answer answer = call("save_signature", {{"accountId", account.id}, {"signature", signature}});
  // Only on_reply was sent as false; the flags left out come back as true.
  account.signature = Signature{"<p>Ann</p>", "Ann", true, false, true};
  EXPECT_EQ(answer, ok(account_json(account)));
  EXPECT_EQ(find_account(config_dir(), account.id).value(), account);
  EXPECT_EQ(secrets_of(account.id), Secrets(PasswordSecrets{"kept", "kept-out"}));
  // The list works this value out from the signature: true here, and false again once the
  // signature is empty.
  EXPECT_EQ(call("list_accounts").value[0]["has_signature"], true);

  // An empty object is the empty signature, every flag on.
  answer = call("save_signature", {{"accountId", account.id}, {"signature", json::Value::object()}});
  account.signature = Signature{};
  EXPECT_EQ(answer, ok(account_json(account)));
  EXPECT_EQ(call("list_accounts").value[0]["has_signature"], false);

  const std::string before = read_file(accounts_file());
  EXPECT_EQ(call("save_signature", {{"accountId", "acct_nobody"}, {"signature", signature}}),
            error("no account with id acct_nobody"));
  // An unknown account must leave the file as it was, byte for byte.
  EXPECT_EQ(read_file(accounts_file()), before);
  EXPECT_EQ(log_lines(config_dir()).size(), 0u);  // neither writes a log line
}

// The test signs in to both servers on connections of its own.
class TestAccountTest : public AccountCommandsTest {
 protected:
  // The incoming host is given as an address while the outgoing one keeps its name, so the
  // answer's sentence shows which server is meant.
  Account saved_peer(const std::string& password, std::string incoming_host = "127.0.0.1") {
    Account account = peer_account(shared_mail_user(), "Tested");
    account.incoming.host = std::move(incoming_host);
    return save(account, PasswordSecrets{password, ""});
  }
};

TEST_F(TestAccountTest, GoodServersBothAnswer) {
  const Account imap_account = saved_peer(shared_mail_user().password);
  EXPECT_EQ(call("test_account", {{"id", imap_account.id}}), ok("127.0.0.1 and localhost both answered."));
  // Unlike the signature commands, the test leaves a line in the log, with the account's name.
  EXPECT_EQ(log_lines(config_dir()).back(), "Tested account: Tested");
  EXPECT_FALSE(imap::testing::holds(state().pool, imap_account.id));  // the pool is not used

  // POP3 signs in and quits: nothing is downloaded or deleted.
  Account pop3 = peer_account(shared_mail_user(), "Pop");
  pop3.incoming.kind = IncomingKind::pop3;
  // The POP3 account keeps the fixture's host for both servers, so the sentence names localhost
  // twice.
  pop3.incoming.port = dovecot().pop3_port();
  pop3.incoming.leave_on_server = false;
  pop3 = save(pop3, PasswordSecrets{shared_mail_user().password, ""});
  EXPECT_EQ(call("test_account", {{"id", pop3.id}}), ok("localhost and localhost both answered."));
}

TEST_F(TestAccountTest, ARefusedSignInEndsTheTestBeforeTheOutgoingServer) {
  unsigned short port = 0;
  // Listens without ever accepting. A connection would wait in the queue and make the socket
  // readable, which the poll below looks for.
  const int outgoing = peers::listen_on_loopback(4, &port);
  Account account = peer_account(shared_mail_user(), "Refused");
  account.outgoing.host = "127.0.0.1";
  account.outgoing.port = port;
  account = save(account, PasswordSecrets{"wrong", ""});
  // The wording comes from the program's own function, fed with the server's reply, so this checks
  // that the reply is passed through it and not how the sentence reads.
  EXPECT_EQ(call("test_account", {{"id", account.id}}),
            error(imap::explain_imap_login_error("[AUTHENTICATIONFAILED] Authentication failed.", account).message));
  pollfd waiting{outgoing, POLLIN, 0};
  // A time-out of 0 is enough, because the command has already ended and a connection it made
  // would be in the queue.
  EXPECT_EQ(poll(&waiting, 1, 0), 0);  // nobody knocked at the outgoing server
  close(outgoing);

  EXPECT_EQ(call("test_account", {{"id", "acct_nobody"}}), error("no account with id acct_nobody"));
}

// A server that turns the sign-in away for a state of its own (a mailbox
// another session holds, a connection limit) is said as that state by the
// account test and by "Get new mail", never as a refused password, and the
// line that names the account does so once.
TEST_F(AccountCommandsTest, ABusyServerIsSaidAsWhatItIs) {
  struct Case {
    const char* name;
    IncomingKind kind;
    const char* refusal;
    const char* command;
    std::string sentence;
  };
  // Shared by the cases of one refusal, as the test and the refresh must say the same words.
  const std::string in_use = "127.0.0.1 says the mailbox is in use by another session, try again shortly";
  const std::string too_many = "127.0.0.1 says there are too many connections, try again shortly";
  const Case cases[] = {
      {"pop3-test", IncomingKind::pop3, "-ERR [IN-USE] Mailbox is locked\r\n", "test_account", in_use},
      {"pop3-refresh", IncomingKind::pop3, "-ERR [IN-USE] Mailbox is locked\r\n", "list_messages", in_use},
      {"imap-test", IncomingKind::imap, "a1 NO [LIMIT] Too many connections\r\n", "test_account",
       too_many},
      {"imap-refresh", IncomingKind::imap, "a1 NO [UNAVAILABLE] Backend down\r\n", "list_messages",
       "127.0.0.1 is having a temporary problem, try again shortly; it says: Backend down"},
  };
  for (const Case& c : cases) {
    // Each case has a server of its own that plays one conversation: the greeting, the sign-in it
    // expects, the refusal and the close.
    peers::ScriptedServer server;
    if (c.kind == IncomingKind::pop3) {
      server.send("+OK ready\r\n").expect("USER busy@example.test\r\n").send("+OK\r\n").expect("PASS pw\r\n");
    } else {
      // The tag a1 in the expected line is the one the refusals carry; an IMAP client takes a
      // reply as the answer to its command by that tag.
      server.send("* OK ready\r\n").expect("a1 LOGIN \"busy@example.test\" \"pw\"\r\n");
    }
    server.send(c.refusal).close();
    server.start();
    Account account = peer_account(shared_mail_user(), "Busy");
    account.email = "busy@example.test";
    account.incoming.kind = c.kind;
    account.incoming.host = "127.0.0.1";
    account.incoming.port = server.port();
    // The script speaks plain text, so no encryption may be set up first.
    account.incoming.security = Security::none;
    // With no user name the sign-in uses the e-mail address, which is what the script expects.
    account.incoming.username = "";
    account = save(account, PasswordSecrets{"pw", ""});
    const json::Value args = std::string(c.command) == "test_account"
                                 ? json::Value{{"id", account.id}}
                                 : json::Value{{"accountId", account.id}, {"folder", "INBOX"}, {"refresh", true}};
    EXPECT_EQ(call(c.command, args), error(c.sentence)) << c.name;
    // Empty when the conversation went as written; otherwise it tells where the client left the
    // script.
    EXPECT_EQ(server.finish(), "") << c.name;
    if (std::string(c.command) == "list_messages") {
      // The log's line names the account once, before the server's words.
      EXPECT_EQ(log_lines(config_dir()).back(), "Could not receive mail for Busy: " + c.sentence) << c.name;
    }
    // Removes the account before the next case, whose account has the same name and address but
    // another server.
    ASSERT_TRUE(call("delete_account", {{"id", account.id}}).ok) << c.name;
  }
}

TEST_F(TestAccountTest, ARefusingOutgoingServerIsExplained) {
  Account account = peer_account(shared_mail_user(), "Outgoing");
  // The incoming password is right and the outgoing one wrong, so the test gets past the first
  // server and the refusal comes from the second.
  account = save(account, PasswordSecrets{shared_mail_user().password, "wrong-outgoing"});
  Answer answer = call("test_account", {{"id", account.id}});
  EXPECT_EQ(answer, error("localhost rejected the sign-in for " + shared_mail_user().address +
                          ". If this account uses two-factor authentication, it needs an app password."))
      << answer.value;
}

// A server that accepts and then says nothing fails the test within the read
// time-out, with a sentence.
class SilentServerTest : public DesktopTest {
 protected:
  SilentServerTest() : DesktopTest(options()) {}
  // Static, because it is called to build the argument of the base class, before the object
  // exists.
  static EngineOptions options() {
    EngineOptions options = peer_options();
    // Both sides get one second, as each of the two servers is silent in one of the cases.
    options.incoming_test.read_timeout = std::chrono::seconds(1);
    options.passes.smtp.read_timeout = std::chrono::seconds(1);
    return options;
  }
};

TEST_F(SilentServerTest, TheTestFailsWithinTheTimeOut) {
  peers::ScriptedServer silent_incoming, silent_outgoing;
  silent_incoming.hold();
  silent_outgoing.hold();
  silent_incoming.start();
  silent_outgoing.start();

  Account incoming = peer_account(shared_mail_user(), "Silent in");
  incoming.incoming.host = "127.0.0.1";
  incoming.incoming.port = silent_incoming.port();
  incoming.incoming.security = Security::none;
  incoming = save(incoming, PasswordSecrets{shared_mail_user().password, ""});
  Account outgoing = peer_account(shared_mail_user(), "Silent out");
  outgoing.outgoing.host = "127.0.0.1";
  // The incoming server of this account is the real one, so the test signs in there first and then
  // meets the silence of the outgoing server.
  outgoing.outgoing.port = silent_outgoing.port();
  outgoing = save(outgoing, PasswordSecrets{shared_mail_user().password, ""});

  const std::vector<std::pair<const Account*, std::string>> cases = {
      // Reached, then silent: a time-out, not a failure to reach it.
      {&incoming, "127.0.0.1:" + std::to_string(silent_incoming.port()) +
                      " stopped responding \u2014 timed out waiting for the server"},
      {&outgoing, "127.0.0.1:" + std::to_string(silent_outgoing.port()) +
                      " didn't respond. Check the port and encryption settings \u2014 587 is normally STARTTLS and "
                      "465 is normally TLS."},
  };
  for (const auto& [account, sentence] : cases) {
    const auto started = std::chrono::steady_clock::now();
    Answer answer = call("test_account", {{"id", account->id}});
    // The two sides are worded differently: the incoming one says that the server stopped
    // responding, the outgoing one points to the port and the encryption.
    EXPECT_EQ(answer, error(sentence)) << answer.value;
    // The read time-out ends it, not the ten-minute limit of a whole operation.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << account->name;
  }
}

// Another program refreshes the account's token while the editor saves it:
// the refresh and the save both survive.
TEST_F(AccountCommandsTest, ASaveRacingATokenRefreshInAnotherProcessKeepsBoth) {
  Account account = peer_account(shared_mail_user(), "Before");
  account.provider = Provider::gmail;
  account.auth_kind = AuthKind::oauth;
  // The access token ran out ten seconds ago, so the child has to ask the platform for a new one.
  account = save(account, OAuthSecrets{"rt-1", "at-old", unix_now() - 10, "app", ""});
  // The child is forked before the platform has an address, so it learns the address and the
  // certificate file from here.
  const fs::path details = home_.root() / "platform.txt";

  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // Forked before the platform starts serving on a thread of its own, as only the calling thread
  // goes on in the child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With its copy of the write end closed, the child reads end of file if the parent goes away,
    // and ends with 2 instead of waiting for good.
    close(go[1]);
    char byte;
    if (read(go[0], &byte, 1) != 1) _exit(2);
    OAuthPlatform platform;
    std::string base, ca;
    std::ifstream(details) >> base >> ca;
    platform.google_token = base;
    platform.ca_file = ca;
    // _exit skips the destructors and the test runner's ending, which belong to the parent; the
    // status tells whether the refresh worked.
    _exit(ensure_access_token(config_dir(), account, platform).ok() ? 0 : 1);
  }
  close(go[0]);

  // Atomic because the platform's handler runs on another thread than the test.
  std::atomic<bool> asked{false}, saved_meanwhile{false};
  tovra::testing::FakePlatform platform;
  platform.on_token([&](const peers::HttpRequest&) {
    asked = true;
    // Holds the token reply back until the save is done, but for 10 seconds at most (200 times 50
    // ms), so a failing save cannot hang the test.
    for (int i = 0; i < 200 && !saved_meanwhile; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return tovra::testing::json_reply(200, "OK", R"({"access_token":"at-new","refresh_token":"rt-2","expires_in":3600})");
  });
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the byte below lets the child read it.
  std::ofstream(details) << platform.base_url() << " " << platform.ca_file().string() << "\n";
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  // Waits up to 10 seconds (400 times 25 ms) for the child's request to reach the platform.
  for (int i = 0; i < 400 && !asked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(asked);

  // The refresh has read the account and waits for the platform: save now.
  account.name = "After";
  Answer answer = call("save_account", {{"account", account_json(account)}});
  // Set only after the save has returned, so the whole save falls within the refresh.
  saved_meanwhile = true;
  ASSERT_TRUE(answer.ok) << answer.value;
  int status = 0;
  // The child writes the new tokens before it ends, so the file is read only after this.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The name comes from the save and the tokens from the refresh; if either had written back its
  // older copy of the account, one of these checks would fail.
  EXPECT_EQ(find_account(config_dir(), account.id)->name, "After");
  const auto tokens = std::get<OAuthSecrets>(secrets_of(account.id));
  EXPECT_EQ(tokens.refresh_token, "rt-2");
  EXPECT_EQ(tokens.access_token, "at-new");
}

}  // namespace
}  // namespace tovra::desktop::test
