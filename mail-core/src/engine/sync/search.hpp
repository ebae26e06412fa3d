#pragma once
// Searching a folder on the server, and the text helpers that callers use to
// build search criteria.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "message/envelope.hpp"
#include "engine/imap/command.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// Every backslash doubled, then every double quote preceded by a backslash;
// no surrounding quotes.
std::string quote_imap_string(std::string_view text);

// The UTC calendar date of an instant as "%-d-%b-%Y" ("17-Jul-1996");
// instants outside the representable range give "1-Jan-1970".
std::string imap_search_date(std::int64_t unix_seconds);

// The UID SEARCH command for criteria as the caller composed them. Criteria
// holding CR, LF or NUL are refused; criteria with other than ASCII bytes are
// sent with CHARSET UTF-8 and every quoted string or atom holding such bytes
// as a literal, so the server reads the text exactly.
Result<imap::CommandText> uid_search_command(std::string_view criteria);

// Selects the folder and runs the search, messages marked \Deleted left out;
// the matching UIDs, highest first, without repeats. Failure: "search
// failed: {}".
Result<std::vector<std::uint32_t>> search_uids(imap::PooledSession& session, const std::string& folder,
                                               std::string_view criteria);

Result<std::vector<std::uint32_t>> pool_search(AppState& state, const Account& account, std::string_view secret,
                                               const std::string& folder, std::string_view criteria);

// The summaries of the `limit` highest matching UIDs, with account_id set, in
// the server's reply order. Nothing is written to the cache.
Result<std::vector<Envelope>> search_on_server(AppState& state, const Account& account, const std::string& folder,
                                               std::string_view criteria, std::uint32_t limit);

}  // namespace tovra
