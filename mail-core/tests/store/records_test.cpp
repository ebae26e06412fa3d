/*
 * Pins the stored JSON form of the mail program's records from both sides: what the serializers
 * write and what the strict readers accept. The writer test compares key lists in order, while the
 * reader tests build small documents from string helpers and check either the exact error text or
 * the resulting defaults. Secrets are covered separately because their tag decides which variant
 * comes back. The last test joins both sides by writing a filled configuration, reading it back
 * and comparing whole records, then reading one account again with its keys reversed.
 */
#include "store/records_json.hpp"

#include <gtest/gtest.h>

#include "store/outbox_json.hpp"

namespace tovra {
namespace {

// Returns the keys in the object's own iteration order, without sorting, so comparing the result
// with a vector fails on a missing, extra or misplaced key.
std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The smallest account the reader takes.
constexpr const char* kMinimalAccount =
    R"({"id":"acct_1","name":"Home","email":"me@example.test",)"
    R"("incoming":{"host":"imap.example.test","port":993},"outgoing":{"host":"smtp.example.test","port":587}})";

// Pastes the argument in as raw JSON, without quoting or escaping, so it must be a complete value
// such as {"theme":"a"}. Malformed pieces are passed on to the reader as they are.
std::string config_with_settings(const std::string& settings) {
  return R"({"version":1,"settings":)" + settings + "}";
}

// The account is the single element of the array, which is why the expected error paths in these
// tests say accounts[0].
std::string config_with_account(const std::string& account) {
  return R"({"version":1,"accounts":[)" + account + "]}";
}

// Drops the closing brace of kMinimalAccount, appends the extra members and closes the object
// again. The argument must be at least one bare member such as "order":5, because an empty string
// would leave a trailing comma. Passing a key the minimal account already has produces a
// duplicate, which the "repeated account key" case relies on.
std::string account_with(const std::string& extra) {
  std::string account = kMinimalAccount;
  account.pop_back();
  return account + "," + extra + "}";
}

// Most records here are default-constructed, so the lists also show that a key is written when its
// value was never set. Adding, removing or moving a field in a serializer must be matched here,
// since vector equality is sensitive to order.
TEST(Records, WritersEmitEveryKeyInTheRecordsOrder) {
  EXPECT_EQ(keys_of(serialize_settings(Settings{})),
            (std::vector<std::string>{"start_unified", "load_remote_images", "force_readable_colors",
                                      "attachment_reminder", "theme", "google_client_id", "microsoft_client_id",
                                      "microsoft_tenant", "calendar_sync", "contacts_path", "preview_position",
                                      "grouping", "calendar_mode", "sidebar_width", "list_width", "list_height",
                                      "contacts_width", "sidebar_collapsed", "send_interval_mins",
                                      "receive_interval_mins"}));
  StoredAccount stored;
  EXPECT_EQ(keys_of(serialize_stored_account(stored)),
            (std::vector<std::string>{"id", "name", "email", "display_name", "provider", "color", "incoming",
                                      "outgoing", "auth_kind", "signature", "calendar", "auto_reply", "ai",
                                      "attachments_dir", "sync", "in_unified", "paused", "order", "enc"}));
  EXPECT_EQ(keys_of(serialize_incoming({})),
            (std::vector<std::string>{"kind", "host", "port", "security", "username", "leave_on_server"}));
  EXPECT_EQ(keys_of(serialize_outgoing({})), (std::vector<std::string>{"host", "port", "security", "username"}));
  EXPECT_EQ(keys_of(serialize_signature({})),
            (std::vector<std::string>{"html", "text", "on_new", "on_reply", "above_quote"}));
  EXPECT_EQ(keys_of(serialize_calendar_cfg({})), (std::vector<std::string>{"kind", "url"}));
  EXPECT_EQ(keys_of(serialize_auto_reply({})),
            (std::vector<std::string>{"enabled", "subject", "body_text", "body_html", "once_per_sender",
                                      "starts_at", "ends_at"}));
  AiGuidance guidance;
  // One situation is added so that element 0 exists and its own keys can be listed further down.
  guidance.situations.push_back({"sit1", "Invoices", "<p>x</p>", "x"});
  auto ai = serialize_ai_guidance(guidance);
  EXPECT_EQ(keys_of(ai), (std::vector<std::string>{"html", "text", "situations"}));
  EXPECT_EQ(keys_of(ai["situations"][0]), (std::vector<std::string>{"id", "title", "html", "text"}));
  EXPECT_EQ(keys_of(serialize_sync_cfg({})), (std::vector<std::string>{"interval_secs", "window"}));
  // Both kinds of secrets are compared as compact text rather than by keys, which pins the values
  // too: the tag comes first, and expires_at is the bare number 42, not a string.
  EXPECT_EQ(json::compact(serialize_secrets(PasswordSecrets{"in", "out"})),
            R"({"kind":"password","incoming":"in","outgoing":"out"})");
  EXPECT_EQ(json::compact(serialize_secrets(OAuthSecrets{"r", "a", 42, "c", "t"})),
            R"({"kind":"oauth","refresh_token":"r","access_token":"a","expires_at":42,"client_id":"c","tenant":"t"})");
  EXPECT_EQ(keys_of(serialize_config_file({})), (std::vector<std::string>{"version", "settings", "accounts"}));
  EXPECT_EQ(keys_of(serialize_queued({})),
            (std::vector<std::string>{"id", "account_id", "account_name", "subject", "to", "queued_at", "attempts",
                                      "last_error", "next_attempt_at", "stalled", "automatic"}));
  EXPECT_EQ(keys_of(serialize_entry({})), (std::vector<std::string>{"meta", "raw"}));
}

// A single bad value anywhere makes the whole read fail, so a caller gets an error and never a
// partly filled configuration. The messages end with the path to the trouble: a bad value is named
// in full, as in settings.theme, while a missing or repeated key is reported at the object that
// holds it, as in accounts[0].incoming for a missing port.
TEST(Records, StrictReaderRefusesTheWholeFile) {
  struct Case {
    const char* name;
    std::string text;
    // Left empty where only the refusal matters and the wording is not compared.
    std::string error;
  };
  // The numeric cases sit one step past their limits: 65536 follows the largest 16-bit port,
  // 4294967296 is 2^32 and 2147483648 is 2^31, one more than a signed 32-bit order can hold. A
  // number written as 300.0 is refused although its value is whole, because the reader goes by the
  // written form.
  const Case cases[] = {
      {"empty object: version is required", "{}", "missing field `version`"},
      {"duplicate key", R"({"version":1,"version":1})", "duplicate field `version`"},
      {"duplicate nested key", config_with_settings(R"({"theme":"a","theme":"b"})"),
       "duplicate field `theme` at settings"},
      {"null", config_with_settings(R"({"theme":null})"), "invalid type: null, expected a string at settings.theme"},
      {"negative width", config_with_settings(R"({"sidebar_width":-1})"),
       "invalid value: integer `-1`, expected an unsigned 32-bit integer at settings.sidebar_width"},
      {"fractional width", config_with_settings(R"({"sidebar_width":232.5})"),
       "invalid type: floating point `232.5`, expected an unsigned 32-bit integer at settings.sidebar_width"},
      {"integer written as a fraction", config_with_settings(R"({"list_width":300.0})"),
       "invalid type: floating point `300.0`, expected an unsigned 32-bit integer at settings.list_width"},
      {"width beyond 32 bits", config_with_settings(R"({"list_height":4294967296})"),
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer at settings.list_height"},
      {"capitalised enumeration", config_with_settings(R"({"calendar_sync":"Limited"})"),
       "unknown variant `Limited`, expected one of `off`, `limited`, `full` at settings.calendar_sync"},
      {"wrong type", config_with_settings(R"({"start_unified":"yes"})"),
       "invalid type: string \"yes\", expected a boolean at settings.start_unified"},
      {"port above 65535", config_with_account(R"({"id":"a","name":"n","email":"e",)"
                                               R"("incoming":{"host":"h","port":65536},"outgoing":{"host":"h","port":1}})"),
       "invalid value: integer `65536`, expected an unsigned 16-bit integer at accounts[0].incoming.port"},
      {"account without id", config_with_account(R"({"name":"n","email":"e","incoming":{"host":"h","port":1},)"
                                                 R"("outgoing":{"host":"h","port":1}})"),
       "missing field `id` at accounts[0]"},
      {"account without outgoing", config_with_account(R"({"id":"a","name":"n","email":"e",)"
                                                       R"("incoming":{"host":"h","port":1}})"),
       "missing field `outgoing` at accounts[0]"},
      {"incoming without port", config_with_account(R"({"id":"a","name":"n","email":"e",)"
                                                    R"("incoming":{"host":"h"},"outgoing":{"host":"h","port":1}})"),
       "missing field `port` at accounts[0].incoming"},
      {"security spelling", config_with_account(R"({"id":"a","name":"n","email":"e","incoming":{"host":"h","port":1},)"
                                                R"("outgoing":{"host":"h","port":1,"security":"SSL"}})"),
       "unknown variant `SSL`, expected one of `tls`, `starttls`, `none` at accounts[0].outgoing.security"},
      {"repeated account key", config_with_account(account_with(R"("name":"again")")),
       "duplicate field `name` at accounts[0]"},
      {"situation without title", config_with_account(account_with(R"("ai":{"situations":[{"id":"sit1"}]})")),
       "missing field `title` at accounts[0].ai.situations[0]"},
      {"order beyond 32 bits", config_with_account(account_with(R"("order":2147483648)")),
       "invalid value: integer `2147483648`, expected a signed 32-bit integer at accounts[0].order"},
      {"text after the document", R"({"version":1} x)", ""},
      {"not UTF-8", "{\"version\":1,\"settings\":{\"theme\":\"\xff\"}}", ""},
  };
  for (const auto& c : cases) {
    auto read = deserialize_config_file(c.text);
    // ASSERT leaves the test function at the first document that is wrongly accepted, so the cases
    // after it do not run. It also guards the call to error() below.
    ASSERT_FALSE(read.ok()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

// Goes from the outside in: first a file with nothing but its version, then settings with one key,
// then an account with only the required keys, and last objects that are present but incomplete.
TEST(Records, MissingKeysTakeTheirDefaults) {
  auto only_version = deserialize_config_file(R"({"version":1})");
  ASSERT_TRUE(only_version.ok());
  EXPECT_EQ(only_version->settings, default_settings());
  EXPECT_TRUE(only_version->accounts.empty());

  // The key later_setting is unknown to the reader and is skipped together with its value, even
  // though that value contains a null. A null under a known key such as theme is refused instead.
  auto theme_only = deserialize_config_file(config_with_settings(R"({"theme":"dark","later_setting":[null]})"));
  ASSERT_TRUE(theme_only.ok()) << theme_only.error();
  // Comparing the whole struct, not just the theme, shows that reading one key leaves the other
  // settings at their defaults.
  Settings expected;
  expected.theme = "dark";
  EXPECT_EQ(theme_only->settings, expected);

  auto minimal = deserialize_config_file(config_with_account(kMinimalAccount));
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  const StoredAccount& stored = minimal->accounts.at(0);
  EXPECT_EQ(stored.enc, "");
  const Account& a = stored.account;
  EXPECT_EQ(a.provider, Provider::other);
  EXPECT_EQ(a.color, "#0ea5e9");
  EXPECT_EQ(a.incoming.kind, IncomingKind::imap);
  EXPECT_EQ(a.incoming.security, Security::tls);
  EXPECT_EQ(a.incoming.username, "");
  EXPECT_TRUE(a.incoming.leave_on_server);
  EXPECT_EQ(a.auth_kind, AuthKind::password);
  // A missing signature object is not the same as an empty one. Without the key the account gets
  // absent(), whose three flags are false; with "signature":{} it gets Signature{}, whose on_new
  // is true. The auto reply follows the same split with once_per_sender.
  EXPECT_EQ(a.signature, Signature::absent());
  EXPECT_FALSE(a.signature.on_new || a.signature.on_reply || a.signature.above_quote);
  EXPECT_EQ(a.auto_reply, AutoReply::absent());
  EXPECT_FALSE(a.auto_reply.once_per_sender);
  EXPECT_EQ(a.sync.interval_secs, 300u);
  EXPECT_EQ(a.sync.window, 250u);
  EXPECT_TRUE(a.in_unified);
  EXPECT_FALSE(a.paused);
  EXPECT_EQ(a.order, 0);

  // Inside a present object the flags default to true.
  auto present = deserialize_config_file(config_with_account(account_with(R"("signature":{},"auto_reply":{})")));
  ASSERT_TRUE(present.ok()) << present.error();
  EXPECT_EQ(present->accounts[0].account.signature, Signature{});
  EXPECT_TRUE(present->accounts[0].account.signature.on_new);
  EXPECT_TRUE(present->accounts[0].account.auto_reply.once_per_sender);

  // Only the title is required in a situation. Here the id is left out and becomes an empty
  // string, whereas an id without a title is an error in the strict cases.
  auto situation = deserialize_config_file(config_with_account(account_with(R"("ai":{"situations":[{"title":"T"}]})")));
  ASSERT_TRUE(situation.ok()) << situation.error();
  EXPECT_EQ(situation->accounts[0].account.ai.situations.at(0).id, "");
}

// The kind key selects the variant alternative, and the remaining keys are then read for that
// alternative.
TEST(Records, SecretsAreTaggedByKind) {
  auto oauth = deserialize_secrets(R"({"kind":"oauth"})");
  ASSERT_TRUE(oauth.ok());
  // std::get throws if the variant holds the other alternative, so this line checks the chosen
  // kind as well as the contents. With nothing but the tag given, the other fields stay at their
  // defaults.
  EXPECT_EQ(std::get<OAuthSecrets>(*oauth), OAuthSecrets{});

  // The tag stands last on purpose of the check: the reader must find it wherever it is, not just
  // as the first key.
  auto password = deserialize_secrets(R"({"outgoing":"b","incoming":"a","kind":"password"})");
  ASSERT_TRUE(password.ok());
  EXPECT_EQ(std::get<PasswordSecrets>(*password), (PasswordSecrets{"a", "b"}));

  // The tag is never inferred from the other keys, so incoming alone does not make this a password
  // record.
  EXPECT_EQ(deserialize_secrets(R"({"incoming":"x"})").error(), "missing field `kind`");
  EXPECT_EQ(deserialize_secrets(R"({"kind":"token"})").error(),
            "unknown variant `token`, expected `password` or `oauth` at kind");
  EXPECT_FALSE(deserialize_secrets(R"({"kind":"oauth","expires_at":1.5})").ok());
}

// Fields are given values that differ from the defaults where possible, so that a field dropped by
// the writer or the reader shows up as an inequality.
TEST(Records, RoundTripsAndReadsKeysInAnyOrder) {
  ConfigFile config;
  config.version = 1;
  config.settings.calendar_sync = CalendarSync::full;
  config.settings.receive_interval_mins = 15;
  StoredAccount stored;
  // A reference into stored, so the assignments below fill the record that is copied into
  // config.accounts later. Changes made after that copy would not reach the configuration.
  Account& a = stored.account;
  a.id = "acct_1";
  a.name = "Ünïcode name";
  a.email = "me@example.test";
  a.provider = Provider::fastmail;
  a.incoming = {IncomingKind::pop3, "pop.example.test", 995, Security::tls, "me", false};
  a.outgoing = {"smtp.example.test", 465, Security::none, "me"};
  a.auth_kind = AuthKind::oauth;
  a.signature = {"<b>x</b>", "x", false, true, false};
  a.calendar = {CalendarKind::ics, "webcal://example.test/cal.ics"};
  // The two times are -5 and 9000000000, one negative and one above 4294967295, so neither an
  // unsigned nor a 32-bit type could carry both through the round trip.
  a.auto_reply = {true, "Away", "text", "<p>html</p>", false, -5, 9000000000};
  a.ai = {"<p>g</p>", "g", {{"sit1", "Invoices", "", "pay"}}};
  // The largest unsigned 64-bit and 32-bit values. A detour through a signed integer or a double
  // on either side would change the first one.
  a.sync = {18446744073709551615u, 4294967295u};
  a.order = -3;
  stored.enc = "ZW5j";
  config.accounts = {stored, stored};
  // Gives the second copy its own id, so that mixing up or repeating one account while reading
  // would fail the comparison.
  config.accounts[1].account.id = "acct_2";

  const std::string text = json::compact(serialize_config_file(config));
  auto read = deserialize_config_file(text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, config);

  // The same account written by hand with its keys reversed.
  auto value = *json::parse_strict(text);
  json::Value reversed = json::Value::object();
  const json::Value& first = value["accounts"][0];
  std::vector<std::string> keys = keys_of(first);
  // Inserting from the last key to the first puts enc at the front and id at the end. Only the
  // account's own keys are reversed; nested objects such as incoming are copied with their order
  // intact.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) reversed[*it] = first[*it];
  auto from_reversed = deserialize_config_file(config_with_account(json::compact(reversed)));
  ASSERT_TRUE(from_reversed.ok()) << from_reversed.error();
  // The rebuilt document has no settings, so only the account is compared and not the whole
  // configuration.
  EXPECT_EQ(from_reversed->accounts.at(0), config.accounts[0]);
}

}  // namespace
}  // namespace tovra
