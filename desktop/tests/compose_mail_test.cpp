// The composer's commands that reach the mail servers, through the
// dispatcher against Dovecot and the SMTP capture server: reply and forward
// drafts built from a real message, sending through the outbox and the
// background pass, and saving drafts on the server.

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "desktop_fixture.hpp"
#include "engine/cache/contacts.hpp"
#include "engine/imap/pool.hpp"
#include "engine/passes/pass_fixture.hpp"
#include "engine/sync/sync_folder.hpp"
#include "message/compose/compose.hpp"
#include "peers/process.hpp"
#include "store/contacts.hpp"
#include "store/outbox.hpp"

namespace tovra::desktop::test {
namespace {

using pass_testing::smtp_capture;
using sync_testing::dovecot;

// A Dovecot user whose account sends through the capture server.
class ComposeMailTest : public DesktopTest {
 protected:
  // The options come from a static function because the base class is built before any member of
  // this one exists. The user name is then set before the body uses it for the account and its
  // password.
  ComposeMailTest() : DesktopTest(options()), user_(sync_testing::user_name(sync_testing::next_user())) {
    Account account = sync_testing::imap_account(user_, dovecot().imap_port());
    account.outgoing.host = "localhost";
    account.outgoing.port = smtp_capture().plain_port();
    account.outgoing.security = Security::starttls;
    // The password is "pw" and the part of the user name from its fifth character up to the at
    // sign, so a name like user7@host would give pw7.
    account_ = sync_testing::save_account(config_dir(), account, "pw" + user_.substr(4, user_.find('@') - 4));
  }
  // Background passes may still be using the account after a test ends, so they are waited for
  // before its session is dropped.
  ~ComposeMailTest() override {
    app_.background.wait_idle();
    imap::forget_session(state(), account_.id);
  }

  static EngineOptions options() {
    EngineOptions options;
    // Sending uses STARTTLS, and the capture server's certificate can be checked only against its
    // own authority file.
    options.passes.smtp.ca_file = smtp_capture().ca_file().string();
    return options;
  }

  // Synchronises the folder with the server before listing it, so tests see what is really stored
  // there. At most 50 rows come back, and a failure is thrown with its reason.
  std::vector<Envelope> rows(const std::string& folder) {
    auto listed = sync_folder(state(), account_, folder, 50);
    if (!listed) throw std::runtime_error(listed.error());
    return *listed;
  }

  std::vector<peers::CapturedMessage> captured() {
    std::vector<peers::CapturedMessage> mine;
    for (auto& message : smtp_capture().messages()) {
      // The capture server is shared, so messages are picked by sender; each test has its own user
      // and sees only its own mail.
      if (message.mail_from == user_) mine.push_back(std::move(message));
    }
    return mine;
  }

  // Another account of the same user, changed by `change`.
  Account variant(const std::string& name, const std::function<void(Account&)>& change) {
    Account other = account_;
    // With the id emptied the copy is saved as an account of its own; keeping it would make the
    // copy stand for the fixture's account.
    other.id.clear();
    other.name = name;
    change(other);
    return save(other);
  }

  std::string user_;
  Account account_;
};

// Lists the keys in the order the object holds them, so comparing the result checks both which
// fields an answer has and how they are arranged.
std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

json::Value contact(const std::string& name, const std::string& address) {
  return {{"name", name}, {"address", address}};
}

TEST_F(ComposeMailTest, RepliesAndAForwardAreBuiltFromTheMessageOnTheServer) {
  std::string mine = user_;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : mine) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The headers are chosen to collide: the user's own address is in capitals, Bob is in both To
  // and Cc, and Reply-To differs from From.
  dovecot().deliver(user_, "INBOX",
                    "From: Ann Example <ann@example.test>\r\n"
                    "To: " + mine + ", bob@example.test\r\n"
                    "Cc: Bob <bob@example.test>, carol@example.test\r\n"
                    "Reply-To: replies@example.test\r\n"
                    "Subject: Plans\r\n"
                    "Date: Mon, 4 Jan 2027 10:00:00 +0000\r\n"
                    "Message-ID: <plans-1@example.test>\r\n"
                    "References: <root@example.test>\r\n"
                    "\r\nFirst line\r\nSecond line\r\n");
  // The user is new and this is the only message in the folder; at throws if it did not arrive,
  // instead of reading past the end.
  const std::uint32_t uid = rows("INBOX").at(0).uid;
  // 1799056800 is the message's Date header, 4 January 2027 at 10:00 UTC, in Unix seconds. The
  // helper supplies the date wording, so the test does not repeat its format.
  const std::string attribution =
      reply_attribution(1799056800, MessageContact{"Ann Example", "ann@example.test"});

  Answer all = call("reply_draft", listed_now({{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", uid}, {"replyAll", true}}));
  ASSERT_TRUE(all.ok) << all.value;
  EXPECT_EQ(keys_of(all.value),
            (std::vector<std::string>{"account_id", "to", "cc", "bcc", "subject", "body_html", "body_text",
                                      "in_reply_to", "references", "quoted_html", "quoted_text", "attachments",
                                      "request_receipt", "notice"}));
  EXPECT_EQ(all.value["account_id"], account_.id);
  EXPECT_EQ(all.value["notice"], "") << "no recipient was left out";
  // Reply-To wins over the sender; the user's own address (in other letter
  // case) and the second mention of Bob stay out of Cc.
  EXPECT_EQ(all.value["to"], json::Value::array({contact("", "replies@example.test")}));
  EXPECT_EQ(all.value["cc"], json::Value::array({contact("", "bob@example.test"), contact("", "carol@example.test")}));
  EXPECT_EQ(all.value["subject"], "Re: Plans");
  // The angle brackets around the Message-ID are dropped here and in the references.
  EXPECT_EQ(all.value["in_reply_to"], "plans-1@example.test");
  // The chain is the original's own References followed by its Message-ID, oldest first, which
  // lets mail programs keep the thread together.
  EXPECT_EQ(all.value["references"], json::Value::array({"root@example.test", "plans-1@example.test"}));
  // Each quoted line gets a "> " prefix, and the two line breaks in front leave room for the reply
  // above the attribution.
  EXPECT_EQ(all.value["quoted_text"], "\n\n" + attribution + "\n> First line\n> Second line\n");
  const std::string quoted_html = all.value["quoted_html"];
  EXPECT_TRUE(quoted_html.starts_with("<p class=\"mail-attribution\">On ")) << quoted_html;
  // The address is escaped in the HTML; with raw angle brackets it would be taken for a tag and
  // vanish.
  EXPECT_NE(quoted_html.find("Ann Example &lt;ann@example.test&gt; wrote:</p><blockquote class=\"mail-quote\">"),
            std::string::npos)
      << quoted_html;
  EXPECT_NE(quoted_html.find("First line"), std::string::npos);
  // The quote travels in fields of its own, so the body stays empty for what the user writes.
  EXPECT_EQ(all.value["body_text"], "");
  EXPECT_EQ(all.value["request_receipt"], false);

  // Without replyAll, Reply-To still decides the recipient and only the Cc list is dropped.
  Answer one = call("reply_draft", listed_now({{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", uid}, {"replyAll", false}}));
  EXPECT_EQ(one.value["to"], all.value["to"]);
  EXPECT_EQ(one.value["cc"], json::Value::array());

  Answer forward = call("forward_draft", listed_now({{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", uid}}));
  ASSERT_TRUE(forward.ok) << forward.value;
  EXPECT_EQ(forward.value["subject"], "Fwd: Plans");
  EXPECT_EQ(forward.value["to"], json::Value::array());
  // A forward begins a new conversation, so unlike the reply it carries neither the parent's id
  // nor its references.
  EXPECT_EQ(forward.value["in_reply_to"], "");
  EXPECT_EQ(forward.value["references"], json::Value::array());
  const std::string quoted_text = forward.value["quoted_text"];
  // The forwarded text follows a short header block and, unlike a reply, has no quote marks before
  // its lines.
  EXPECT_TRUE(quoted_text.starts_with("\n\n---------- Forwarded message ----------\n"
                                      "From: Ann Example <ann@example.test>\nSubject: Plans\n\nFirst line"))
      << quoted_text;
}

// Goes through the reasons in turn: a paused account, an unknown one, a UID that is no valid
// number and a valid UID without a message.
TEST_F(ComposeMailTest, DraftsOfMessagesThatCannotBeOpenedFailWithTheReason) {
  Account paused = variant("Resting", [](Account& a) { a.paused = true; });
  EXPECT_EQ(call("reply_draft", listed_now({{"accountId", paused.id}, {"folder", "INBOX"}, {"uid", 7}, {"replyAll", false}})),
            error("Resting is paused"));
  EXPECT_EQ(call("forward_draft", {{"accountId", "nobody"}, {"folder", "INBOX"}, {"uid", 7}}),
            error("no account with id nobody"));
  // A negative UID is turned down while the arguments are read, so the answer is about the
  // argument and not about a message.
  EXPECT_EQ(call("forward_draft", {{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", -1}}).value,
            "invalid args `uid` for command `forward_draft`: invalid value: integer `-1`, expected a whole number from "
            "1 to 4294967295");
  Answer gone = call("forward_draft", listed_now({{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", 4242}}));
  EXPECT_FALSE(gone.ok);
  // Searched for and not compared whole, since the sentence may have more text around this part.
  EXPECT_NE(gone.value.get<std::string>().find("no message with UID 4242 in folder INBOX"), std::string::npos) << gone.value;
}

// The command answers with the queued entry; the pass it starts behind it
// and a send pass asked for at the same moment deliver the message once.
TEST_F(ComposeMailTest, SendMessageQueuesAndTheMessageLeavesExactlyOnce) {
  // The spaces around Ann's address are deliberate: the queued entry, the envelope and the address
  // book must all have it trimmed.
  json::Value draft = {{"account_id", account_.id},
                       {"to", json::Value::array({contact("Ann", "  ann@example.test "), contact("", "bob@example.test")})},
                       {"bcc", json::Value::array({contact("Hidden", "hidden@example.test")})},
                       {"subject", "Quarterly numbers"},
                       {"body_text", "See the figures."}};
  // Written by the second thread and read only after the join, so it needs no lock.
  Answer other_pass;
  std::thread send_all([&] { other_pass = call("send_all"); });
  Answer queued = call("send_message", {{"draft", draft}});
  send_all.join();
  // The command answers before its pass has finished, so the checks on sent mail, outbox and log
  // have to wait for the background work.
  app_.background.wait_idle();

  ASSERT_TRUE(queued.ok) << queued.value;
  EXPECT_EQ(keys_of(queued.value),
            (std::vector<std::string>{"id", "account_id", "account_name", "subject", "to", "queued_at", "attempts",
                                      "last_error", "next_attempt_at", "stalled", "automatic"}));
  EXPECT_EQ(queued.value["account_name"], account_.name);
  EXPECT_EQ(queued.value["subject"], "Quarterly numbers");
  // The entry lists everyone the message goes to, the hidden recipient included, in the order To
  // and then Bcc.
  EXPECT_EQ(queued.value["to"], json::Value::array({"ann@example.test", "bob@example.test", "hidden@example.test"}));
  // The answer describes the entry as it was queued, before a delivery was tried.
  EXPECT_EQ(queued.value["attempts"], 0);
  EXPECT_EQ(queued.value["last_error"], "");
  EXPECT_EQ(queued.value["stalled"], false);
  EXPECT_EQ(queued.value["automatic"], false);
  ASSERT_TRUE(other_pass.ok) << other_pass.value;

  std::vector<peers::CapturedMessage> sent = captured();
  ASSERT_EQ(sent.size(), 1u);
  // The hidden recipient must be in the SMTP envelope, or the mail would not reach them, while the
  // header check below makes sure that the others cannot see it.
  EXPECT_EQ(sent[0].rcpt_to, (std::vector<std::string>{"ann@example.test", "bob@example.test", "hidden@example.test"}));
  // Cut at the first blank line, so text in the body cannot satisfy or spoil the header checks.
  const std::string headers = sent[0].data.substr(0, sent[0].data.find("\r\n\r\n"));
  EXPECT_EQ(headers.find("\nBcc:"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Subject: Quarterly numbers"), std::string::npos);
  EXPECT_TRUE(load_outbox(config_dir()).empty());

  EXPECT_TRUE(pass_testing::log_has(config_dir(), "Queued from " + user_ +
                                                      " to ann@example.test, bob@example.test, hidden@example.test"));
  // Two passes ran, so exactly one such line shows that the second found nothing left to send.
  EXPECT_EQ(pass_testing::log_count_starting(config_dir(), "Sent from "), 1);
  // The two passes took turns: starts and ends alternate.
  std::vector<testing::EmittedEvent> activity = shell_.events_named("activity");
  // Two passes with a start and an end each make four events. Even positions must be starts;
  // overlapping passes would put two starts in a row.
  ASSERT_EQ(activity.size(), 4u);
  for (std::size_t i = 0; i < activity.size(); ++i) EXPECT_EQ(activity[i].payload["running"], i % 2 == 0) << i;

  // Every recipient, Bcc included, is remembered once.
  for (const char* address : {"ann@example.test", "bob@example.test", "hidden@example.test"}) {
    std::vector<Contact> book = search_contacts(config_dir(), address, 5);
    // The limit of 5 leaves room for duplicates to show up, so a size of 1 really means a single
    // entry.
    ASSERT_EQ(book.size(), 1u) << address;
    EXPECT_EQ(book[0].message_count, 1u) << address;
  }
  // The cache keeps its own record of recipients apart from the address book, so it is asked
  // separately; this one also has to hold the name given in the draft.
  auto suggested = suggest_contacts(**state().cache.lock(), "hidden", 5);
  ASSERT_TRUE(suggested.ok());
  EXPECT_EQ(*suggested, (std::vector<MessageContact>{{"Hidden", "hidden@example.test"}}));
}

TEST_F(ComposeMailTest, SaveDraftFilesTheMessageInDraftsAndRefusesAccountsWithoutFolders) {
  // There is no recipient: a draft may be saved in a state in which it could not be sent.
  json::Value draft = {{"account_id", account_.id}, {"subject", "Unfinished"}, {"body_text", "To be continued"}};
  EXPECT_EQ(call("save_draft", {{"draft", draft}}), ok(nullptr));
  std::vector<Envelope> drafts = rows("Drafts");
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0].subject, "Unfinished");
  // The message must carry the draft flag on the server, not merely lie in the right folder.
  EXPECT_TRUE(drafts[0].draft);
  EXPECT_TRUE(load_outbox(config_dir()).empty());
  EXPECT_TRUE(captured().empty());

  // The Drafts folder is looked up first, and neither a POP3 nor a paused
  // account is asked for its folders.
  Account pop = variant("Pop", [](Account& a) { a.incoming.kind = IncomingKind::pop3; });
  // Both variants belong to the same mail user, so a draft filed by mistake through either would
  // raise the count checked at the end.
  Account paused = variant("Resting", [](Account& a) { a.paused = true; });
  draft["account_id"] = pop.id;
  EXPECT_EQ(call("save_draft", {{"draft", draft}}), error("this account has no Drafts folder"));
  draft["account_id"] = paused.id;
  EXPECT_EQ(call("save_draft", {{"draft", draft}}), error("this account has no Drafts folder"));
  EXPECT_EQ(rows("Drafts").size(), 1u);
}

// The counterpart of the refusal above: once the folders are known the Drafts lookup succeeds, and
// the pause itself becomes the reason given.
TEST_F(ComposeMailTest, SaveDraftOfAPausedAccountWhoseFoldersAreKnownSaysItIsPausedWithoutItsServer) {
  Account resting = variant("Resting", [](Account&) {});
  // Saved again with the password, which the listing below needs in order to log in.
  resting = sync_testing::save_account(config_dir(), resting, "pw" + user_.substr(4, user_.find('@') - 4));
  // Listing the folders while the account still works is what makes its Drafts folder known later
  // on.
  ASSERT_TRUE(call("list_folders", {{"accountId", resting.id}}).ok);
  // An open session could otherwise be reused and hide an attempt to connect to the changed port.
  imap::forget_session(state(), resting.id);
  // Paused, and pointing at a port nobody listens on: a connection would
  // fail with a sentence of its own.
  resting.paused = true;
  resting.incoming.port = peers::free_port();
  resting = save(resting);

  json::Value draft = {{"account_id", resting.id}, {"subject", "Unfinished"}};
  EXPECT_EQ(call("save_draft", {{"draft", draft}}), error("Resting is paused"));
  // Read through the fixture's own account, which is not paused and sees the same mailbox.
  EXPECT_TRUE(rows("Drafts").empty());
}

}  // namespace
}  // namespace tovra::desktop::test
