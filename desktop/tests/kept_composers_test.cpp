// The composers the program keeps for its pages, against the fake shell: one
// for each window until it is forgotten, written to the configuration folder
// as it changes; those of a run that ended offered once to the main window
// and composer windows of their own, those of a program still running left
// alone; an unreadable file moved aside, never written over.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "desktop_fixture.hpp"
#include "store/regular_file.hpp"

namespace tovra::desktop::test {
namespace {

using json::Value;

Value composer(const std::string& body, bool minimised = false) {
  return {{"title", "Reply"},
          {"draft", {{"account_id", "acct-ann"}, {"subject", "Re: Lunch"}, {"body_text", body},
                     {"in_reply_to", "<lunch@example.test>"}, {"attachments", Value::array({{{"path", "/tmp/menu.pdf"}}})}}},
          {"fields", {{"to", "ann@example.test"}, {"cc", ""}, {"bcc", ""}}},
          {"minimized", minimised}};
}

class KeptComposersTest : public DesktopTest {
 protected:
  ~KeptComposersTest() override { app_.background.wait_idle(); }

  std::filesystem::path file() const { return config_dir() / kKeptComposersFile; }

  Value file_entries() const {
    Result<std::string> text = read_existing_regular_file(file());
    if (!text) return Value();
    return json::parse_strict(*text).value()["composers"];
  }

  Answer kept(const std::string& window) { return call("kept_composer", {{"window", window}}); }

  // The file as a run that ended, or one still running, left it.
  void leave_file(const Value& entries) {
    std::ofstream(file()) << json::compact(Value{{"version", 1}, {"composers", entries}});
  }
};

TEST_F(KeptComposersTest, EachWindowsComposerIsKeptUntilItIsForgotten) {
  EXPECT_EQ(kept("main"), ok(nullptr));
  EXPECT_EQ(call("keep_composer", {{"window", "main"}, {"composer", composer("Dear Ann, half")}}), ok(nullptr));
  EXPECT_EQ(call("keep_composer", {{"window", "compose-1"}, {"composer", composer("Other", true)}}), ok(nullptr));
  // The later keeping replaces the earlier one of its window alone.
  EXPECT_EQ(call("keep_composer", {{"window", "main"}, {"composer", composer("Dear Ann, whole")}}), ok(nullptr));
  EXPECT_EQ(kept("main"), ok(composer("Dear Ann, whole")));
  EXPECT_EQ(kept("compose-1"), ok(composer("Other", true)));
  EXPECT_EQ(kept("compose-2"), ok(nullptr));

  // In the folder as it is kept, under this run.
  const Value entries = file_entries();
  ASSERT_EQ(entries.size(), 2u) << entries.dump();
  EXPECT_EQ(entries[1]["window"], "main");
  EXPECT_EQ(entries[1]["composer"], composer("Dear Ann, whole"));
  EXPECT_EQ(entries[1]["pid"], getpid());
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  EXPECT_EQ(call("forget_composer", {{"window", "main"}}), ok(nullptr));
  EXPECT_EQ(call("forget_composer", {{"window", "main"}}), ok(nullptr));
  EXPECT_EQ(kept("main"), ok(nullptr));
  EXPECT_EQ(file_entries().size(), 1u);
  EXPECT_EQ(call("forget_composer", {{"window", "compose-1"}}), ok(nullptr));
  EXPECT_EQ(file_entries(), Value::array());

  // A runaway is refused and leaves what was kept.
  EXPECT_EQ(call("keep_composer", {{"window", "main"}, {"composer", composer("small")}}), ok(nullptr));
  EXPECT_EQ(call("keep_composer",
                 {{"window", "main"}, {"composer", composer(std::string(kKeptComposerBytes, 'x'))}}),
            error("that composer is too large to keep"));
  EXPECT_EQ(kept("main"), ok(composer("small")));
}

TEST_F(KeptComposersTest, ComposersOfARunThatEndedAreOfferedOnceAndThoseOfARunningProgramAreLeftAlone) {
  // A process id no system hands out, for a run that has ended.
  const Value ended{{"pid", 2147483600}, {"started", 12345u}};
  const std::optional<ProgramRun> parent = ProgramRun::of_process(getppid());
  ASSERT_TRUE(parent.has_value());
  const Value running{{"pid", parent->pid}, {"started", parent->started}};
  const auto entry = [](Value run, const std::string& window, Value kept) {
    run["window"] = window;
    run["composer"] = std::move(kept);
    return run;
  };
  leave_file(Value::array({entry(ended, "compose-3", composer("From a composer window")),
                           entry(running, "main", composer("The other program's")),
                           entry(ended, "main", composer("From the main window", true)),
                           {{"pid", "not a run"}}}));
  // As the program starts.
  app_.kept_composers.keep_in(config_dir());

  // The main window's goes back there, the other to a composer window of its own.
  EXPECT_EQ(kept("main"), ok(composer("From the main window", true)));
  ASSERT_TRUE(shell_.window_exists("compose-kept-1"));
  EXPECT_EQ(shell_.windows().at("compose-kept-1").request.page, "index.html?window=compose-kept-1");
  EXPECT_EQ(shell_.windows().at("compose-kept-1").request.title, "Reply");
  EXPECT_EQ(kept("compose-kept-1"), ok(composer("From a composer window")));

  // Once: asked again, nothing more opens.
  const std::size_t windows = shell_.windows().size();
  EXPECT_EQ(kept("main"), ok(composer("From the main window", true)));
  EXPECT_EQ(shell_.windows().size(), windows);

  // The running program's composer stays its own, beside this run's two.
  const Value entries = file_entries();
  ASSERT_EQ(entries.size(), 3u) << entries.dump();
  EXPECT_EQ(entries[0], entry(running, "main", composer("The other program's")));
  EXPECT_EQ(entries[1]["pid"], getpid());
  EXPECT_EQ(entries[2]["pid"], getpid());
}

// A main window started for a mailto: link opens the link's composer: what
// the run that ended left, its main window's composer too, opens in
// composer windows of their own.
TEST_F(KeptComposersTest, AMainWindowOpeningALinkLeavesEveryComposerOfTheEndedRunToWindowsOfTheirOwn) {
  const Value ended{{"pid", 2147483600}, {"started", 12345u}};
  const auto entry = [&ended](const std::string& window, Value kept) {
    Value left = ended;
    left["window"] = window;
    left["composer"] = std::move(kept);
    return left;
  };
  leave_file(Value::array({entry("main", composer("From the main window")), entry("compose-3", composer("Other"))}));
  app_.kept_composers.keep_in(config_dir());

  EXPECT_EQ(call("kept_composer", {{"window", "main"}, {"opensLink", true}}), ok(nullptr));
  EXPECT_EQ(kept("compose-kept-1"), ok(composer("From the main window")));
  EXPECT_EQ(kept("compose-kept-2"), ok(composer("Other")));
  EXPECT_TRUE(shell_.window_exists("compose-kept-1"));
  EXPECT_TRUE(shell_.window_exists("compose-kept-2"));
}

TEST_F(KeptComposersTest, AnUnreadableFileIsMovedAsideBeforeOneIsWritten) {
  std::ofstream(file()) << "{\"version\":1,\"composers\":[{";
  app_.kept_composers.keep_in(config_dir());
  EXPECT_EQ(kept("main"), ok(nullptr));
  EXPECT_EQ(call("keep_composer", {{"window", "main"}, {"composer", composer("New")}}), ok(nullptr));
  EXPECT_EQ(file_entries().size(), 1u);
  int aside = 0;
  for (const auto& found : std::filesystem::directory_iterator(config_dir())) {
    if (!found.path().filename().string().starts_with(std::string(kKeptComposersFile) + ".damaged-")) continue;
    ++aside;
    std::ifstream in(found.path());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"version\":1,\"composers\":[{");
  }
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace tovra::desktop::test
