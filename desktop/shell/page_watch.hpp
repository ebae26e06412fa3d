#pragma once
// Whether a window's page still answers. The shell asks the page's web
// process a trivial question a second after each answer (an empty script)
// unless the page has called since (a call is as good as an answer: a
// stuck page makes none), so a page at work is never asked,
// and WebKit says when it takes the process for unresponsive. A page asked
// that has answered nothing since its last answer, or that WebKit has taken
// for unresponsive, for kStallLimit while it lays out a message (a layout
// that never ends, a script of the page that never returns on it), or for
// kBusyLimit otherwise, is stuck and its web process is ended. The page's
// other work (reading a long letter, drawing a long list) may take a busy
// machine seconds and is given longer.
//
// The stricter limit holds while a message is laid out and for as long as
// one is shown: a freeze that starts later (a box opened, animations begun)
// is the message's too. A page is judged by its web process's own processor
// time over the frozen interval, when the shell knows its process: one that
// did kOwnWork of work without answering stopped by its own doing; one that
// did less was held up by a busy machine, and is given until kBusyLimit.
//
// A page's main thread may answer while its paint threads are stuck (a box
// opened on shadows of thousands of layers kept WebKit's painters busy for
// minutes, the window showing the box still closed), so after each action of
// the user on a page that shows a message the shell also asks for the page's
// next frame (the second animation frame from the question, which comes only
// once the one before has been presented). A frame not presented within
// kStallLimit while its known process did kOwnWork of work is a stall of the
// message's own doing, as above; a frame is never judged otherwise (a window
// out of sight draws none, and a page without a known process has only the
// wall clock).
//
// Only a loaded page is watched: a page being loaded is WebKit's to time.
// Used on the main thread only; the clock is given, so tests set it.

#include <chrono>
#include <optional>

namespace tovra::desktop {

class PageWatch {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kStallLimit = std::chrono::seconds(5);
  static constexpr Clock::duration kBusyLimit = std::chrono::seconds(30);
  static constexpr Clock::duration kPingEvery = std::chrono::seconds(1);
  // A layout or script that runs this long by the process's own clock is
  // no letter's ordinary cost: the longest newsletters take about a second.
  static constexpr Clock::duration kOwnWork = std::chrono::seconds(3);

  // How a stuck page stopped: by its own work (kOwnWork of processor time
  // past its limit, or past kStallLimit when its process's time is not
  // known), or only past kBusyLimit, which a busy machine reaches too.
  enum class Stall { none, own_work, waited };

  // A page has loaded: watching starts afresh.
  void loaded(Clock::time_point now);
  // A page starts loading, or its process has gone: watching stops.
  void unloaded();
  bool watching() const { return watching_; }

  // Whether a question should go to the page now; if so, it is taken as sent.
  bool ping_due(Clock::time_point now);
  // The page answered the question (or the question failed: a process that
  // ended is told apart by WebKit, not here).
  void answered(Clock::time_point now);
  // The page called the shell: its scripts run, so the next question waits.
  void heard_from(Clock::time_point now);
  // The user acted on the page (a click, a key, the wheel): what follows is
  // due in a frame.
  void acted();
  // Whether a frame should be asked of the page now: the user acted, the page
  // shows a message and no frame is asked already; if so, it is taken as asked.
  bool frame_due(Clock::time_point now);
  // The frame asked came, or the question failed.
  void framed();
  // The window is out of sight: no frame is expected until the user acts again.
  void hidden();
  // WebKit's own view of the process.
  void responsive(bool yes, Clock::time_point now);
  // Whether the page has named a message it is laying out.
  void laying_out(bool yes) { laying_out_ = yes; }
  // Whether the page shows a message (laid out and drawn, or being so).
  void showing_message(bool yes) { showing_ = yes; }
  // The web process's own processor time so far; nothing while its process
  // is not known.
  void processor_time(std::optional<Clock::duration> total);

  // Whether the page is stuck: asked, and nothing answered for longer than
  // its limit, or unresponsive to WebKit that long.
  bool stalled(Clock::time_point now) const { return stall(now) != Stall::none; }
  Stall stall(Clock::time_point now) const;

 private:
  bool watching_ = false;
  bool laying_out_ = false;
  std::optional<Clock::time_point> asked_;       // the question not yet answered
  Clock::time_point last_answer_{};
  std::optional<Clock::time_point> unresponsive_;  // since WebKit said so
  bool showing_ = false;
  bool acted_ = false;                            // since the last frame asked
  std::optional<Clock::time_point> frame_asked_;  // the frame not yet presented
  // The process's processor time: now, at the last answer, when WebKit
  // took it for unresponsive.
  std::optional<Clock::duration> work_;
  std::optional<Clock::duration> work_at_answer_;
  std::optional<Clock::duration> work_at_unresponsive_;
  std::optional<Clock::duration> work_at_frame_;

  Stall judge(Clock::duration waited, const std::optional<Clock::duration>& work_then) const;
};

}  // namespace tovra::desktop
