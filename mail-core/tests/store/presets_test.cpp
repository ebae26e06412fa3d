// Provider presets: the table, the domain rules and the new-account template.
#include <gtest/gtest.h>

#include "store/presets.hpp"

namespace tovra {
namespace {

// Pins the provider table and the account template built from it. A provider or a mail domain
// leads to a preset of hosts, ports and calendar; provider_preset then turns an address, with an
// optional chosen provider, into a filled Account, and falls back to guessed host names when no
// preset fits. The early tests fix the table's values, and the later ones take hosts from the
// presets and check that the template carries them over. The functions are called without a
// fixture or files.
TEST(Presets, HelpNotesAreExact) {
  struct Case {
    Provider provider;
    const char* help;
  };
  const Case cases[] = {
      {Provider::gmail,
       "Google requires either OAuth or a 16-character App Password (myaccount.google.com \u2192 Security \u2192 "
       "App passwords). Your normal Google password will not work."},
      {Provider::outlook,
       "Microsoft has turned off basic authentication for most personal accounts \u2014 sign in with Microsoft "
       "(OAuth) rather than a password."},
      {Provider::icloud,
       "iCloud needs an app-specific password (account.apple.com \u2192 Sign-In and Security \u2192 "
       "App-Specific Passwords)."},
      {Provider::yahoo, "Yahoo needs an app password (Account Security \u2192 Generate app password)."},
      {Provider::fastmail,
       "Fastmail needs an app password with Mail access (Settings \u2192 Privacy & Security \u2192 App "
       "passwords)."},
      {Provider::office365,
       "Microsoft 365 tenants usually have basic authentication disabled \u2014 sign in with Microsoft (OAuth) "
       "unless your admin says otherwise."},
  };
  // Texts are compared whole, arrows and dashes included, so any rewording of a note has to be
  // made here too.
  for (const Case& c : cases) EXPECT_EQ(preset_for_provider(c.provider)->help, c.help);
  // Provider::other has no preset at all, so callers must test the optional before they use it.
  EXPECT_FALSE(preset_for_provider(Provider::other).has_value());
}

TEST(Presets, PortsSecurityAndCalendars) {
  struct Case {
    Provider provider;
    std::uint16_t smtp_port;
    Security smtp_security;
    CalendarKind calendar;
    // The host part is not pinned; only the scheme and the exact path after the host are.
    const char* caldav_path;  // nullptr: no CalDAV address
  };
  const Case cases[] = {
      {Provider::gmail, 587, Security::starttls, CalendarKind::caldav, "/caldav/v2/"},
      {Provider::outlook, 587, Security::starttls, CalendarKind::graph, nullptr},
      {Provider::icloud, 587, Security::starttls, CalendarKind::caldav, "/"},
      {Provider::yahoo, 465, Security::tls, CalendarKind::none, nullptr},
      {Provider::fastmail, 465, Security::tls, CalendarKind::caldav, "/dav/calendars/"},
      {Provider::office365, 587, Security::starttls, CalendarKind::graph, nullptr},
  };
  for (const Case& c : cases) {
    const Preset preset = *preset_for_provider(c.provider);
    // Names the preset in each failure message, since the loop would otherwise not tell which
    // provider failed.
    SCOPED_TRACE(preset.imap_host);
    EXPECT_EQ(preset.provider, c.provider);
    EXPECT_EQ(preset.imap_port, 993);
    EXPECT_EQ(preset.smtp_port, c.smtp_port);
    EXPECT_EQ(preset.smtp_security, c.smtp_security);
    EXPECT_EQ(preset.calendar_kind, c.calendar);
    if (c.caldav_path) {
      EXPECT_TRUE(preset.caldav_url.starts_with("https://")) << preset.caldav_url;
      EXPECT_TRUE(preset.caldav_url.ends_with(c.caldav_path)) << preset.caldav_url;
      EXPECT_EQ(preset.caldav_url.find('/', 8), preset.caldav_url.size() - std::string_view(c.caldav_path).size());
    } else {
      EXPECT_EQ(preset.caldav_url, "");
    }
  }
  // Consumer Outlook reads mail from the Office 365 IMAP host.
  EXPECT_EQ(preset_for_provider(Provider::outlook)->imap_host, microsoft365_preset().imap_host);
  // The two Microsoft presets share the incoming host but not the outgoing one, so neither can
  // stand in for the other.
  EXPECT_NE(preset_for_provider(Provider::outlook)->smtp_host, microsoft365_preset().smtp_host);
}

// The table has five rows although six providers have presets: office365 has no row, so it is not
// among the providers these domains lead to.
TEST(Presets, TableOrderAndDomains) {
  const auto table = preset_table();
  // This has to stop the test on a mismatch, because the loop uses the same index for the two
  // five-element arrays below.
  ASSERT_EQ(table.size(), 5u);
  const Provider order[] = {Provider::gmail, Provider::outlook, Provider::icloud, Provider::yahoo,
                            Provider::fastmail};
  const std::size_t domain_counts[] = {2, 4, 3, 2, 2};
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].preset.provider, order[i]);
    EXPECT_EQ(table[i].domains.size(), domain_counts[i]);
    for (std::string_view domain : table[i].domains) {
      // Goes back from each listed domain to its provider, so a domain that also stood in an
      // earlier row and was found there would fail.
      EXPECT_EQ(preset_for_domain(std::string("someone@") + std::string(domain))->provider, order[i]) << domain;
    }
  }
}

// The domain is matched whole and without regard to case. Beyond that the text is not tidied, so a
// stray space or a final dot means no match.
TEST(Presets, DomainLookup) {
  struct Case {
    const char* email;
    std::optional<Provider> provider;
  };
  const Case cases[] = {
      {"Someone@GMAIL.COM", Provider::gmail},
      {"a@b@hotmail.com", Provider::outlook},        // the last at sign counts
      {"me@mail.gmail.com", std::nullopt},           // a subdomain is no match
      {"me@gmail.com.", std::nullopt},               // no trailing-dot removal
      {"me@ gmail.com", std::nullopt},               // no trimming
      {"gmail.com", Provider::gmail},                // no at sign: the whole text
      {"", std::nullopt},
      {"me@example.org", std::nullopt},
  };
  for (const Case& c : cases) {
    auto preset = preset_for_domain(c.email);
    // The preset is reduced to its provider, or to nullopt when there is none, so one comparison
    // covers both hits and misses.
    EXPECT_EQ(preset ? std::optional(preset->provider) : std::nullopt, c.provider) << c.email;
  }
}

// The domain is matched in any letter case, yet name and email keep the letters as typed. The id
// stays empty.
TEST(Presets, TemplateForAKnownDomain) {
  Account a = provider_preset("Someone@GMAIL.COM", std::nullopt);
  // Hosts and the calendar address come from the preset itself, so this test fails when the
  // template copies them wrongly, not when the table changes.
  const Preset gmail = *preset_for_provider(Provider::gmail);
  EXPECT_EQ(a.id, "");
  EXPECT_EQ(a.name, "Someone");
  EXPECT_EQ(a.email, "Someone@GMAIL.COM");
  EXPECT_EQ(a.provider, Provider::gmail);
  EXPECT_EQ(a.auth_kind, AuthKind::oauth);
  EXPECT_EQ(a.incoming, (Incoming{IncomingKind::imap, gmail.imap_host, 993, Security::tls, "", true}));
  EXPECT_EQ(a.outgoing, (Outgoing{gmail.smtp_host, 587, Security::starttls, ""}));
  EXPECT_EQ(a.calendar, (CalendarCfg{CalendarKind::caldav, gmail.caldav_url}));
  EXPECT_EQ(a.signature, (Signature{"", "", true, true, true}));
  EXPECT_EQ(a.auto_reply, AutoReply::absent());
  EXPECT_EQ(a.color, "#0ea5e9");
  EXPECT_EQ(a.sync, (SyncCfg{300, 250}));
  EXPECT_TRUE(a.in_unified);
  EXPECT_FALSE(a.paused);
  EXPECT_EQ(a.order, 0);
}

TEST(Presets, ChosenProviderWinsOverTheDomain) {
  struct Case {
    const char* name;
    const char* email;
    std::optional<Provider> chosen;
    Provider provider;
    AuthKind auth;
  };
  const Case cases[] = {
      {"icloud chosen for a gmail address", "me@gmail.com", Provider::icloud, Provider::icloud, AuthKind::password},
      {"office365 chosen for a consumer Microsoft address", "me@outlook.com", Provider::office365,
       Provider::office365, AuthKind::oauth},
      {"other chosen still finds the domain", "me@yahoo.com", Provider::other, Provider::yahoo,
       AuthKind::password},
      {"fastmail chosen for any address", "me@example.org", Provider::fastmail, Provider::fastmail,
       AuthKind::password},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Account a = provider_preset(c.email, c.chosen);
    EXPECT_EQ(a.provider, c.provider);
    EXPECT_EQ(a.auth_kind, c.auth);
    // Looked up by the expected provider, not by the address. An account marked icloud that kept
    // Gmail's hosts would fail on the next lines.
    const Preset expected = *preset_for_provider(c.provider);
    EXPECT_EQ(a.incoming.host, expected.imap_host);
    EXPECT_EQ(a.outgoing.host, expected.smtp_host);
    EXPECT_EQ(a.outgoing.port, expected.smtp_port);
  }
}

TEST(Presets, GuessForOtherDomains) {
  struct Case {
    const char* email;
    const char* name;
    const char* imap;
    const char* smtp;
  };
  const Case cases[] = {
      {"Jane@Example.ORG", "Jane", "imap.example.org", "smtp.example.org"},
      {"a@b@Mail.Example.org", "a", "imap.mail.example.org", "smtp.mail.example.org"},
      {"Localhost", "Localhost", "imap.localhost", "smtp.localhost"},
      {"", "", "imap.", "smtp."},
  };
  // Text without an at sign serves as both name and domain, so "Localhost" gives imap.localhost.
  // Empty text is no error and leaves the bare prefixes, which a caller may see while an address
  // is still being typed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    Account a = provider_preset(c.email, std::nullopt);
    EXPECT_EQ(a.name, c.name);
    // A guess uses port 993 with TLS for incoming mail and 587 with STARTTLS for outgoing,
    // whatever the domain.
    EXPECT_EQ(a.incoming, (Incoming{IncomingKind::imap, c.imap, 993, Security::tls, "", true}));
    EXPECT_EQ(a.outgoing, (Outgoing{c.smtp, 587, Security::starttls, ""}));
    EXPECT_EQ(a.provider, Provider::other);
    EXPECT_EQ(a.auth_kind, AuthKind::password);
    // No calendar is guessed: the whole setting must equal a default-constructed one.
    EXPECT_EQ(a.calendar, CalendarCfg{});
  }
}

}  // namespace
}  // namespace tovra
