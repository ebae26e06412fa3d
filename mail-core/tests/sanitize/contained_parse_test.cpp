// The parse of received HTML in its helper process: markup that ends the
// parser ends only the helper, the body comes back as its text under the
// line, and the next parse gets a fresh helper. The limits on time and memory
// are held against stand-in helpers that never answer or grow without end.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sanitize/html_worker_budget.hpp"
#include "sanitize/html_worker_pool.hpp"
#include "sanitize/html_worker_process.hpp"
#include "sanitize/html_worker_protocol.hpp"
#include "sanitize/sanitize_html.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// Each fails an assertion in gumbo 0.10.1, which aborts: in close_current_cell,
// in node_qualified_tag_is and (the line break after it, as a body has, is
// the text it fails on) in handle_in_table.
const std::string kCellInForeignSelect = "<table><svg><td><foreignObject><select></table>";
const std::string kSelectInForeignSelect = "<table><svg><select><desc><select></table>";
const std::string kCdataInForeignTable = "<table><svg><desc><![CDATA[x]]>\n";

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The helper processes this test program has started and not yet reaped.
std::vector<pid_t> helpers() {
  std::vector<pid_t> found;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    pid_t pid = 0;
    while (children >> pid) {
      std::error_code error;
      const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
      const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
      const bool zombie = stat.find(") Z") != std::string::npos;
      if (zombie || exe.filename() == kHtmlWorkerName) found.push_back(pid);
    }
  }
  return found;
}

// Whether every thread of the process has ended: its first thread shows as
// a zombie while another still runs and holds the helper's socket open.
bool ended(pid_t pid) {
  const fs::path process = "/proc/" + std::to_string(pid);
  if (read_text(process / "stat").find(") Z") == std::string::npos) return false;
  std::error_code error;
  const auto threads = std::distance(fs::directory_iterator(process / "task", error), fs::directory_iterator());
  return threads <= 1;
}

// Kills the helpers and waits until they have ended (their parent reaps them).
void kill_helpers() {
  for (const pid_t pid : helpers()) {
    kill(pid, SIGKILL);
    while (!ended(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void expect_shown_as_text(const SanitizedHtml& shown, const std::string& text, const std::string& name) {
  EXPECT_TRUE(shown.too_complex) << name;
  EXPECT_EQ(shown.html, std::string(kTooComplexLine) + text) << name;
}

TEST(ContainedParse, MarkupThatEndsTheParserIsShownAsItsText) {
  ASSERT_FALSE(find_html_worker().empty()) << "the build's helper";
  struct Case {
    std::string name;
    std::string html;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"cell in a foreign select", kCellInForeignSelect, "<div class=\"mail-plain\"></div>"},
      {"select in a foreign select", kSelectInForeignSelect, "<div class=\"mail-plain\"></div>"},
      {"character data in a foreign table", kCdataInForeignTable, "<div class=\"mail-plain\">x\n</div>"},
      {"with text around it", "<p>Dear Ann,</p>" + kCellInForeignSelect + "<p>see you</p>",
       "<div class=\"mail-plain\">Dear Ann,\n\nsee you\n</div>"},
  };
  for (const Case& c : cases) {
    expect_shown_as_text(sanitize_html(c.html, RenderOptions{}), c.shown, c.name);
    // The helper that ended is replaced: the next message is parsed as ever.
    const SanitizedHtml next = sanitize_html("<p>Hello <b>there</b></p>", RenderOptions{});
    EXPECT_FALSE(next.too_complex) << c.name;
    EXPECT_EQ(next.html, "<p>Hello <b>there</b></p>") << c.name;
  }
  for (const pid_t pid : helpers()) {
    EXPECT_EQ(read_text("/proc/" + std::to_string(pid) + "/stat").find(") Z"), std::string::npos)
        << "an ended helper is reaped";
  }
}

TEST(ContainedParse, AHelperKilledWhileIdleIsStartedAgain) {
  RenderOptions options;
  options.inline_images["logo"] = "data:image/png;base64,AAAA";
  const std::string html = "<img src=\"cid:logo\"><img src=\"https://example.test/a.png\">";
  const SanitizedHtml first = sanitize_html(html, options);
  ASSERT_FALSE(first.too_complex);
  EXPECT_EQ(first.blocked_images, 1u);
  ASSERT_FALSE(helpers().empty());
  kill_helpers();
  const SanitizedHtml again = sanitize_html(html, options);
  EXPECT_EQ(again.html, first.html);
  EXPECT_EQ(again.blocked_images, 1u);
  EXPECT_FALSE(again.too_complex);
}

TEST(ContainedParse, ThreadsShareAFewHelpers) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(12, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 6; ++i) {
        const bool hostile = (t + static_cast<std::size_t>(i)) % 3 == 0;
        const std::string word = "w" + std::to_string(t) + "x" + std::to_string(i);
        const SanitizedHtml shown =
            sanitize_html(hostile ? word + kCellInForeignSelect : "<i>" + word + "</i>", RenderOptions{});
        const std::string expected = hostile ? std::string(kTooComplexLine) + "<div class=\"mail-plain\">" + word + "\n</div>"
                                             : "<i>" + word + "</i>";
        if (shown.html != expected || shown.too_complex != hostile) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_LE(helpers().size(), 4u);
}

TEST(ContainedParse, TheHelperInheritsNoOtherDescriptor) {
  int open_pipe[2];
  ASSERT_EQ(pipe(open_pipe), 0);  // without close-on-exec, as a library might leave one
  kill_helpers();
  ASSERT_EQ(sanitize_html("<p>a</p>", RenderOptions{}).html, "<p>a</p>");
  const std::vector<pid_t> started = helpers();
  ASSERT_FALSE(started.empty());
  for (const pid_t pid : started) {
    std::set<std::string> descriptors;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      descriptors.insert(fd.path().filename());
    }
    EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2"})) << "helper " << pid;
  }
  close(open_pipe[0]);
  close(open_pipe[1]);
}

// Stand-ins for the helper: a shell script run as it would be.
class StandIn {
 public:
  explicit StandIn(const std::string& body) : path_(dir_ / "stand-in") {
    std::ofstream(path_) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path_, fs::perms::owner_all);
  }
  const std::string path() const { return path_.string(); }

 private:
  testing::TempDir dir_;
  fs::path path_;
};

TEST(ContainedParse, AHelperPastItsLimitsIsKilledAndReaped) {
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"never answers", "exec sleep 600"},
      {"grows without end", "exec python3 -c 'b = []\nwhile True: b.append(bytearray(16 << 20))'"},
  };
  for (const Case& c : cases) {
    const StandIn stand_in(c.script);
    Result<std::unique_ptr<HtmlWorkerProcess>> started = HtmlWorkerProcess::start(stand_in.path());
    ASSERT_TRUE(started) << started.error();
    const pid_t pid = (*started)->pid();
    const auto began = std::chrono::steady_clock::now();
    std::string reply;
    const HtmlWorkerProcess::Outcome outcome =
        (*started)->exchange("x", {std::chrono::milliseconds(1500), std::size_t{256} << 20}, reply);
    EXPECT_EQ(outcome, HtmlWorkerProcess::Outcome::failed) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << c.name;
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << c.name << ": killed and reaped at once";
  }
}

// A reply announcing more than the request can make is refused when its
// length arrives, not waited for (nor room made for it).
TEST(ContainedParse, AReplyLargerThanTheRequestCanMakeIsRefusedAtOnce) {
  const StandIn stand_in("printf '\\000\\000\\000\\100\\000\\000\\000\\000'; exec sleep 600");
  Result<std::unique_ptr<HtmlWorkerProcess>> started = HtmlWorkerProcess::start(stand_in.path());
  ASSERT_TRUE(started) << started.error();
  const RenderOptions options;
  const auto began = std::chrono::steady_clock::now();
  std::string reply;
  const HtmlWorkerProcess::Outcome outcome = (*started)->exchange(
      encode_parse_request("<p>x</p>", options),
      {std::chrono::seconds(60), std::size_t{256} << 20, max_reply_bytes(8, options)}, reply);
  EXPECT_EQ(outcome, HtmlWorkerProcess::Outcome::failed);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30)) << "refused, not waited for";
  EXPECT_LT(reply.capacity(), std::size_t{1} << 20);
}

// The helper's own CPU limit covers the parse it was given, whatever it
// spent before; past it the kernel ends the helper, parent or none.
TEST(ContainedParse, AHelperHasACpuTimeLimitOfItsOwn) {
  ASSERT_EQ(sanitize_html("<p>a</p>", RenderOptions{}).html, "<p>a</p>");
  const std::vector<pid_t> started = helpers();
  ASSERT_FALSE(started.empty());
  for (const pid_t pid : started) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line) && !line.starts_with("Max cpu time")) {
    }
    std::istringstream fields(line.substr(std::string_view("Max cpu time").size()));
    unsigned long soft = 0;
    ASSERT_TRUE(fields >> soft) << line;
    EXPECT_GE(soft, parse_cpu_seconds(8)) << line;
    EXPECT_LE(soft, parse_cpu_seconds(8) + 30) << line;
  }
}

// How a helper is found when its program is killed.
enum class HelperState { parsing, stopped };

// Starts a helper from a forked program, brings it to the state, kills the
// program and says whether the helper ended within two seconds.
void expect_helper_ends_with_its_program(HelperState state) {
  std::string body;
  while (body.size() < (std::size_t{8} << 20)) body += "<p>Dear Ann, <b>the plan</b> is <i>ready</i>.</p>\n";
  const std::string request = encode_parse_request(body, RenderOptions{});
  const std::string path = find_html_worker();
  ASSERT_FALSE(path.empty());
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    close(report[0]);
    // Started from a thread that ends at once: the helper outlives it.
    Result<std::unique_ptr<HtmlWorkerProcess>> worker = fail("not started");
    std::thread([&] { worker = HtmlWorkerProcess::start(path); }).join();
    if (!worker) _exit(1);
    const pid_t helper = (*worker)->pid();
    std::string reply;
    // A helper that has answered once is one that has been running a while.
    const std::string small = encode_parse_request("<p>Hello</p>", RenderOptions{});
    if (state == HelperState::stopped &&
        (*worker)->exchange(small, {std::chrono::seconds(30), std::size_t{1} << 30}, reply) !=
            HtmlWorkerProcess::Outcome::answered) {
      _exit(1);
    }
    if (write(report[1], &helper, sizeof helper) != sizeof helper) _exit(1);
    if (state == HelperState::parsing) {
      (*worker)->exchange(request, {std::chrono::minutes(10), std::size_t{8} << 30}, reply);
    } else {
      pause();
    }
    _exit(0);
  }
  close(report[1]);
  pid_t helper = 0;
  ASSERT_EQ(read(report[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
  close(report[0]);
  const std::string stat = "/proc/" + std::to_string(helper) + "/stat";
  if (state == HelperState::parsing) {
    // The parse is under way once the helper has spent some CPU time on it.
    const auto cpu_ticks = [&stat] {
      const std::string text = read_text(stat);
      if (text.rfind(')') == std::string::npos) return 0ul;
      std::istringstream fields(text.substr(text.rfind(')') + 2));
      std::string field;
      for (int i = 0; i < 11; ++i) fields >> field;
      unsigned long user = 0;
      fields >> user;
      return user;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (cpu_ticks() < 20 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(cpu_ticks(), 20u) << "the helper parses";
  } else {
    // Stopped, it runs nothing of its own: no watch of its parent either.
    kill(helper, SIGSTOP);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_text(stat).find(") T") == std::string::npos && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(read_text(stat).find(") T"), std::string::npos) << "the helper is stopped";
  }
  kill(parent, SIGKILL);
  ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
  const auto ended = std::chrono::steady_clock::now();
  const auto gone = [&stat] {
    const std::string text = read_text(stat);
    return text.empty() || text.find(") Z") != std::string::npos;
  };
  while (!gone() && std::chrono::steady_clock::now() - ended < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone()) << "the helper still runs 5 s after its parent ended";
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(2));
  if (!gone()) kill(helper, SIGKILL);
}

// A helper whose program ended in the middle of a long parse ends too, at
// once, instead of parsing on as an orphan; so does one that was stopped,
// which cannot notice anything itself.
TEST(ContainedParse, AHelperEndsWithItsParent) {
  {
    SCOPED_TRACE("parsing");
    expect_helper_ends_with_its_program(HelperState::parsing);
  }
  {
    SCOPED_TRACE("stopped");
    expect_helper_ends_with_its_program(HelperState::stopped);
  }
}

// A helper that cannot start or answers nothing is said as such: by the
// check doctor makes, and never as a message too complex to lay out.
TEST(ContainedParse, AHelperThatDoesNotWorkIsSaidTruly) {
  const StandIn silent("exec sleep 600");
  struct Case {
    std::string path;
    std::optional<std::string> said;
  };
  const std::vector<Case> cases = {
      {find_html_worker(), std::nullopt},
      {"/nonexistent/tovra-html-worker",
       "could not start the HTML helper /nonexistent/tovra-html-worker: No such file or directory"},
      {silent.path(), "the HTML helper did not parse a small message in time"},
  };
  for (const Case& c : cases) EXPECT_EQ(check_html_worker(c.path), c.said) << c.path;
  EXPECT_EQ(check_html_worker(), std::nullopt) << "the build's own helper";
  EXPECT_EQ(html_worker_problem(), std::nullopt);
}

TEST(ContainedParse, AHelperThatCannotStartIsAnError) {
  Result<std::unique_ptr<HtmlWorkerProcess>> started = HtmlWorkerProcess::start("/nonexistent/tovra-html-worker");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            "could not start the HTML helper /nonexistent/tovra-html-worker: No such file or directory");
}

TEST(ContainedParse, RequestsAndRepliesSurviveTheirFramesAndRefuseTornOnes) {
  RenderOptions options;
  options.load_remote_images = true;
  options.keep_blocked_image_addresses = true;
  options.force_readable_colors = false;
  options.inline_images = {{"a", "data:image/png;base64,AA"}, {"b@c", "data:image/gif;base64,BB"}};
  const std::string html = std::string("<p>x\0y</p>", 10);
  const std::string request = encode_parse_request(html, options);
  const std::optional<HtmlParseRequest> read = decode_parse_request(request);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->html, html);
  EXPECT_EQ(read->options.inline_images, options.inline_images);
  EXPECT_TRUE(read->options.load_remote_images);
  EXPECT_TRUE(read->options.keep_blocked_image_addresses);
  EXPECT_FALSE(read->options.force_readable_colors);

  SanitizedHtml result{"<p>x</p>", 3, true, 1'234'567};
  const std::string reply = encode_parse_reply(result);
  const std::optional<SanitizedHtml> back = decode_parse_reply(reply);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->html, result.html);
  EXPECT_EQ(back->blocked_images, 3u);
  EXPECT_TRUE(back->too_complex);
  EXPECT_EQ(back->image_pixels, 1'234'567u);

  for (std::size_t cut = 0; cut < request.size(); ++cut) {
    EXPECT_FALSE(decode_parse_request(std::string_view(request).substr(0, cut))) << cut;
  }
  for (std::size_t cut = 0; cut < reply.size(); ++cut) {
    EXPECT_FALSE(decode_parse_reply(std::string_view(reply).substr(0, cut))) << cut;
  }
  EXPECT_FALSE(decode_parse_reply(reply + "x")) << "bytes past the fields";
  EXPECT_EQ(decode_frame_header(encode_frame_header(0x0102030405060708)), 0x0102030405060708u);
}

}  // namespace
}  // namespace tovra
