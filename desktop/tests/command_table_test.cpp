// The command table against the front end's list of commands, and what the
// dispatcher answers for names it has no body for and names it does not know.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

#include "command_table.hpp"
#include "commands/command_body.hpp"
#include "desktop_fixture.hpp"

namespace tovra::desktop::test {
namespace {

// name | mode | S when the body takes the shared state | arguments in reading order
constexpr std::string_view kExpectedTable = R"(
list_folders|async|S|accountId text
cached_folders|async|S|accountId text
list_messages|async|S|accountId text, folder text, limit u32?, refresh bool?
cached_messages|async|S|accountId text, folder text, limit u32?
unified_inbox|async|S|limit u32?, refresh bool?
unified_search|async|S|query text, limit u32?
open_message|async|S|accountId text, folder text, uid u32, loadRemoteImages bool?, uidValidity u32?, accountVersion u32?
search_messages|async|S|accountId text, folder text, query text, limit u32?
set_seen|async|S|accountId text, folder text, uids list of u32, seen bool, uidValidity u32?, accountVersion u32?
set_flagged|async|S|accountId text, folder text, uids list of u32, flagged bool, uidValidity u32?, accountVersion u32?
move_messages|async|S|accountId text, folder text, uids list of u32, dest text, uidValidity u32?, accountVersion u32?
archive_messages|async|S|accountId text, folder text, uids list of u32, uidValidity u32?, accountVersion u32?
delete_messages|async|S|accountId text, folder text, uids list of u32, uidValidity u32?, accountVersion u32?
count_from_sender|async|S|accountId text, folder text, address text
delete_from_sender|async|S|accountId text, folder text, address text
save_attachment|async|S|accountId text, folder text, uid u32, index size, destDir text, uidValidity u32?, accountVersion u32?
export_pdf|async|S|accountId text, folder text, uid u32, path text, uidValidity u32?, accountVersion u32?
reply_draft|async|S|accountId text, folder text, uid u32, replyAll bool, uidValidity u32?, accountVersion u32?
forward_draft|async|S|accountId text, folder text, uid u32, uidValidity u32?, accountVersion u32?
check_draft|sync|S|draft record Draft
signature_preview|sync|S|accountId text, isReply bool
send_message|async|S|draft record Draft
save_draft|async|S|draft record Draft
open_composer|async||spec record WindowSpec
keep_composer|async|S|window text, composer record KeptComposer
kept_composer|async|S|window text, opensLink bool?
forget_composer|async|S|window text
open_message_window|async||accountId text, folder text, uid u32, title text, uidValidity u32?, accountVersion u32?
list_accounts|sync|S|
opening_account|sync|S|
accounts_config_path|sync|S|
oauth_console|sync||vendor text
guess_account|sync||email text, provider text?, kind text?
frontend_ready|sync||
open_external|sync||url text
remote_image|async||url text
send_all|async|S|
send_now|async|S|
receive_all|async|S|
oauth_sign_in|async|S|accountId text, loginHint text
save_account|async|S|account record Account, password text?, smtpPassword text?
delete_account|async|S|id text
reorder_accounts|async|S|ids list of text
test_account|async|S|id text
save_signature|async|S|accountId text, signature record Signature
list_events|async|S|from i64, to i64, refresh bool?
cleanup_scan|async|S|accountId text, folder text, options record? CleanupOptions
cleanup_delete|async|S|accountId text, folder text, uids list of u32, uidValidity u32?, accountVersion u32?
archivable_years|async|S|accountId text, folder text
archive_year|async|S|accountId text, folder text, year i32, path text, deleteAfter bool
restore_archived|async|S|accountId text, folder text, path text, file text
suggested_archive_name|sync|S|accountId text, year i32
open_archive|async|S|path text
read_archived|async|S|path text, file text
export_archived|async|S|path text, file text, dest text
export_archived_pdf|async|S|archivePath text, file text, path text
reveal_file|sync||path text
clear_auto_replies|async|S|accountId text
list_outbox|sync|S|
outbox_damaged|sync|S|
cancel_queued|sync|S|id text
retry_queued|sync|S|id text
find_contacts|sync|S|needle text
list_contacts|sync|S|needle text?
save_contact|sync|S|contact record Contact
delete_contact|sync|S|id text
contacts_file_path|sync|S|
move_contacts|sync|S|path text
harvest_contacts|sync|S|
get_settings|sync|S|
set_settings|sync|S|settings record Settings
reveal_config|sync|S|
export_settings|sync|S|path text
import_settings|sync|S|path text, replaceSettings bool?
doctor|sync|S|
log_file_path|sync|S|
set_log_file_path|sync|S|path text
read_log|sync|S|
clear_log|sync|S|
open_log|sync|S|
cli_status|sync||
install_cli|sync||
uninstall_cli|sync||
list_skills|sync||
read_skill|sync||name text
install_skill|sync||name text
uninstall_skill|sync||name text
)";

// Renders one table entry in the format of the expected text, so that a mismatch shows up as two
// readable lines. A spec with a text argument and a draft record would end in "accountId text,
// draft record Draft".
std::string row_text(const CommandSpec& spec) {
  std::string row = std::string(spec.name) + "|" + (spec.mode == Mode::sync ? "sync" : "async") + "|" +
                    (spec.needs_state ? "S" : "") + "|";
  // Arguments are joined in the order the spec holds them, which makes that order part of the
  // comparison.
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    const ArgSpec& arg = spec.args[i];
    // The separator goes before each argument but the first, so a command without arguments ends
    // in the bare bar.
    if (i > 0) row += ", ";
    row += std::string(arg.key) + " " + std::string(arg_type_name(arg.type));
    // The record's type name is added only where there is one; plain types leave it empty.
    if (!arg.record.empty()) row += " " + std::string(arg.record);
  }
  return row;
}

// Splits the expected text into one string per command and keeps their order, ready to be compared
// with the rendered table.
std::vector<std::string> expected_rows() {
  std::vector<std::string> rows;
  std::istringstream in{std::string(kExpectedTable)};
  for (std::string line; std::getline(in, line);) {
    // The raw literal begins with a line break, which gives an empty first line; without this
    // check it would count as a row.
    if (!line.empty()) rows.push_back(line);
  }
  return rows;
}

// A value every argument type accepts.
json::Value valid_value(ArgType type) {
  // There is no default branch, so compilers that warn about unhandled enumerators can point at a
  // new argument type here. The null after the switch is reached only by a value outside the
  // listed ones.
  switch (type) {
    case ArgType::text:
    case ArgType::optional_text: return "x";
    case ArgType::u32:
    case ArgType::optional_u32:
    case ArgType::i32:
    case ArgType::i64:
    // One is in range for all the integer types above, signed or unsigned.
    case ArgType::size: return 1;
    case ArgType::boolean:
    case ArgType::optional_boolean: return true;
    case ArgType::u32_list: return json::Value::array({1, 2});
    case ArgType::text_list: return json::Value::array({"a"});
    case ArgType::record:
    case ArgType::optional_record: return json::Value::object();
  }
  return nullptr;
}

// Compares the whole table in order, so a renamed, moved or added command fails until the expected
// text is changed with it.
TEST(CommandTable, EveryNameKindAndArgumentInReadingOrder) {
  std::vector<std::string> actual;
  // The conditional expression in the loop yields one of these two counters itself, not a copy, so
  // adding to it updates the right one.
  std::size_t sync = 0, async = 0;
  for (const CommandSpec& spec : command_table()) {
    actual.push_back(row_text(spec));
    (spec.mode == Mode::sync ? sync : async) += 1;
  }
  EXPECT_EQ(actual, expected_rows());
  // The fixed totals, 47 and 40 making 87, catch a row dropped from the table and the expected
  // text alike, which the comparison above would let through.
  EXPECT_EQ(actual.size(), 87u);
  EXPECT_EQ(async, 47u);
  EXPECT_EQ(sync, 40u);
}

// Lookup has to be by the exact name: other letter case, a trailing space, a mere prefix and an
// empty name all find nothing.
TEST(CommandTable, NamesMatchExactly) {
  EXPECT_NE(find_command("list_messages"), nullptr);
  for (std::string_view name : {"List_messages", "list_messages ", "list", "", "LIST_ACCOUNTS"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
}

// Gives the dispatcher tests the desktop fixture; the table tests above use plain TEST because
// they need no running state.
class DispatcherTest : public DesktopTest {};

// An empty name gets the same sentence, with two spaces where the name would stand.
TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
  for (std::string name : {"no_such_command", "List_accounts", "frontend_ready2", ""}) {
    EXPECT_EQ(call(name), error("Command " + name + " not found")) << name;
  }
}

// Holds at any stage of the work: rows with a body are skipped, and once no row is left without
// one the loop simply checks nothing and the final sum still has to match.
TEST_F(DispatcherTest, EveryCommandWithoutABodyYetSaysSoWithValidArguments) {
  const CommandBodies& bodies = command_bodies();
  int unbuilt = 0;
  for (const CommandSpec& spec : command_table()) {
    if (bodies.contains(spec.name)) continue;
    json::Value args = json::Value::object();
    // Optional arguments are filled in too, so nothing about the arguments can be the reason for
    // the refusal.
    for (const ArgSpec& arg : spec.args) args[std::string(arg.key)] = valid_value(arg.type);
    EXPECT_EQ(call(std::string(spec.name), args), error(std::string(spec.name) + " is not built yet"));
    // Its arguments are still read first.
    const bool has_required = std::any_of(spec.args.begin(), spec.args.end(), [](const ArgSpec& arg) {
      // An argument is required unless its type is one of the four optional ones. Commands without
      // required arguments cannot fail when called bare, so they are left out of the next check.
      return arg.type != ArgType::optional_text && arg.type != ArgType::optional_u32 &&
             arg.type != ArgType::optional_boolean && arg.type != ArgType::optional_record;
    });
    if (has_required) {
      // Called with no arguments, the command must complain about them and not say that it is
      // unbuilt. Only the start is compared because the rest names the argument and the command.
      EXPECT_EQ(call(std::string(spec.name)).value.get<std::string>().rfind("invalid args `", 0), 0u) << spec.name;
    }
    ++unbuilt;
  }
  // Every body answers a row of the table, so none is out of reach.
  for (const auto& [name, body] : bodies) {
    // Looks in the opposite direction from the loop above: a body registered under a misspelt name
    // would have no row and fail here.
    EXPECT_TRUE(std::any_of(command_table().begin(), command_table().end(),
                            [&](const CommandSpec& spec) { return spec.name == name; }))
        << name;
  }
  // Each row is either counted as unbuilt or has a body, so the two numbers add up to the table. A
  // name listed twice in the table would break the sum.
  EXPECT_EQ(unbuilt + bodies.size(), command_table().size());
}

// The flag is read straight after dispatch with no waiting, so the callback must already have run
// inside that call.
TEST_F(DispatcherTest, ASynchronousCommandAnswersBeforeDispatchReturns) {
  bool answered = false;
  ASSERT_TRUE(dispatcher_.dispatch(Call{"accounts_config_path", json::Value::object(), [&](Answer) { answered = true; }}));
  EXPECT_TRUE(answered);
}

// Replaces the main thread with a list that the test empties by hand. That makes it visible
// whether the answer is delivered directly from a worker or handed over first.
TEST_F(DispatcherTest, AnAsynchronousCommandAnswersOnTheMainThread) {
  // Work is posted from another thread while the test polls the list, so both sides take this
  // lock.
  std::mutex mutex;
  std::vector<std::function<void()>> main_thread;
  shell_.set_main_thread([&](std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex);
    main_thread.push_back(std::move(work));
  });
  std::promise<Answer> answered;
  ASSERT_TRUE(dispatcher_.dispatch(Call{"send_all", json::Value::object(), [&](Answer a) { answered.set_value(a); }}));
  auto answer = answered.get_future();
  // Waits up to 1000 times 10 ms, about ten seconds. The lock is released before each sleep, or
  // the worker could hardly post.
  for (int waited = 0; waited < 1000; ++waited) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!main_thread.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The work has been posted but not run, so the answer must still be outstanding; a ready future
  // would mean that it bypassed the main thread.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The list is emptied under the lock and run outside it, because posted work that posted again
    // would otherwise lock the same mutex twice.
    posted.swap(main_thread);
  }
  // Also ends the test if the wait above ran out; going on would block forever on an answer that
  // nobody delivers.
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  // With an empty outbox the pass still answers in full, with zeros and an empty list.
  EXPECT_EQ(answer.get(), ok(json::Value::parse(R"({"sent":0,"failed":0,"waiting":0,"problems":[]})")));
}

}  // namespace
}  // namespace tovra::desktop::test
