// The year-archive dialog's commands: which years hold mail, a file name to
// propose, writing a year into an archive (deleting it from the server only
// once the archive is verified) and putting one archived message back.

#include <ctime>

#include "commands/chosen_path.hpp"
#include "commands/command_body.hpp"
#include "commands/mail_changes.hpp"
#include "commands/message_arguments.hpp"
#include "engine/actions/year_archive_job.hpp"

namespace tovra::desktop {
namespace {

// The year now, in the user's time zone.
std::int32_t current_local_year() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, so calls on several threads share no buffer.
  // tm_year counts from 1900: 125 becomes 2025.
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// The years keep the order archivable_years gave them, and a folder with none answers an empty
// array, not null.
Result<json::Value> years(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto found = archivable_years(*call.state, *account, call.args.text("folder"), current_local_year());
  if (!found) return std::move(found).take_error();
  json::Value answer = json::Value::array();
  for (const YearCount& year : *found) answer.push_back({{"year", year.year}, {"count", year.count}});
  return answer;
}

// Only the account's name and the year shape the proposal; the folder is not consulted, so a year
// without mail gets a name too.
Result<json::Value> suggested_name(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  return json::Value(suggested_archive_name(account->name, static_cast<std::int32_t>(call.args.integer("year"))));
}

// The path is checked first, so a relative one is refused before the account is looked up or any
// mail is read. Problems listed in the report come back inside a successful answer; only a failure
// of archive_year itself becomes the command's error.
Result<json::Value> archive(CommandContext& call) {
  auto path = chosen_path(call, "path", "the archive");
  if (!path) return std::move(path).take_error();
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto report = archive_year(*call.state, *account, call.args.text("folder"),
                             static_cast<std::int32_t>(call.args.integer("year")), *path,
                             call.args.boolean("deleteAfter"));
  if (!report) return std::move(report).take_error();
  // Told only when messages really went: a report with 40 archived and 0 deleted sends no notice.
  // std::nullopt takes the place of the UID list, as only the count of deletions is used here.
  if (report->deleted > 0) tell_removed(call, account->id, call.args.text("folder"), std::nullopt);
  json::Value answer = json::Value::object();
  answer["path"] = path->string();
  answer["archived"] = report->archived;
  answer["deleted"] = report->deleted;
  answer["total_bytes"] = report->total_bytes;
  answer["problems"] = report->problems;
  return answer;
}

// Success carries no data, so the page gets null and must tell the outcome from the absence of an
// error.
Result<json::Value> restore(CommandContext& call) {
  auto path = chosen_path(call, "path", "the archive");
  if (!path) return std::move(path).take_error();
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  Status restored = restore_archived(*call.state, *account, call.args.text("folder"), *path, call.args.text("file"));
  if (!restored) return std::move(restored).take_error();
  return json::Value(nullptr);
}

}  // namespace

// The page's names differ from the functions': "archive_year" runs archive above, which calls the
// engine's archive_year.
void add_archive_commands(CommandBodies& bodies) {
  bodies.emplace("archivable_years", years);
  bodies.emplace("suggested_archive_name", suggested_name);
  bodies.emplace("archive_year", archive);
  bodies.emplace("restore_archived", restore);
}

}  // namespace tovra::desktop
