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

// One entry of a timeline. Entries are applied in the order they are written and nothing sorts
// them, so a row must list its times in ascending order.
struct Step {
  // Counted from the clock's start, not from the step before. Unload, laying and laid pass no time
  // to the watch, so for them it only helps the reader.
  std::chrono::milliseconds at;
  enum { load, unload, ask, answer, call, unresponsive, responsive, laying, laid, check } what;
  // Read for ask and check alone; the other steps leave it at false and nothing compares it.
  bool expected = false;  // ask: whether a question is due; check: whether stalled
};

struct Case {
  std::string name;
  std::vector<Step> steps;
};

// A watch over a page loaded at the clock's start, showing a message or not.
PageWatch loaded_page(bool showing) {
  PageWatch watch;
  watch.loaded(Clock::time_point{});
  watch.showing_message(showing);
  return watch;
}

// The limit runs from the last sign of life, not from the question, and must be exceeded: loaded
// at 0 and asked at 1000, the page is not stuck at 30000 but is at 30001. An unresponsive report
// at 100 starts the count there instead, giving 30101, or 5101 while a message is laid out.
TEST(PageWatch, TakesAPageForStuckAfterFiveSecondsWithoutAnAnswerOnAMessageAndThirtyOtherwise) {
  // Limits are checked in pairs, the last millisecond that must pass and the first that must not,
  // so a change from "more than" to "at least" fails a row. The page loaded again at 20000 shows
  // that the old question is forgotten: its limit falls at 25001, not at 5001.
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
    // Adds the row's name to a failure; the offset streamed after each expectation then tells
    // which step it was.
    SCOPED_TRACE(c.name);
    // A new watch for each row keeps one timeline out of the next. It is not loaded here, because
    // some rows need a watch that has no page yet.
    PageWatch watch;
    // Times are built from this fixed point and the real clock is never read, so a timeline of a
    // minute runs without waiting.
    const Clock::time_point start{};
    for (const Step& step : c.steps) {
      const Clock::time_point now = start + step.at;
      switch (step.what) {
        case Step::load: watch.loaded(now); break;
        case Step::unload: watch.unloaded(); break;
        // More than a query: once it returns true the question counts as outstanding. That is why
        // asking again at 3000 without an answer expects false, and why leaving out an ask step
        // changes the later checks.
        case Step::ask: EXPECT_EQ(watch.ping_due(now), step.expected) << step.at.count(); break;
        case Step::answer: watch.answered(now); break;
        // A call puts off the next question by a second: after one at 1700, 2500 is too early and
        // 2700 is due. It does not settle a question already out, but moves its limit: a call at
        // 3000 makes 8001 the first stuck moment.
        case Step::call: watch.heard_from(now); break;
        case Step::unresponsive: watch.responsive(false, now); break;
        case Step::responsive: watch.responsive(true, now); break;
        case Step::laying: watch.laying_out(true); break;
        case Step::laid: watch.laying_out(false); break;
        // No processor time is reported in this test, so elapsed time alone decides.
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
    // A running total, not the work since the last sample. Nothing is different from 0ms: without
    // a total the watch falls back to elapsed time.
    std::optional<std::chrono::milliseconds> work;  // the process's time so far; nothing: not known
  };
  // The rows put the work needed above 2000 ms and at most at 3000 ms. A total first known at 900
  // and later 2900 counts as 2000, not enough; one that drops from 9000 to 100 is a new process,
  // so 3200 is not compared with 9000. Past thirty seconds the verdict is waited, even with little
  // work.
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
    PageWatch watch = loaded_page(c.showing);
    const Clock::time_point start{};
    // Keeps the question to one per row; a second request while the first is unanswered would
    // return false and overwrite the result.
    bool asked = false;
    for (const Sample& sample : c.samples) {
      if (!asked && sample.at >= 1000ms) asked = watch.ping_due(start + 1000ms);
      watch.processor_time(sample.work);
      // A first sample from before 1 s goes in ahead of the question, so the watch already knows
      // the total when the question is put.
      if (!asked && sample.at < 1000ms) asked = watch.ping_due(start + 1000ms);
    }
    // Without a question outstanding, the rows expecting none would pass without testing anything.
    ASSERT_TRUE(asked);
    EXPECT_EQ(watch.stall(start + c.checked), c.expected);
  }
}

// A page whose main thread answers while its paint threads are stuck: after
// the user acts, the frame asked must come, or the process's own work in the
// meantime stops the message.
TEST(PageWatch, JudgesAFrameNotPresentedAfterTheUsersActionByTheProcessesOwnWork) {
  using Stall = PageWatch::Stall;
  struct Event {
    std::chrono::milliseconds at;
    enum { act, frame, framed, hidden, work, unknown } what;
    // Cumulative like the samples above, so 9000ms after an initial 0ms means nine seconds of
    // work.
    std::chrono::milliseconds so_far = 0ms;  // work: the process's time so far
    bool expected = false;                 // frame: whether one is due
  };
  // The five seconds run from the frame's request, not from the action: requested at 1100, it is
  // overdue at 6200 but not at 6000. A second action at 3000 does not restart the count, or 6200
  // would still be too early. Once a frame has come, the next request at 3100 has its own limit,
  // passed at 8200.
  const struct {
    std::string name;
    bool showing;
    std::vector<Event> events;
    std::chrono::milliseconds checked;
    Stall expected;
  } cases[] = {
      {"two painters busy after a box was opened", true,
       {{0ms, Event::work}, {1000ms, Event::act}, {1100ms, Event::frame, 0ms, true}, {6200ms, Event::work, 9000ms}},
       6200ms, Stall::own_work},
      {"not before five seconds", true,
       {{0ms, Event::work}, {1000ms, Event::act}, {1100ms, Event::frame, 0ms, true}, {6000ms, Event::work, 9000ms}},
       6000ms, Stall::none},
      {"the frame came", true,
       {{0ms, Event::work}, {1000ms, Event::act}, {1100ms, Event::frame, 0ms, true}, {1200ms, Event::framed},
        {9000ms, Event::work, 9000ms}},
       9000ms, Stall::none},
      {"a frame a busy machine delays", true,
       {{0ms, Event::work}, {1000ms, Event::act}, {1100ms, Event::frame, 0ms, true}, {9000ms, Event::work, 1500ms}},
       9000ms, Stall::none},
      {"a process not known is not judged by its frames", true,
       {{0ms, Event::unknown}, {1000ms, Event::act}, {1100ms, Event::frame, 0ms, true}}, 60000ms, Stall::none},
      {"a window put out of sight", true,
       {{0ms, Event::work}, {1000ms, Event::act}, {1100ms, Event::frame, 0ms, true}, {1500ms, Event::hidden},
        {9000ms, Event::work, 9000ms}},
       9000ms, Stall::none},
      {"no frame is asked without an action", true,
       {{0ms, Event::work}, {1100ms, Event::frame, 0ms, false}, {9000ms, Event::work, 9000ms}}, 9000ms, Stall::none},
      {"nor of a page showing no message", false,
       {{0ms, Event::work}, {1000ms, Event::act}, {1100ms, Event::frame, 0ms, false}, {9000ms, Event::work, 9000ms}},
       9000ms, Stall::none},
      {"one frame asked at a time, timed from the first", true,
       {{0ms, Event::work}, {1000ms, Event::act}, {1100ms, Event::frame, 0ms, true}, {3000ms, Event::act},
        {3100ms, Event::frame, 0ms, false}, {6200ms, Event::work, 9000ms}},
       6200ms, Stall::own_work},
      {"an action after the frame came asks again", true,
       {{0ms, Event::work}, {1000ms, Event::act}, {1100ms, Event::frame, 0ms, true}, {1200ms, Event::framed},
        {3000ms, Event::act}, {3100ms, Event::frame, 0ms, true}, {8200ms, Event::work, 9000ms}},
       8200ms, Stall::own_work},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No question is ever asked in this test, so a verdict can come only from the missing frame.
    PageWatch watch = loaded_page(c.showing);
    const Clock::time_point start{};
    for (const Event& event : c.events) {
      switch (event.what) {
        case Event::act: watch.acted(); break;
        // Returning true also marks the frame as awaited from this time, so the step must run even
        // where only the final verdict matters.
        case Event::frame: EXPECT_EQ(watch.frame_due(start + event.at), event.expected) << event.at.count(); break;
        case Event::framed: watch.framed(); break;
        case Event::hidden: watch.hidden(); break;
        case Event::work: watch.processor_time(event.so_far); break;
        // Here an unknown total means no verdict, even at 60000 ms, whereas an unanswered question
        // is then judged by elapsed time.
        case Event::unknown: watch.processor_time(std::nullopt); break;
      }
    }
    EXPECT_EQ(watch.stall(start + c.checked), c.expected);
  }
}

}  // namespace
}  // namespace tovra::desktop
