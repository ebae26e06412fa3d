/*
 * Lists the configured accounts, as one JSON document or as text lines. The command opens the
 * workspace, loads the accounts from the config directory it holds, and turns each into an object
 * or into a line with its tags beneath. Both forms use the same signature check and the same
 * account_summary; the check for AI guidance feeds the JSON only. This code prints nothing until
 * the accounts have loaded, so a failure up to then is returned without a partial list.
 */
#include "commands/accounts.hpp"

#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "common/text.hpp"
#include "output.hpp"
#include "store/account_store.hpp"
#include "store/account_summary.hpp"
#include "text_format.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

bool has_text(const std::string& text) { return !is_blank(text); }

// Either form of the signature is enough; one made of blanks alone counts as none, in the tags and
// in the JSON alike.
bool has_signature(const Account& account) {
  return has_text(account.signature.html) || has_text(account.signature.text);
}

bool has_ai_guidance(const Account& account) {
  // One field with text is enough. The general guidance is tried first, then the title and both
  // bodies of each situation.
  if (has_text(account.ai.html) || has_text(account.ai.text)) return true;
  for (const Situation& situation : account.ai.situations) {
    if (has_text(situation.title) || has_text(situation.html) || has_text(situation.text)) return true;
  }
  return false;
}

std::string provider_word(Provider provider) {
  // There is no default case: a value not listed here leaves the switch and reads "other", as
  // Provider::other does.
  switch (provider) {
    case Provider::gmail: return "gmail";
    case Provider::office365: return "office365";
    case Provider::outlook: return "outlook";
    case Provider::icloud: return "icloud";
    case Provider::yahoo: return "yahoo";
    case Provider::fastmail: return "fastmail";
    case Provider::other: break;
  }
  return "other";
}

JsonValue account_json(const Account& account) {
  JsonValue situations = JsonValue::array();
  // Titles go in unchecked, blank ones too, so this array can have entries while has_ai_guidance
  // is false.
  for (const Situation& situation : account.ai.situations) situations.push_back(situation.title);
  return JsonValue{{"ai_situations", std::move(situations)},
                   {"calendar", account.calendar.kind != CalendarKind::none},
                   {"color", account.color},
                   {"display_name", account.display_name},
                   {"email", account.email},
                   {"has_ai_guidance", has_ai_guidance(account)},
                   {"has_signature", has_signature(account)},
                   {"in_unified", account.in_unified},
                   {"name", account.name},
                   {"paused", account.paused},
                   {"provider", provider_word(account.provider)},
                   {"summary", account_summary(account)}};
}

}  // namespace

std::vector<std::string> account_tags(const Account& account) {
  std::vector<std::string> tags;
  if (account.paused) tags.emplace_back("paused");
  if (has_signature(account)) tags.emplace_back("signature");
  if (account.in_unified) tags.emplace_back("unified");
  return tags;
}

CliStatus run(const CommandContext& context, const AccountsCommand&) {
  auto state = open_workspace(context.config_dir, context.connections, context.account_patience);
  if (!state) return std::move(state).take_error();
  auto loaded = load_accounts_or_problem(state.value()->config_dir);
  if (!loaded) return failed(loaded);
  const std::vector<Account> accounts = std::move(loaded).value();
  // The JSON branch comes before the check for an empty list, so no accounts gives an empty array
  // with ok true, not the sentence below.
  if (context.json) {
    JsonValue list = JsonValue::array();
    for (const Account& account : accounts) list.push_back(account_json(account));
    print_json(JsonValue{{"accounts", std::move(list)}, {"ok", true}});
    return {};
  }
  if (accounts.empty()) {
    print_line("No accounts yet. Add one in the Tovra Email app.");
    return {};
  }
  for (const Account& account : accounts) {
    print_line(pad_right(account.name, 16) + " " + pad_right(account.email, 34) + " " + account_summary(account));
    const std::vector<std::string> tags = account_tags(account);
    if (tags.empty()) continue;
    std::string joined;
    for (const std::string& tag : tags) joined += (joined.empty() ? "" : ", ") + tag;
    // Sixteen blanks and one more equal the padded name column and its gap, so tags start under
    // the e-mail address.
    print_line(std::string(16, ' ') + " " + joined);
  }
  return {};
}

}  // namespace tovra::cli
