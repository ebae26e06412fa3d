#pragma once
// Built-in server knowledge of well-known providers, and the new-account
// template proposed for an address.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/records.hpp"

namespace tovra {

struct Preset {
  std::string imap_host;
  std::string smtp_host;
  std::string caldav_url;  // empty when the calendar does not come from CalDAV
  std::string help;        // sign-in advice shown when the preset is proposed
  std::uint16_t imap_port = 993;  // always over tls
  std::uint16_t smtp_port = 587;
  Provider provider = Provider::other;
  CalendarKind calendar_kind = CalendarKind::none;
  Security smtp_security = Security::starttls;
  std::string pop3_host;  // over tls on 995; empty when the provider offers no POP3

  bool operator==(const Preset&) const = default;
};

// One row of the provider table: the mail domains that select the preset.
struct PresetEntry {
  std::span<const std::string_view> domains;
  Preset preset;
};

// The table in lookup order: gmail, outlook, icloud, yahoo, fastmail.
std::span<const PresetEntry> preset_table();

// The Microsoft 365 record: chosen only when the user picks office365.
const Preset& microsoft365_preset();

// The text after the last '@' (the whole text without one), ASCII lower-cased.
std::string mail_domain(std::string_view email);

// The table entry holding the domain of email exactly.
std::optional<Preset> preset_for_domain(std::string_view email);

// office365 gives the Microsoft 365 record, the five table providers their
// entry; other gives none.
std::optional<Preset> preset_for_provider(Provider provider);

// A complete, unsaved new-account template for email (trimmed by the caller):
// the chosen provider's preset wins, else the address's domain decides, else
// imap.<domain> and smtp.<domain> are guessed.
Account provider_preset(std::string_view email, std::optional<Provider> provider);

// The POP3 server proposed for email (trimmed by the caller) with the given
// provider: the provider's own POP3 host, else "pop." + the address's domain.
// Never the IMAP host of a preset.
std::string proposed_pop3_host(std::string_view email, Provider provider);

// How sign-in advice names the providers that need OAuth or an app password:
// "Gmail / Google Workspace", "Microsoft 365", "Outlook.com"; empty for others.
std::string_view provider_label(Provider provider);

}  // namespace tovra
