#pragma once
// The POP3 line protocol as pure functions: status lines, the lines of a
// multi-line reply, the LIST and UIDL listings and the XOAUTH2 initial
// response. The session (engine/pop3/session.hpp) owns the socket and feeds
// these the bytes it reads.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "net/stream/response_code.hpp"

namespace tovra::pop3 {

// One status line as read, its line end included or not. "+OK …" gives the
// rest of the line trimmed; "-ERR …" fails with the rest trimmed (possibly
// empty); any other line fails with the whole line; an empty or blank line
// (the end of the stream) fails with "the server closed the connection".
Result<std::string> parse_status_line(std::string_view line);

// What a refused USER, PASS or AUTH says when its response code (RFC 2449,
// 3206; see net::split_response_code) names the server's state rather than
// the credentials: the mailbox held by another session (IN-USE), a sign-in
// too soon after the last (LOGIN-DELAY), a fault of the server for now
// (SYS/TEMP) or for good (SYS/PERM). None for AUTH or no code at all.
std::optional<net::ServerState> server_state_code(std::string_view code);

// One line of a multi-line reply, as read up to and including its LF.
// Nothing for the terminating "." line; otherwise the line without its line
// end and with one leading dot removed (dot-unstuffing).
std::optional<std::string_view> unstuff_line(std::string_view line);

struct ListingEntry {
  std::uint32_t number = 0;
  std::uint64_t size = 0;
  std::string uidl;  // filled in from UIDL; empty when the server named none
  bool operator==(const ListingEntry&) const = default;
};

// The lines of a LIST reply that are a message number and a size, in the
// server's order; every other line is skipped.
std::vector<ListingEntry> parse_listing(std::string_view body);

// Message number to unique id from a UIDL reply; lines that do not parse are
// skipped.
std::map<std::uint32_t, std::string> parse_uidl(std::string_view body);

// Gives each entry its unique id; an entry the server named none for keeps an
// empty one (see header_digest_id).
void assign_uidls(std::vector<ListingEntry>& entries, const std::map<std::uint32_t, std::string>& uidls);

// The id of a message on a server without UIDL: "hdr-" and the SHA-256 (hex)
// of its header lines, from TOP n 0 or the whole message alike. A message
// number would not do: the server renumbers when mail is deleted elsewhere,
// and a new message under a number seen before would be skipped for good.
// Fields that mailbox stores rewrite when a message is read (Status,
// X-Status, X-UID, X-Keywords, X-Mozilla-Status) are left out. Empty when
// the text holds no header line at all.
std::string header_digest_id(std::string_view message);

// The Base64 text sent with AUTH XOAUTH2.
std::string xoauth2_initial_response(std::string_view user, std::string_view access_token);

// Bytes as UTF-8 text: every byte that is not part of a well-formed sequence
// becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace tovra::pop3
