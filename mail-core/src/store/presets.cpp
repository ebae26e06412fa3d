/*
 * Builds the starting settings for a new mail account from an address and an optional chosen
 * provider. Two sources feed it: a table searched by domain or by provider, and a separate
 * Microsoft 365 record that is reached only by provider. provider_preset tries the chosen provider
 * first, then the address's domain, and fills an Account from what it finds or from guessed host
 * names. The presets are built once, on first use, and are never changed afterwards; lookups hand
 * out copies of them.
 */
#include "store/presets.hpp"

#include <array>

#include "common/text.hpp"

namespace tovra {
namespace {

// Domains are matched against the lower-cased output of mail_domain by exact equality, so entries
// here must be lower case, and a subdomain needs an entry of its own. The table keeps only spans
// over these arrays, which is why they have static storage.
constexpr std::array<std::string_view, 2> kGmailDomains = {"gmail.com", "googlemail.com"};
constexpr std::array<std::string_view, 4> kOutlookDomains = {"outlook.com", "hotmail.com", "live.com", "msn.com"};
constexpr std::array<std::string_view, 3> kIcloudDomains = {"icloud.com", "me.com", "mac.com"};
constexpr std::array<std::string_view, 2> kYahooDomains = {"yahoo.com", "ymail.com"};
constexpr std::array<std::string_view, 2> kFastmailDomains = {"fastmail.com", "fastmail.fm"};

// Microsoft's consumer IMAP and POP3 service is the Office 365 host.
constexpr std::string_view kOffice365Imap = "outlook.office365.com";

// Fields are given by position, in the order Preset declares them: four texts, IMAP port, SMTP
// port, provider, calendar kind, SMTP security, POP3 host. The icloud row stops before the last
// one, so its pop3_host stays empty. Port 587 goes with starttls and port 465 with tls; change
// both together.
const std::array<PresetEntry, 5>& table() {
  static const std::array<PresetEntry, 5> entries = {
      PresetEntry{kGmailDomains,
                  Preset{"imap.gmail.com", "smtp.gmail.com", "https://apidata.googleusercontent.com/caldav/v2/",
                         "Google requires either OAuth or a 16-character App Password (myaccount.google.com "
                         "\u2192 Security \u2192 App passwords). Your normal Google password will not work.",
                         993, 587, Provider::gmail, CalendarKind::caldav, Security::starttls, "pop.gmail.com"}},
      PresetEntry{kOutlookDomains,
                  Preset{std::string(kOffice365Imap), "smtp-mail.outlook.com", "",
                         "Microsoft has turned off basic authentication for most personal accounts \u2014 sign "
                         "in with Microsoft (OAuth) rather than a password.",
                         993, 587, Provider::outlook, CalendarKind::graph, Security::starttls,
                         std::string(kOffice365Imap)}},
      PresetEntry{kIcloudDomains,
                  Preset{"imap.mail.me.com", "smtp.mail.me.com", "https://caldav.icloud.com/",
                         "iCloud needs an app-specific password (account.apple.com \u2192 Sign-In and Security "
                         "\u2192 App-Specific Passwords).",
                         993, 587, Provider::icloud, CalendarKind::caldav, Security::starttls}},
      PresetEntry{kYahooDomains,
                  Preset{"imap.mail.yahoo.com", "smtp.mail.yahoo.com", "",
                         "Yahoo needs an app password (Account Security \u2192 Generate app password).", 993, 465,
                         Provider::yahoo, CalendarKind::none, Security::tls, "pop.mail.yahoo.com"}},
      PresetEntry{kFastmailDomains,
                  Preset{"imap.fastmail.com", "smtp.fastmail.com", "https://caldav.fastmail.com/dav/calendars/",
                         "Fastmail needs an app password with Mail access (Settings \u2192 Privacy & Security "
                         "\u2192 App passwords).",
                         993, 465, Provider::fastmail, CalendarKind::caldav, Security::tls, "pop.fastmail.com"}},
  };
  return entries;
}

// The rest, including other, start with a password. This sets only the proposed auth_kind; the
// preset itself holds no such choice.
bool chooses_oauth(Provider provider) {
  return provider == Provider::gmail || provider == Provider::office365 || provider == Provider::outlook;
}

}  // namespace

std::span<const PresetEntry> preset_table() { return table(); }

// Kept out of table() because no domain list can select it: tenants use domains of their own. The
// reference stays valid for the rest of the program.
const Preset& microsoft365_preset() {
  static const Preset preset{std::string(kOffice365Imap),
                             "smtp.office365.com",
                             "",
                             "Microsoft 365 tenants usually have basic authentication disabled \u2014 sign in with "
                             "Microsoft (OAuth) unless your admin says otherwise.",
                             993,
                             587,
                             Provider::office365,
                             CalendarKind::graph,
                             Security::starttls,
                             std::string(kOffice365Imap)};
  return preset;
}

std::string mail_domain(std::string_view email) {
  const std::size_t at = email.rfind('@');
  return ascii_lower(at == std::string_view::npos ? email : email.substr(at + 1));
}

std::optional<Preset> preset_for_domain(std::string_view email) {
  const std::string domain = mail_domain(email);
  for (const PresetEntry& entry : table()) {
    for (std::string_view candidate : entry.domains) {
      if (candidate == domain) return entry.preset;
    }
  }
  return std::nullopt;
}

std::optional<Preset> preset_for_provider(Provider provider) {
  // This has to come before the loop: no row carries office365, so the search alone would end with
  // none.
  if (provider == Provider::office365) return microsoft365_preset();
  for (const PresetEntry& entry : table()) {
    if (entry.preset.provider == provider) return entry.preset;
  }
  return std::nullopt;
}

Account provider_preset(std::string_view email, std::optional<Provider> provider) {
  std::optional<Preset> preset;
  if (provider && *provider != Provider::other) preset = preset_for_provider(*provider);
  // Also reached when other was chosen, so a known domain still brings its preset.
  if (!preset) preset = preset_for_domain(email);

  Account account;
  account.id = "";
  const std::size_t at = email.find('@');
  account.name = std::string(at == std::string_view::npos ? email : email.substr(0, at));
  account.email = std::string(email);
  account.display_name = "";
  account.color = default_account_color();

  const std::string domain = mail_domain(email);
  // Tls is fixed here because a Preset carries a security mode for SMTP only, and its IMAP port is
  // meant for tls. The username is left empty.
  account.incoming = Incoming{IncomingKind::imap, preset ? preset->imap_host : "imap." + domain,
                              preset ? preset->imap_port : std::uint16_t{993}, Security::tls, "", true};
  account.outgoing = Outgoing{preset ? preset->smtp_host : "smtp." + domain,
                              preset ? preset->smtp_port : std::uint16_t{587},
                              preset ? preset->smtp_security : Security::starttls, ""};
  account.provider = preset ? preset->provider : Provider::other;
  account.auth_kind = chooses_oauth(account.provider) ? AuthKind::oauth : AuthKind::password;
  account.signature = Signature{};  // present, with every flag on
  account.calendar = preset ? CalendarCfg{preset->calendar_kind, preset->caldav_url} : CalendarCfg{};
  // Differs from AutoReply{} in once_per_sender, which is false here.
  account.auto_reply = AutoReply::absent();
  account.ai = AiGuidance{};
  account.attachments_dir = "";
  account.sync = SyncCfg{};
  account.in_unified = true;
  account.paused = false;
  account.order = 0;
  return account;
}

std::string proposed_pop3_host(std::string_view email, Provider provider) {
  std::optional<Preset> preset = preset_for_provider(provider);
  // The icloud preset has no POP3 host, so a me.com address falls through to "pop.me.com". Only
  // the provider is looked up here, so with other even a gmail.com address takes the built name.
  if (preset && !preset->pop3_host.empty()) return preset->pop3_host;
  return "pop." + mail_domain(email);
}

std::string_view provider_label(Provider provider) {
  switch (provider) {
    case Provider::gmail: return "Gmail / Google Workspace";
    case Provider::office365: return "Microsoft 365";
    case Provider::outlook: return "Outlook.com";
    default: return "";
  }
}

}  // namespace tovra
