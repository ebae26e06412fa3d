// The HTTP client against a real local HTTPS server with a test CA.

#include "net/http/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/http/system_client.hpp"
#include "peers/https_server.hpp"
#include "peers/scripted_server.hpp"
#include "support/temp_dir.hpp"

namespace tovra::http {
namespace {

using peers::HttpReply;
using peers::HttpRequest;
using peers::HttpsServer;
using namespace std::chrono_literals;

HttpReply ok_text(std::string body) {
  HttpReply reply;
  reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Served-By", "test"}};
  reply.body = std::move(body);
  return reply;
}

class ClientTest : public ::testing::Test {
 protected:
  Client trusting(ClientBuilder builder, const HttpsServer& server) {
    auto client = builder.ca_file(server.ca_file()).build();
    EXPECT_TRUE(client.ok()) << client.error();
    return std::move(client).value();
  }

  testing::TempDir dir_;
};

TEST_F(ClientTest, CalendarClientSendsTheUserAgentAndReadsTheReply) {
  HttpsServer server(dir_.path(), [](const HttpRequest&) { return ok_text("hello"); });
  auto client = http_client(ClientBuilder().ca_file(server.ca_file()));
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(client->timeout(), std::chrono::milliseconds(45000));

  auto response = client->send({.url = server.base_url() + "/feed.ics?x=1"});
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(response->header("x-served-by"), "test");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/feed.ics?x=1");
  EXPECT_EQ(seen[0].header("user-agent"), "TovraEmail/0.1");
  EXPECT_FALSE(seen[0].header("authorization"));
}

TEST_F(ClientTest, PlainBuilderSendsNoUserAgent) {
  HttpsServer server(dir_.path(), [](const HttpRequest&) { return ok_text("{}"); });
  Client client = trusting(ClientBuilder().timeout(kTokenRequestTimeout), server);
  ASSERT_TRUE(client.send({.url = server.base_url() + "/token"}).ok());
  EXPECT_FALSE(server.requests().at(0).header("user-agent"));
}

TEST_F(ClientTest, SendsMethodHeadersBodyAndBasicAuth) {
  HttpsServer server(dir_.path(), [](const HttpRequest&) {
    HttpReply reply = ok_text("<multistatus/>");
    reply.status = 207;
    reply.reason = "Multi-Status";
    return reply;
  });
  Client client = trusting(http_client_builder(ClientBuilder()), server);
  Request request{.method = "REPORT",
                  .url = server.base_url() + "/alice/calendar/",
                  .headers = {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}},
                  .body = "<C:calendar-query/>",
                  .basic_auth = BasicAuth{"alice@example.test", "pä:ss"}};
  auto response = client.send(request);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 207);

  HttpRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "REPORT");
  EXPECT_EQ(seen.body, "<C:calendar-query/>");
  EXPECT_EQ(seen.header("depth"), "1");
  EXPECT_EQ(seen.header("content-type"), "application/xml; charset=utf-8");
  // base64("alice@example.test:pä:ss")
  EXPECT_EQ(seen.header("authorization"), "Basic YWxpY2VAZXhhbXBsZS50ZXN0OnDDpDpzcw==");
  EXPECT_FALSE(seen.header("expect"));
}

TEST_F(ClientTest, BodyWithoutContentTypeGetsNoInventedOne) {
  HttpsServer server(dir_.path(), [](const HttpRequest&) { return ok_text(""); });
  Client client = trusting(ClientBuilder(), server);
  ASSERT_TRUE(client.send({.method = "POST", .url = server.base_url() + "/x", .body = "abc"}).ok());
  HttpRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "abc");
  EXPECT_FALSE(seen.header("content-type"));
}

TEST_F(ClientTest, RequestHeaderReplacesDefaultAndBearerIsSent) {
  HttpsServer server(dir_.path(), [](const HttpRequest&) { return ok_text(""); });
  Client client = trusting(http_client_builder(ClientBuilder()), server);
  ASSERT_TRUE(client
                  .send({.url = server.base_url() + "/v1.0/me/calendarView",
                         .headers = {{"User-Agent", "Other/1"}, {"Prefer", "outlook.timezone=\"UTC\""}},
                         .bearer_token = "tok-123"})
                  .ok());
  HttpRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.header("user-agent"), "Other/1");
  EXPECT_EQ(seen.header("prefer"), "outlook.timezone=\"UTC\"");
  EXPECT_EQ(seen.header("authorization"), "Bearer tok-123");
}

TEST_F(ClientTest, RefusalStatusIsAReplyNotAnError) {
  HttpsServer server(dir_.path(), [](const HttpRequest&) {
    HttpReply reply = ok_text("missing");
    reply.status = 404;
    reply.reason = "Not Found";
    return reply;
  });
  auto response = trusting(ClientBuilder(), server).send({.url = server.base_url() + "/nope"});
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 404);
  EXPECT_FALSE(response->success());
  EXPECT_EQ(response->body, "missing");
}

TEST_F(ClientTest, FollowsRedirectsAndKeepsTheLastHeaders) {
  HttpsServer* self = nullptr;
  HttpsServer server(dir_.path(), [&self](const HttpRequest& request) {
    if (request.target == "/old") {
      HttpReply moved;
      moved.status = 302;
      moved.reason = "Found";
      moved.headers = {{"Location", self->base_url() + "/new"}, {"X-Step", "first"}};
      return moved;
    }
    return ok_text("moved here");
  });
  self = &server;
  auto response = trusting(ClientBuilder(), server).send({.url = server.base_url() + "/old"});
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "moved here");
  EXPECT_FALSE(response->header("x-step"));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ClientTest, CredentialsAreNotRedirectedToPlainHttp) {
  testing::TempDir plain_dir;
  HttpsServer plain(plain_dir.path(), [](const HttpRequest&) { return ok_text("leaked"); },
                    HttpsServer::Mode::plain);
  HttpsServer server(dir_.path(), [&plain](const HttpRequest&) {
    HttpReply moved;
    moved.status = 301;
    moved.reason = "Moved Permanently";
    moved.headers = {{"Location", plain.base_url() + "/cal"}};
    return moved;
  });
  Client client = trusting(ClientBuilder(), server);
  auto response = client.send({.url = server.base_url() + "/cal", .basic_auth = BasicAuth{"u", "secret"}});
  EXPECT_FALSE(response.ok());
  EXPECT_TRUE(plain.requests().empty());

  // Without credentials the same redirect is followed.
  auto open = client.send({.url = server.base_url() + "/cal"});
  ASSERT_TRUE(open.ok()) << open.error();
  EXPECT_EQ(open->body, "leaked");
}

TEST_F(ClientTest, CredentialsGoToPlainHttpOnLoopbackOnly) {
  HttpsServer plain(dir_.path(), [](const HttpRequest&) { return ok_text("ok"); }, HttpsServer::Mode::plain);
  auto client = ClientBuilder().build();
  ASSERT_TRUE(client.ok());
  auto local = client->send({.url = plain.base_url() + "/cal", .bearer_token = "t"});
  ASSERT_TRUE(local.ok()) << local.error();
  EXPECT_EQ(plain.requests().at(0).header("authorization"), "Bearer t");

  auto remote = client->send({.url = "http://calendar.example.invalid/cal", .basic_auth = BasicAuth{"u", "p"}});
  ASSERT_FALSE(remote.ok());
  EXPECT_EQ(remote.error(),
            "refusing to send credentials unencrypted to calendar.example.invalid — use an https:// address");
}

TEST_F(ClientTest, UntrustedCertificateFails) {
  HttpsServer server(dir_.path(), [](const HttpRequest&) { return ok_text("x"); });
  auto response = ClientBuilder().build()->send({.url = server.base_url() + "/"});
  ASSERT_FALSE(response.ok());
  EXPECT_TRUE(response.error().starts_with("the server's certificate could not be verified")) << response.error();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, HeaderInjectionIsRefusedBeforeSending) {
  HttpsServer server(dir_.path(), [](const HttpRequest&) { return ok_text("x"); });
  Client client = trusting(ClientBuilder(), server);
  auto bad_value = client.send({.url = server.base_url() + "/", .headers = {{"X-A", "1\r\nX-B: 2"}}});
  EXPECT_EQ(bad_value.error(), "the request header X-A holds a line break");
  auto bad_token = client.send({.url = server.base_url() + "/", .bearer_token = "t\r\nX-B: 2"});
  EXPECT_EQ(bad_token.error(), "the bearer token holds a line break");
  auto bad_name = client.send({.url = server.base_url() + "/", .headers = {{"X A", "1"}}});
  EXPECT_FALSE(bad_name.ok());
  auto bad_method = client.send({.method = "GET /x", .url = server.base_url() + "/"});
  EXPECT_FALSE(bad_method.ok());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, UnreachableServerAndSilentServerFail) {
  int port = 0;
  {
    HttpsServer gone(dir_.path(), [](const HttpRequest&) { return ok_text(""); });
    port = gone.port();
  }
  auto refused = ClientBuilder().build()->send({.url = "https://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("could not connect to the server")) << refused.error();

  testing::TempDir slow_dir;
  HttpsServer slow(slow_dir.path(), [](const HttpRequest&) {
    std::this_thread::sleep_for(1500ms);
    return ok_text("late");
  });
  auto client = ClientBuilder().timeout(300ms).ca_file(slow.ca_file()).build();
  auto late = client->send({.url = slow.base_url() + "/"});
  ASSERT_FALSE(late.ok());
  EXPECT_TRUE(late.error().starts_with("no complete reply within 300 milliseconds")) << late.error();
}

TEST_F(ClientTest, MissingCaFileFailsTheBuild) {
  auto client = ClientBuilder().ca_file(dir_ / "missing.pem").build();
  ASSERT_FALSE(client.ok());
  EXPECT_TRUE(client.error().starts_with("could not read the trusted certificates")) << client.error();
}

// A reply is read only up to its limit, however it is sent: announced with a
// length, streamed without end, or as headers without end.
TEST_F(ClientTest, AReplyPastItsLimitStopsThere) {
  constexpr std::size_t kLimit = 64 * 1024;
  HttpsServer announced(dir_.path(), [](const HttpRequest&) { return ok_text(std::string(kLimit + 1, 'x')); });
  auto whole = trusting(ClientBuilder().reply_limit(kLimit + 4096), announced).send({.url = announced.base_url() + "/"});
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->over_limit, 0u);
  EXPECT_EQ(whole->body.size(), kLimit + 1);
  auto cut = trusting(ClientBuilder().reply_limit(kLimit), announced).send({.url = announced.base_url() + "/"});
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_EQ(cut->over_limit, kLimit);
  EXPECT_EQ(cut->body, "");

  const struct {
    const char* name;
    std::string head;
    std::string unit;
  } endless[] = {
      {"body without end", "HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\n\r\n", "BEGIN:VEVENT\r\nEND:VEVENT\r\n"},
      {"chunks without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "10\r\n0123456789abcdef\r\n"},
      {"headers without end", "HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(100, 'a') + "\r\n"},
  };
  for (const auto& c : endless) {
    peers::ScriptedServer server;
    server.send(c.head).flood(c.unit);
    server.start();
    auto reply = ClientBuilder().reply_limit(kLimit).build()->send(
        {.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/feed.ics"});
    ASSERT_TRUE(reply.ok()) << c.name << ": " << reply.error();
    EXPECT_EQ(reply->over_limit, kLimit) << c.name;
    EXPECT_EQ(reply->body, "") << c.name;
    server.finish();
  }
}

TEST(WholeReply, SaysWhichFailureItWas) {
  Response over;
  over.status = 200;
  over.over_limit = std::size_t{64} << 20;
  Response small_over = over;
  small_over.over_limit = 64 * 1024;
  Response fine;
  fine.status = 200;
  fine.body = "ok";
  EXPECT_EQ(whole_reply(fail("could not connect to the server"), "could not reach X", "X").error(),
            "could not reach X: could not connect to the server");
  EXPECT_EQ(whole_reply(over, "could not reach X", "the calendar server").error(),
            "the calendar server sent more than 64 MB");
  EXPECT_EQ(whole_reply(small_over, "could not reach X", "X").error(), "X sent more than 64 KB");
  EXPECT_EQ(whole_reply(fine, "could not reach X", "X")->body, "ok");
}

TEST(ResponseText, MalformedUtf8BecomesReplacementCharacters) {
  Response response;
  response.body = std::string("ok \xC3\xA9 \xFF \xE2\x82 \xED\xA0\x80 end");
  EXPECT_EQ(response.text(), "ok \xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end");
}

}  // namespace
}  // namespace tovra::http
