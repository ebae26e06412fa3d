/*
 * Turns the records into JSON values and back, mostly by handing each one to generic code driven
 * by the field tables in records_json.hpp. Secrets are the exception: a variant has no table of
 * its own, so its kind word is written and checked by hand here. Readers of whole texts go through
 * read_root, which parses the text and passes its root to the matching reader of one value. The
 * text defaults of the records are defined here as well.
 */
#include "store/records_json.hpp"

namespace tovra {

using json::ObjectReader;
using json::Value;

// These values are used for new records and also stand in for keys missing from a stored file.
std::string default_account_color() { return "#0ea5e9"; }
std::string default_theme() { return "system"; }
std::string default_microsoft_tenant() { return "common"; }
std::string default_preview_position() { return "right"; }
std::string default_grouping() { return "none"; }
std::string default_calendar_mode() { return "week"; }
Settings default_settings() { return Settings{}; }

// ---- writers ---------------------------------------------------------------

Value serialize_settings(const Settings& settings) { return json::write_record(settings); }
Value serialize_incoming(const Incoming& incoming) { return json::write_record(incoming); }
Value serialize_outgoing(const Outgoing& outgoing) { return json::write_record(outgoing); }
Value serialize_signature(const Signature& signature) { return json::write_record(signature); }
Value serialize_calendar_cfg(const CalendarCfg& calendar) { return json::write_record(calendar); }
Value serialize_auto_reply(const AutoReply& reply) { return json::write_record(reply); }
Value serialize_ai_guidance(const AiGuidance& guidance) { return json::write_record(guidance); }
Value serialize_sync_cfg(const SyncCfg& sync) { return json::write_record(sync); }

// A password pair becomes an object with kind "password", then incoming and outgoing. The words
// must match those read_secrets accepts, or stored secrets can't be read back.
Value serialize_secrets(const Secrets& secrets) {
  Value v = Value::object();
  // get_if gives null when the variant holds the other type, so the else branch can take
  // OAuthSecrets without another test.
  if (const auto* password = std::get_if<PasswordSecrets>(&secrets)) {
    v["kind"] = "password";
    json::write_fields(*password, v);
  } else {
    v["kind"] = "oauth";
    json::write_fields(std::get<OAuthSecrets>(secrets), v);
  }
  return v;
}

// Adds to an object the caller already has, while the overload below starts a new one.
void serialize_account(const Account& account, Value& object) { json::write_fields(account, object); }
Value serialize_account(const Account& account) { return json::write_record(account); }
Value serialize_stored_account(const StoredAccount& stored) { return json::write_record(stored); }
Value serialize_config_file(const ConfigFile& config) { return json::write_record(config); }

// ---- readers ---------------------------------------------------------------

Settings read_settings(const ObjectReader& reader) { return json::read_record<Settings>(reader); }
Signature read_signature(const ObjectReader& reader) { return json::read_record<Signature>(reader); }
Account read_account(const ObjectReader& reader) { return json::read_record<Account>(reader); }
StoredAccount read_stored_account(const ObjectReader& reader) { return json::read_record<StoredAccount>(reader); }
ConfigFile read_config_file(const ObjectReader& reader) { return json::read_record<ConfigFile>(reader); }

// The kind decides which table reads the remaining keys, so it is read first and has no default.
Secrets read_secrets(const ObjectReader& r) {
  std::string kind = r.required_text("kind");
  if (kind == "password") return json::read_record<PasswordSecrets>(r);
  if (kind == "oauth") return json::read_record<OAuthSecrets>(r);
  // Reached for any other word. The error is tied to the path of the kind key, so it points at the
  // place in the document, and the throw is why no return follows.
  json::throw_at(r.path_of("kind"), "unknown variant `" + kind + "`, expected `password` or `oauth`");
}

namespace {
template <class T, class ReadFn>
Result<T> read_root(std::string_view text, ReadFn read) {
  // The empty path marks the root, from which the paths in error messages are built.
  return json::read_document<T>(text, [&](const Value& root) { return read(ObjectReader(root, "")); });
}
}  // namespace

Result<ConfigFile> deserialize_config_file(std::string_view text) {
  return read_root<ConfigFile>(text, read_config_file);
}
Result<Settings> deserialize_settings(std::string_view text) { return read_root<Settings>(text, read_settings); }
Result<StoredAccount> deserialize_stored_account(std::string_view text) {
  return read_root<StoredAccount>(text, read_stored_account);
}
Result<Account> deserialize_account(std::string_view text) { return read_root<Account>(text, read_account); }
Result<Secrets> deserialize_secrets(std::string_view text) { return read_root<Secrets>(text, read_secrets); }

}  // namespace tovra
