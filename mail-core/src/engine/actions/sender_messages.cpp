/*
 * Finds the messages one exact sender has in a folder and, when asked, deletes them.
 * count_from_address checks the address, then reads cached rows for a POP3 account or runs a FROM
 * search on the server for any other kind. Both routes end in keep_exact, which applies
 * is_from_address to each candidate. delete_from_address starts from that same result, so it
 * removes nothing the exact comparison did not keep.
 */
#include "engine/actions/sender_messages.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/delete.hpp"
#include "engine/sync/listed_folder.hpp"
#include "engine/sync/fetch_envelopes.hpp"
#include "engine/sync/search.hpp"
#include "engine/sync/server_task.hpp"
#include "store/log.hpp"

namespace tovra {
namespace {

// Candidates are fetched in slices so that a short address matching many
// other senders costs a few round trips, not one enormous FETCH.
constexpr std::size_t kFetchSlice = 500;

// `limit` caps the whole of `found`, not one call's share, so the list can be filled slice by
// slice. With 4999 kept and a limit of 5000, the next match is taken and the rest of the slice is
// dropped.
void keep_exact(std::vector<Envelope>& found, std::vector<Envelope> candidates, std::string_view address,
                std::uint32_t limit) {
  for (Envelope& candidate : candidates) {
    if (found.size() >= limit) return;
    if (is_from_address(candidate, address)) found.push_back(std::move(candidate));
  }
}

Result<std::vector<Envelope>> search_server(AppState& state, const Account& account, const std::string& folder,
                                            std::string_view address, std::uint32_t limit) {
  // An IMAP quoted string can't hold CR, LF or NUL, so the address must have passed
  // check_sender_address before it is placed here.
  const std::string criteria = "FROM \"" + quote_imap_string(address) + "\"";
  Result<std::vector<Envelope>> found =
      run_server_task<std::vector<Envelope>>(state, account, [&](const std::string& secret) {
        return imap::run_pooled_for(state, account, secret,
            [&](imap::PooledSession& session) -> Result<std::vector<Envelope>> {
              Result<std::vector<std::uint32_t>> uids = search_uids(session, folder, criteria);
              if (!uids) return std::move(uids).take_error();
              std::vector<Envelope> exact;
              // 1200 UIDs make slices of 500, 500 and 200; the min keeps the last one inside the
              // list. No further slice is fetched once `exact` is full.
              for (std::size_t at = 0; at < uids->size() && exact.size() < limit; at += kFetchSlice) {
                const auto end = uids->begin() + static_cast<std::ptrdiff_t>(std::min(uids->size(), at + kFetchSlice));
                std::vector<std::uint32_t> slice(uids->begin() + static_cast<std::ptrdiff_t>(at), end);
                Result<std::vector<Envelope>> candidates = fetch_envelopes(session, account.id, folder, slice);
                // One failed slice fails the whole search, and matches from earlier slices are
                // dropped, so a caller never takes a partial list for a full one.
                if (!candidates) return candidates;
                keep_exact(exact, std::move(*candidates), address, limit);
              }
              // A UID names a message only under one UIDVALIDITY, so the value is copied while the
              // session that supplied it is still at hand.
              for (Envelope& envelope : exact) envelope.listed_validity = session.selected_validity;
              return exact;
            });
      });
  if (!found) return found;
  for (Envelope& envelope : *found) envelope.account_id = account.id;
  return found;
}

Result<std::vector<Envelope>> search_cache(AppState& state, const Account& account, const std::string& folder,
                                           std::string_view address, std::uint32_t limit) {
  auto cache = state.cache.read();
  if (!cache) return std::move(cache).take_error();
  // Here `limit` bounds the rows read, before the filter: with a limit of 100, a match in row 101
  // is not seen.
  Result<std::vector<Envelope>> page = cached_envelopes(**cache, account.id, folder, limit);
  if (!page) return page;
  std::vector<Envelope> exact;
  keep_exact(exact, std::move(*page), address, limit);
  return exact;
}

}  // namespace

Status check_sender_address(std::string_view address) {
  if (is_blank(address)) return fail("the sender's address is blank");
  // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
  // end before it.
  if (address.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return fail("the sender's address contains a line break or NUL character");
  }
  return {};
}

bool is_from_address(const Envelope& message, std::string_view address) {
  return message.from.address.size() == address.size() && ascii_lower(message.from.address) == ascii_lower(address);
}

Result<std::vector<Envelope>> count_from_address(AppState& state, const Account& account, const std::string& folder,
                                                 std::string_view address, std::uint32_t limit) {
  if (Status checked = check_sender_address(address); !checked) return std::move(checked).take_error();
  if (account.incoming.kind == IncomingKind::pop3) return search_cache(state, account, folder, address, limit);
  return search_server(state, account, folder, address, limit);
}

Result<std::uint32_t> delete_from_address(AppState& state, const Account& account, const std::string& folder,
                                          std::string_view address) {
  // A sender with 6000 matches loses at most 5000 in one call.
  Result<std::vector<Envelope>> found = count_from_address(state, account, folder, address, kMostSenderMessages);
  if (!found) return std::move(found).take_error();
  if (found->empty()) return 0u;
  Result<ShownUids> shown = shown_as_found(state, account, folder, *found);
  if (!shown) return std::move(shown).take_error();
  if (auto deleted = delete_on_server(state, account, *shown); !deleted) return std::move(deleted).take_error();
  append_log(state.config_dir, "Deleted " + std::to_string(shown->uids.size()) + " message(s) from " +
                                   std::string(address) + " in " + imap::mailbox_display_name(folder) + " (" +
                                   account.name + ")");
  return static_cast<std::uint32_t>(shown->uids.size());
}

}  // namespace tovra
