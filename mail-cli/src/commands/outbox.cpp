// tovramail outbox: the messages the desktop program queued — listed,
// delivered now, re-armed or discarded.

#include <algorithm>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "common/text.hpp"
#include "engine/passes/send_pass.hpp"
#include "engine/state/event_sink.hpp"
#include "json_builders.hpp"
#include "output.hpp"
#include "store/outbox.hpp"
#include "store/sealing_key.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

constexpr std::string_view kDot = " \xC2\xB7 ";
constexpr std::string_view kDash = " \xE2\x80\x94 ";

// The pass's progress events are for the desktop program's windows; a
// command has none to show them in.
class NoWindows : public EventSink {
 public:
  Status emit(std::string_view, const json::Value&) override { return {}; }
};

// Messages whose files are damaged are no entries to list, but they are
// counted: the user learns that something will never go, and where it is.
// The damaged folder is named only once it exists: a send sets them aside.
std::string damaged_line(const DamagedOutboxEntries& damaged, const std::filesystem::path& config_dir) {
  const std::string start =
      std::to_string(damaged.in_outbox + damaged.set_aside) + " damaged message(s) cannot be sent; ";
  const std::string outbox = outbox_folder(config_dir).string();
  const std::string aside = damaged_outbox_folder(config_dir).string();
  if (damaged.in_outbox == 0) return start + "see " + aside;
  if (damaged.set_aside == 0) {
    return start + "they are in " + outbox + " until the next send (tovramail outbox --send) moves them to " + aside;
  }
  return start + "see " + aside + " (" + std::to_string(damaged.in_outbox) + " of them are in " + outbox +
         " until the next send moves them there)";
}

CliStatus list(const std::filesystem::path& config_dir, bool json) {
  const std::vector<Queued> entries = load_outbox(config_dir);
  DamagedOutboxEntries found = find_damaged_outbox_entries(config_dir);
  // Sealed under another key is said as that, not as damaged, until a send
  // sets such an entry aside.
  const std::size_t unopened = count_unopened_outbox_entries(config_dir);
  if (load_sealing_key().ok()) found.in_outbox -= std::min(unopened, found.in_outbox);
  const std::size_t damaged = found.in_outbox + found.set_aside;
  if (json) {
    print_json(JsonValue{{"ok", true},
                         {"outbox", outbox_entries_to_json(entries)},
                         {"damaged", damaged},
                         {"unopened", unopened}});
    return {};
  }
  // Nothing is said to wait while a file waits that could not be read.
  if (entries.empty() && damaged == 0 && unopened == 0) print_line("Nothing waiting.");
  for (const Queued& entry : entries) {
    print_line(entry.id + "  " + (entry.subject.empty() ? std::string("(no subject)") : entry.subject) + "  to " +
               join(entry.to, ", "));
    std::vector<std::string> parts = {entry.account_name};
    if (entry.automatic) parts.emplace_back("automatic reply");
    if (entry.stalled) {
      parts.push_back("gave up after " + std::to_string(entry.attempts) + " tries" + std::string(kDash) +
                      entry.last_error);
    } else if (entry.attempts > 0) {
      parts.push_back(std::to_string(entry.attempts) + " attempt(s)" + std::string(kDash) + entry.last_error);
    }
    print_line("    " + join(parts, kDot));
  }
  if (!entries.empty()) {
    print_line("");
    print_line("tovramail outbox --send   to deliver them now");
  }
  if (unopened > 0) {
    print_line(std::to_string(unopened) + (unopened == 1 ? " waiting message" : " waiting messages") +
               " could not be opened (sealed with another key)");
  }
  if (damaged > 0) print_line(damaged_line(found, config_dir));
  return {};
}

CliStatus discard(const std::filesystem::path& config_dir, bool json, const std::string& id, bool yes) {
  if (!yes) return CliError{"add --yes to discard a queued message without sending it", ErrorKind::usage};
  // The id becomes a file name: one of any other shape names no entry.
  if (Status shaped = check_outbox_id(id); !shaped) return CliError{shaped.error(), ErrorKind::not_found};
  std::optional<Queued> found;
  for (Queued& entry : load_outbox(config_dir)) {
    if (entry.id == id) found = std::move(entry);
  }
  if (!found) return CliError{"no queued message " + id, ErrorKind::not_found};
  if (Status discarded = discard_outbox_entry(config_dir, id); !discarded) {
    return CliError{discarded.error(), ErrorKind::failure};
  }
  if (json) {
    print_json(JsonValue{{"ok", true}, {"cancelled", id}});
  } else {
    print_line("Discarded \"" + found->subject + "\"");
  }
  return {};
}

CliStatus retry(const std::filesystem::path& config_dir, bool json, const std::string& id) {
  if (Status shaped = check_outbox_id(id); !shaped) return CliError{shaped.error(), ErrorKind::not_found};
  if (Result<Queued> reset = reset_queued_entry(config_dir, id); !reset) {
    return CliError{reset.error(), ErrorKind::not_found};
  }
  if (json) {
    print_json(JsonValue{{"ok", true}, {"retrying", id}});
  } else {
    print_line(id + " will be tried again on the next pass.");
  }
  return {};
}

// Everything waiting, stalled entries included, one entry at a time through
// the same delivery as the desktop program's send pass: each entry is
// claimed first, so a pass running there at the same time never sends the
// same message again.
CliStatus send_everything(AppState& state, bool json) {
  NoWindows no_windows;
  const SendReport report = run_send_pass(state, no_windows, /*send_now=*/true);
  const std::size_t waiting = load_outbox(state.config_dir).size();
  if (json) {
    print_json(JsonValue{{"ok", report.failed == 0},
                         {"sent", report.sent},
                         {"failed", report.failed},
                         {"waiting", waiting},
                         {"problems", report.problems}});
  } else {
    print_line("Sent " + std::to_string(report.sent) + ".");
    for (const std::string& problem : report.problems) print_line("  " + problem);
    if (waiting > 0) print_line(std::to_string(waiting) + " still waiting.");
  }
  if (report.failed > 0) return CliError{"", ErrorKind::failure, /*reported=*/json};
  return {};
}

}  // namespace

CliStatus run(const CommandContext& context, const OutboxCommand& command) {
  auto workspace = open_workspace(context.config_dir, context.connections, context.account_patience);
  if (!workspace) return std::move(workspace).take_error();
  AppState& state = *workspace.value();
  if (command.cancel) return discard(state.config_dir, context.json, *command.cancel, command.yes);
  if (command.retry) return retry(state.config_dir, context.json, *command.retry);
  if (command.send) return send_everything(state, context.json);
  return list(state.config_dir, context.json);
}

}  // namespace tovra::cli
