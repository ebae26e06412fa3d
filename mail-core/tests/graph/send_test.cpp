// sendMail against a local HTTPS server standing in for Microsoft Graph, and
// the sentences for every kind of refusal.

#include <gtest/gtest.h>

#include <mutex>

#include "graph/send.hpp"
#include "peers/https_server.hpp"
#include "common/base64.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using peers::HttpReply;
using peers::HttpRequest;
using peers::HttpsServer;

// Has no Bcc header, so nothing is removed from it on sending and the request body can be compared
// with the base64 of this exact text.
const std::string kMessage =
    "From: Alice <alice@example.test>\r\n"
    "To: Bob <bob@example.test>\r\n"
    "Subject: Plans\r\n"
    "\r\n"
    "See you at noon.\r\n";

// A Graph stand-in answering every request with the reply the test sets.
class GraphFake {
 public:
  // The handler copies the reply under the mutex, because a test may set a new one while the
  // server is running. It also captures this, so the object has to stay where it was built.
  GraphFake()
      : server_(dir_.path(), [this](const HttpRequest&) {
          std::lock_guard<std::mutex> lock(mutex_);
          return reply_;
        }) {}

  // The reply stays in force for every later request until the next call.
  void answer(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_.status = status;
    reply_.reason = "Reply";
    reply_.body = std::move(body);
  }
  // The CA file belongs to this fake's server and lets the client accept its certificate. Both
  // values point at this object, so the service is of use only while the fake lives.
  GraphService service() const {
    GraphService service;
    service.origin = server_.base_url();
    service.ca_file = server_.ca_file();
    return service;
  }
  std::vector<HttpRequest> requests() const { return server_.requests(); }

 private:
  // The order of these members matters. The server is built last, from the directory's path and
  // with a handler that uses the mutex and the reply. It is also destroyed first, before the
  // things it depends on.
  testing::TempDir dir_;
  std::mutex mutex_;
  // Graph answers an accepted sendMail with 202, so a test that never calls answer() sees a
  // successful send.
  HttpReply reply_{202, "Accepted", {}, ""};
  HttpsServer server_;
};

TEST(GraphSend, PostsTheMessageAsBase64TextWithTheBearerToken) {
  GraphFake graph;
  Status sent = send_via_graph("token-123", kMessage, graph.service());
  ASSERT_TRUE(sent.ok()) << sent.error();

  std::vector<HttpRequest> requests = graph.requests();
  // An ASSERT, because the checks below read requests[0].
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1.0/me/sendMail");
  // A missing header becomes an empty string, so it shows up as an ordinary mismatch.
  EXPECT_EQ(requests[0].header("authorization").value_or(""), "Bearer token-123");
  EXPECT_EQ(requests[0].header("content-type").value_or(""), "text/plain");
  EXPECT_EQ(requests[0].header("user-agent").value_or(""), "TovraEmail/0.1");
  // The body is the whole MIME message in base64 and not JSON, which is why the content type is
  // text/plain.
  EXPECT_EQ(requests[0].body, base64_encode(kMessage));
}

TEST(GraphSend, NeverTransmitsABccHeader) {
  GraphFake graph;
  const std::string with_bcc =
      "From: Alice <alice@example.test>\r\nTo: bob@example.test\r\nBcc: secret@example.test,\r\n"
      " other@example.test\r\nSubject: Plans\r\n\r\nBody\r\n";
  EXPECT_TRUE(has_bcc_header(with_bcc));
  EXPECT_FALSE(has_bcc_header(kMessage));
  ASSERT_TRUE(send_via_graph("t", with_bcc, graph.service()).ok());
  Result<std::string> sent = base64_decode(graph.requests().at(0).body);
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(*sent, "From: Alice <alice@example.test>\r\nTo: bob@example.test\r\nSubject: Plans\r\n\r\nBody\r\n");
}

TEST(GraphSend, AcceptsExactlyThreeMebibytesAndRefusesOneByteMore) {
  GraphFake graph;
  // The filler brings the message to exactly kGraphSendLimit bytes. The limit applies to the
  // message itself, not to its base64 form, which is a third longer.
  std::string at_limit = kMessage + std::string(kGraphSendLimit - kMessage.size(), 'x');
  EXPECT_TRUE(send_via_graph("t", at_limit, graph.service()).ok());

  Status over = send_via_graph("t", at_limit + "x", graph.service());
  ASSERT_FALSE(over.ok());
  // One byte over the limit still reads as 3.0, because the size is given with one decimal.
  EXPECT_EQ(over.error(), "this message is 3.0 MB, over what Graph accepts in one request");
  EXPECT_EQ(graph.requests().size(), 1u) << "an oversized message is refused before any request";

  // 5 * 1048576 + 524288 = 5767168 bytes, and divided by 1048576 that is 5.5, so a MB in this
  // sentence is 1048576 bytes.
  Status large = send_via_graph("t", std::string(5 * 1048576 + 524288, 'x'), graph.service());
  EXPECT_EQ(large.error(), "this message is 5.5 MB, over what Graph accepts in one request");
}

TEST(GraphSend, ARefusalIsExplainedFromItsStatusAndBody) {
  GraphFake graph;
  graph.answer(403, R"({"error":{"code":"ErrorAccessDenied","message":"Access is denied."}})");
  Status refused = send_via_graph("t", kMessage, graph.service());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), explain_graph_error(403, R"({"error":{"code":"ErrorAccessDenied","message":"Access is denied."}})"));
  // The comparison above would also hold if both sides lost the server's own words, so they are
  // looked for separately.
  EXPECT_NE(refused.error().find("Graph said: Access is denied."), std::string::npos);
}

TEST(GraphSend, AServerThatCannotBeReachedIsSaidSo) {
  GraphFake trusted;
  // Keeps the CA file of a fake that is still running and takes only the origin from the one that
  // is gone. The send then fails on the connection and not on a missing CA file.
  GraphService nowhere = trusted.service();
  {
    GraphFake gone;
    nowhere.origin = gone.service().origin;
  }  // that fake is gone: its port refuses connections
  Status sent = send_via_graph("t", kMessage, nowhere);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().rfind("could not reach Microsoft 365 to send: ", 0), 0u) << sent.error();
}

TEST(GraphSend, AnUntrustedCertificateIsNotAccepted) {
  GraphFake graph;
  GraphService untrusted = graph.service();
  // Without the fake's CA file its certificate can't be verified. The connection ends before any
  // request, so neither the token nor the message reaches the server, and the error starts like
  // that of an unreachable one.
  untrusted.ca_file.clear();
  Status sent = send_via_graph("t", kMessage, untrusted);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().rfind("could not reach Microsoft 365 to send: ", 0), 0u) << sent.error();
  EXPECT_TRUE(graph.requests().empty());
}

struct ExplainCase {
  const char* name;
  int status;
  std::string body;
  std::string expected;
};

// 401 and 413 have fixed sentences, and 403 adds what Graph said to its own. Other statuses get
// the general sentence with their number, except a 404 with the mailbox code. The detail is the
// error's message where there is one, and otherwise the start of the body, as for "denied" or an
// error that isn't an object.
TEST(GraphExplain, EveryRefusalHasItsSentence) {
  // The error has a code but no message, so the body itself is quoted. It is 453 characters long,
  // enough to show the cut at 300.
  const std::string long_body = "{\"error\":{\"code\":\"ErrorInvalidRequest\"},\"padding\":\"" + std::string(400, 'p') + "\"}";
  // 299 letters and one two-byte character make 300 characters but 301 bytes. A cut at 300 bytes
  // would split that character and leave invalid UTF-8.
  const std::string unicode_body = std::string(299, 'a') + "\xC3\xA9\xC3\xA9 tail";
  const std::vector<ExplainCase> cases = {
      {"unauthorized", 401, R"({"error":{"code":"InvalidAuthenticationToken","message":"expired"}})",
       "Microsoft 365 rejected the send token. Open Settings \u2192 Accounts and sign in again \u2014 this account was "
       "signed in before permission to send was granted."},
      {"forbidden with message", 403, R"({"error":{"code":"ErrorAccessDenied","message":"Access is denied."}})",
       "Microsoft 365 refused to send on this account's behalf. The app registration needs the delegated Mail.Send "
       "permission, and in some organisations an administrator has to approve it.\n\nGraph said: Access is denied."},
      {"forbidden with a plain body", 403, "denied",
       "Microsoft 365 refused to send on this account's behalf. The app registration needs the delegated Mail.Send "
       "permission, and in some organisations an administrator has to approve it.\n\nGraph said: denied"},
      {"too large", 413, "", "This message is too large for Microsoft 365 to accept in one request."},
      {"mailbox not enabled", 404,
       R"({"error":{"code":"MailboxNotEnabledForRESTAPI","message":"The mailbox is either inactive, soft-deleted, or is hosted on-premise."}})",
       "This mailbox can't be reached through Microsoft Graph. It is usually an on-premises mailbox in a hybrid setup, "
       "which has to send over SMTP."},
      {"mailbox code in another case", 400, R"({"error":{"code":"mailboxnotenabledforrestapi","message":"m"}})",
       "Microsoft 365 could not send this message (400): m"},
      {"other status with message", 500, R"({"error":{"code":"ErrorInternalServerError","message":"Try later."}})",
       "Microsoft 365 could not send this message (500): Try later."},
      {"message not text: the body's first 300 characters", 400, long_body,
       "Microsoft 365 could not send this message (400): " + long_body.substr(0, 300)},
      {"first 300 characters, not bytes", 502, unicode_body,
       "Microsoft 365 could not send this message (502): " + std::string(299, 'a') + "\xC3\xA9"},
      {"empty body", 503, "", "Microsoft 365 could not send this message (503): "},
      {"error not an object", 400, R"({"error":"bad"})", "Microsoft 365 could not send this message (400): {\"error\":\"bad\"}"},
  };
  for (const ExplainCase& c : cases) {
    // An EXPECT with the case's name, so one wrong sentence is reported by name and the remaining
    // cases still run.
    EXPECT_EQ(explain_graph_error(c.status, c.body), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tovra
