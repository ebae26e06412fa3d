// The program runs in the user's locale (the toolkit sets it from LC_ALL and
// LANG at start-up), but IMAP dates are English whatever the locale: the
// clean-up and year searches, and what an archive records of the dates, must
// come out the same under German month names and decimal commas.

#include <gtest/gtest.h>

#include <clocale>

#include "dovecot_mail_fixture.hpp"
#include "engine/actions/cleanup.hpp"
#include "engine/actions/year_archive_job.hpp"
#include "peers/process.hpp"
#include "support/temp_dir.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;
// de_DE.UTF-8 made into a folder of its own, so the machine need not have it
// generated, and set for the whole process while the object lives.
class GermanLocale {
 public:
  GermanLocale() {
    std::string output;
    if (peers::run_program({"localedef", "-i", "de_DE", "-f", "UTF-8", (dir_ / "de_DE.UTF-8").string()}, &output) != 0) {
      throw std::runtime_error("localedef could not build de_DE.UTF-8 (Debian package locales): " + output);
    }
    saved_ = std::setlocale(LC_ALL, nullptr);
    ::setenv("LOCPATH", dir_.path().c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) throw std::runtime_error("de_DE.UTF-8 could not be set");
  }
  ~GermanLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
    ::unsetenv("LOCPATH");
  }

 private:
  tovra::testing::TempDir dir_;
  std::string saved_;
};

class SearchLocaleTest : public DovecotMailTest {
 protected:
  // What the dialogs ask the server, and what an archive of the year keeps.
  json::Value searches(const fs::path& archive) {
    json::Value seen = json::Value::object();
    seen["years"] = answer("archivable_years", {{"accountId", account_.id}, {"folder", "INBOX"}});
    seen["cleanup"] = answer("cleanup_scan", {{"accountId", account_.id},
                                               {"folder", "INBOX"},
                                               {"options", {{"older_than_days", 400}, {"larger_than_mb", 1}}}});
    (void)answer("archive_year", {{"accountId", account_.id},
                                  {"folder", "INBOX"},
                                  {"year", this_year() - 1},
                                  {"path", archive.string()},
                                  {"deleteAfter", false}});
    seen["archived"] = answer("open_archive", {{"path", archive.string()}})["messages"];
    return seen;
  }

  json::Value answer(const std::string& name, json::Value args) {
    Answer got = call(name, std::move(args));
    if (!got.ok) throw std::runtime_error(name + ": " + got.value.dump());
    return got.value;
  }

  tovra::testing::TempDir out_;
};

TEST_F(SearchLocaleTest, AGermanLocaleAsksTheServerTheSameAndGetsTheSameAnswers) {
  // Dates in months whose German names differ (Dez, Mär, Mai, Okt).
  deliver_at("From: Shop <no-reply@shop.example>\r\nSubject: Receipt\r\n", mid_year(this_year() - 1) - 190 * kDay);
  deliver_at("From: Ann <ann@example.test>\r\nSubject: Photos\r\n", now() - 500 * kDay, "RS", 1'200'000);
  deliver_at("From: News <news@list.example>\r\nSubject: Issue 9\r\nList-Id: <n.list.example>\r\n",
             now() - 800 * kDay, "S");
  deliver_at("From: Bob <bob@example.test>\r\nSubject: Lunch\r\n", mid_year(this_year() - 1) + 120 * kDay);

  const std::int64_t at = now();
  const std::vector<CleanupRule> english_rules = cleanup_rules({.older_than_days = 400, .larger_than_mb = 1}, at);
  const std::string english_year = year_window_criteria(this_year() - 1);
  const json::Value english = searches(out_ / "english.zip");
  ASSERT_GT(english["archived"].size(), 0u);

  GermanLocale german;
  const std::vector<CleanupRule> german_rules = cleanup_rules({.older_than_days = 400, .larger_than_mb = 1}, at);
  ASSERT_EQ(german_rules.size(), english_rules.size());
  for (std::size_t i = 0; i < german_rules.size(); ++i) {
    EXPECT_EQ(german_rules[i].criteria, english_rules[i].criteria);
    EXPECT_EQ(german_rules[i].label, english_rules[i].label);
  }
  EXPECT_EQ(year_window_criteria(this_year() - 1), english_year);
  EXPECT_EQ(searches(out_ / "german.zip"), english);
}

}  // namespace
}  // namespace tovra::desktop::test
