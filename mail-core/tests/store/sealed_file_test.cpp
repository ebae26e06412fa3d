// Reading and writing whole sealed files: accounts.json, settings exports and
// the sealed-or-plain rule every sealed file kind is read with.
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "store/config_file.hpp"
#include "store/records_json.hpp"
#include "store/seal.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::IsolatedHome;
using testing::read_file;
using testing::write_file;

// Builds an equal record on each call, so tests can write one copy and compare the result with
// another. The enc text is only carried along as a string here; no test unseals it.
ConfigFile sample_config() {
  ConfigFile config;
  config.version = 1;
  config.settings.theme = "dark";
  StoredAccount stored;
  stored.account.id = "acct_1";
  stored.account.name = "Work";
  stored.account.email = "me@example.test";
  stored.account.incoming.host = "imap.example.test";
  stored.account.incoming.port = 993;
  stored.account.outgoing.host = "smtp.example.test";
  stored.account.outgoing.port = 587;
  stored.enc = "c2VhbGVk";
  config.accounts.push_back(stored);
  return config;
}

// A tiny record for the kind words whose own records live elsewhere: one
// required key, as the outbox and address-book records have.
struct Tiny {
  std::string id;
};
// Serves as the record reader passed to read_sealed_or_plain. A missing id comes back as an error
// result, and unknown keys are ignored.
Result<Tiny> read_tiny(std::string_view text) {
  return json::read_document<Tiny>(text, [](const json::Value& root) {
    return Tiny{json::ObjectReader(root, "").required_text("id")};
  });
}

// No sealing key is prepared beforehand, unlike in the tests that call seal() directly, so
// write_config_file has to work in a fresh home.
TEST(ConfigFileWriter, WritesASealedEnvelopeThatReadsBack) {
  IsolatedHome home;
  const auto path = home.config_dir() / "accounts.json";
  ASSERT_TRUE(write_config_file(home.config_dir(), path, sample_config()).ok());

  const std::string bytes = read_file(path);
  EXPECT_TRUE(bytes.starts_with("{\n  \"app\": \"tovra-email\",\n  \"version\": 1,\n  \"enc\": \""));
  EXPECT_EQ(bytes.find("me@example.test"), std::string::npos) << "nothing readable on disk";
  EXPECT_FALSE(std::filesystem::exists(home.config_dir() / "accounts.json.tmp"));

  auto read = parse_config_bytes(bytes);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, sample_config());

  // The sealed plain text is the compact record with every key in order.
  auto envelope = deserialize_sealed(bytes);
  // Unseals the envelope by hand, bypassing parse_config_bytes, to look at the plain text itself
  // rather than at the record read from it.
  auto plain = unseal(envelope->enc);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_TRUE(plain->starts_with(R"({"version":1,"settings":{"start_unified":true,)")) << *plain;
}

// The version checked is the one inside the sealed record. The writer must keep the 0 and not
// raise it to 1, also when the target lies outside the configuration folder.
TEST(ConfigFileWriter, KeepsTheVersionItIsGiven) {
  IsolatedHome home;
  ConfigFile config = sample_config();
  config.version = 0;
  const auto path = home.root() / "export" / "tovra-email-settings.json";
  ASSERT_TRUE(write_config_file(home.config_dir(), path, config).ok());
  EXPECT_EQ(parse_config_bytes(read_file(path))->version, 0u);
}

TEST(ConfigFileWriter, FailureLeavesTheOldFileWhole) {
  IsolatedHome home;
  const auto path = home.config_dir() / "accounts.json";
  ASSERT_TRUE(write_config_file(home.config_dir(), path, sample_config()).ok());
  // Comparing raw bytes is stricter than comparing records: sealing draws a new nonce, so even
  // rewriting the same configuration would change them.
  const std::string before = read_file(path);
  // A folder where the temporary file must go makes the write step fail.
  std::filesystem::create_directories(home.config_dir() / "accounts.json.tmp");
  ConfigFile changed = sample_config();
  changed.settings.theme = "light";
  auto written = write_config_file(home.config_dir(), path, changed);
  ASSERT_FALSE(written.ok());
  // Only the start of the message is compared, because the system's own reason follows the colon.
  EXPECT_TRUE(written.error().starts_with("could not write " + (home.config_dir() / "accounts.json.tmp").string() + ": "))
      << written.error();
  EXPECT_EQ(read_file(path), before);
}

TEST(SealedOrPlain, EveryFileKindReadsSealedAndPlain) {
  IsolatedHome home;
  // The key must exist before seal() is used, since that call takes only the text and its result
  // is dereferenced unchecked below.
  ASSERT_TRUE(ensure_sealing_key(home.config_dir()).ok());

  const std::string plain_config = json::compact(serialize_config_file(sample_config()));
  Sealed sealed_config{kSettingsLabel, 1, *seal(plain_config)};
  EXPECT_EQ(*parse_config_bytes(serialize_sealed(sealed_config)), sample_config());
  EXPECT_EQ(*parse_config_bytes(plain_config), sample_config());

  for (const char* kind : {"outbox", "contacts"}) {
    // Neither the label nor version 7 matches what the program writes, yet the envelope is read,
    // so the kind comes from the caller and not from the file.
    Sealed envelope{"any label", 7, *seal(R"({"id":"out_1"})")};
    auto sealed = read_sealed_or_plain<Tiny>(serialize_sealed(envelope), kind, read_tiny);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    EXPECT_EQ(sealed->id, "out_1");
    auto plain = read_sealed_or_plain<Tiny>(R"({"id":"out_2","extra":true})", kind, read_tiny);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(plain->id, "out_2");
  }
}

// The wording depends on how far reading got. A plain text that does not fit is "not a" file of
// its kind, a sealed text that opens but holds the wrong record is "damaged", and a failure to
// unseal keeps its own message.
TEST(SealedOrPlain, ErrorsNameTheKindAndTheReason) {
  IsolatedHome home;
  ASSERT_TRUE(ensure_sealing_key(home.config_dir()).ok());

  // An envelope with empty sealed text is read as a plain record from its own
  // text: a ConfigFile finds its version there, an outbox entry does not.
  const std::string empty_envelope = serialize_sealed(Sealed{kOutboxLabel, 1, ""});
  auto config = parse_config_bytes(empty_envelope);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->version, 1u);
  EXPECT_EQ(config->settings, default_settings());
  EXPECT_TRUE(config->accounts.empty());
  auto outbox = read_sealed_or_plain<Tiny>(empty_envelope, "outbox", read_tiny);
  ASSERT_FALSE(outbox.ok());
  EXPECT_EQ(outbox.error(), "not a Tovra Email outbox file: missing field `id`");

  // The envelope has a version, but the sealed record inside does not. The outer number is not
  // used to fill the gap, so the read fails.
  auto wrong_shape = parse_config_bytes(serialize_sealed(Sealed{kSettingsLabel, 1, *seal(R"({"settings":{}})")}));
  ASSERT_FALSE(wrong_shape.ok());
  EXPECT_EQ(wrong_shape.error(), "the settings file is damaged: missing field `version`");

  // The sealed text is valid JSON and opens correctly; it fails only because its root is a list
  // where the record reader needs an object.
  auto contacts = read_sealed_or_plain<Tiny>(serialize_sealed(Sealed{kContactsLabel, 1, *seal("[]")}), "contacts", read_tiny);
  ASSERT_FALSE(contacts.ok());
  EXPECT_EQ(contacts.error(), "the contacts file is damaged: invalid type: a list, expected an object");

  auto garbage = parse_config_bytes("not json");
  ASSERT_FALSE(garbage.ok());
  EXPECT_TRUE(garbage.error().starts_with("not a Tovra Email settings file: parse error at line 1, column 2"))
      << garbage.error();

  // "AAAA" is valid Base64 for three bytes, fewer than the 12 of the nonce, so unsealing stops
  // before any record is read.
  auto corrupt = parse_config_bytes(serialize_sealed(Sealed{kSettingsLabel, 1, "AAAA"}));
  ASSERT_FALSE(corrupt.ok());
  EXPECT_EQ(corrupt.error(), "ciphertext too short") << "unseal's own text, unchanged";
}

}  // namespace
}  // namespace tovra
