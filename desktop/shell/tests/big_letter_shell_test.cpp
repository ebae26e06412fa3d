// A large plain letter as a user meets it, in the real program under Xvfb:
// 10 MB of ordinary prose (125,000 lines) shows its first lines within
// seconds, the page goes on answering while the rest joins it in pieces,
// scrolling reaches its last line, and nothing is remembered against it:
// the watch never ends the page, and opened again it comes as sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/cache/bodies.hpp"
#include "page_watch.hpp"
#include "shell_fixture.hpp"

namespace tovra::testing {
namespace {

using json::Value;

constexpr std::uint32_t kUid = 1;
constexpr int kLines = 125'000;
// From the click to the first lines on the screen, through this build's
// sanitised back end (which reads, converts and marks up the 10 MB): a
// release build takes a fraction of it.
constexpr auto kFirstTextLimit = 15s;
// The longest the page's own timers may wait while the letter joins it: a
// step that long is still far inside what the watch allows.
constexpr double kLongestPauseMs = 2000;

// Numbered lines of about 78 characters of ordinary words, every 40th
// quoted and every 100th with a link, as a long thread or a log is written.
std::string prose_letter() {
  static const char* const kWords[] = {"the", "meeting", "agreed", "that", "our", "plans", "for", "next", "year",
                                       "should", "keep", "their", "budget", "and", "review", "each", "quarter",
                                       "with", "a", "short", "report", "to", "everyone", "involved", "in", "it"};
  constexpr std::size_t kWordCount = std::size(kWords);
  std::string body;
  body.reserve(std::size_t{kLines} * 82);
  for (int line = 1; line <= kLines; ++line) {
    std::string text = std::string(line % 40 == 0 ? "> " : "") + "Line " + std::to_string(line) + ":";
    if (line % 100 == 0) text += " https://example.test/minutes/" + std::to_string(line);
    for (std::size_t word = static_cast<std::size_t>(line); text.size() < 76; word += 7) {
      text += ' ';
      text += kWords[word % kWordCount];
    }
    body += text + "\r\n";
  }
  return "From: Ann Archer <ann@example.test>\r\nTo: bob@example.test\r\nSubject: The minutes of every meeting\r\n"
         "Date: Mon, 4 Jan 2027 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

// The body's tree in the reading pane, in a page script.
const std::string kBody = "document.querySelector('#reader-content .paper')?.shadowRoot";

class BigLetters : public ShellSmoke {
 protected:
  void SetUp() override {
    ShellSmoke::SetUp();
    config_ = config_with_ann();
    Result<CacheConnection> cache = open_cache(config_);
    ASSERT_TRUE(cache) << cache.error();
    const std::string raw = prose_letter();
    ASSERT_GT(raw.size(), std::size_t{10'000'000});
    ASSERT_TRUE(store_body(*cache, "acct-ann", "INBOX", kUid, raw));
    start_probe();
    ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
    ASSERT_TRUE(eventually("main", "typeof Reader !== 'undefined' && document.readyState === 'complete'", true));
  }

  int losses_reported() const { return lines_starting("The page of window main "); }

  // What the page shows and said, for a failure's message.
  std::string page_state() {
    return try_js("main", "return [Reader.shownMessage()?.uid ?? null, window.__probeErrors,"
                          " [...document.querySelectorAll('.toast')].map((t) => t.textContent),"
                          " " + kBody + "?.childElementCount ?? null, (" + kBody + "?.textContent ?? '').slice(0, 200)]")
               .value_or("(no answer)")
               .dump() +
           said();
  }

  std::filesystem::path config_;
};

TEST_F(BigLetters, TenMegabytesOfProseShowAtOnceScrollToTheirEndAndAreNeverRememberedAsAFailure) {
  // The page's timers, from before the click: the longest wait between two.
  ASSERT_EQ(ask("js main window.__longestPause = 0; let last = performance.now();"
                " window.__pauses = setInterval(() => { const now = performance.now();"
                " window.__longestPause = Math.max(window.__longestPause, now - last); last = now; }, 20); return 1"),
            1);
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_EQ(ask("js main Reader.openMessage({account_id: 'acct-ann', folder: 'INBOX', uid: 1,"
                " uid_validity: 0, account_version: 0}); return 1"), 1);
  ASSERT_TRUE(shows_by("main", "return !!" + kBody + "?.textContent.includes('Line 1: ')", true, clicked + kAnswerLimit))
      << page_state();
  const auto first_text = std::chrono::steady_clock::now() - clicked;
  EXPECT_LE(first_text, kFirstTextLimit) << std::chrono::duration_cast<std::chrono::milliseconds>(first_text).count()
                                          << " ms to the first lines";
  std::printf("first lines %lld ms after the click\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(first_text).count()));

  // Scrolled to the end of what is shown, again and again, the reader
  // reaches the letter's last line, on the screen.
  const std::string to_the_end =
      "const scroll = document.getElementById('reader-scroll'); scroll.scrollTop = scroll.scrollHeight;"
      " await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
      " const last = " + kBody + ".lastElementChild;"
      " return last.textContent.includes('Line " + std::to_string(kLines) + ": ')"
      " && last.getBoundingClientRect().bottom <= scroll.getBoundingClientRect().bottom + 1"
      " && last.getBoundingClientRect().bottom > scroll.getBoundingClientRect().top";
  EXPECT_TRUE(shows_by("main", to_the_end, true, std::chrono::steady_clock::now() + kAnswerLimit)) << page_state();
  EXPECT_EQ(ask("js main return " + kBody + ".querySelectorAll('.mail-plain').length"), kLines / 500);

  const double longest = ask("js main clearInterval(window.__pauses); return window.__longestPause").get<double>();
  std::printf("the page's longest pause %.0f ms\n", longest);
  EXPECT_LT(longest, kLongestPauseMs);

  // Past the watch's limit for a message being shown: never ended, nothing
  // remembered, and opened again it comes as sent (no line over it).
  std::this_thread::sleep_for(desktop::PageWatch::kStallLimit + 1s);
  EXPECT_EQ(losses_reported(), 0) << said();
  EXPECT_FALSE(std::filesystem::exists(config_ / "layout-failures.json")) << said();
  ASSERT_EQ(ask("js main Reader.openMessage({account_id: 'acct-ann', folder: 'INBOX', uid: 1,"
                " uid_validity: 0, account_version: 0}); return 1"), 1);
  EXPECT_TRUE(shows_by("main", "return " + kBody + "?.firstElementChild?.className ?? null", "mail-plain",
                       std::chrono::steady_clock::now() + kAnswerLimit));
  EXPECT_EQ(losses_reported(), 0) << said();
}

}  // namespace
}  // namespace tovra::testing
