#pragma once
// The messages of one sender in one folder, for counting and deleting them
// all at once. The server's FROM search matches any sender whose address
// merely contains the text, so every candidate's own address is compared
// before it counts: deleting "ann@example.test" never takes the mail of
// "joann@example.test".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "message/envelope.hpp"
#include "store/records.hpp"

namespace tovra {

// Most messages found, counted or deleted by one call.
inline constexpr std::uint32_t kMostSenderMessages = 5000;

// A blank address, or one holding CR, LF or NUL, is refused with a sentence;
// none for an address that may be searched for.
Status check_sender_address(std::string_view address);

// Whether a message's sender is exactly this address, ASCII letters compared
// without case; no trimming, no partial match.
bool is_from_address(const Envelope& message, std::string_view address);

// At most `limit` summaries of the sender's messages in the folder. IMAP: the
// server's FROM search in one pooled conversation, the candidates' summaries
// fetched highest UID first and kept when is_from_address. POP3: the newest
// `limit` cached rows of the folder, filtered the same way ("cache
// unavailable" when the cache lock is broken).
Result<std::vector<Envelope>> count_from_address(AppState& state, const Account& account, const std::string& folder,
                                                 std::string_view address, std::uint32_t limit);

// count_from_address with kMostSenderMessages, then delete_on_server of what
// it found, and "Deleted {n} message(s) from {address} in {folder}
// ({account})" logged. Nothing found: 0, nothing deleted or logged.
Result<std::uint32_t> delete_from_address(AppState& state, const Account& account, const std::string& folder,
                                          std::string_view address);

}  // namespace tovra
