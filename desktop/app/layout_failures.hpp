#pragma once
// Messages whose showing stopped a window: the shell ended the page's web
// process while the page was laying one of them out (it stopped answering,
// passed its memory limit or ended). Such a message is shown as its text
// from then on, under the line of a body too complex to show; one whose text
// stopped a window too is shown as its headers and a sentence saying why, so
// it can still be saved or deleted. Kept in the configuration folder
// (kLayoutFailuresFile) once the program has one, so that a restart shows
// such a message the same way; the most recent kKeptFailures are kept.
//
// Callable from any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "message/render/message_view.hpp"

namespace tovra::desktop {

// The sentence shown instead of the body of a message whose text stopped a
// window too.
inline constexpr std::string_view kNotShownLine =
    "<p>This message stopped the window each time it was shown, even as its text, so only its headers are shown."
    " It can still be saved or deleted.</p>";

inline constexpr const char* kLayoutFailuresFile = "layout-failures.json";
inline constexpr std::size_t kKeptFailures = 1000;

class LayoutFailures {
 public:
  // How a message is shown from now on.
  enum class Shown { as_sent, as_text, headers_only };

  // The page named {account_id, folder, uid}; anything else is ignored.
  void failed(const json::Value& message);
  Shown shown(const std::string& account_id, const std::string& folder, std::uint32_t uid) const;

  // Reads what the folder keeps (a file that cannot be read counts as none)
  // and keeps every later failure there, with those of this run so far.
  void keep_in(const std::filesystem::path& config_dir);

 private:
  using Key = std::tuple<std::string, std::string, std::uint32_t>;
  void note(Key key, bool escalate);  // holding mutex_
  void save() const;                  // holding mutex_

  mutable std::mutex mutex_;
  std::map<Key, Shown> failed_;
  std::vector<Key> order_;  // oldest first
  std::filesystem::path file_;
};

// The view as a message so remembered is shown.
void show_as_remembered(MessageView& view, LayoutFailures::Shown shown);

}  // namespace tovra::desktop
