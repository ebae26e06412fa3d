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
// A message whose text a page has drawn is never given up on as its headers:
// its text can be shown, so a later failure leaves it shown as its text. That
// it was drawn is kept with its failure; entries kept before that was known
// (version 1) made a long plain letter headers only at its first failure, and
// are read as shown as text.
//
// A UID names a message only under its folder's UIDVALIDITY, so a failure is
// kept with the UIDVALIDITY the cache held for the folder when it was
// reported: a folder made again, or an account moved to another server,
// never has another message shown as text. Entries kept before UIDVALIDITY
// was kept with them are read as of the folder's UIDVALIDITY the cache holds
// when the file is read (the one they were most likely made under), and are
// written back with it.
//
// Callable from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "engine/state/app_state.hpp"
#include "message/render/message_view.hpp"

namespace tovra::desktop {

// The sentence shown instead of the body of a message whose text stopped a
// window too.
inline constexpr std::string_view kNotShownLine =
    "<p>This message stopped the window each time it was shown, even as its text, so only its headers are shown."
    " It can still be saved or deleted.</p>";

inline constexpr const char* kLayoutFailuresFile = "layout-failures.json";
inline constexpr std::size_t kKeptFailures = 1000;

// A folder's UIDVALIDITY as the cache last saw it, 0 when it knows none.
using FolderValidity = std::function<std::uint32_t(const std::string& account_id, const std::string& folder)>;

// What the cache of `state` holds (0 when it cannot be read).
std::uint32_t cached_uid_validity(AppState& state, const std::string& account_id, const std::string& folder);

class LayoutFailures {
 public:
  // How a message is shown from now on.
  enum class Shown { as_sent, as_text, headers_only };

  // The page named {account_id, folder, uid}; anything else is ignored. The
  // failure is kept under the folder's UIDVALIDITY as `validity` gives it.
  // A message last opened as its text (as_text) failed in that form: it is
  // shown as its headers at once.
  void failed(const json::Value& message, const FolderValidity& validity);
  Shown shown(const std::string& account_id, const std::string& folder, std::uint32_t uid_validity,
              std::uint32_t uid) const;

  // Reads what the folder keeps (a file that cannot be read counts as none)
  // and keeps every later failure there, with those of this run so far.
  // `validity` dates the entries kept without a UIDVALIDITY.
  void keep_in(const std::filesystem::path& config_dir, const FolderValidity& validity);

  // The message was opened for the page as its text, or not.
  void opened(const std::string& account_id, const std::string& folder, std::uint32_t uid_validity,
              std::uint32_t uid, bool as_text);

  // A page has drawn the message it named ({account_id, folder, uid}); one
  // last opened as its text has had its text shown.
  void drawn(const json::Value& message);

 private:
  // {account_id, folder, UIDVALIDITY, uid}
  using Key = std::tuple<std::string, std::string, std::uint32_t, std::uint32_t>;
  void note(Key key, bool escalate);  // holding mutex_
  bool text_shown(const Key& key) const;  // holding mutex_
  void keep_text_shown(const Key& key);   // holding mutex_
  void save() const;                  // holding mutex_

  mutable std::mutex mutex_;
  std::map<Key, Shown> failed_;
  std::vector<Key> order_;  // oldest first
  std::vector<Key> as_text_;  // the latest opened as text, oldest first
  std::vector<Key> text_shown_;  // the latest whose text was drawn, oldest first
  std::filesystem::path file_;
};

// The view as a message so remembered is shown.
void show_as_remembered(MessageView& view, LayoutFailures::Shown shown);

// How the message of a call ({accountId, folder, uid}) to open it is shown:
// the view changed as remembered for it under the folder's UIDVALIDITY now.
void show_as_remembered(MessageView& view, LayoutFailures& failures, AppState& state,
                        const std::string& account_id, const std::string& folder, std::uint32_t uid);

}  // namespace tovra::desktop
