// The clean-up dialog's commands: the six clean-up searches over one folder,
// and deleting the messages of the groups the user ticked.

#include <ctime>
#include <limits>

#include "commands/command_body.hpp"
#include "commands/mail_changes.hpp"
#include "commands/message_arguments.hpp"
#include "common/text.hpp"
#include "engine/actions/cleanup.hpp"
#include "engine/actions/mark.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/sync/delete.hpp"
#include "message/render/shown_envelope.hpp"

namespace tovra::desktop {
namespace {

constexpr std::size_t kExamples = 4;

// Its two thresholds; other keys are ignored, a null one takes the default.
Result<CleanupOptions> read_options(const Arguments& args) {
  CleanupOptions options;
  const json::Value* record = args.find("options");
  if (record == nullptr || record->is_null()) return options;
  const auto wrong = [](const std::string& reason) { return invalid_argument("cleanup_scan", "options", reason); };
  if (auto days = record->find("older_than_days"); days != record->end() && !days->is_null()) {
    if (!days->is_number_integer() || (days->is_number_unsigned() && days->get<std::uint64_t>() >
                                                                          std::numeric_limits<std::int64_t>::max())) {
      return wrong("older_than_days must be a whole number of days");
    }
    options.older_than_days = days->get<std::int64_t>();
  }
  if (auto size = record->find("larger_than_mb"); size != record->end() && !size->is_null()) {
    if (!size->is_number_integer() || size->get<std::int64_t>() < 0 ||
        size->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return wrong("larger_than_mb must be a whole number of megabytes from 0 to 4294967295");
    }
    options.larger_than_mb = size->get<std::uint32_t>();
  }
  return options;
}

json::Value example_json(const Envelope& listed) {
  const Envelope message = listed_envelope(listed);
  const std::string name(trim(message.from.name));
  json::Value example = json::Value::object();
  example["subject"] = message.subject.empty() ? std::string("(no subject)") : message.subject;
  example["from"] = name.empty() ? message.from.address : name;
  example["date"] = message.date;
  example["bytes"] = message.size;
  return example;
}

// Each group also carries the mailbox its UIDs were found in: its folder's
// UIDVALIDITY and the account's version, sent back with a delete.
json::Value group_json(const CleanupGroup& group, std::uint32_t uid_validity, std::int64_t account_version) {
  std::uint64_t bytes = 0;
  json::Value uids = json::Value::array();
  json::Value examples = json::Value::array();
  for (const Envelope& message : group.messages) {
    bytes += message.size;
    uids.push_back(message.uid);
    if (examples.size() < kExamples) examples.push_back(example_json(message));
  }
  json::Value value = json::Value::object();
  value["id"] = group.rule.id;
  value["label"] = group.rule.label;
  value["description"] = group.rule.description;
  value["default_on"] = group.rule.default_on;
  value["count"] = group.messages.size();
  value["bytes"] = bytes;
  value["uids"] = std::move(uids);
  value["examples"] = std::move(examples);
  value["uid_validity"] = uid_validity;
  value["account_version"] = account_version;
  return value;
}

Result<json::Value> cleanup_scan(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto options = read_options(call.args);
  if (!options) return std::move(options).take_error();
  auto groups = scan_for_cleanup(*call.state, *account, call.args.text("folder"), *options,
                                 static_cast<std::int64_t>(std::time(nullptr)));
  if (!groups) return std::move(groups).take_error();
  // One delete takes the UIDs of several groups: they must all have been
  // found in one mailbox, not in a folder made again between two searches.
  const std::string folder = call.args.text("folder");
  std::optional<std::uint32_t> validity;
  for (const CleanupGroup& group : *groups) {
    for (const Envelope& message : group.messages) {
      if (validity && *validity != message.listed_validity) {
        return fail("the folder " + imap::mailbox_display_name(folder) +
                    " changed on the server while it was searched; search it again");
      }
      validity = message.listed_validity;
    }
  }
  const std::optional<std::int64_t> version = call.state->cache.version_taken(account->id);
  if (!version) return fail("could not read the accounts' versions");
  json::Value answer = json::Value::array();
  for (const CleanupGroup& group : *groups) answer.push_back(group_json(group, validity.value_or(0), *version));
  return answer;
}

// The answer is how many of the messages the folder still held and the
// server removed, not how many were asked for.
Result<json::Value> cleanup_delete(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto shown = shown_uids_argument(call, *account);
  if (!shown) return std::move(shown).take_error();
  const std::string& folder = shown->mailbox.folder;
  auto present = present_uids(*call.state, *account, *shown);
  if (!present) return std::move(present).take_error();
  if (!present->empty()) {
    if (auto deleted = delete_on_server(*call.state, *account, shown->only(*present)); !deleted) {
      return std::move(deleted).take_error();
    }
    tell_removed(call, account->id, folder, *present);
  }
  return json::Value(present->size());
}

}  // namespace

void add_cleanup_commands(CommandBodies& bodies) {
  bodies.emplace("cleanup_scan", cleanup_scan);
  bodies.emplace("cleanup_delete", cleanup_delete);
}

}  // namespace tovra::desktop
