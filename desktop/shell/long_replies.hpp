#pragma once
// Replies too long to hand to the page as one string. JavaScriptCore takes a
// string in with two copies of it, and the reply crosses to the page's
// process as one more, so a reply holding a whole message would cost several
// times its length at once. A long reply is kept here instead, and the
// page's bridge takes it part by part (reply_value, reply_part_value).
//
// Used on the main thread only, where replies are made and calls arrive.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tovra::desktop {

class LongReplies {
 public:
  // A reply longer than this goes in parts of about this size.
  static constexpr std::size_t kPartBytes = std::size_t{4} << 20;
  // Replies a page never finished taking are dropped, oldest first, beyond this.
  static constexpr std::size_t kKept = 4;

  struct Kept {
    std::uint64_t reply = 0;
    std::size_t parts = 0;
  };

  // Keeps the text, cut into parts that each end on a whole UTF-8 character.
  Kept keep(std::string text);
  // A copy of one part; the reply is forgotten once its last part is taken.
  // Nothing for a reply no longer kept or a part past its end.
  std::optional<std::string> take_part(std::uint64_t reply, std::size_t index);
  std::size_t kept() const { return replies_.size(); }

 private:
  struct Reply {
    std::uint64_t id = 0;
    std::string text;
    std::vector<std::size_t> starts;  // where each part begins
  };
  std::deque<Reply> replies_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tovra::desktop
