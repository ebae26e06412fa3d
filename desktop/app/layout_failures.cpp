/*
 * Remembers which messages stopped a window and rewrites their views to match. Opening a message
 * looks up its remembered form and records whether it went out as text; a later report that it was
 * drawn or failed is matched against that record to tell which form is meant. A failure takes a
 * message from as sent to its text, and then to its headers unless its text is remembered as
 * drawn. One mutex guards all the lists, and failures reach the file once keep_in has named it.
 */
#include "layout_failures.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "engine/cache/folder_state.hpp"
#include "sanitize/conversions.hpp"
#include "sanitize/sanitize_html.hpp"
#include "store/regular_file.hpp"
#include "store/replace_file.hpp"

namespace tovra::desktop {
namespace {

struct Named {
  std::string account_id;
  std::string folder;
  std::uint32_t uid = 0;
  std::optional<std::uint32_t> uid_validity;  // none in entries kept before it was
};

std::optional<std::uint32_t> number_at(const json::Value& message, const char* key) {
  auto found = message.find(key);
  // Compared as 64 bits before it is narrowed: 4294967296 would otherwise become 0 and name
  // another message. Negative numbers and fractions are not unsigned, so they count as missing.
  if (found == message.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > UINT32_MAX) {
    return std::nullopt;
  }
  return found->get<std::uint32_t>();
}

// {account_id, folder, uid} and perhaps uidvalidity, with texts and numbers checked.
std::optional<Named> message_key(const json::Value& message) {
  if (!message.is_object()) return std::nullopt;
  const auto text = [&message](const char* key) -> const json::Value* {
    auto found = message.find(key);
    return found != message.end() && found->is_string() ? &*found : nullptr;
  };
  const json::Value* account = text("account_id");
  const json::Value* folder = text("folder");
  const std::optional<std::uint32_t> uid = number_at(message, "uid");
  if (!account || !folder || !uid) return std::nullopt;
  return Named{account->get<std::string>(), folder->get<std::string>(), *uid, number_at(message, "uidvalidity")};
}

bool flag_at(const json::Value& message, const char* key) {
  auto found = message.find(key);
  return found != message.end() && found->is_boolean() && found->get<bool>();
}

// Version 2 keeps whether a message's text was drawn.
constexpr int kFileVersion = 2;

}  // namespace

bool LayoutFailures::text_shown(const Key& key) const {
  return std::find(text_shown_.begin(), text_shown_.end(), key) != text_shown_.end();
}

void LayoutFailures::keep_text_shown(const Key& key) {
  if (text_shown(key)) return;
  text_shown_.push_back(key);
  if (text_shown_.size() > kKeptFailures) text_shown_.erase(text_shown_.begin());
}

// A new key starts as text whatever escalate says, so recording one as headers only takes two
// calls. A key already known keeps its place in order_.
void LayoutFailures::note(Key key, bool escalate) {
  auto found = failed_.find(key);
  if (found == failed_.end()) {
    failed_.emplace(key, Shown::as_text);
    order_.push_back(std::move(key));
  } else if (escalate && !text_shown(key)) {
    found->second = Shown::headers_only;
  }
  // failed_ and order_ hold the same keys, so the oldest leaves both together; save() relies on
  // this when it calls failed_.at(key).
  if (order_.size() > kKeptFailures) {
    failed_.erase(order_.front());
    order_.erase(order_.begin());
  }
}

void LayoutFailures::save() const {
  // Until keep_in names the file, failures live in memory only.
  if (file_.empty()) return;
  json::Value messages = json::Value::array();
  for (const Key& key : order_) {
    messages.push_back({{"account_id", std::get<0>(key)}, {"folder", std::get<1>(key)},
                        {"uidvalidity", std::get<2>(key)}, {"uid", std::get<3>(key)},
                        {"headers_only", failed_.at(key) == Shown::headers_only}, {"text_shown", text_shown(key)}});
  }
  const json::Value document{{"version", kFileVersion}, {"messages", std::move(messages)}};
  // A failed write is only printed: the lists in memory stay as they are, and the next save writes
  // them whole again.
  if (Status saved = replace_file(file_, json::pretty(document)); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
  }
}

void LayoutFailures::keep_in(const std::filesystem::path& config_dir, const FolderValidity& validity) {
  std::lock_guard lock(mutex_);
  file_ = config_dir / kLayoutFailuresFile;
  Result<std::string> text = read_existing_regular_file(file_);
  Result<json::Value> document = text ? json::parse_strict(*text) : Result<json::Value>(fail("none"));
  // This run's failures are set aside and added after the file's, so that they count as the newest
  // and are the last to be dropped at the limit.
  std::map<Key, Shown> run = std::move(failed_);
  std::vector<Key> run_order = std::move(order_);
  failed_.clear();
  order_.clear();
  if (document && document->is_object() && document->contains("messages") && (*document)["messages"].is_array()) {
    const bool knows_text_shown = document->contains("version") && (*document)["version"] == kFileVersion;
    for (const json::Value& message : (*document)["messages"]) {
      auto named = message_key(message);
      if (!named) continue;
      // validity is called while mutex_ is held, so it must not call back into this object: the
      // mutex is not recursive.
      const std::uint32_t uid_validity =
          named->uid_validity ? *named->uid_validity : validity ? validity(named->account_id, named->folder) : 0;
      Key key{named->account_id, named->folder, uid_validity, named->uid};
      // Has to come before the notes below, because a key whose text was drawn refuses the step to
      // headers only.
      if (flag_at(message, "text_shown")) keep_text_shown(key);
      note(key, false);
      if (knows_text_shown && flag_at(message, "headers_only")) note(key, true);
    }
  }
  for (const Key& key : run_order) {
    note(key, false);
    if (run.at(key) == Shown::headers_only) note(key, true);
  }
  // With no failure from this run the file is left as it was; a UIDVALIDITY filled in above is
  // then written at the next save.
  if (!run_order.empty()) save();
}

void LayoutFailures::failed(const json::Value& message, const FolderValidity& validity) {
  auto named = message_key(message);
  if (!named) return;
  // What the back end knows of the mailbox, never what the page said of it.
  const std::uint32_t uid_validity = validity ? validity(named->account_id, named->folder) : 0;
  std::lock_guard lock(mutex_);
  Key key{named->account_id, named->folder, uid_validity, named->uid};
  // Looked up before note() adds the key. A message without a failure that was last opened as text
  // failed in that form: the first note records it as text and the second raises it to headers
  // only. One that had failed before is raised by the first note alone.
  const bool text_failed =
      !failed_.contains(key) && std::find(as_text_.begin(), as_text_.end(), key) != as_text_.end();
  note(key, true);
  if (text_failed) note(key, true);
  save();
}

void LayoutFailures::drawn(const json::Value& message) {
  auto named = message_key(message);
  if (!named) return;
  std::lock_guard lock(mutex_);
  // The mailbox as it was when the message was opened for the page.
  auto opened = std::find_if(as_text_.rbegin(), as_text_.rend(), [&named](const Key& key) {
    return std::get<0>(key) == named->account_id && std::get<1>(key) == named->folder && std::get<3>(key) == named->uid;
  });
  // A message last opened as sent is not in as_text_, and drawing its full form says nothing about
  // its text.
  if (opened == as_text_.rend() || text_shown(*opened)) return;
  const Key key = *opened;
  keep_text_shown(key);
  // save() writes failed messages only, so without a failure there is nothing to write yet; the
  // mark goes into the file if the message fails later.
  if (failed_.contains(key)) save();
}

void LayoutFailures::opened(const std::string& account_id, const std::string& folder, std::uint32_t uid_validity,
                            std::uint32_t uid, bool as_text) {
  const Key key{account_id, folder, uid_validity, uid};
  std::lock_guard lock(mutex_);
  // Removing the key first moves a message opened again to the newest end, and drops one now
  // opened as sent, so that a failure of its full form is not taken for one of its text.
  std::erase(as_text_, key);
  if (!as_text) return;
  as_text_.push_back(key);
  if (as_text_.size() > kKeptFailures) as_text_.erase(as_text_.begin());
}

LayoutFailures::Shown LayoutFailures::shown(const std::string& account_id, const std::string& folder,
                                            std::uint32_t uid_validity, std::uint32_t uid) const {
  std::lock_guard lock(mutex_);
  auto found = failed_.find(Key{account_id, folder, uid_validity, uid});
  return found == failed_.end() ? Shown::as_sent : found->second;
}

std::uint32_t cached_uid_validity(AppState& state, const std::string& account_id, const std::string& folder) {
  Result<std::optional<FolderState>> found = state.read_cache(
      [&](CacheConnection& conn) { return load_folder_state(conn, account_id, folder); });
  return found && *found ? (*found)->uid_validity : 0;
}

void show_as_remembered(MessageView& view, LayoutFailures& failures, AppState& state,
                        const std::string& account_id, const std::string& folder, std::uint32_t uid) {
  // Read once, so that the lookup and the record below use the same key.
  const std::uint32_t uid_validity = cached_uid_validity(state, account_id, folder);
  show_as_remembered(view, failures.shown(account_id, folder, uid_validity, uid));
  // Comes after the view is changed, since that sets shown_as_text; a view that was already text
  // counts too.
  failures.opened(account_id, folder, uid_validity, uid, view.shown_as_text);
}

void show_as_remembered(MessageView& view, LayoutFailures::Shown shown) {
  switch (shown) {
    case LayoutFailures::Shown::as_sent: return;
    case LayoutFailures::Shown::as_text:
      view.html = std::string(kTooComplexLine) + plain_text_to_html(view.text);
      break;
    case LayoutFailures::Shown::headers_only: view.html = std::string(kNotShownLine); break;
  }
  view.shown_as_text = true;
  // These counts belonged to the HTML just replaced.
  view.blocked_images = 0;
  view.image_pixels = 0;
}

}  // namespace tovra::desktop
