#include "engine/sync/search.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <set>

#include "engine/imap/pool.hpp"
#include "engine/sync/fetch_envelopes.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/server_task.hpp"

namespace tovra {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Splits criteria into pieces: a quoted string (with its quotes, escapes as
// sent), a run of other non-space bytes, or a run of spaces.
std::vector<std::string_view> criteria_pieces(std::string_view criteria) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < criteria.size()) {
    std::size_t start = i;
    if (criteria[i] == '"') {
      ++i;
      while (i < criteria.size() && criteria[i] != '"') i += criteria[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, criteria.size());
    } else if (criteria[i] == ' ') {
      while (i < criteria.size() && criteria[i] == ' ') ++i;
    } else {
      while (i < criteria.size() && criteria[i] != ' ' && criteria[i] != '"') ++i;
    }
    pieces.push_back(criteria.substr(start, i - start));
  }
  return pieces;
}

// The text a quoted string stands for.
std::string unquote(std::string_view quoted) {
  std::string text;
  std::string_view inner = quoted.substr(1, quoted.size() >= 2 && quoted.back() == '"' ? quoted.size() - 2 : quoted.size() - 1);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
    text += inner[i];
  }
  return text;
}

}  // namespace

std::string quote_imap_string(std::string_view text) {
  std::string doubled;
  for (char c : text) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string out;
  for (char c : doubled) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string imap_search_date(std::int64_t unix_seconds) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string fallback = "1-Jan-1970";
  if (unix_seconds < -377705023201LL || unix_seconds > 253402207200LL) return fallback;
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return fallback;
  return std::to_string(tm.tm_mday) + "-" + kMonths[static_cast<std::size_t>(tm.tm_mon)] + "-" +
         std::to_string(tm.tm_year + 1900);
}

Result<imap::CommandText> uid_search_command(std::string_view criteria) {
  if (criteria.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return fail("the search text contains a line break or NUL character");
  }
  imap::CommandBuilder command("UID SEARCH");
  if (is_ascii(criteria)) return command.line_text(criteria, "search text").build();
  // The caller's text stays exactly as written; only the strings that carry
  // other bytes become literals.
  imap::CommandText text;
  text.pieces.back() = "UID SEARCH CHARSET UTF-8 ";
  for (std::string_view piece : criteria_pieces(criteria)) {
    if (is_ascii(piece)) {
      text.pieces.back() += piece;
      continue;
    }
    std::string bytes = piece.front() == '"' ? unquote(piece) : std::string(piece);
    text.pieces.back() += "{" + std::to_string(bytes.size()) + "}";
    text.literals.push_back(std::move(bytes));
    text.pieces.emplace_back();
  }
  return text;
}

Result<std::vector<std::uint32_t>> search_uids(imap::PooledSession& session, const std::string& folder,
                                               std::string_view criteria) {
  Result<FolderCounts> selected = select_folder(session, folder);
  if (!selected) return std::move(selected).take_error();
  // A message marked \Deleted is never a result: a server without UIDPLUS
  // may keep such messages after a move or a delete.
  Result<imap::Reply> reply = session.session.run(uid_search_command("UNDELETED " + std::string(criteria)));
  if (!reply) return fail_again(reply, "search failed: " + reply.error());
  std::set<std::uint32_t, std::greater<>> found;
  for (const imap::Response& response : reply->untagged) {
    if (const auto* data = std::get_if<imap::SearchData>(&response)) found.insert(data->numbers.begin(), data->numbers.end());
  }
  return std::vector<std::uint32_t>(found.begin(), found.end());
}

Result<std::vector<std::uint32_t>> pool_search(AppState& state, const Account& account, std::string_view secret,
                                               const std::string& folder, std::string_view criteria) {
  return imap::run_pooled_for(state, account, secret,
                              [&](imap::PooledSession& session) { return search_uids(session, folder, criteria); });
}

Result<std::vector<Envelope>> search_on_server(AppState& state, const Account& account, const std::string& folder,
                                               std::string_view criteria, std::uint32_t limit) {
  // Refused criteria fail before any sign-in or network work.
  if (Result<imap::CommandText> command = uid_search_command(criteria); !command) {
    return std::move(command).take_error();
  }
  // The matches are UIDs of the folder as the search selected it, and their
  // summaries are fetched while it stays selected: a folder made again in
  // between cannot lend them another message's summary.
  std::uint32_t validity = 0;
  Result<std::vector<Envelope>> found =
      run_server_task<std::vector<Envelope>>(state, account, [&](const std::string& secret) {
        return imap::run_pooled_for(state, account, secret, [&](imap::PooledSession& session) -> Result<std::vector<Envelope>> {
          Result<std::vector<std::uint32_t>> uids = search_uids(session, folder, criteria);
          if (!uids) return std::move(uids).take_error();
          if (uids->size() > limit) uids->resize(limit);
          validity = session.selected_validity;
          if (uids->empty()) return std::vector<Envelope>{};
          return fetch_envelopes(session, account.id, folder, *uids);
        });
      });
  if (!found) return found;
  for (Envelope& envelope : *found) {
    envelope.account_id = account.id;
    envelope.listed_validity = validity;
  }
  return found;
}

}  // namespace tovra
