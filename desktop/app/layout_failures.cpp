#include "layout_failures.hpp"

#include <cstdio>
#include <optional>

#include "sanitize/conversions.hpp"
#include "sanitize/sanitize_html.hpp"
#include "store/regular_file.hpp"
#include "store/replace_file.hpp"

namespace tovra::desktop {
namespace {

// {account_id, folder, uid} with its texts and number checked.
std::optional<std::tuple<std::string, std::string, std::uint32_t>> message_key(const json::Value& message) {
  if (!message.is_object()) return std::nullopt;
  const auto text = [&message](const char* key) -> const json::Value* {
    auto found = message.find(key);
    return found != message.end() && found->is_string() ? &*found : nullptr;
  };
  const json::Value* account = text("account_id");
  const json::Value* folder = text("folder");
  auto uid = message.find("uid");
  if (!account || !folder || uid == message.end() || !uid->is_number_unsigned() ||
      uid->get<std::uint64_t>() > UINT32_MAX) {
    return std::nullopt;
  }
  return std::tuple{account->get<std::string>(), folder->get<std::string>(), uid->get<std::uint32_t>()};
}

}  // namespace

void LayoutFailures::note(Key key, bool escalate) {
  auto found = failed_.find(key);
  if (found == failed_.end()) {
    failed_.emplace(key, Shown::as_text);
    order_.push_back(std::move(key));
  } else if (escalate) {
    found->second = Shown::headers_only;
  }
  if (order_.size() > kKeptFailures) {
    failed_.erase(order_.front());
    order_.erase(order_.begin());
  }
}

void LayoutFailures::save() const {
  if (file_.empty()) return;
  json::Value messages = json::Value::array();
  for (const Key& key : order_) {
    messages.push_back({{"account_id", std::get<0>(key)}, {"folder", std::get<1>(key)}, {"uid", std::get<2>(key)},
                        {"headers_only", failed_.at(key) == Shown::headers_only}});
  }
  const json::Value document{{"version", 1}, {"messages", std::move(messages)}};
  if (Status saved = replace_file(file_, json::pretty(document)); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
  }
}

void LayoutFailures::keep_in(const std::filesystem::path& config_dir) {
  std::lock_guard lock(mutex_);
  file_ = config_dir / kLayoutFailuresFile;
  Result<std::string> text = read_existing_regular_file(file_);
  Result<json::Value> document = text ? json::parse_strict(*text) : Result<json::Value>(fail("none"));
  std::map<Key, Shown> run = std::move(failed_);
  std::vector<Key> run_order = std::move(order_);
  failed_.clear();
  order_.clear();
  if (document && document->is_object() && document->contains("messages") && (*document)["messages"].is_array()) {
    for (const json::Value& message : (*document)["messages"]) {
      auto key = message_key(message);
      if (!key) continue;
      auto headers = message.find("headers_only");
      note(*key, false);
      if (headers != message.end() && headers->is_boolean() && headers->get<bool>()) note(*key, true);
    }
  }
  for (const Key& key : run_order) {
    note(key, false);
    if (run.at(key) == Shown::headers_only) note(key, true);
  }
  if (!run_order.empty()) save();
}

void LayoutFailures::failed(const json::Value& message) {
  auto key = message_key(message);
  if (!key) return;
  std::lock_guard lock(mutex_);
  note(*key, true);
  save();
}

LayoutFailures::Shown LayoutFailures::shown(const std::string& account_id, const std::string& folder,
                                            std::uint32_t uid) const {
  std::lock_guard lock(mutex_);
  auto found = failed_.find(Key{account_id, folder, uid});
  return found == failed_.end() ? Shown::as_sent : found->second;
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
  view.blocked_images = 0;
}

}  // namespace tovra::desktop
