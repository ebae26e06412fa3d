// A row an earlier release cached, which kept every text and every recipient
// as the message gave them, is listed bounded by both programs: the page's
// list and tovramail's lines and JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/cache/schema.hpp"
#include "message/render/shown_envelope.hpp"
#include "store/account_store.hpp"
#include "test_host_fixture.hpp"

namespace tovra::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecipients = 100'000;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// As the release before kept it: a subject and a sender name of one letter
// and 100,000 combining marks, an address of 200,000 letters and 100,000
// recipients.
Envelope unbounded_row(const std::string& account_id) {
  Envelope row;
  row.account_id = account_id;
  row.folder = "INBOX";
  row.uid = 1;
  row.subject = "a" + repeated("\xCC\x81", 100'000);
  row.from.name = "Z" + repeated("\xCC\x81", 100'000);
  row.from.address = std::string(200'000, 'z') + "@example.test";
  for (std::size_t i = 0; i < kRecipients; ++i) {
    row.to.push_back({"Reader " + std::to_string(i), "reader" + std::to_string(i) + "@example.test"});
  }
  row.preview = repeated("\xCC\x81", 100'000);
  row.date = 1'700'000'000;
  return row;
}

std::string tovramail(const fs::path& config, std::vector<std::string> words) {
  std::vector<std::string> argv = {TOVRAMAIL_PATH, "--config-dir", config.string()};
  argv.insert(argv.end(), words.begin(), words.end());
  std::string printed;
  const int status = peers::run_program(argv, &printed);
  EXPECT_EQ(status, 0) << printed.substr(0, 300);
  return printed;
}

std::size_t longest_line(const std::string& text) {
  std::size_t longest = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  return longest;
}

// The row as every list gives it: recipients cut to the bound and counted,
// the texts bounded.
void expect_listed(const json::Value& row) {
  ASSERT_EQ(row["to"].size(), kMaxListedRecipients) << row.dump().substr(0, 300);
  EXPECT_EQ(row["to"][0]["address"], "reader0@example.test");
  EXPECT_EQ(row["to_more"], kRecipients - kMaxListedRecipients);
  EXPECT_LT(row["subject"].get<std::string>().size(), 200u);
  EXPECT_LT(row["from"]["name"].get<std::string>().size(), 200u);
  EXPECT_LT(row["from"]["address"].get<std::string>().size(), 4000u);
  EXPECT_TRUE(row["from"]["address"].get<std::string>().ends_with("\xE2\x80\xA6")) << "a cut address is marked";
  EXPECT_LT(row["preview"].get<std::string>().size(), 200u);
}

TEST(EarlierRows, AnUnboundedCachedRowIsListedBoundedByBothPrograms) {
  Host host;
  const fs::path config = host.config_dir();
  auto saved = save_cache_only_account(config);
  ASSERT_TRUE(saved.ok()) << saved.error();
  {
    auto cache = open_cache(config);
    ASSERT_TRUE(cache.ok()) << cache.error();
    ASSERT_TRUE(upsert_envelopes(*cache, {unbounded_row(saved->id)}).ok());
  }

  for (const char* command : {"list_messages", "cached_messages"}) {
    SCOPED_TRACE(command);
    const Response listed = invoke(host.port(), command, {{"accountId", saved->id}, {"folder", "INBOX"}});
    ASSERT_EQ(listed.status, 200) << listed.body.substr(0, 300);
    EXPECT_LT(listed.body.size(), 20'000u) << "the page is given the row as lists show it";
    const json::Value rows = json::Value::parse(listed.body);
    ASSERT_EQ(rows.size(), 1u);
    expect_listed(rows[0]);
  }

  const std::string lines = tovramail(config, {"list", "--account", "Home", "--folder", "INBOX"});
  EXPECT_NE(lines.find("a\xCC\x81"), std::string::npos) << lines.substr(0, 300);
  EXPECT_LT(longest_line(lines), 1000u) << "a line of the list stays a line";

  const json::Value printed =
      json::Value::parse(tovramail(config, {"--json", "list", "--account", "Home", "--folder", "INBOX"}));
  ASSERT_EQ(printed["messages"].size(), 1u);
  expect_listed(printed["messages"][0]);
}

}  // namespace
}  // namespace tovra::desktop
