/*
 * Builds an account proposal from an address and turns it into the JSON answer. The provider's
 * preset is the base; a POP3 request then overwrites only the kind, port and host of the incoming
 * server, and the note and the sign-in preference are settled last from the provider the preset
 * ended up with.
 */
#include "commands/account_guess.hpp"

#include "common/text.hpp"
#include "store/presets.hpp"
#include "store/records_json.hpp"

namespace tovra::desktop {
namespace {

// The index in the spellings table is cast straight to the enum, so the table must list the names
// in the order of Provider's values.
std::optional<Provider> provider_named(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const auto& names = json::Spellings<Provider>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) return static_cast<Provider>(i);
  }
  return std::nullopt;
}

bool prefers_oauth(Provider provider) {
  return provider == Provider::gmail || provider == Provider::office365 || provider == Provider::outlook;
}

}  // namespace

AccountGuess guess_account(std::string_view email, const std::optional<std::string>& provider,
                           const std::optional<std::string>& kind) {
  const std::string address(trim(email));
  AccountGuess guess;
  guess.account = provider_preset(address, provider_named(provider));
  Account& account = guess.account;

  if (kind && *kind == "pop3") {
    account.incoming.kind = IncomingKind::pop3;
    // The port follows the security the preset left in place: 995 for tls, 110 for anything else.
    account.incoming.port = account.incoming.security == Security::tls ? 995 : 110;
    account.incoming.host = proposed_pop3_host(address, account.provider);
    guess.note = kPop3Note;
  } else {
    std::optional<Preset> preset = preset_for_provider(account.provider);
    guess.note = preset ? preset->help : std::string(kGuessedNamesNote);
  }
  guess.prefers_oauth = prefers_oauth(account.provider);
  return guess;
}

json::Value account_guess_json(const AccountGuess& guess) {
  json::Value palette = json::Value::array();
  for (std::string_view colour : kAccountPalette) palette.push_back(std::string(colour));
  json::Value answer = json::Value::object();
  answer["account"] = serialize_account(guess.account);
  answer["note"] = guess.note;
  answer["prefers_oauth"] = guess.prefers_oauth;
  answer["palette"] = std::move(palette);
  return answer;
}

}  // namespace tovra::desktop
