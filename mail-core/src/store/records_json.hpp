#pragma once
// JSON writers and strict readers of the settings and account records.
// Writers emit every key in the record's order; readers follow the rules of
// common/json.hpp and the defaults of store/records.hpp.

#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "store/records.hpp"

namespace tovra::json {
template <> struct Spellings<CalendarSync> {
  static constexpr std::array<std::string_view, 3> names = {"off", "limited", "full"};
};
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
template <> struct Spellings<Security> {
  static constexpr std::array<std::string_view, 3> names = {"tls", "starttls", "none"};
};
template <> struct Spellings<CalendarKind> {
  static constexpr std::array<std::string_view, 4> names = {"none", "caldav", "graph", "ics"};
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
json::Value serialize_secrets(const Secrets& secrets);
// Writes the 18 keys of account into object, after whatever it holds, so a
// caller can add keys after them.
void serialize_account(const Account& account, json::Value& object);
json::Value serialize_account(const Account& account);
json::Value serialize_stored_account(const StoredAccount& stored);
json::Value serialize_config_file(const ConfigFile& config);

// Readers of one value inside a document; they throw json::ReadError.
Settings read_settings(const json::ObjectReader& reader);
Account read_account(const json::ObjectReader& reader);
// Inside a present signature object a missing text is empty and a missing
// flag is true.
Signature read_signature(const json::ObjectReader& reader);
StoredAccount read_stored_account(const json::ObjectReader& reader);
Secrets read_secrets(const json::ObjectReader& reader);
ConfigFile read_config_file(const json::ObjectReader& reader);

// Readers of whole JSON texts.
Result<ConfigFile> deserialize_config_file(std::string_view text);
Result<Settings> deserialize_settings(std::string_view text);
Result<StoredAccount> deserialize_stored_account(std::string_view text);
Result<Account> deserialize_account(std::string_view text);
Result<Secrets> deserialize_secrets(std::string_view text);

}  // namespace tovra
