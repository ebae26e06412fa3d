// Letters of several megabytes opened side by side in the real window under
// Xvfb: each answer is longer than one part, so the shell keeps it and the
// page's bridge takes it part by part; every call gets its whole letter,
// however many are open at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/cache/bodies.hpp"
#include "shell_fixture.hpp"

namespace tovra::testing {
namespace {

constexpr int kLetters = 12;
// Over the 4 MiB of one part of a reply, before the reply's own framing.
constexpr std::size_t kLetterBytes = std::size_t{9} << 19;

struct Letter {
  std::string raw;
  int lines = 0;
};

// Each line of a letter ends so; long lines are quicker to show.
const std::string kLineEnd =
    "of a long letter that goes on and on, of a long letter that goes on and on, of a long letter that goes on and on,"
    " of a long letter that goes on and on.";

// Letter n: numbered lines that tell it from every other, as a cached body.
Letter long_letter(int n) {
  Letter letter;
  letter.raw = "From: Ann Archer <ann@example.test>\r\nTo: bob@example.test\r\nSubject: Long letter " +
               std::to_string(n) + "\r\nDate: Mon, 4 Jan 2027 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\n";
  const std::size_t headers = letter.raw.size();
  for (; letter.raw.size() - headers < kLetterBytes; ++letter.lines) {
    letter.raw += "Letter " + std::to_string(n) + " line " + std::to_string(letter.lines) + " " + kLineEnd + "\r\n";
  }
  return letter;
}

// Opens letters 1 to `count` at once with the page's own calls; each settles
// in window.__letters as [subject, lines, whether each line is the one of
// its letter and place] or [the error]. They are asked for as listed from
// the cache, which holds no UIDVALIDITY of the folder and the account's
// first version.
std::string open_at_once(int count) {
  return "window.__letters = null; const end = '" + kLineEnd + "';"
         " const read = (uid) => window.__TOVRA__.core.invoke('open_message', {accountId: 'acct-ann', folder: 'INBOX',"
         " uid, uidValidity: 0, accountVersion: 0}).then((view) => { const lines = view.text.split('\\n').map((l) => l.trim()).filter(Boolean);"
         " return [view.subject, lines.length, lines.every((l, i) => l === `Letter ${uid} line ${i} ${end}`)];"
         " }, (error) => [String(error)]);"
         " Promise.all(Array.from({length: " + std::to_string(count) + "}, (_, i) => read(i + 1)))"
         ".then((letters) => { window.__letters = letters; });"
         " return 1";
}

// A page that stops taking parts, as one busy elsewhere: its bridge's asks
// for them never settle.
const std::string kTakeNoParts =
    "const handler = window.webkit.messageHandlers.tovra, post = handler.postMessage.bind(handler);"
    " handler.postMessage = (text) =>"
    " JSON.parse(text).cmd === 'plugin:reply|part' ? new Promise(() => {}) : post(text);"
    " return 1";

class LongLetters : public ShellSmoke {
 protected:
  // The account and its letters in the cache, before the program starts.
  void SetUp() override {
    ShellSmoke::SetUp();
    const std::filesystem::path config = config_with_ann();
    Result<CacheConnection> cache = open_cache(config);
    ASSERT_TRUE(cache) << cache.error();
    for (int uid = 1; uid <= kLetters; ++uid) {
      const Letter letter = long_letter(uid);
      ASSERT_TRUE(store_body(*cache, "acct-ann", "INBOX", static_cast<std::uint32_t>(uid), letter.raw));
      whole_.push_back(json::Value::array({"Long letter " + std::to_string(uid), letter.lines, true}));
    }
  }

  // What the page's calls of open_at_once settled with, once all have.
  json::Value letters_read() {
    json::Value letters;
    for (auto deadline = std::chrono::steady_clock::now() + 6 * kAnswerLimit;
         letters.is_null() && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
      letters = ask("js main return window.__letters ?? null");
    }
    return letters;
  }

  // Waits until the shell keeps `count` replies.
  bool kept_by_shell(int count) {
    const auto deadline = std::chrono::steady_clock::now() + 4 * kAnswerLimit;
    for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
      if (ask("replies")["kept"] == count) return true;
    }
    return false;
  }

  json::Value whole_ = json::Value::array();  // each letter as the page should read it
};

TEST_F(LongLetters, TwelveOpenedAtOnceEachReachThePageWholeAndAReloadedPagesAreLetGo) {
  start_probe();
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  const json::Value nothing_kept = json::Value::parse(R"({"kept":0,"waiting":0,"bytes":0})");

  ASSERT_EQ(ask("js main " + open_at_once(kLetters)), 1);
  EXPECT_EQ(letters_read(), whole_);
  EXPECT_EQ(ask("replies"), nothing_kept);
  EXPECT_EQ(ask("js main return window.__probeErrors"), json::Value::array());

  // A page that asked for a letter and took none of it goes: the shell lets
  // go of what it kept for that page.
  ASSERT_EQ(ask("js main " + kTakeNoParts), 1);
  ASSERT_EQ(ask("js main " + open_at_once(1)), 1);
  ASSERT_TRUE(kept_by_shell(1)) << ask("replies").dump();
  ask("load main tovra://app/index.html");
  EXPECT_EQ(ask("replies"), nothing_kept);
}

}  // namespace
}  // namespace tovra::testing
