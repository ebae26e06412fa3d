/*
 * Holds the plain data kept for the program's settings and mail accounts, with the values a fresh
 * or partly filled record starts from. A ConfigFile is the root: it owns one Settings and a list
 * of StoredAccount, each pairing an Account with its sealed secrets. The JSON readers take missing
 * optional keys from the member defaults here, so changing a default also changes how existing
 * files are read.
 */
#pragma once
// Settings and account records as stored in accounts.json.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tovra {

// The word lists in records_json.hpp follow the order of these enumerators, so a new one needs its
// word at the same position there. The same holds for the enums below.
enum class CalendarSync { off, limited, full };
enum class Provider { gmail, office365, outlook, icloud, yahoo, fastmail, other };
enum class AuthKind { password, oauth };
enum class IncomingKind { imap, pop3 };
enum class Security { tls, starttls, none };
enum class CalendarKind { none, caldav, graph, ics };

std::string default_account_color();
std::string default_theme();
std::string default_microsoft_tenant();
std::string default_preview_position();
std::string default_grouping();
std::string default_calendar_mode();

struct Settings {
  bool start_unified = true;
  bool load_remote_images = false;
  bool force_readable_colors = true;
  bool attachment_reminder = true;
  // Text defaults come from functions defined in records_json.cpp, which keeps each value in one
  // place for code that needs it without building a record.
  std::string theme = default_theme();
  std::string google_client_id;
  std::string microsoft_client_id;
  std::string microsoft_tenant = default_microsoft_tenant();
  CalendarSync calendar_sync = CalendarSync::limited;
  std::string contacts_path;
  std::string preview_position = default_preview_position();
  std::string grouping = default_grouping();
  std::string calendar_mode = default_calendar_mode();
  std::uint32_t sidebar_width = 232;
  std::uint32_t list_width = 300;
  std::uint32_t list_height = 300;
  std::uint32_t contacts_width = 300;
  bool sidebar_collapsed = false;
  std::uint32_t send_interval_mins = 5;
  std::uint32_t receive_interval_mins = 5;

  // Compares every member, so a new one takes part without further work, provided its type has ==
  // too.
  bool operator==(const Settings&) const = default;
};

Settings default_settings();

struct Incoming {
  IncomingKind kind = IncomingKind::imap;
  std::string host;
  // Zero is only a placeholder: the JSON reader insists on host and port, and provider_preset sets
  // both.
  std::uint16_t port = 0;
  Security security = Security::tls;
  std::string username;
  bool leave_on_server = true;

  bool operator==(const Incoming&) const = default;
};

struct Outgoing {
  std::string host;
  std::uint16_t port = 0;
  Security security = Security::tls;
  std::string username;

  bool operator==(const Outgoing&) const = default;
};

// Defaults here are those of a present signature object; a missing one is
// Signature::absent().
struct Signature {
  std::string html;
  std::string text;
  bool on_new = true;
  bool on_reply = true;
  bool above_quote = true;

  // Texts are empty either way; the flags alone tell a missing signature from a present but empty
  // one, so the two compare unequal.
  static Signature absent() { return Signature{"", "", false, false, false}; }
  bool operator==(const Signature&) const = default;
};

struct CalendarCfg {
  CalendarKind kind = CalendarKind::none;
  std::string url;

  bool operator==(const CalendarCfg&) const = default;
};

// Defaults here are those of a present auto_reply object; a missing one is
// AutoReply::absent().
struct AutoReply {
  bool enabled = false;
  std::string subject;
  std::string body_text;
  std::string body_html;
  bool once_per_sender = true;
  std::int64_t starts_at = 0;
  std::int64_t ends_at = 0;

  static AutoReply absent() {
    AutoReply reply;
    // The one member that differs from a default-built reply, where it is true.
    reply.once_per_sender = false;
    return reply;
  }
  bool operator==(const AutoReply&) const = default;
};

struct Situation {
  std::string id;
  std::string title;
  std::string html;
  std::string text;

  bool operator==(const Situation&) const = default;
};

struct AiGuidance {
  std::string html;
  std::string text;
  std::vector<Situation> situations;

  bool operator==(const AiGuidance&) const = default;
};

struct SyncCfg {
  // In seconds: 300 is five minutes, whereas the intervals in Settings count minutes.
  std::uint64_t interval_secs = 300;
  std::uint32_t window = 250;

  bool operator==(const SyncCfg&) const = default;
};

struct Account {
  std::string id;
  std::string name;
  std::string email;
  std::string display_name;
  Provider provider = Provider::other;
  std::string color = default_account_color();
  Incoming incoming;
  Outgoing outgoing;
  AuthKind auth_kind = AuthKind::password;
  // Starts as absent, not as Signature{}, so an account read without a signature object has all
  // three flags off. Code that wants a usable signature must assign one, as provider_preset does.
  Signature signature = Signature::absent();
  CalendarCfg calendar;
  AutoReply auto_reply = AutoReply::absent();
  AiGuidance ai;
  std::string attachments_dir;
  SyncCfg sync;
  bool in_unified = true;
  bool paused = false;
  std::int32_t order = 0;

  bool operator==(const Account&) const = default;
};

// The secrets travel beside the account and not inside it, so an Account can be passed around or
// serialized without them.
struct StoredAccount {
  Account account;
  std::string enc;  // the account's Secrets, sealed; empty when none were stored

  bool operator==(const StoredAccount&) const = default;
};

struct PasswordSecrets {
  std::string incoming;
  std::string outgoing;

  bool operator==(const PasswordSecrets&) const = default;
};

struct OAuthSecrets {
  std::string refresh_token;
  std::string access_token;
  std::int64_t expires_at = 0;
  std::string client_id;
  std::string tenant;

  bool operator==(const OAuthSecrets&) const = default;
};

using Secrets = std::variant<PasswordSecrets, OAuthSecrets>;

struct ConfigFile {
  // Zero until set; the reader demands the key, so a file without a version is refused.
  std::uint32_t version = 0;
  Settings settings;
  std::vector<StoredAccount> accounts;

  bool operator==(const ConfigFile&) const = default;
};

}  // namespace tovra
