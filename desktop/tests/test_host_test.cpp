// The test host as the browser tests use it: started on a free port, its
// address on the first line, commands through POST /invoke, events from
// GET /events, menu clicks through POST /menu, the front end's files when
// there is a folder of them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "common/json.hpp"
#include "peers/process.hpp"
#include "support/temp_dir.hpp"
#include "test_host_fixture.hpp"

namespace tovra::desktop {
namespace {

TEST(TestHost, AnswersCommandsThroughTheDispatcherAndStreamsEvents) {
  tovra::testing::TempDir nothing;
  Host host({"--dist", (nothing.path() / "no-dist").string()});
  EXPECT_EQ(host.address(), "http://127.0.0.1:" + std::to_string(host.port()) + "/");

  // A listener for events before anything happens.
  const int events = connect_to(host.port());
  send_all(events, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
  std::string stream;
  read_until(events, stream, ": listening\n\n");
  EXPECT_EQ(stream.rfind("HTTP/1.1 200", 0), 0u) << stream;
  EXPECT_NE(stream.find("text/event-stream"), std::string::npos) << stream;

  // A synchronous command.
  Response guessed = invoke(host.port(), "guess_account", {{"email", "ann@example.org"}, {"kind", "pop3"}});
  EXPECT_EQ(guessed.status, 200);
  auto guess = json::Value::parse(guessed.body);
  EXPECT_EQ(guess["account"]["incoming"]["host"], "pop.example.org");
  EXPECT_NE(guessed.headers.find("application/json"), std::string::npos);

  // An asynchronous one: its answer, and its events on the stream.
  Response sent = invoke(host.port(), "send_all", json::Value::object());
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(sent.body, R"({"sent":0,"failed":0,"waiting":0,"problems":[]})");
  read_until(events, stream, "\"running\":true");
  read_until(events, stream, "\n\n");
  EXPECT_NE(stream.find("event: activity\ndata: {\"kind\":\"send\",\"running\":true,\"outbox\":0}\n\n"),
            std::string::npos)
      << stream;
  close(events);
  // Events after the listener has gone reach nobody and harm nothing.
  EXPECT_EQ(invoke(host.port(), "send_now", json::Value::object()).status, 200);

  // An argument error and an unknown command: 400 with the sentence.
  Response missing = invoke(host.port(), "list_messages", {{"accountId", "a"}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body,
            "\"invalid args `folder` for command `list_messages`: command list_messages missing required key folder\"");
  Response unknown = invoke(host.port(), "no_such_command", json::Value::object());
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, "\"Command no_such_command not found\"");
  Response refused = invoke(host.port(), "read_skill", {{"name", "no-such-skill"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "\"unknown skill\"");
  Response broken = request(host.port(), "POST", "/invoke", "{\"args\":{}}");
  EXPECT_EQ(broken.status, 400);

  // No front-end folder: nothing is served.
  EXPECT_EQ(request(host.port(), "GET", "/index.html").status, 404);
}

// A rule held by the host delays the matching calls' answers only, so a
// later call overtakes an earlier one; the answer itself is unchanged.
TEST(TestHost, HoldsBackTheAnswersOfCallsMatchingADelayRule) {
  Host host;
  const json::Value rule = {{"cmd", "guess_account"}, {"ms", 1500}, {"when", {{"kind", "pop3"}}}};
  EXPECT_EQ(request(host.port(), "POST", "/delay", rule.dump()).status, 200);
  EXPECT_EQ(request(host.port(), "POST", "/delay", R"({"cmd":"guess_account","ms":"soon"})").status, 400);

  std::vector<std::string> finished;
  std::mutex guard;
  auto guess = [&](const std::string& kind) {
    Response answer = invoke(host.port(), "guess_account", {{"email", "ann@example.org"}, {"kind", kind}});
    std::lock_guard lock(guard);
    finished.push_back(kind + " " + std::to_string(answer.status) + " " +
                       json::Value::parse(answer.body)["account"]["incoming"]["host"].get<std::string>());
  };
  std::thread slow(guess, "pop3");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  guess("imap");
  slow.join();
  EXPECT_EQ(finished, (std::vector<std::string>{"imap 200 imap.example.org", "pop3 200 pop.example.org"}));
}

TEST(TestHost, ServesTheFrontEndFolderAndNothingOutsideIt) {
  tovra::testing::TempDir dist;
  tovra::testing::write_file(dist / "index.html", "<!doctype html><p>main</p>");
  tovra::testing::write_file(dist / "app.js", "console.log(1);");
  tovra::testing::write_file(dist.path().parent_path() / (dist.path().filename().string() + "-secret"), "secret");
  // A port found free can be taken by another test before the host binds
  // it: a few tries.
  std::optional<Host> started;
  std::uint16_t port = 0;
  for (int attempt = 0; attempt < 5 && (!started || started->port() == 0); ++attempt) {
    started.reset();
    port = peers::free_port();
    started.emplace(std::vector<std::string>{"--dist", dist.path().string(), "--port", std::to_string(port)});
  }
  ASSERT_EQ(started->port(), port) << started->address();

  Response page = request(port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><p>main</p>");
  EXPECT_NE(page.headers.find("text/html"), std::string::npos);
  Response script = request(port, "GET", "/app.js?v=2");
  EXPECT_EQ(script.status, 200);
  EXPECT_NE(script.headers.find("text/javascript"), std::string::npos);
  EXPECT_EQ(request(port, "GET", "/missing.css").status, 404);
  EXPECT_EQ(request(port, "GET", "/../" + dist.path().filename().string() + "-secret").status, 404);
  EXPECT_EQ(request(port, "GET", "/%2e%2e/" + dist.path().filename().string() + "-secret").status, 404);
}

TEST(TestHost, SendsTheContentPolicyWithEveryFileWhenGivenOne) {
  tovra::testing::TempDir dist;
  tovra::testing::write_file(dist / "index.html", "<!doctype html><p>main</p>");
  tovra::testing::write_file(dist / "js" / "boot.js", "console.log(1);");
  const std::string policy = "default-src 'none'; script-src 'sha256-AAA='";
  Host host({"--dist", dist.path().string(), "--content-policy", policy});
  for (const std::string path : {"/", "/js/boot.js"}) {
    Response file = request(host.port(), "GET", path);
    EXPECT_EQ(file.status, 200) << path;
    EXPECT_NE(file.headers.find("Content-Security-Policy: " + policy), std::string::npos) << file.headers;
  }
  Host plain({"--dist", dist.path().string()});
  EXPECT_EQ(request(plain.port(), "GET", "/").headers.find("Content-Security-Policy"), std::string::npos);
}

// A click on a menu item: the page's items reach every window as the menu
// event, the shell's own are handled by the program, anything else by nobody.
TEST(TestHost, HandsAMenuClickToTheProgramAsTheShellDoes) {
  Host host;
  const int events = connect_to(host.port());
  send_all(events, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
  std::string stream;
  read_until(events, stream, ": listening\n\n");

  for (const char* id : {"website", "no-such-item", "compose"}) {
    EXPECT_EQ(request(host.port(), "POST", "/menu", json::Value{{"id", id}}.dump()).status, 200) << id;
  }
  read_until(events, stream, "event: menu\ndata: \"compose\"\n\n");
  close(events);
  EXPECT_EQ(stream.find("no-such-item"), std::string::npos) << stream;
  EXPECT_EQ(stream.find("website"), std::string::npos) << stream;
  EXPECT_NE(stream.find("event: menu\ndata: \"compose\"\n\n"), std::string::npos) << stream;
  EXPECT_EQ(request(host.port(), "GET", "/opened").body, R"(["https://tovra.email"])");

  for (const char* bad : {"", "\"compose\"", R"({"id":7})"}) {
    EXPECT_EQ(request(host.port(), "POST", "/menu", bad).status, 400) << bad;
  }
  EXPECT_EQ(request(host.port(), "GET", "/menu").status, 400);
}

// A browser test plays the browser with what the back end asked to open.
TEST(TestHost, ListsWhatTheOpenerWasAskedToOpen) {
  tovra::testing::TempDir nothing;
  Host host({"--dist", (nothing.path() / "no-dist").string(), "--io-timeout-ms", "1500"});
  EXPECT_EQ(request(host.port(), "GET", "/opened").body, "[]");
  ASSERT_EQ(invoke(host.port(), "open_external", {{"url", "https://example.com/a"}}).status, 200);
  ASSERT_EQ(invoke(host.port(), "open_external", {{"url", "mailto:ann@example.com"}}).status, 200);
  EXPECT_EQ(request(host.port(), "GET", "/opened").body, R"(["https://example.com/a","mailto:ann@example.com"])");
}

TEST(TestHost, BadOptionsAndAFailedStartUpEndTheHost) {
  std::string output;
  EXPECT_EQ(peers::run_program({TOVRA_TEST_HOST_PATH, "--port", "1"}, &output), 2);
  EXPECT_NE(output.find("the option --config-dir is required"), std::string::npos) << output;
  EXPECT_EQ(peers::run_program({TOVRA_TEST_HOST_PATH, "--config-dir", "/tmp", "--port", "x"}, &output), 2);
  for (const char* timeout : {"0", "-5", "1.5", "x"}) {
    output.clear();
    EXPECT_EQ(peers::run_program({TOVRA_TEST_HOST_PATH, "--config-dir", "/tmp", "--io-timeout-ms", timeout}, &output), 2);
    EXPECT_NE(output.find("the time-out must be a whole number of milliseconds above 0"), std::string::npos) << output;
  }

  tovra::testing::TempDir dir;
  tovra::testing::write_file(dir / "a-file", "x");
  output.clear();
  EXPECT_EQ(peers::run_program({TOVRA_TEST_HOST_PATH, "--config-dir", (dir / "a-file").string()}, &output), 1);
  EXPECT_EQ(output.rfind("Failed to setup app: the configuration folder ", 0), 0u) << output;
}

// The program without its HTML helper beside it: the window's doctor says
// so, as tovramail's does; with the build's helper it says nothing of it.
TEST(TestHost, DoctorSaysWhenNoHtmlHelperIsBesideTheProgram) {
  const tovra::testing::TempDir alone;
  const std::filesystem::path program = alone.path() / "tovra-test-host";
  std::filesystem::copy_file(TOVRA_TEST_HOST_PATH, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  struct Case {
    std::string program;
    std::optional<std::string> said;
  };
  const std::vector<Case> cases = {
      {program.string(), "could not find the HTML helper tovra-html-worker beside the program"},
      {TOVRA_TEST_HOST_PATH, std::nullopt},
  };
  for (const Case& c : cases) {
    Host host({}, c.program);
    Response doctor = invoke(host.port(), "doctor", json::Value::object());
    ASSERT_EQ(doctor.status, 200) << doctor.body;
    const json::Value report = json::Value::parse(doctor.body);
    if (c.said) {
      EXPECT_EQ(report.value("html_helper_problem", ""), *c.said) << c.program;
    } else {
      EXPECT_FALSE(report.contains("html_helper_problem")) << c.program;
    }
  }
}

}  // namespace
}  // namespace tovra::desktop
