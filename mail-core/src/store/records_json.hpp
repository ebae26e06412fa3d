/*
 * Maps each stored record and enum to its JSON form. Spellings gives the words for an enum's
 * values, and Fields lists a record's keys with pointers to the members they fill; the generic
 * code in common/json_fields.hpp uses the same list for writing and reading, so the two can't
 * drift apart. Entries made with required must be present on reading, while those made with field
 * fall back to the struct's default. The functions declared at the end are the entry points:
 * serialize_ for writing, read_ for a value inside a document, deserialize_ for a whole text.
 */
#pragma once
// JSON writers and strict readers of the settings and account records, both
// driven by one table of fields per record: writers emit every key in the
// table's order; readers follow the rules of common/json.hpp and the defaults
// of store/records.hpp.

#include <string_view>

#include "common/json.hpp"
#include "common/json_fields.hpp"
#include "common/result.hpp"
#include "store/records.hpp"

namespace tovra::json {
// Words stand in the order of the enumerators: off, limited, full. Reordering one list without the
// other would give stored words a different meaning.
template <> struct Spellings<CalendarSync> {
  static constexpr std::array<std::string_view, 3> names = {"off", "limited", "full"};
};
// These words are stored in account files, so renaming one makes files that hold the old word
// unreadable.
template <> struct Spellings<Provider> {
  static constexpr std::array<std::string_view, 7> names = {"gmail",    "office365", "outlook", "icloud",
                                                            "yahoo",    "fastmail",  "other"};
};
template <> struct Spellings<AuthKind> {
  static constexpr std::array<std::string_view, 2> names = {"password", "oauth"};
};
template <> struct Spellings<IncomingKind> {
  static constexpr std::array<std::string_view, 2> names = {"imap", "pop3"};
};
// Here none means a connection without encryption; in CalendarKind the same word means no
// calendar.
template <> struct Spellings<Security> {
  static constexpr std::array<std::string_view, 3> names = {"tls", "starttls", "none"};
};
template <> struct Spellings<CalendarKind> {
  static constexpr std::array<std::string_view, 4> names = {"none", "caldav", "graph", "ics"};
};

// No key is required, so an empty object reads as default_settings(). Renaming a key would quietly
// drop a user's stored choice back to its default, and moving an entry changes the order of the
// written keys. calendar_sync is the only entry that names its own codec, TaggedWord, in place of
// the plain enum form.
template <> struct Fields<Settings> {
  static constexpr auto fields = std::tuple{
      field("start_unified", &Settings::start_unified),
      field("load_remote_images", &Settings::load_remote_images),
      field("force_readable_colors", &Settings::force_readable_colors),
      field("attachment_reminder", &Settings::attachment_reminder),
      field("theme", &Settings::theme),
      field("google_client_id", &Settings::google_client_id),
      field("microsoft_client_id", &Settings::microsoft_client_id),
      field("microsoft_tenant", &Settings::microsoft_tenant),
      field<TaggedWord<CalendarSync>>("calendar_sync", &Settings::calendar_sync),
      field("contacts_path", &Settings::contacts_path),
      field("preview_position", &Settings::preview_position),
      field("grouping", &Settings::grouping),
      field("calendar_mode", &Settings::calendar_mode),
      field("sidebar_width", &Settings::sidebar_width),
      field("list_width", &Settings::list_width),
      field("list_height", &Settings::list_height),
      field("contacts_width", &Settings::contacts_width),
      field("sidebar_collapsed", &Settings::sidebar_collapsed),
      field("send_interval_mins", &Settings::send_interval_mins),
      field("receive_interval_mins", &Settings::receive_interval_mins),
  };
};
// Host and port are required because their defaults, an empty text and 0, name no server. With
// those two alone, the result is an imap server over tls with an empty username and
// leave_on_server true.
template <> struct Fields<Incoming> {
  static constexpr auto fields = std::tuple{
      field("kind", &Incoming::kind),
      required("host", &Incoming::host),
      required("port", &Incoming::port),
      field("security", &Incoming::security),
      field("username", &Incoming::username),
      field("leave_on_server", &Incoming::leave_on_server),
  };
};
// Security falls back to tls when missing, not to the starttls that provider_preset proposes with
// port 587; a file that relies on starttls has to say so.
template <> struct Fields<Outgoing> {
  static constexpr auto fields = std::tuple{
      required("host", &Outgoing::host),
      required("port", &Outgoing::port),
      field("security", &Outgoing::security),
      field("username", &Outgoing::username),
  };
};
template <> struct Fields<Signature> {
  static constexpr auto fields = std::tuple{
      field("html", &Signature::html),
      field("text", &Signature::text),
      field("on_new", &Signature::on_new),
      field("on_reply", &Signature::on_reply),
      field("above_quote", &Signature::above_quote),
  };
};
// An empty object reads as no calendar: kind none and an empty url.
template <> struct Fields<CalendarCfg> {
  static constexpr auto fields = std::tuple{field("kind", &CalendarCfg::kind), field("url", &CalendarCfg::url)};
};
// Within a present object a missing once_per_sender is true; when the whole object is missing, it
// is false. So "auto_reply": {} and no auto_reply at all give records that compare unequal.
template <> struct Fields<AutoReply> {
  static constexpr auto fields = std::tuple{
      field("enabled", &AutoReply::enabled),
      field("subject", &AutoReply::subject),
      field("body_text", &AutoReply::body_text),
      field("body_html", &AutoReply::body_html),
      field("once_per_sender", &AutoReply::once_per_sender),
      field("starts_at", &AutoReply::starts_at),
      field("ends_at", &AutoReply::ends_at),
  };
};
// Only the title must be there. A situation without an id is accepted and keeps an empty one.
template <> struct Fields<Situation> {
  static constexpr auto fields = std::tuple{
      field("id", &Situation::id),
      required("title", &Situation::title),
      field("html", &Situation::html),
      field("text", &Situation::text),
  };
};
// Each element of situations is read through the table above, so one without a title is an error
// and isn't skipped.
template <> struct Fields<AiGuidance> {
  static constexpr auto fields = std::tuple{
      field("html", &AiGuidance::html),
      field("text", &AiGuidance::text),
      field("situations", &AiGuidance::situations),
  };
};
// An empty object gives 300 seconds and a window of 250, the same as leaving out the sync object.
template <> struct Fields<SyncCfg> {
  static constexpr auto fields =
      std::tuple{field("interval_secs", &SyncCfg::interval_secs), field("window", &SyncCfg::window)};
};
// A missing signature or auto_reply object is the record's absent() value;
// inside a present one, missing keys take the struct's defaults.
template <> struct Fields<Account> {
  // Five keys are required: id, name, email, incoming and outgoing. Requirements nest, so an
  // account whose incoming lacks a port fails as well. A new member needs an entry here to be
  // saved at all; make it a field with a default, since a required one would shut out files
  // written before it existed.
  static constexpr auto fields = std::tuple{
      required("id", &Account::id),
      required("name", &Account::name),
      required("email", &Account::email),
      field("display_name", &Account::display_name),
      field("provider", &Account::provider),
      field("color", &Account::color),
      required("incoming", &Account::incoming),
      required("outgoing", &Account::outgoing),
      field("auth_kind", &Account::auth_kind),
      field("signature", &Account::signature),
      field("calendar", &Account::calendar),
      field("auto_reply", &Account::auto_reply),
      field("ai", &Account::ai),
      field("attachments_dir", &Account::attachments_dir),
      field("sync", &Account::sync),
      field("in_unified", &Account::in_unified),
      field("paused", &Account::paused),
      field("order", &Account::order),
  };
};
// The account's keys and then `enc`, in one object.
template <> struct Fields<StoredAccount> {
  // The account's keys lie at the same level as enc, not under a key of their own, so no account
  // key may ever be called "enc". A missing enc reads as empty, which stands for no stored
  // secrets.
  static constexpr auto fields = std::tuple{inlined(&StoredAccount::account), field("enc", &StoredAccount::enc)};
};
// Written after the `kind` word that tells the two apart.
template <> struct Fields<PasswordSecrets> {
  // Both are plain texts here, unlike the incoming and outgoing objects of an account. Either may
  // be missing and is then empty.
  static constexpr auto fields =
      std::tuple{field("incoming", &PasswordSecrets::incoming), field("outgoing", &PasswordSecrets::outgoing)};
};
// No key is required, so an object holding only the kind word "oauth" reads as empty tokens with
// expires_at 0.
template <> struct Fields<OAuthSecrets> {
  static constexpr auto fields = std::tuple{
      field("refresh_token", &OAuthSecrets::refresh_token),
      field("access_token", &OAuthSecrets::access_token),
      field("expires_at", &OAuthSecrets::expires_at),
      field("client_id", &OAuthSecrets::client_id),
      field("tenant", &OAuthSecrets::tenant),
  };
};
template <> struct Fields<ConfigFile> {
  // A file holding only a version is valid: it gives default settings and no accounts.
  static constexpr auto fields = std::tuple{
      required("version", &ConfigFile::version),
      field("settings", &ConfigFile::settings),
      field("accounts", &ConfigFile::accounts),
  };
};
}  // namespace tovra::json

namespace tovra {

json::Value serialize_settings(const Settings& settings);
json::Value serialize_incoming(const Incoming& incoming);
json::Value serialize_outgoing(const Outgoing& outgoing);
json::Value serialize_signature(const Signature& signature);
json::Value serialize_calendar_cfg(const CalendarCfg& calendar);
json::Value serialize_auto_reply(const AutoReply& reply);
json::Value serialize_ai_guidance(const AiGuidance& guidance);
json::Value serialize_sync_cfg(const SyncCfg& sync);
// Sealing isn't done here: the value holds passwords or tokens in readable form, so it shouldn't
// be written out or logged as it is.
json::Value serialize_secrets(const Secrets& secrets);
// Writes the 18 keys of account into object, after whatever it holds, so a
// caller can add keys after them.
void serialize_account(const Account& account, json::Value& object);
json::Value serialize_account(const Account& account);
json::Value serialize_stored_account(const StoredAccount& stored);
// The result holds enc for each account just as it is stored, sealed.
json::Value serialize_config_file(const ConfigFile& config);

// Readers of one value inside a document; they throw json::ReadError.
Settings read_settings(const json::ObjectReader& reader);
Account read_account(const json::ObjectReader& reader);
// Inside a present signature object a missing text is empty and a missing
// flag is true.
Signature read_signature(const json::ObjectReader& reader);
// Leaves enc sealed; the Secrets inside need read_secrets or deserialize_secrets once opened.
StoredAccount read_stored_account(const json::ObjectReader& reader);
Secrets read_secrets(const json::ObjectReader& reader);
ConfigFile read_config_file(const json::ObjectReader& reader);

// Readers of whole JSON texts.
Result<ConfigFile> deserialize_config_file(std::string_view text);
// Failures come back in the Result, so callers of this group check it instead of catching
// json::ReadError.
Result<Settings> deserialize_settings(std::string_view text);
Result<StoredAccount> deserialize_stored_account(std::string_view text);
Result<Account> deserialize_account(std::string_view text);
Result<Secrets> deserialize_secrets(std::string_view text);

}  // namespace tovra
