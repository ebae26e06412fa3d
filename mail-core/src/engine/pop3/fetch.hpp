#pragma once
// The POP3 fetch: brings an account's new messages into the cache.
//
// It lists the server's messages, walks them from the newest down for at
// most `window` of them, and downloads each one whose unique id the account
// has not downloaded before. Every downloaded message is recorded at once, in
// one write transaction — its `pop_seen` row with a number no other fetch of
// the account can take, its raw bytes and its summary row — and only then
// deleted from the server (unless the account leaves mail there). So a fetch
// that fails half-way leaves the messages it got visible in the cache, and
// the server never loses a message the cache does not hold.
//
// Without leave-on-server every letter the cache holds is deleted from the
// server: a pass ends with QUIT after a failed step too while the
// conversation is still in step, and a letter kept by an earlier pass whose
// deletion the server dropped (a connection lost before QUIT) gets its DELE
// at the next pass, wherever it is in the listing.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "message/envelope.hpp"
#include "net/stream/stream.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// The new messages' summaries, newest first, each in folder "INBOX". When a
// step fails the error sentence is returned, after a QUIT where the
// connection still allows one (see pop3_quit).
Result<std::vector<Envelope>> fetch_pop3_inbox(AppState& state, const Account& account, std::string_view secret,
                                               std::uint32_t window, bool leave_on_server,
                                               const net::StreamOptions& options = {});

}  // namespace tovra
