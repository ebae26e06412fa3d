// Microsoft 365 accounts signed in with OAuth: the send pass tries Graph
// first (a local HTTPS stand-in for Graph and the token endpoint), falls back
// to SMTP (the capture server) and files Sent copies only for SMTP.

#include <gtest/gtest.h>

#include <atomic>

#include "engine/passes/send_pass.hpp"
#include "graph/send.hpp"
#include "pass_fixture.hpp"
#include "peers/https_server.hpp"
#include "store/account_store.hpp"
#include "store/outbox_record.hpp"

namespace tovra::pass_testing {
namespace {

using peers::HttpReply;
using peers::HttpRequest;

// Each test sets the fake server's two switches, queues a message through the fixture, runs a send
// pass and then works out the route taken from three places: the requests the fake recorded, the
// messages the capture server accepted and the log. The fixture prepares an account that can use
// either route, so the switches, the message's size or its Bcc header decide the way out. Its
// set-up order matters: the account is saved first, the stored hosts are then rewritten, the
// secrets are stored, and the account is read back last.
constexpr const char* kSendPath = "/v1.0/me/sendMail";
constexpr const char* kForbidden = R"({"error":{"code":"ErrorAccessDenied","message":"Access is denied."}})";

// Graph's sendMail and Microsoft's token endpoint on one local HTTPS server.
class MicrosoftFake {
 public:
  // The handler captures this and reads both switches, so they are declared ahead of server_:
  // members are built in order and destroyed in reverse, which keeps the switches alive as long as
  // the server.
  MicrosoftFake()
      : server_(dir_.path(), [this](const HttpRequest& request) {
          HttpReply reply;
          // Only the exact sendMail target counts as a send; every other target is answered as a
          // token request, whatever its path.
          if (request.target == kSendPath) {
            // Loaded once, so the body is chosen from the same status that is sent even if a test
            // changes the switch meanwhile.
            reply.status = send_status_.load();
            reply.body = reply.status == 202 ? "" : kForbidden;
          } else if (token_ok_) {
            // This token differs from the one the SMTP server issues, so the Authorization header
            // shows which of the two was used.
            reply.body = R"({"access_token":"graph-token","token_type":"Bearer","expires_in":3600})";
          } else {
            reply.status = 400;
            reply.body = R"({"error":"invalid_grant","error_description":"AADSTS70000: grant expired"})";
          }
          return reply;
        }) {}

  std::vector<HttpRequest> requests_to(std::string_view target) const {
    std::vector<HttpRequest> matching;
    for (HttpRequest& request : server_.requests()) {
      // A substring match, so a caller may pass just part of a target.
      if (request.target.find(target) != std::string::npos) matching.push_back(std::move(request));
    }
    return matching;
  }
  std::string base_url() const { return server_.base_url(); }
  std::filesystem::path ca_file() const { return server_.ca_file(); }

  std::atomic<int> send_status_{202};
  std::atomic<bool> token_ok_{true};

 private:
  tovra::testing::TempDir dir_;
  peers::HttpsServer server_;
};

class GraphRouteTest : public PassTest {
 protected:
  GraphRouteTest() {
    // Saved as an office365 account (which brings the provider's servers),
    // then pointed back at the local servers and given OAuth tokens.
    account_.provider = Provider::office365;
    // The saved account replaces the local copy, so the id used below is the stored one.
    account_ = sync_testing::save_account(config_dir(), account_, password_);
    Status pointed = update_config(config_dir(), [&](ConfigFile& config) {
      for (StoredAccount& stored : config.accounts) {
        if (stored.account.id != account_.id) continue;
        stored.account.incoming.host = "localhost";
        stored.account.incoming.port = server_.imap_port();
        stored.account.incoming.security = Security::starttls;
        stored.account.outgoing.host = "localhost";
        stored.account.outgoing.port = smtp_.plain_port();
        stored.account.outgoing.security = Security::starttls;
      }
      return Status{};
    });
    if (!pointed) throw std::runtime_error(pointed.error());
    // The access token is issued by the capture server itself, so the SMTP fallback can sign in
    // with it. The third value lies far beyond the tests' clock (4102444800 against 1798761600); a
    // later test stores 1 there to make the token stale.
    OAuthSecrets secrets{"refresh-1", smtp_.issue_token(user_), 4102444800, "client-1", "common"};
    if (!save_account_secrets(config_dir(), account_.id, secrets)) throw std::runtime_error("secrets");
    // The hosts and secrets were changed in the stored account, not in this copy, so it is loaded
    // again.
    account_ = *find_account(config_dir(), account_.id);

    // Token requests and Graph calls go to the same local server, and both need its CA file for
    // the TLS connection to be accepted.
    options_.platform.microsoft_login = microsoft_.base_url();
    options_.platform.ca_file = microsoft_.ca_file();
    options_.graph.origin = microsoft_.base_url();
    options_.graph.ca_file = microsoft_.ca_file();
    // The Sent folder is known, so whether a copy is filed shows in the log:
    // the IMAP server does not take the SMTP server's token.
    (**state_->folder_lists.lock())[account_.id] = {{"sent", "Sent"}, {"inbox", "INBOX"}};
  }

  // Looks for the failure line, because the filing cannot succeed here; a copy that was filed
  // would leave this false.
  bool copy_attempted() const { return log_count_starting(config_dir(), "Sent, but could not file a copy in Sent: ") > 0; }
  int graph_failures_logged() const { return log_count_starting(config_dir(), "Graph send failed for "); }

  MicrosoftFake microsoft_;
};

TEST_F(GraphRouteTest, GraphSendsWithTheScopedTokenAndNoSentCopyIsFiled) {
  // Without OAuth the message would not qualify for Graph and the test would exercise SMTP
  // instead.
  ASSERT_EQ(account_.auth_kind, AuthKind::oauth);
  queue("Via Graph");
  EXPECT_EQ(send_all(*state_, events_, options_), (SendReport{1, 0, 0, {}}));

  auto sends = microsoft_.requests_to(kSendPath);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].header("authorization").value_or(""), "Bearer graph-token");
  auto tokens = microsoft_.requests_to("/common/oauth2/v2.0/token");
  ASSERT_EQ(tokens.size(), 1u);
  // The body is form-encoded: %3A is a colon, %2F a slash and the plus a space, so this is the
  // Mail.Send scope followed by offline_access.
  EXPECT_NE(tokens[0].body.find("scope=https%3A%2F%2Fgraph.microsoft.com%2FMail.Send+offline_access"),
            std::string::npos)
      << tokens[0].body;
  // An accepted Graph send must not also go out over SMTP, or the recipient would get it twice.
  EXPECT_TRUE(captured().empty());
  EXPECT_FALSE(copy_attempted());
  EXPECT_EQ(graph_failures_logged(), 0);
  EXPECT_TRUE(log_has(config_dir(), "Sent from " + user_ + " to friend@example.test"));
}

TEST_F(GraphRouteTest, AGraphRefusalFallsBackToSmtpWhichFilesASentCopy) {
  microsoft_.send_status_ = 403;
  queue("Fallback");
  // The report counts one sent message and no problem: a Graph refusal that SMTP makes good shows
  // in the log alone.
  EXPECT_EQ(send_all(*state_, events_, options_), (SendReport{1, 0, 0, {}}));
  EXPECT_TRUE(log_has(config_dir(), "Graph send failed for " + user_ + ", trying SMTP: " + explain_graph_error(403, kForbidden)));
  EXPECT_EQ(captured().size(), 1u);
  EXPECT_TRUE(copy_attempted());
}

TEST_F(GraphRouteTest, WhenSmtpFailsTooBothFailuresAreReported) {
  microsoft_.send_status_ = 403;
  // The capture server is shared by the tests of this program; the PassTest constructor clears
  // this refusal before the next one.
  smtp_.refuse("data", 554, "5.6.0 Message rejected");
  queue("Both fail");
  SendReport report = send_all(*state_, events_, options_);
  ASSERT_EQ(report.failed, 1u);
  const std::string graph_text = explain_graph_error(403, kForbidden);
  const std::string prefix = graph_text + "\n\nSending over SMTP also failed: localhost could not send: ";
  ASSERT_EQ(report.problems.size(), 1u);
  // rfind with position 0 tests for a prefix: both failures stand in one problem, Graph's first.
  EXPECT_EQ(report.problems[0].rfind(account_.name + ": " + prefix, 0), 0u) << report.problems[0];
  EXPECT_NE(report.problems[0].find("5.6.0 Message rejected"), std::string::npos);
  // The outbox keeps the same text without the account name and the two characters of the colon
  // and space after it.
  EXPECT_EQ(stored_outbox(config_dir()).at(0).meta.last_error, report.problems[0].substr(account_.name.size() + 2));
  EXPECT_EQ(graph_failures_logged(), 1);
}

TEST_F(GraphRouteTest, ATokenRefusalIsTheGraphFailure) {
  microsoft_.token_ok_ = false;
  queue("No token");
  EXPECT_EQ(send_all(*state_, events_, options_), (SendReport{1, 0, 0, {}}));
  // With no token there is nothing to send with, so sendMail is not called and the refused token
  // request is what gets logged.
  EXPECT_TRUE(microsoft_.requests_to(kSendPath).empty());
  EXPECT_EQ(graph_failures_logged(), 1);
  EXPECT_EQ(captured().size(), 1u);
}

TEST_F(GraphRouteTest, ASecretThatCannotBeHadReschedulesWithoutGivingUpInTheLog) {
  microsoft_.token_ok_ = false;
  // The stored token is stale and the fake refuses a new one, so neither route has a secret to
  // sign in with.
  OAuthSecrets expired{"refresh-1", "old-token", 1, "client-1", "common"};
  ASSERT_TRUE(save_account_secrets(config_dir(), account_.id, expired).ok());
  queue("No secret");
  for (std::uint32_t attempt = 1; attempt <= kStallAfterFailures; ++attempt) {
    // Moves the clock to the moment the entry is due; otherwise the pass would leave it waiting
    // and no attempt would be counted.
    now_ = stored_outbox(config_dir()).at(0).meta.next_attempt_at;
    SendReport report = send_all(*state_, events_, options_);
    ASSERT_EQ(report.failed, 1u);
    EXPECT_EQ(report.problems.at(0).rfind(account_.name + ": ", 0), 0u);
  }
  const Queued meta = stored_outbox(config_dir()).at(0).meta;
  EXPECT_TRUE(meta.stalled);
  EXPECT_EQ(meta.attempts, kStallAfterFailures);
  // The entry stalls like one that failed at the server, but the log has no line about giving up.
  EXPECT_EQ(log_count_starting(config_dir(), "Giving up on a queued message: "), 0);
  EXPECT_TRUE(captured().empty());
  EXPECT_TRUE(microsoft_.requests_to(kSendPath).empty());
}

TEST_F(GraphRouteTest, SizeAndBlindCopiesDecideTheRoute) {
  auto exactly = [&](std::size_t size, const std::string& subject, const std::string& extra = "") {
    std::string head = "From: <" + user_ + ">\r\nTo: friend@example.test\r\n" + extra + "Subject: " + subject + "\r\n\r\n";
    // The final line break takes 2 bytes, so a head of 80 bytes and a size of 1000 give a body of
    // 918. The size must be at least the head plus 2, or the unsigned subtraction wraps.
    std::string body(size - head.size() - 2, 'x');
    return head + body + "\r\n";
  };
  queue_raw("At the limit", {"friend@example.test"}, exactly(kGraphSendLimit, "At the limit"));
  EXPECT_EQ(send_all(*state_, events_, options_).sent, 1u);
  EXPECT_EQ(microsoft_.requests_to(kSendPath).size(), 1u);
  EXPECT_TRUE(captured().empty());

  queue_raw("Over", {"friend@example.test"}, exactly(kGraphSendLimit + 1, "Over"));
  // At 1000 bytes this is far below the limit, so the Bcc header alone keeps it away from Graph.
  queue_raw("Blind", {"friend@example.test", "hidden@example.test"},
            exactly(1000, "Blind", "Bcc: hidden@example.test\r\n"));
  EXPECT_EQ(send_all(*state_, events_, options_).sent, 2u);
  // The fake's list covers the whole test, so the one request is still that of the first message.
  EXPECT_EQ(microsoft_.requests_to(kSendPath).size(), 1u) << "neither went to Graph";
  EXPECT_EQ(graph_failures_logged(), 0);
  std::vector<peers::CapturedMessage> sent = captured();
  ASSERT_EQ(sent.size(), 2u);
  // The order of delivery is not assumed; the message with two recipients is the blind one.
  const peers::CapturedMessage& blind = sent[0].rcpt_to.size() == 2 ? sent[0] : sent[1];
  EXPECT_EQ(blind.rcpt_to, (std::vector<std::string>{"friend@example.test", "hidden@example.test"}));
  EXPECT_NE(blind.data.find("Subject: Blind"), std::string::npos);
  // The header is gone although the hidden recipient is still in the envelope.
  EXPECT_EQ(blind.data.find("Bcc:"), std::string::npos);
}

}  // namespace
}  // namespace tovra::pass_testing
