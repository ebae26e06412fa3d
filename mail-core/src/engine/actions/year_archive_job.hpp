#pragma once
// Moving one calendar year of a folder into a year archive, and putting
// single archived messages back: the server side of the archive writer in
// message/archive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/whole_range.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// Each year's search looks at no more than this many messages, the newest.
inline constexpr std::uint32_t kArchiveYearLimit = 5000;

// The years a year archive can be made of: IMAP writes a date's year in four
// digits, and the window below ends on 1 January of the next year. A server
// refuses a window outside them as a bad command.
inline constexpr WholeRange kArchiveYears{1000, 9998};

// "SINCE 1-Jan-{year} BEFORE 1-Jan-{year + 1}".
std::string year_window_criteria(std::int32_t year);

// "tovra-email-{slug}-{year}.zip": the slug keeps the name's letters and
// digits of any script (A to Z lower-cased) joined by single "-".
std::string suggested_archive_name(std::string_view account_name, std::int32_t year);

struct YearCount {
  std::int32_t year = 0;
  std::uint32_t count = 0;
};

// The years from current_year back ten more that hold mail in the folder,
// newest first. A failed year counts as empty unless every year failed: then
// the first failure is the answer, so an unreachable account never passes
// for an empty folder. POP3 is refused.
Result<std::vector<YearCount>> archivable_years(AppState& state, const Account& account, const std::string& folder,
                                                std::int32_t current_year);

struct YearArchiveReport {
  std::uint64_t archived = 0;
  std::uint64_t deleted = 0;
  std::uint64_t total_bytes = 0;
  std::vector<std::string> problems;  // "message {uid}: {}", then the removal's failure
};

// Downloads the year's messages one at a time into a private spool folder
// beside nothing but themselves (never all in memory; each download and the
// removal with a deadline of its own, so a large year is not cut short by
// the search's), has the archive
// written and verified at path, and only then, when asked, deletes exactly
// the archived messages from the server. The UIDs act only in the mailbox the
// search found them in (its UIDVALIDITY, the account's version): once a
// download finds the folder made again the rest are not fetched, and the
// removal, checked the same way, removes nothing then. Logs "Archived {n} message(s) from
// {year} to {path} ({m} removed from the server)". A path that is no place
// for it (check_destination) is refused before anything is fetched, and so
// is a second archive of one path at a time: "another archive is being
// written to {path} right now". The spool and the temporary zip are named
// in a WorkRecord while it runs, so a killed run's are removed at the next
// start.
Result<YearArchiveReport> archive_year(AppState& state, const Account& account, const std::string& folder,
                                       std::int32_t year, const std::filesystem::path& path, bool delete_after);

// For tests of a mailbox changed mid-run: run after each message is kept
// in the spool, with how many are. An empty function (the default) runs nothing.
void set_archive_download_hook(std::function<void(std::size_t)> hook);

// Uploads one archived message into folder, flagged seen, and logs
// "Restored {file} into {folder} ({account})". The archive is not changed.
Status restore_archived(AppState& state, const Account& account, const std::string& folder,
                        const std::filesystem::path& path, const std::string& file);

}  // namespace tovra
