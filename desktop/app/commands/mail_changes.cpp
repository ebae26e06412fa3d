/*
 * Builds one JSON change and emits it to all windows; a failed emit is dropped, so the caller's
 * action does not fail with it.
 */
#include "commands/mail_changes.hpp"

namespace tovra::desktop {
namespace {

json::Value change_of(const std::string& account_id, const std::string& folder,
                      const std::optional<std::vector<std::uint32_t>>& uids) {
  json::Value change = json::Value::object();
  change["account_id"] = account_id;
  change["folder"] = folder;
  // Without a list the key is left out, which tells the page to read the folder again.
  if (uids) {
    json::Value list = json::Value::array();
    for (std::uint32_t uid : *uids) list.push_back(uid);
    change["uids"] = std::move(list);
  }
  return change;
}

}  // namespace

void tell_removed(CommandContext& call, const std::string& account_id, const std::string& folder,
                  const std::optional<std::vector<std::uint32_t>>& uids) {
  // An empty list means nothing left the folder and sends no event; an absent one means the UIDs
  // are unknown and still does.
  if (uids && uids->empty()) return;
  json::Value change = change_of(account_id, folder, uids);
  change["removed"] = true;
  (void)call.app.shell.emit_to_all(kMailChanged, change);
}

void tell_flag(CommandContext& call, const std::string& account_id, const std::string& folder,
               const std::vector<std::uint32_t>& uids, std::string_view flag, bool value) {
  if (uids.empty()) return;
  json::Value change = change_of(account_id, folder, uids);
  // The flag's name becomes the key: "seen" with false gives "seen": false.
  change[std::string(flag)] = value;
  (void)call.app.shell.emit_to_all(kMailChanged, change);
}

}  // namespace tovra::desktop
