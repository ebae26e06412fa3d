/*
 * Decides which newly cached messages get an automatic reply, composes the replies and queues them
 * in the outbox; nothing is sent here. The queueing function first settles since when the reply
 * has been answering, then takes each message through the eligibility test, the once-per-sender
 * check, composing and queueing. The cache carries both the start time and the answered senders
 * from one pass to the next, so the steps that read and write it must agree on the sender key.
 */
#include "engine/passes/auto_reply.hpp"

#include <optional>

#include "common/text.hpp"
#include "engine/cache/auto_replied.hpp"
#include "engine/passes/auto_reply_since.hpp"
#include "engine/pop3/reply.hpp"
#include "engine/state/cache_write.hpp"
#include "message/compose/compose.hpp"
#include "message/drafts/recipient_check.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"

namespace tovra {
namespace {

// When the reply began answering; none when the cache cannot tell, in which
// case nothing is answered: old mail must never be.
std::optional<std::int64_t> answering_since(AppState& state, const Account& account, bool active, std::int64_t now) {
  std::optional<std::int64_t> since;
  // The callback fills in the time, but it counts only if the whole write succeeded; otherwise the
  // caller gets none and queues nothing.
  Status kept = write_cache(state.cache, [&](CacheConnection& conn) -> Status {
    if (!active) return forget_auto_reply_since(conn, account.id);
    Result<std::int64_t> noted = note_auto_reply_active(conn, account.id, now);
    if (!noted) return std::move(noted).take_error();
    since = *noted;
    return {};
  });
  log_unkept(state.config_dir, "when the automatic reply began", kept);
  return kept ? since : std::nullopt;
}

bool already_answered(AppState& state, const Account& account, const std::string& key) {
  auto held = state.cache.read();
  // A cache that cannot be read counts as not answered.
  if (!held) return false;
  Result<bool> answered = already_auto_replied(**held, account.id, key);
  return answered.ok() && *answered;
}

void remember_answered(AppState& state, const Account& account, const std::string& key, std::int64_t now) {
  log_unkept(state.config_dir, "whom the automatic reply answered", write_cache(state.cache, [&](CacheConnection& conn) {
               return record_auto_reply(conn, account.id, key, now);
             }));
}

}  // namespace

// Both ends are inclusive: with a start of 100 and an end of 200, times 100 and 200 are active, 99
// and 201 are not.
bool auto_reply_active(const AutoReply& reply, std::int64_t now) {
  if (!reply.enabled) return false;
  if (is_blank(reply.body_text) && is_blank(reply.body_html)) return false;
  if (reply.starts_at != 0 && now < reply.starts_at) return false;
  if (reply.ends_at != 0 && now > reply.ends_at) return false;
  return true;
}

std::string answered_sender_key(std::string_view address) { return ascii_lower(trim(address)); }

bool may_auto_reply_to(const Envelope& message, const std::vector<Account>& accounts, std::int64_t since) {
  const std::string_view sender = trim(message.from.address);
  if (sender.empty() || sender.find('@') == std::string_view::npos) return false;
  // One cut short for showing is not the sender's; nor is a longer one sent to.
  if (address_problem(sender)) return false;
  if (message.bulk) return false;
  const std::string key = ascii_lower(sender);
  // Keeps the user's own accounts from answering one another.
  for (const Account& account : accounts) {
    if (ascii_lower(trim(account.email)) == key) return false;
  }
  if (message.seen) return false;
  // Inclusive: with a start of 1000, a message dated 1000 is answered and one dated 999 is not.
  return message.date >= since;
}

Draft auto_reply_draft(const Account& account, const Envelope& message) {
  const AutoReply& reply = account.auto_reply;
  Draft draft;
  draft.account_id = account.id;
  draft.to = {message.from};
  draft.subject = is_blank(reply.subject) ? reply_subject(message.subject) : reply.subject;
  draft.body_html = reply.body_html;
  draft.body_text = reply.body_text;
  draft.in_reply_to = message.message_id;
  draft.references = {message.message_id};
  return draft;
}

std::uint64_t queue_auto_replies(AppState& state, const Account& account, const std::vector<Envelope>& kept,
                                 const PassOptions& options) {
  const std::int64_t now = options.now();
  const bool active = auto_reply_active(account.auto_reply, now);
  // Called before the early return, even with no new mail, since an inactive pass must forget the
  // old start time and an active one must note it.
  std::optional<std::int64_t> since = answering_since(state, account, active, now);
  if (!active || !since || kept.empty()) return 0;

  const std::vector<Account> accounts = load_accounts(state.config_dir);
  std::uint64_t queued = 0;
  for (const Envelope& message : kept) {
    if (!may_auto_reply_to(message, accounts, *since)) continue;
    const std::string key = answered_sender_key(message.from.address);
    if (account.auto_reply.once_per_sender && already_answered(state, account, key)) continue;

    const Draft draft = auto_reply_draft(account, message);
    Result<ComposedMessage> composed = compose_message(account, draft);
    if (!composed) continue;
    // The block ends in a line break and has no blank line, so the composed message's own headers
    // continue the same header section.
    const std::string raw = std::string(kAutoReplyHeaderBlock) + pop3::decode_utf8_lossy(composed->raw);
    Result<Queued> entry = queue_message(state.config_dir, account.id, account.name, draft.subject,
                                         {message.from.address}, raw, /*automatic=*/true, now);
    if (!entry) continue;
    // Only after the entry is queued: a sender whose reply failed to compose or queue is not
    // marked as answered.
    remember_answered(state, account, key, now);
    ++queued;
    append_log(state.config_dir, "Auto-reply queued to " + message.from.address);
  }
  return queued;
}

}  // namespace tovra
