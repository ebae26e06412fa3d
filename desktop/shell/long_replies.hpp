#pragma once
// Replies too long to hand to the page as one string. JavaScriptCore takes a
// string in with two copies of it, and the reply crosses to the page's
// process as one more, so a reply holding a whole message would cost several
// times its length at once. A long reply is kept here instead, and the
// page's bridge takes it part by part (reply_value, reply_part_value).
//
// A kept reply stays until its page has taken its last part, until that page
// goes (reloaded or closed), or until the page has taken nothing of it for a
// while (a page that stopped asking). Kept replies are bounded by their bytes:
// past the bound a new reply waits, its page not yet told of it, until enough
// is let go; one reply is always kept, however long, so every reply is
// handed over in turn and none is dropped while its page reads it.
//
// Used on the main thread only, where replies are made and calls arrive.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovra::desktop {

class LongReplies {
 public:
  using Clock = std::chrono::steady_clock;

  // A reply longer than this goes in parts of about this size.
  static constexpr std::size_t kPartBytes = std::size_t{4} << 20;
  // Bytes of replies handed to pages at once: the pages hold about as much
  // again while they gather the parts, and more while they read them.
  static constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
  // A reply whose page has taken nothing of it for this long is let go.
  static constexpr Clock::duration kIdle = std::chrono::seconds(60);

  struct Kept {
    std::uint64_t reply = 0;
    std::size_t parts = 0;
  };
  // Told once the reply is kept, or with nothing when its page went first.
  using Handed = std::function<void(std::optional<Kept>)>;

  explicit LongReplies(std::size_t kept_bytes = kKeptBytes, std::function<Clock::time_point()> now = Clock::now);

  // Keeps the text for `page`, cut into parts that each end on a whole UTF-8
  // character, and tells `handed` at once or once the bound admits it.
  void keep(std::uint64_t page, std::string text, Handed handed);
  // A copy of one part of a reply kept for `page`; the reply is let go once
  // its last part is taken. Nothing for a reply not kept for that page or a
  // part past its end.
  std::optional<std::string> take_part(std::uint64_t page, std::uint64_t reply, std::size_t index);
  // Lets go of every reply of a page that went; its waiting ones are told.
  void forget_page(std::uint64_t page);
  // Lets go of replies whose page has taken nothing of them for kIdle.
  void expire();

  std::size_t kept() const { return kept_.size(); }
  std::size_t kept_bytes() const { return kept_bytes_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Reply {
    std::uint64_t id = 0;
    std::uint64_t page = 0;
    std::string text;
    std::vector<std::size_t> starts;  // where each part begins
    Clock::time_point last_taken;     // or when it was handed over
  };
  struct Waiting {
    Reply reply;
    Handed handed;
  };

  // Whether any kept reply was let go.
  bool let_go_if(const std::function<bool(const Reply&)>& gone);
  // Hands over waiting replies, oldest first, while the bound admits them.
  void admit();

  std::deque<Reply> kept_;
  std::deque<Waiting> waiting_;
  std::size_t kept_bytes_ = 0;
  std::size_t bound_;
  std::function<Clock::time_point()> now_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tovra::desktop
