// When the shell takes a page for stuck: timelines of questions, answers and
// WebKit's word on the process, against a clock the test sets.
#include "page_watch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovra::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = PageWatch::Clock;

struct Step {
  std::chrono::milliseconds at;
  enum { load, unload, ask, answer, call, unresponsive, responsive, laying, laid, check } what;
  bool expected = false;  // ask: whether a question is due; check: whether stalled
};

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(PageWatch, TakesAPageForStuckAfterFiveSecondsWithoutAnAnswerOnAMessageAndThirtyOtherwise) {
  const std::vector<Case> cases = {
      {"busy with other work",
       {{0ms, Step::load}, {1000ms, Step::ask, true}, {30000ms, Step::check, false}, {30001ms, Step::check, true}}},
      {"WebKit's word, busy with other work",
       {{0ms, Step::load}, {100ms, Step::unresponsive}, {30100ms, Step::check, false}, {30101ms, Step::check, true}}},
      {"a message laid out after the question",
       {{0ms, Step::load}, {1000ms, Step::ask, true}, {1001ms, Step::laying}, {5000ms, Step::check, false},
        {5001ms, Step::check, true}}},
      {"a message laid out and drawn",
       {{0ms, Step::load}, {500ms, Step::laying}, {1000ms, Step::ask, true}, {2000ms, Step::answer}, {2500ms, Step::laid},
        {3000ms, Step::ask, true}, {9000ms, Step::check, false}}},
      {"a page that answers is never stuck",
       {{0ms, Step::load}, {1000ms, Step::ask, true}, {1100ms, Step::answer}, {2100ms, Step::ask, true},
        {2200ms, Step::answer}, {60000ms, Step::check, false}}},
      {"one question at a time, at most one a second",
       {{0ms, Step::load}, {500ms, Step::ask, false}, {1000ms, Step::ask, true}, {1500ms, Step::ask, false},
        {3000ms, Step::ask, false}}},
      {"five seconds without an answer, counted from the last one",
       {{0ms, Step::load}, {0ms, Step::laying}, {1000ms, Step::ask, true}, {5000ms, Step::check, false}, {5001ms, Step::check, true}}},
      {"not asked, not stuck",
       {{0ms, Step::load}, {1000ms, Step::ask, true}, {1200ms, Step::answer}, {30000ms, Step::check, false}}},
      {"WebKit's word alone",
       {{0ms, Step::load}, {0ms, Step::laying}, {100ms, Step::unresponsive}, {5100ms, Step::check, false}, {5101ms, Step::check, true}}},
      {"WebKit's word taken back",
       {{0ms, Step::load}, {100ms, Step::unresponsive}, {4000ms, Step::responsive}, {9000ms, Step::check, false}}},
      {"a page being loaded is not watched",
       {{0ms, Step::load}, {1000ms, Step::ask, true}, {1500ms, Step::unload}, {2000ms, Step::unresponsive},
        {30000ms, Step::ask, false}, {30000ms, Step::check, false}}},
      {"a loaded page is watched afresh",
       {{0ms, Step::load}, {0ms, Step::laying}, {1000ms, Step::ask, true}, {1500ms, Step::unload}, {20000ms, Step::load},
        {20500ms, Step::check, false}, {21000ms, Step::ask, true}, {25000ms, Step::check, false},
        {25001ms, Step::check, true}}},
      {"a page that calls is asked nothing",
       {{0ms, Step::load}, {800ms, Step::call}, {1000ms, Step::ask, false}, {1700ms, Step::call},
        {2500ms, Step::ask, false}, {2700ms, Step::ask, true}}},
      {"a call while asked: stuck counted from the call",
       {{0ms, Step::load}, {0ms, Step::laying}, {1000ms, Step::ask, true}, {3000ms, Step::call},
        {6000ms, Step::ask, false}, {8000ms, Step::check, false}, {8001ms, Step::check, true}}},
      {"a call of a page not loaded counts for nothing",
       {{0ms, Step::call}, {0ms, Step::load}, {1000ms, Step::ask, true}}},
      {"nothing loaded yet",
       {{0ms, Step::ask, false}, {0ms, Step::unresponsive}, {60000ms, Step::check, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageWatch watch;
    const Clock::time_point start{};
    for (const Step& step : c.steps) {
      const Clock::time_point now = start + step.at;
      switch (step.what) {
        case Step::load: watch.loaded(now); break;
        case Step::unload: watch.unloaded(); break;
        case Step::ask: EXPECT_EQ(watch.ping_due(now), step.expected) << step.at.count(); break;
        case Step::answer: watch.answered(now); break;
        case Step::call: watch.heard_from(now); break;
        case Step::unresponsive: watch.responsive(false, now); break;
        case Step::responsive: watch.responsive(true, now); break;
        case Step::laying: watch.laying_out(true); break;
        case Step::laid: watch.laying_out(false); break;
        case Step::check: EXPECT_EQ(watch.stalled(now), step.expected) << step.at.count(); break;
      }
    }
  }
}

// A message shown is watched as strictly as one laid out, and a stuck page
// is judged by the processor time its own process spent without answering.
TEST(PageWatch, JudgesAPageShowingAMessageByItsProcessesOwnWork) {
  using Stall = PageWatch::Stall;
  struct Sample {
    std::chrono::milliseconds at;
    std::optional<std::chrono::milliseconds> work;  // the process's time so far; nothing: not known
  };
  const struct {
    std::string name;
    bool showing;
    std::vector<Sample> samples;  // the question goes at 1 s, unanswered
    std::chrono::milliseconds checked;
    Stall expected;
  } cases[] = {
      {"a loop after the message was drawn", true, {{0ms, 0ms}, {5500ms, 5000ms}}, 5500ms, Stall::own_work},
      {"the same page showing no message", false, {{0ms, 0ms}, {5500ms, 5000ms}}, 5500ms, Stall::none},
      {"a letter a busy machine slows", true, {{0ms, 0ms}, {8000ms, 1500ms}}, 8000ms, Stall::none},
      {"the busy machine's letter does its own work at last", true, {{0ms, 0ms}, {12000ms, 3000ms}}, 12000ms,
       Stall::own_work},
      {"the busy machine's letter past the longest limit", true, {{0ms, 0ms}, {30500ms, 2000ms}}, 30500ms,
       Stall::waited},
      {"a process not known: the wall clock", true, {{0ms, std::nullopt}}, 5500ms, Stall::own_work},
      {"a process known only once stuck is measured from then", true, {{0ms, std::nullopt}, {4000ms, 900ms},
       {6000ms, 2900ms}}, 6000ms, Stall::none},
      {"a process started again counts afresh", true, {{0ms, 9000ms}, {2000ms, 100ms}, {6000ms, 3200ms}}, 6000ms,
       Stall::own_work},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageWatch watch;
    const Clock::time_point start{};
    watch.loaded(start);
    watch.showing_message(c.showing);
    bool asked = false;
    for (const Sample& sample : c.samples) {
      if (!asked && sample.at >= 1000ms) asked = watch.ping_due(start + 1000ms);
      watch.processor_time(sample.work);
      if (!asked && sample.at < 1000ms) asked = watch.ping_due(start + 1000ms);
    }
    ASSERT_TRUE(asked);
    EXPECT_EQ(watch.stall(start + c.checked), c.expected);
  }
}

}  // namespace
}  // namespace tovra::desktop
