// Every stored record against text the program has written before: the text
// reads as the record, and the record writes as the same bytes again. The
// texts are kept as they were written, so a reader or writer that drops,
// renames or reorders a key, or reads a default differently, shows here.

#include <gtest/gtest.h>

#include "store/contacts_json.hpp"
#include "store/log.hpp"
#include "store/outbox_json.hpp"
#include "store/records_json.hpp"
#include "store/seal.hpp"

namespace tovra {
namespace {


// Each value here differs from the default that kDefaults spells out below, so a key the reader
// skips leaves its default behind and the comparison fails.
Settings every_setting_changed() {
  Settings s;
  s.start_unified = false;
  s.load_remote_images = true;
  s.force_readable_colors = false;
  s.attachment_reminder = false;
  s.theme = "dark";
  s.google_client_id = "g-client";
  s.microsoft_client_id = "m-client";
  s.microsoft_tenant = "contoso";
  s.calendar_sync = CalendarSync::full;
  // The quotes in the path must be stored as \" and come back without the backslash.
  s.contacts_path = "/home/ann/Contacts \"book\".json";
  s.preview_position = "bottom";
  s.grouping = "thread";
  s.calendar_mode = "month";
  s.sidebar_width = 180;
  // The largest unsigned 32-bit value; passing through a signed 32-bit type would turn it into -1.
  s.list_width = 4294967295u;
  // Zero is a stored value like any other: it must not be taken for "not set" and read as the
  // default 300.
  s.list_height = 0;
  s.contacts_width = 410;
  s.sidebar_collapsed = true;
  s.send_interval_mins = 1;
  s.receive_interval_mins = 30;
  return s;
}

// The braced lists below fill members by position, so they depend on the order in which the
// structs declare them. Reordering two members of the same type would still compile, but their
// values would then land under the wrong keys and the text would no longer match.
StoredAccount every_account_key_set() {
  StoredAccount stored;
  Account& a = stored.account;
  a.id = "acct_1";
  a.name = "Wörk \u2603";
  a.email = "ann@example.test";
  a.display_name = "Ann \"A\" Example";
  a.provider = Provider::office365;
  a.color = "#123456";
  a.incoming = {IncomingKind::pop3, "pop.example.test", 995, Security::starttls, "ann", false};
  a.outgoing = {"smtp.example.test", 65535, Security::none, "ann@example.test"};
  a.auth_kind = AuthKind::oauth;
  a.signature = {"<p>Ann</p>", "Ann\n--", false, true, false};
  a.calendar = {CalendarKind::caldav, "https://dav.example.test/cal/"};
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: a reader that goes through double
  // would give 9007199254740992. The start of -1 shows that the times are signed.
  a.auto_reply = {true, "Away", "Back soon.\tBye", "<p>Back soon.</p>", false, -1, 9007199254740993};
  // The second situation has an empty id, which must stay empty, and the list must keep its order.
  a.ai = {"<p>Be brief.</p>", "Be brief.", {{"sit1", "Invoices", "<b>pay</b>", "pay"}, {"", "Other", "", ""}}};
  a.attachments_dir = "/home/ann/Attachments";
  // 2^64 - 1 lies above the signed 64-bit range, so the interval has to be read and written as
  // unsigned.
  a.sync = {18446744073709551615u, 7};
  a.in_unified = false;
  a.paused = true;
  // The smallest 32-bit int, spelled as a subtraction because 2147483648 on its own does not fit
  // an int.
  a.order = -2147483647 - 1;
  // The sealed credentials travel as plain text here; nothing in these tests opens them, so no key
  // is needed.
  stored.enc = "c2VhbGVk";
  return stored;
}

// A record kind: its reader and its compact writer.
template <class T>
struct Kind {
  // Plain function pointers: the deserialize functions fit as they are, and the lambdas below
  // convert because they capture nothing.
  Result<T> (*read)(std::string_view);
  std::string (*write)(const T&);
};

// Checks both directions on their own before the round trip. A round trip alone would pass if
// reader and writer had both renamed the same key; comparing each with the fixed text catches
// that. T needs an operator==, and stored must be in compact form, since the writers' output is
// compared byte for byte.
template <class T>
void expect_stored_form(const Kind<T>& kind, const T& record, std::string_view stored, const char* name) {
  auto read = kind.read(stored);
  // ASSERT leaves only this helper, so a test goes on to its next record after a failure here.
  ASSERT_TRUE(read.ok()) << name << ": " << read.error();
  EXPECT_TRUE(*read == record) << name << ": the stored text reads as another record";
  EXPECT_EQ(kind.write(record), stored) << name;
  auto again = kind.read(kind.write(*read));
  ASSERT_TRUE(again.ok()) << name;
  EXPECT_TRUE(*again == record) << name << ": what was written reads back differently";
}

const Kind<ConfigFile> kConfig{deserialize_config_file,
                               [](const ConfigFile& c) { return json::compact(serialize_config_file(c)); }};
const Kind<Secrets> kSecrets{deserialize_secrets,
                             [](const Secrets& s) { return json::compact(serialize_secrets(s)); }};
const Kind<std::vector<Contact>> kBook{deserialize_book, [](const std::vector<Contact>& book) {
                                         return json::compact(serialize_book(book));
                                       }};
const Kind<Entry> kEntry{deserialize_entry, [](const Entry& e) { return json::compact(serialize_entry(e)); }};

TEST(StoredRecords, SettingsAndAccountsReadAndWriteAsStored) {
  ConfigFile config;
  config.version = 1;
  config.settings = every_setting_changed();
  // Only three fields are set, so the rest of this account's text spells out the defaults, such as
  // interval_secs 300 and window 250. Keys with default or empty values are written too, down to
  // "enc":"".
  StoredAccount minimal;
  minimal.account.id = "acct_2";
  minimal.account.name = "Home";
  minimal.account.email = "me@home.test";
  config.accounts = {every_account_key_set(), minimal};
  constexpr std::string_view kEveryKeySet =
      R"json({"version":1,"settings":{"start_unified":false,"load_remote_images":true,)json"
      R"json("force_readable_colors":false,"attachment_reminder":false,"theme":"dark",)json"
      R"json("google_client_id":"g-client","microsoft_client_id":"m-client","microsoft_tenant":"contoso",)json"
      R"json("calendar_sync":"full","contacts_path":"/home/ann/Contacts \"book\".json",)json"
      R"json("preview_position":"bottom","grouping":"thread","calendar_mode":"month",)json"
      R"json("sidebar_width":180,"list_width":4294967295,"list_height":0,"contacts_width":410,)json"
      R"json("sidebar_collapsed":true,"send_interval_mins":1,"receive_interval_mins":30},)json"
      R"json("accounts":[{"id":"acct_1","name":"Wörk ☃","email":"ann@example.test",)json"
      R"json("display_name":"Ann \"A\" Example","provider":"office365","color":"#123456",)json"
      R"json("incoming":{"kind":"pop3","host":"pop.example.test","port":995,"security":"starttls",)json"
      R"json("username":"ann","leave_on_server":false},"outgoing":{"host":"smtp.example.test",)json"
      R"json("port":65535,"security":"none","username":"ann@example.test"},"auth_kind":"oauth",)json"
      R"json("signature":{"html":"<p>Ann</p>","text":"Ann\n--","on_new":false,"on_reply":true,)json"
      R"json("above_quote":false},"calendar":{"kind":"caldav","url":"https://dav.example.test/cal/"},)json"
      R"json("auto_reply":{"enabled":true,"subject":"Away","body_text":"Back soon.\tBye",)json"
      R"json("body_html":"<p>Back soon.</p>","once_per_sender":false,"starts_at":-1,)json"
      R"json("ends_at":9007199254740993},"ai":{"html":"<p>Be brief.</p>","text":"Be brief.",)json"
      R"json("situations":[{"id":"sit1","title":"Invoices","html":"<b>pay</b>","text":"pay"},)json"
      R"json({"id":"","title":"Other","html":"","text":""}]},"attachments_dir":"/home/ann/Attachments",)json"
      R"json("sync":{"interval_secs":18446744073709551615,"window":7},"in_unified":false,)json"
      R"json("paused":true,"order":-2147483648,"enc":"c2VhbGVk"},{"id":"acct_2","name":"Home",)json"
      R"json("email":"me@home.test","display_name":"","provider":"other","color":"#0ea5e9",)json"
      R"json("incoming":{"kind":"imap","host":"","port":0,"security":"tls","username":"",)json"
      R"json("leave_on_server":true},"outgoing":{"host":"","port":0,"security":"tls",)json"
      R"json("username":""},"auth_kind":"password","signature":{"html":"","text":"",)json"
      R"json("on_new":false,"on_reply":false,"above_quote":false},"calendar":{"kind":"none",)json"
      R"json("url":""},"auto_reply":{"enabled":false,"subject":"","body_text":"",)json"
      R"json("body_html":"","once_per_sender":false,"starts_at":0,"ends_at":0},"ai":{"html":"",)json"
      R"json("text":"","situations":[]},"attachments_dir":"","sync":{"interval_secs":300,)json"
      R"json("window":250},"in_unified":true,"paused":false,"order":0,"enc":""}]})json";
  expect_stored_form(kConfig, config, kEveryKeySet, "every key set");

  constexpr std::string_view kDefaults =
      R"json({"version":0,"settings":{"start_unified":true,"load_remote_images":false,)json"
      R"json("force_readable_colors":true,"attachment_reminder":true,"theme":"system",)json"
      R"json("google_client_id":"","microsoft_client_id":"","microsoft_tenant":"common",)json"
      R"json("calendar_sync":"limited","contacts_path":"","preview_position":"right",)json"
      R"json("grouping":"none","calendar_mode":"week","sidebar_width":232,"list_width":300,)json"
      R"json("list_height":300,"contacts_width":300,"sidebar_collapsed":false,"send_interval_mins":5,)json"
      R"json("receive_interval_mins":5},"accounts":[]})json";
  // Pins the defaults themselves: changing one in the structs, say sidebar_width from 232, makes
  // ConfigFile{} differ from this text.
  expect_stored_form(kConfig, ConfigFile{}, kDefaults, "a default configuration");
}

TEST(StoredRecords, SecretsReadAndWriteAsStored) {
  constexpr std::string_view kPassword =
      R"json({"kind":"password","incoming":"in \"pw\"","outgoing":"out\\pw"})json";
  // The incoming password tests the quote, the outgoing one the backslash: out\pw has six
  // characters in memory and seven in the stored text, where the backslash is doubled.
  expect_stored_form(kSecrets, Secrets{PasswordSecrets{"in \"pw\"", "out\\pw"}}, kPassword, "password");
  constexpr std::string_view kOAuth =
      R"json({"kind":"oauth","refresh_token":"refresh","access_token":"access","expires_at":-5,)json"
      R"json("client_id":"client","tenant":"common"})json";
  // The "kind" key tells the two forms of Secrets apart, so it has to be written and read for
  // both. The expiry of -5 must keep its sign.
  expect_stored_form(kSecrets, Secrets{OAuthSecrets{"refresh", "access", -5, "client", "common"}}, kOAuth, "oauth");
}

TEST(StoredRecords, AddressBookReadsAndWritesAsStored) {
  // The counts and times sit at their limits: message_count at the unsigned 32-bit maximum,
  // updated_at at the signed 64-bit one. The capitals in the address must survive, as reading does
  // not fold case.
  Contact full{"con_1", "Ann Example", "Ann@Example.test", {"ann@home.test", "a@work.test"},
               "Example Ltd", "+44 20 0000", "Met at \"the\" fair\n2024", true, 4294967295u,
               -1, 1700000000, 9223372036854775807};
  Contact bare;
  bare.id = "con_2";
  bare.name = "";
  bare.email = "bob@example.test";
  constexpr std::string_view kTwoContacts =
      R"json({"contacts":[{"id":"con_1","name":"Ann Example","email":"Ann@Example.test",)json"
      R"json("other_emails":["ann@home.test","a@work.test"],"company":"Example Ltd",)json"
      R"json("phone":"+44 20 0000","notes":"Met at \"the\" fair\n2024","favorite":true,)json"
      R"json("message_count":4294967295,"last_seen":-1,"created_at":1700000000,)json"
      R"json("updated_at":9223372036854775807},{"id":"con_2","name":"","email":"bob@example.test",)json"
      R"json("other_emails":[],)json"
      R"json("company":"","phone":"","notes":"","favorite":false,"message_count":0,)json"
      R"json("last_seen":0,"created_at":0,"updated_at":0}]})json";
  expect_stored_form(kBook, std::vector<Contact>{full, bare}, kTwoContacts, "two contacts");
  // An empty book still writes its "contacts" key with an empty list.
  expect_stored_form(kBook, std::vector<Contact>{}, R"json({"contacts":[]})json", "an empty book");
}

TEST(StoredRecords, OutboxEntriesReadAndWriteAsStored) {
  Entry entry;
  // Recipients are kept as given, with or without a display name, and the angle brackets are not
  // escaped.
  entry.meta = {"out_1", "acct_1", "Wörk", "Re: \"figures\"", {"bob@example.test", "Cy <cy@example.test>"},
                1700000000, 5, "450 4.2.0 try later", 1700000960, true, true};
  entry.raw = "RnJvbTogYW5uQGV4YW1wbGUudGVzdA0KDQpIaQ0K";
  constexpr std::string_view kStalled =
      R"json({"meta":{"id":"out_1","account_id":"acct_1","account_name":"Wörk",)json"
      R"json("subject":"Re: \"figures\"","to":["bob@example.test","Cy <cy@example.test>"],)json"
      R"json("queued_at":1700000000,)json"
      R"json("attempts":5,"last_error":"450 4.2.0 try later","next_attempt_at":1700000960,)json"
      R"json("stalled":true,"automatic":true},"raw":"RnJvbTogYW5uQGV4YW1wbGUudGVzdA0KDQpIaQ0K"})json";
  expect_stored_form(kEntry, entry, kStalled, "a stalled entry");
  Entry fresh;
  fresh.meta.id = "out_2";
  fresh.meta.account_id = "acct_2";
  // A negative time must come back as -1 and not as a huge unsigned number.
  fresh.meta.queued_at = -1;
  constexpr std::string_view kFresh =
      R"json({"meta":{"id":"out_2","account_id":"acct_2","account_name":"","subject":"",)json"
      R"json("to":[],"queued_at":-1,"attempts":0,"last_error":"","next_attempt_at":0,)json"
      R"json("stalled":false,"automatic":false},"raw":""})json";
  expect_stored_form(kEntry, fresh, kFresh, "a fresh entry");
}

TEST(StoredRecords, SealedEnvelopeAndLogChoiceAsStored) {
  // Unlike the records above, the envelope is indented by two spaces and ends at the brace with no
  // newline. The line breaks stand in ordinary literals because \n inside a raw literal would be a
  // backslash and an n.
  const std::string sealed =
      R"json({)json" "\n"
      R"json(  "app": "tovra-email",)json" "\n"
      R"json(  "version": 7,)json" "\n"
      R"json(  "enc": "AAEC+/==")json" "\n"
      R"json(})json";
  auto read = deserialize_sealed(sealed);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->app, "tovra-email");
  // Version 7 must come back as 7: the reader accepts the number it finds, and the writer repeats
  // it instead of putting in one of its own.
  EXPECT_EQ(read->version, 7u);
  EXPECT_EQ(read->enc, "AAEC+/==");
  // The slash in enc must be written bare; JSON would also allow \/, but that would change the
  // bytes.
  EXPECT_EQ(serialize_sealed(*read), sealed);

  using Path = std::optional<std::string>;
  // No path and a path are different choices: the first must come back as nullopt, not as an empty
  // string.
  for (const Path& path : {Path{}, Path{"/var/log/t \"x\".log"}}) {
    const std::string text = serialize_log_settings(LogSettings{path});
    auto parsed = parse_log_settings(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->log_path, path) << text;
  }
  // The loop shows only that writer and reader agree with each other; this fixes the text itself
  // for a path that is set, indented like the envelope.
  EXPECT_EQ(serialize_log_settings(LogSettings{"/var/log/t \"x\".log"}),
            R"json({)json" "\n"
            R"json(  "log_path": "/var/log/t \"x\".log")json" "\n"
            R"json(})json");
}

}  // namespace
}  // namespace tovra
