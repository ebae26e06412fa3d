#pragma once
// Opening a signed-in IMAP session for an account: the connection with the
// security the account asks for, the sign-in by password or OAuth token, and
// the server's folder delimiter.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "engine/imap/session.hpp"
#include "net/stream/stream.hpp"
#include "store/records.hpp"

namespace tovra::imap {

// A signed-in session with what the engine remembers beside it.
// The folder an action by UID names messages of, and the UIDVALIDITY its
// UIDs were shown under (0: none); selecting that folder compares
// (engine/sync/listed_folder.hpp).
struct ListedFolder {
  std::string folder;
  std::uint32_t uid_validity = 0;
  bool changed = false;  // set when selecting found the UIDs name other messages now
  std::uint32_t server_validity = 0;  // the server's UIDVALIDITY when it differed
  std::string refusal;                // the sentence then; empty: folder_changed's
};

struct PooledSession {
  Session session;
  std::string delimiter = "/";          // learned at sign-in
  std::optional<std::string> selected;  // folder selected on the session, if any
  // UIDVALIDITY the SELECT of `selected` gave (0: none), which cannot change
  // while the folder stays selected.
  std::uint32_t selected_validity = 0;
  // Set while an action by UID runs on the session.
  std::optional<ListedFolder> listed;
};

// How the connection is secured. Security tls means TLS from the first byte
// only on 993; on other ports it means STARTTLS (which must then be offered).
enum class ImapTransport { plain, implicit_tls, starttls };
ImapTransport imap_transport_for(Security security, std::uint16_t port);

// Fails with the sentences the user sees: "this account has no incoming mail
// server set", "could not reach {host}:{port} — {cause}", "{host}:{port}
// stopped responding — {cause}" for a server reached that then ran out of
// time, or the advice of explain_imap_login_error. `secret` is the password
// or the OAuth access token.
Result<PooledSession> connect_imap(const Account& account, std::string_view secret,
                                   const net::StreamOptions& options = {});

// The same with the transport chosen by the caller rather than by the
// account's security and port.
Result<PooledSession> connect_imap_over(const Account& account, std::string_view secret,
                                        ImapTransport transport, const net::StreamOptions& options = {});

// A refused sign-in as a failure. A response code that names the server's
// state (INUSE, LIMIT, UNAVAILABLE) is said as that state, never as a wrong
// password; a refusal of the credentials (a NO from the server, whatever its
// words, or words that name the sign-in) gets the provider's advice (a
// refused sign-in); any other text is "could not sign in to {host} as {email}
// — {text}", which leaves the account's name to the lines that gather several
// accounts.
Error explain_imap_login_error(std::string_view error, const Account& account, bool server_said_no = false);

// LOGOUT, waiting for the reply; every failure is ignored; then the
// connection is closed.
void imap_logout(PooledSession& session);

}  // namespace tovra::imap
