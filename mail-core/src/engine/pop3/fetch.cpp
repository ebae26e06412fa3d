#include "engine/pop3/fetch.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "engine/cache/bodies.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/cache/pop_seen.hpp"
#include "engine/pop3/reply.hpp"
#include "engine/pop3/session.hpp"
#include "engine/pop3/summary.hpp"
#include "engine/state/cache_write.hpp"

namespace tovra {
namespace {

constexpr std::string_view kInbox = "INBOX";
// The prefix of the id of a message without a single header line.
constexpr std::string_view kNumberedId = "num-";

Result<std::vector<pop3::ListingEntry>> list_messages(Pop3Session& session) {
  Result<std::string> listing = pop3_list_command(session, "LIST");
  if (!listing) return std::move(listing).take_error();
  std::vector<pop3::ListingEntry> entries = pop3::parse_listing(*listing);
  // A server without UIDL still works: its messages are known by their headers.
  Result<std::string> uidl = pop3_list_command(session, "UIDL");
  pop3::assign_uidls(entries, uidl ? pop3::parse_uidl(*uidl) : std::map<std::uint32_t, std::string>{});
  return entries;
}

bool already_downloaded(AppState& state, std::string_view account_id, std::string_view uidl) {
  auto cache = state.cache.read();
  if (!cache) return false;
  auto seen = pop_already_seen(**cache, account_id, uidl);
  return seen.ok() && *seen;
}

// Records one downloaded message: its unique id with a new synthetic UID, its
// raw bytes and its summary, all in one write transaction. The number is
// taken under the write lock, so a fetch of the same account in another
// connection (the other program's, say) never takes it too. Nothing when
// another fetch recorded this unique id first. It counts as stored only once
// that transaction's commit succeeded: a failure records nothing, so the
// message stays on the server and is downloaded again next time instead of
// being marked seen without a body.
Result<std::optional<std::uint32_t>> record_message(AppState& state, const Account& account, std::string_view uidl,
                                                    const std::string& raw, Envelope& summary) {
  auto cache = state.cache.lock();
  if (!cache) return std::move(cache).take_error();
  CacheConnection& conn = **cache;
  auto tx = sqlite::Transaction::begin_immediate(conn);
  if (!tx) return not_stored(std::move(tx).take_error());
  // Never fall back to UID 1: that would put this message over another one.
  Result<std::uint32_t> uid = next_pop_uid(conn, account.id);
  if (!uid) return std::move(uid).take_error();
  Status kept = record_pop_seen(conn, account.id, uidl, *uid);
  if (kept && conn.changes() == 0) return std::optional<std::uint32_t>();
  summary.uid = *uid;
  if (kept) kept = store_body(conn, account.id, kInbox, *uid, raw);
  if (kept) kept = upsert_envelopes(conn, {summary});
  if (kept) kept = tx->commit();
  if (kept) kept = cache->commit();
  if (!kept) return not_stored(std::move(kept).take_error());
  return std::optional<std::uint32_t>(*uid);
}

// What a listed message is known by, and its bytes when they had to be read
// to know it.
struct KnownEntry {
  std::string uidl;
  std::optional<std::string> raw;
};

std::string retr_command(const pop3::ListingEntry& entry) { return "RETR " + std::to_string(entry.number); }

Status delete_entry(Pop3Session& session, const pop3::ListingEntry& entry) {
  Result<std::string> deleted = pop3_command(session, "DELE " + std::to_string(entry.number));
  if (!deleted) return std::move(deleted).take_error();
  return {};
}

// DELE for a letter the cache holds already, unless the account leaves mail
// on the server. A letter known only by its number in that pass ("num-", no
// header line at all) may be another one now, as the server renumbers: it is
// never deleted as one kept before.
Status delete_kept(Pop3Session& session, const pop3::ListingEntry& entry, std::string_view uidl,
                   bool leave_on_server) {
  if (leave_on_server || uidl.starts_with(kNumberedId)) return {};
  return delete_entry(session, entry);
}

// The entry's unique id; without one from the server, the headers stand in,
// read with TOP while the server has it, else from the whole message.
Result<KnownEntry> identify_entry(Pop3Session& session, const pop3::ListingEntry& entry, bool& top_works) {
  KnownEntry known{entry.uidl, std::nullopt};
  if (!known.uidl.empty()) return known;
  if (top_works) {
    Result<std::string> headers = read_pop3_multiline(session, "TOP " + std::to_string(entry.number) + " 0");
    if (headers) known.uidl = pop3::header_digest_id(*headers);
    // Refused, or headers that tell nothing apart: read whole messages.
    if (known.uidl.empty()) top_works = false;
  }
  if (known.uidl.empty()) {
    Result<std::string> whole = read_pop3_multiline(session, retr_command(entry));
    if (!whole) return std::move(whole).take_error();
    known.raw = std::move(whole).value();
    known.uidl = pop3::header_digest_id(*known.raw);
    // A message without a single header line has nothing else to go by.
    if (known.uidl.empty()) known.uidl = std::string(kNumberedId) + std::to_string(entry.number);
  }
  return known;
}

// Downloads and stores one new entry, then deletes it from the server unless
// it stays there; its summary, or none when it was stored already.
Result<std::optional<Envelope>> download_entry(AppState& state, const Account& account, Pop3Session& session,
                                               const pop3::ListingEntry& entry, KnownEntry known,
                                               bool leave_on_server) {
  if (!known.raw) {
    Result<std::string> retrieved = read_pop3_multiline(session, retr_command(entry));
    if (!retrieved) return std::move(retrieved).take_error();
    known.raw = std::move(retrieved).value();
  }
  Envelope summary = summarize_pop3_message({account.id, "", known.uidl}, *known.raw);
  summary.account_id = account.id;
  summary.folder = std::string(kInbox);
  summary.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.size, std::numeric_limits<std::uint32_t>::max()));

  Result<std::optional<std::uint32_t>> recorded = record_message(state, account, known.uidl, *known.raw, summary);
  if (!recorded) return std::move(recorded).take_error();
  // Stored by another fetch meanwhile: deleted as one kept before.
  if (!recorded->has_value()) return std::optional<Envelope>();
  // Only now, with the message committed to the cache, may the server let it go.
  if (!leave_on_server) {
    if (Status deleted = delete_entry(session, entry); !deleted) return std::move(deleted).take_error();
  }
  return std::optional<Envelope>(std::move(summary));
}

// Whether a message listed beyond the window can be known as kept without
// reading it: only by the server's own unique id.
bool kept_beyond_window(AppState& state, const Account& account, const pop3::ListingEntry& entry) {
  return !entry.uidl.empty() && already_downloaded(state, account.id, entry.uidl);
}

// The pass over the listing; the caller ends the session either way.
Result<std::vector<Envelope>> fetch_listed(AppState& state, const Account& account, Pop3Session& session,
                                           std::uint32_t window, bool leave_on_server) {
  Result<std::vector<pop3::ListingEntry>> listed = list_messages(session);
  if (!listed) return std::move(listed).take_error();
  const std::vector<pop3::ListingEntry>& entries = *listed;

  std::vector<Envelope> fetched;
  std::uint32_t looked_at = 0;
  bool top_works = true;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (looked_at == window) {
      // Letters kept by an earlier pass whose deletions the server dropped
      // (it ended without QUIT) go now, however far down they are.
      if (!leave_on_server && kept_beyond_window(state, account, *entry)) {
        if (Status deleted = delete_kept(session, *entry, entry->uidl, false); !deleted) return std::move(deleted).take_error();
      }
      continue;
    }
    ++looked_at;
    Result<KnownEntry> known = identify_entry(session, *entry, top_works);
    if (!known) return std::move(known).take_error();
    const std::string uidl = known->uidl;
    if (!already_downloaded(state, account.id, uidl)) {
      auto downloaded = download_entry(state, account, session, *entry, std::move(known).value(), leave_on_server);
      if (!downloaded) return std::move(downloaded).take_error();
      if (downloaded->has_value()) {
        fetched.push_back(std::move(**downloaded));
        continue;
      }
    }
    // Kept before, by an earlier pass or by another fetch just now.
    if (Status deleted = delete_kept(session, *entry, uidl, leave_on_server); !deleted) return std::move(deleted).take_error();
  }
  return fetched;
}

}  // namespace

Result<std::vector<Envelope>> fetch_pop3_inbox(AppState& state, const Account& account, std::string_view secret,
                                               std::uint32_t window, bool leave_on_server,
                                               const net::StreamOptions& options) {
  Result<Pop3Session> connected = connect_pop3(account, secret, options);
  if (!connected) return std::move(connected).take_error();
  Result<std::vector<Envelope>> fetched = fetch_listed(state, account, *connected, window, leave_on_server);
  // After a failed step too: the QUIT has the server carry out the DELEs of
  // the letters kept so far, where the connection still allows it.
  pop3_quit(*connected);
  return fetched;
}

}  // namespace tovra
