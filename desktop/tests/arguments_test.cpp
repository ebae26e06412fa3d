// Reading a call's arguments: each case is a command, the object the front end
// sent, and the answer of the reading (the error sentence, or "" when it read).

#include <gtest/gtest.h>

#include "arguments.hpp"

namespace tovra::desktop {
namespace {

// Checks how a command's payload is read against the command's spec, without running any command.
// The helper here looks up the spec, reads the payload and reduces the outcome to one string,
// which the table of cases compares with the exact sentence expected. A payload of nullopt stands
// for a call that brought bytes instead of JSON. The last test keeps the arguments themselves and
// asks for them by key and type.
std::string reading(std::string_view command, std::optional<json::Value> payload) {
  const CommandSpec* spec = find_command(command);
  // A misspelt command in a case shows up as a failed comparison instead of a null spec being
  // dereferenced below.
  if (!spec) return "no such command";
  Result<Arguments> read = read_arguments(*spec, payload);
  return read ? "" : read.error();
}

// One row of the table; the payload stays text until the test parses it, so a failure can print it
// just as it was written.
struct Case {
  const char* command;
  const char* payload;  // JSON
  std::string answer;
};

class ArgumentErrors : public ::testing::TestWithParam<Case> {};

// Compares whole sentences, so a change of wording, key or position in an error has to be made in
// the table too.
TEST_P(ArgumentErrors, AsTheTableSays) {
  const Case& c = GetParam();
  EXPECT_EQ(reading(c.command, json::Value::parse(c.payload)), c.answer) << c.payload;
}

// A wrong JSON kind is an "invalid type", while an integer outside the range is an "invalid
// value". The edges are tried on both sides: a limit of 4294967295 reads and 4294967296 does not.
// Unknown keys, such as "extra", are ignored. One error is reported even when several keys are
// missing: archive_year without year, path and deleteAfter names only year. List positions count
// from zero, so the bad element in [1,"2"] is reported at [1]. The last case shows that both ends
// of the signed 64-bit range are accepted as event times.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentErrors,
    ::testing::Values(
        // Optional arguments: missing or null are absent.
        Case{"list_messages", R"({"accountId":"a","folder":"INBOX"})", ""},
        Case{"list_messages", R"({"accountId":"a","folder":"INBOX","limit":null,"refresh":null})", ""},
        Case{"list_messages", R"({"accountId":"a","folder":"INBOX","limit":4294967295,"refresh":false})", ""},
        Case{"list_folders", R"({"accountId":"a","extra":[1,2]})", ""},
        // Missing: the first one in reading order is named.
        Case{"set_seen", R"({"accountId":"a","folder":"INBOX","uids":[1]})",
             "invalid args `seen` for command `set_seen`: command set_seen missing required key seen"},
        Case{"set_seen", R"({})",
             "invalid args `accountId` for command `set_seen`: command set_seen missing required key accountId"},
        Case{"archive_year", R"({"accountId":"a","folder":"f"})",
             "invalid args `year` for command `archive_year`: command archive_year missing required key year"},
        // Null where a value is required.
        Case{"list_folders", R"({"accountId":null})",
             "invalid args `accountId` for command `list_folders`: invalid type: null, expected a string"},
        Case{"set_seen", R"({"accountId":"a","folder":"f","uids":[1],"seen":null})",
             "invalid args `seen` for command `set_seen`: invalid type: null, expected a boolean"},
        // Wrong types.
        Case{"list_messages", R"({"accountId":"a","folder":"INBOX","refresh":"yes"})",
             "invalid args `refresh` for command `list_messages`: invalid type: string \"yes\", expected a boolean"},
        Case{"open_message", R"({"accountId":"a","folder":"f","uid":"7"})",
             "invalid args `uid` for command `open_message`: invalid type: string \"7\", expected a whole number "
             "from 1 to 4294967295"},
        Case{"open_message", R"({"accountId":"a","folder":"f","uid":1.5})",
             "invalid args `uid` for command `open_message`: invalid type: floating point `1.5`, expected a "
             "whole number from 1 to 4294967295"},
        Case{"set_flagged", R"({"accountId":"a","folder":"f","uids":[1,"2"],"flagged":true})",
             "invalid args `uids` for command `set_flagged`: invalid type: string \"2\", expected a whole number "
             "from 1 to 4294967295 at [1]"},
        Case{"reorder_accounts", R"({"ids":"a,b"})",
             "invalid args `ids` for command `reorder_accounts`: invalid type: string \"a,b\", expected a list"},
        Case{"save_account", R"({"account":[]})",
             "invalid args `account` for command `save_account`: invalid type: a list, expected an object Account"},
        // Out of range.
        Case{"list_messages", R"({"accountId":"a","folder":"INBOX","limit":-1})",
             "invalid args `limit` for command `list_messages`: invalid value: integer `-1`, expected an unsigned "
             "32-bit integer"},
        Case{"list_messages", R"({"accountId":"a","folder":"INBOX","limit":4294967296})",
             "invalid args `limit` for command `list_messages`: invalid value: integer `4294967296`, expected an "
             "unsigned 32-bit integer"},
        Case{"archive_year", R"({"accountId":"a","folder":"f","year":2147483648,"path":"p","deleteAfter":false})",
             "invalid args `year` for command `archive_year`: invalid value: integer `2147483648`, expected a "
             "whole number from 1000 to 9998"},
        Case{"save_attachment", R"({"accountId":"a","folder":"f","uid":1,"index":-2,"destDir":"d"})",
             "invalid args `index` for command `save_attachment`: invalid value: integer `-2`, expected a "
             "non-negative integer"},
        Case{"list_events", R"({"from":-9223372036854775808,"to":9223372036854775807})", "",}));

// With no object to look in, the failure falls on the first key the command requires.
TEST(Arguments, ABytesPayloadIsRefusedForTheFirstKey) {
  EXPECT_EQ(reading("list_folders", std::nullopt),
            "invalid args `accountId` for command `list_folders`: command list_folders expected a value for key "
            "accountId but the IPC call used a bytes payload");
  // The same payload reads without error here, so bytes are not refused as such, only when a key
  // has to be found in them.
  EXPECT_EQ(reading("list_accounts", std::nullopt), "");
}

// Covers what the table cannot show, as it sees only errors: that the values come back under the
// right key with the right type.
TEST(Arguments, ReadValuesComeBackTyped) {
  const CommandSpec& spec = *find_command("list_messages");
  // The limit is null and refresh is left out, the two ways of being absent; both must come back
  // as nullopt, not as zero or false.
  auto read = read_arguments(spec, json::Value::parse(R"({"accountId":"a","folder":"F","limit":null})"));
  // Has to stop the test on failure, because the lines below reach into the result.
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->text("accountId"), "a");
  EXPECT_EQ(read->optional_u32("limit"), std::nullopt);
  EXPECT_EQ(read->optional_boolean("refresh"), std::nullopt);

  auto flags = read_arguments(*find_command("set_seen"),
                              json::Value::parse(R"({"accountId":"a","folder":"F","uids":[3,4294967295],"seen":true})"));
  ASSERT_TRUE(flags.ok());
  // 4294967295 is the largest 32-bit value; it would come back changed if the list passed through
  // a signed or narrower type on the way.
  EXPECT_EQ(flags->u32_list("uids"), (std::vector<std::uint32_t>{3, 4294967295u}));
  EXPECT_TRUE(flags->boolean("seen"));
}

}  // namespace
}  // namespace tovra::desktop
