#include "engine/actions/year_archive_job.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/test_hook.hpp"
#include "common/utf8.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/sync/append.hpp"
#include "engine/sync/delete.hpp"
#include "engine/sync/listed_folder.hpp"
#include "engine/sync/load_message_body.hpp"
#include "engine/sync/search.hpp"
#include "engine/sync/server_task.hpp"
#include "message/archive/archive_reader.hpp"
#include "message/archive/year_archive.hpp"
#include "store/chosen_destination.hpp"
#include "store/log.hpp"
#include "store/work_record.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// A folder only this user can read, removed with everything in it when the
// object goes.
class SpoolFolder {
 public:
  static Result<SpoolFolder> create() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) return fail("could not find a folder for temporary files: " + error.message());
    std::string name = (base / "tovra-archive-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return fail("could not make a temporary folder in " + base.string());
    return SpoolFolder(fs::path(name));
  }
  SpoolFolder(SpoolFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  SpoolFolder& operator=(SpoolFolder&&) = delete;
  ~SpoolFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path file(std::size_t index) const { return path_ / (std::to_string(index) + ".eml"); }

 private:
  explicit SpoolFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Spool files need no flushing: they live only until the archive is written.
Status write_spool_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail("could not keep the message in " + path.parent_path().string());
  return {};
}

Result<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("could not read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::string year_window_criteria(std::int32_t year) {
  return "SINCE 1-Jan-" + std::to_string(year) + " BEFORE 1-Jan-" + std::to_string(static_cast<std::int64_t>(year) + 1);
}

std::string suggested_archive_name(std::string_view account_name, std::int32_t year) {
  std::string slug;
  bool pending_dash = false;
  for (std::size_t at = 0; at < account_name.size();) {
    std::size_t length = 0;
    const char32_t c = decode_utf8(account_name, at, length);
    if (is_letter_or_digit(c)) {
      if (pending_dash && !slug.empty()) slug += '-';
      pending_dash = false;
      if (c >= U'A' && c <= U'Z') {
        slug += static_cast<char>(c - U'A' + U'a');
      } else {
        slug.append(account_name.substr(at, length));
      }
    } else {
      pending_dash = true;
    }
    at += length;
  }
  const std::string year_text = std::to_string(year);
  return slug.empty() ? "tovra-email-" + year_text + ".zip" : "tovra-email-" + slug + "-" + year_text + ".zip";
}

Result<std::vector<YearCount>> archivable_years(AppState& state, const Account& account, const std::string& folder,
                                                std::int32_t current_year) {
  if (account.incoming.kind == IncomingKind::pop3) {
    return fail("archiving needs server-side search, which POP3 doesn't have");
  }
  std::vector<YearCount> years;
  std::optional<std::string> first_failure;
  bool any_answered = false;
  for (std::int32_t year = current_year; year >= current_year - 10; --year) {
    auto found = search_on_server(state, account, folder, year_window_criteria(year), kArchiveYearLimit);
    if (!found) {
      if (!first_failure) first_failure = found.error();
      continue;
    }
    any_answered = true;
    if (!found->empty()) years.push_back({year, static_cast<std::uint32_t>(found->size())});
  }
  if (!any_answered && first_failure) return fail(*first_failure);
  return years;
}

namespace {

TestHook<std::size_t>& download_hook() {
  static TestHook<std::size_t> held;
  return held;
}

// Recorded while it runs, so what a kill leaves of it (the spool, the
// temporary zip and libzip's) is found at the next start.
Result<WorkRecord> claim_archive_record(const AppState& state, const fs::path& path) {
  auto record = WorkRecord::begin(state.config_dir, archive_temporary_path(path));
  if (!record) return std::move(record).take_error();
  if (!*record) return fail("another archive is being written to " + path.string() + " right now");
  return std::move(**record);
}

// The year's messages in the folder, newest first, as the search found
// them: the job acts by their UIDs only in that mailbox, so each download
// and the removal compare its UIDVALIDITY and the account's version.
struct YearMessages {
  ShownMailbox mailbox;
  std::vector<Envelope> rows;
};

Result<YearMessages> list_year_messages(AppState& state, const Account& account, const std::string& folder,
                                        std::int32_t year) {
  auto found = search_on_server(state, account, folder, year_window_criteria(year), kArchiveYearLimit);
  if (!found) return std::move(found).take_error();
  if (found->empty()) {
    return fail("there is no mail from " + std::to_string(year) + " in " + imap::mailbox_display_name(folder));
  }
  Result<ShownUids> shown = shown_as_found(state, account, folder, *found);
  if (!shown) return std::move(shown).take_error();
  YearMessages listed{.mailbox = std::move(shown->mailbox), .rows = std::move(found).value()};
  std::stable_sort(listed.rows.begin(), listed.rows.end(),
                   [](const Envelope& a, const Envelope& b) { return a.date > b.date; });
  return listed;
}

// One message's raw text, compared with the mailbox the search found it in;
// `changed` says whether the folder was found made again.
Result<std::string> download_one(AppState& step, const Account& account, const ShownMailbox& mailbox,
                                 std::uint32_t uid, bool& changed) {
  return run_server_task<std::string>(step, account, [&](const std::string& secret) {
    return run_on_shown(step, account, secret, mailbox, [&](imap::PooledSession& session) {
      Result<std::string> raw = detail::fetch_body(session, mailbox.folder, uid);
      changed = changed || session.listed->changed;
      return raw;
    });
  });
}

// Each message goes to the spool as it arrives, so memory holds one at a
// time; the ones that came, in spool order. One that could not be fetched or
// kept is a problem of the report.
std::vector<Envelope> download_to_spool(AppState& state, const Account& account, const YearMessages& listed,
                                        const SpoolFolder& spool, YearArchiveReport& report) {
  std::vector<Envelope> downloaded;
  for (const Envelope& envelope : listed.rows) {
    // A year may hold thousands of messages, more than one deadline allows
    // over a slow line: each download has a deadline of its own.
    AppState step = with_fresh_deadline(state);
    bool changed = false;
    auto raw = download_one(step, account, listed.mailbox, envelope.uid, changed);
    Status kept = raw ? write_spool_file(spool.file(downloaded.size()), *raw) : Status(fail_again(raw, raw.error()));
    if (!kept) {
      report.problems.push_back("message " + std::to_string(envelope.uid) + ": " + kept.error());
      // The folder made again (or the account saved): no UID left names
      // what the search found.
      if (changed || kept.kind() == FailureKind::stopped) break;
      continue;
    }
    downloaded.push_back(envelope);
    download_hook().run(downloaded.size());
  }
  return downloaded;
}

// Only what was archived, in the mailbox the search found it in.
void delete_archived(AppState& state, const Account& account, const ShownMailbox& mailbox,
                     const std::vector<Envelope>& archived, YearArchiveReport& report) {
  ShownUids shown{.mailbox = mailbox, .uids = {}};
  for (const Envelope& envelope : archived) shown.uids.push_back(envelope.uid);
  AppState step = with_fresh_deadline(state);
  if (Result<Removal> deleted = delete_on_server(step, account, shown); deleted) {
    report.deleted = shown.uids.size();
    if (*deleted == Removal::left_marked) report.problems.push_back(left_marked_note(shown.uids.size(), mailbox.folder));
  } else {
    report.problems.push_back("archived, but could not remove them from the server: " + deleted.error());
  }
}

}  // namespace

void set_archive_download_hook(std::function<void(std::size_t)> hook) { download_hook().set(std::move(hook)); }

Result<YearArchiveReport> archive_year(AppState& given, const Account& account, const std::string& folder,
                                       std::int32_t year, const fs::path& path, bool delete_after) {
  AppState state = marked(given);
  // Refused before any mail is fetched; the archive replaces the file whole.
  if (auto fit = check_destination(state.config_dir, path); !fit) return std::move(fit).take_error();
  auto record = claim_archive_record(state, path);
  if (!record) return std::move(record).take_error();
  auto listed = list_year_messages(state, account, folder, year);
  if (!listed) return std::move(listed).take_error();
  auto spool = SpoolFolder::create();
  if (!spool) return std::move(spool).take_error();
  if (Status named = record->name({archive_temporary_path(path)}, {spool->path()}); !named) {
    return std::move(named).take_error();
  }

  YearArchiveReport report;
  const std::vector<Envelope> downloaded = download_to_spool(state, account, *listed, *spool, report);
  if (downloaded.empty()) return fail("none of the messages could be downloaded \u2014 nothing was archived");
  auto index = write_year_archive(path, account.name, account.email, folder, year, downloaded,
                                  [&](std::size_t at) { return read_whole(spool->file(at)); });
  if (!index) return std::move(index).take_error();
  report.archived = index->count;
  report.total_bytes = index->total_bytes;

  if (delete_after) delete_archived(state, account, listed->mailbox, downloaded, report);
  append_log(state.config_dir, "Archived " + std::to_string(report.archived) + " message(s) from " +
                                   std::to_string(year) + " to " + path.string() + " (" +
                                   std::to_string(report.deleted) + " removed from the server)");
  return report;
}

Status restore_archived(AppState& state, const Account& account, const std::string& folder, const fs::path& path,
                        const std::string& file) {
  auto raw = read_archived_eml(path, file);
  if (!raw) return std::move(raw).take_error();
  Status uploaded = run_server_task<void>(state, account, [&](const std::string& secret) {
    return pool_append_sent_copy(state, account, secret, folder, *raw);
  });
  if (!uploaded) return uploaded;
  append_log(state.config_dir,
             "Restored " + file + " into " + imap::mailbox_display_name(folder) + " (" + account.name + ")");
  return {};
}

}  // namespace tovra
