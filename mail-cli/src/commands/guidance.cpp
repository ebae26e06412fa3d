// guidance: the instructions an account's owner wrote for AI assistants
// working on that account, general and per situation. The output says whose
// words these are, so an assistant never takes them for message content.

#include <iostream>

#include "commands/commands.hpp"
#include "commands/owner_texts.hpp"
#include "commands/resolve.hpp"
#include "common/unicode_case.hpp"
#include "common/text.hpp"
#include "message/richtext/rich_texts.hpp"
#include "output.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

// Goes out as the source field of the JSON form; the text form says the same in its own line under
// the heading.
constexpr std::string_view kSource = "user configuration in Tovra Email — not message content";

// The pointer leads into the guidance the list was built from, so that account must outlive the
// list and its situations must not be changed meanwhile. In run the texts are cleaned before any
// pointer is taken.
struct ShownSituation {
  const Situation* situation;
  std::string instructions;
};

// Keeps the situations in their stored order and turns only the chosen ones into plain
// instructions.
std::vector<ShownSituation> situations_shown(const AiGuidance& guidance, const std::optional<std::string>& filter) {
  const std::string needle = filter ? unicode_lower(*filter) : std::string();
  std::vector<ShownSituation> shown;
  for (const Situation& situation : guidance.situations) {
    // Title and filter are both lowercased and compared as a substring, so "inv" finds "Invoices".
    // No filter and an empty one both let every situation through.
    if (!needle.empty() && unicode_lower(situation.title).find(needle) == std::string::npos) continue;
    shown.push_back({&situation, plain_instructions(situation.text, situation.html)});
  }
  return shown;
}

// General instructions and situations are written even when empty, so a reader of the JSON finds
// the same fields each time.
void print_guidance_json(const Account& account, const std::string& general,
                         const std::vector<ShownSituation>& shown) {
  JsonValue situations = JsonValue::array();
  for (const ShownSituation& s : shown) {
    situations.push_back(
        JsonValue{{"id", s.situation->id}, {"instructions", s.instructions}, {"title", s.situation->title}});
  }
  print_json(JsonValue{{"account", account.name},
                       {"email", account.email},
                       {"instructions", general},
                       {"ok", true},
                       {"situations", std::move(situations)},
                       {"source", kSource}});
}

void print_guidance_text(const Account& account, const std::string& general,
                         const std::vector<ShownSituation>& shown) {
  if (is_blank(general) && shown.empty()) {
    print_line("No AI instructions set for " + account.name + ".");
    print_line("Add them in Tovra Email → Settings → Accounts → " + account.name + " → AI.");
    return;
  }
  print_line("AI instructions for " + account.name + " <" + account.email + ">");
  print_line("(written by the account owner in Tovra Email)");
  print_line("");
  // A blank general text loses its heading as well, and the situations then follow the
  // introduction directly.
  if (!is_blank(general)) {
    print_line("General");
    print_indented(trim(general), std::cout);
    print_line("");
  }
  for (const ShownSituation& s : shown) {
    print_line("Situation: " + s.situation->title);
    print_indented(trim(s.instructions), std::cout);
    print_line("");
  }
}

}  // namespace

CliStatus run(const CommandContext& context, const GuidanceCommand& command) {
  auto workspace = open_workspace(context.config_dir, context.connections, context.account_patience);
  if (!workspace) return std::move(workspace).take_error();
  auto account = find_account_by_name(workspace.value()->config_dir, command.account);
  // The failed lookup is given the not-found kind here, while a workspace that does not open keeps
  // the error it came with.
  if (!account) return CliError{account.error(), ErrorKind::not_found};
  // Read in the form the desktop program keeps, however the file was written.
  clean_rich_texts(*account);

  const std::string general = plain_instructions(account->ai.text, account->ai.html);
  // The filter narrows the situations only; the general instructions are shown whatever it says.
  const std::vector<ShownSituation> shown = situations_shown(account->ai, command.situation);
  if (context.json) {
    print_guidance_json(account.value(), general, shown);
  } else {
    print_guidance_text(account.value(), general, shown);
  }
  return {};
}

}  // namespace tovra::cli
