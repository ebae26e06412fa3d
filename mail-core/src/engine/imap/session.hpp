#pragma once
// One IMAP conversation over a Stream: command tags, sending commands (with
// their literals), reading until the tagged reply, and one typed method per
// command the engine uses.
//
// Error texts: a tagged NO gives the server's response text ("[CODE] text"),
// a BAD gives "the server did not accept the command: …" (worded apart from
// a refused sign-in, which a BAD after it is not), a BYE before the reply
// gives "the server ended the session: …"; broken connections give the
// stream's text (which names closed or reset connections). After a connection or parse failure the
// session is unusable and every later command fails with that same text.
//
// One command's reply may hold at most the stream's max_reply bytes (its
// parsed untagged data and the part still arriving), and every wait ends at
// the stream's operation deadline; passing either breaks the session.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "engine/imap/command.hpp"
#include "engine/imap/parser.hpp"
#include "engine/imap/response.hpp"
#include "net/stream/stream.hpp"

namespace tovra::imap {

// What a command's reply consisted of: its untagged data and the tagged OK.
struct Reply {
  std::vector<Response> untagged;
  StatusResponse status;
};

// A LIST reply with the STATUS data a LIST-STATUS server sends beside it.
struct ListReply {
  std::vector<ListData> names;
  std::vector<StatusData> statuses;
};

// The counters a SELECT reply carries.
struct SelectData {
  std::optional<std::uint32_t> exists;
  std::optional<std::uint32_t> uid_next;
  std::optional<std::uint32_t> uid_validity;
  std::optional<std::uint32_t> unseen;  // sequence number of the first unseen message
};

// Whether a capability list holds `name`; capabilities compare without case.
bool names_capability(const std::vector<std::string>& capabilities, std::string_view name);

class Session {
 public:
  explicit Session(net::Stream stream, ParserLimits limits = {});

  // The server's first response; PREAUTH and OK are accepted, BYE refused.
  Result<StatusResponse> read_greeting();
  // STARTTLS, then the TLS handshake against server_name.
  Status start_tls(std::string_view server_name);

  Result<std::vector<std::string>> capability();
  // Whether the server offers a capability, from what it last announced
  // (a CAPABILITY reply or a [CAPABILITY …] code, forgotten at STARTTLS and
  // sign-in); asks CAPABILITY when nothing is known.
  Result<bool> offers(std::string_view name);
  Status login(std::string_view user, std::string_view password);
  Status authenticate_xoauth2(std::string_view user, std::string_view access_token);

  Result<std::vector<ListData>> list(std::string_view reference, std::string_view pattern);
  // LIST with RETURN (return_options), e.g. "STATUS (MESSAGES UNSEEN)": the
  // names and the STATUS data sent beside them.
  Result<ListReply> list_returning(std::string_view reference, std::string_view pattern,
                                   std::string_view return_options);
  Result<SelectData> select(std::string_view mailbox);
  // items: the parenthesised STATUS item list, e.g. "(MESSAGES UNSEEN)".
  Result<StatusData> status(std::string_view mailbox, std::string_view items);
  // items: the FETCH item list as IMAP text, e.g. "(UID FLAGS)".
  Result<std::vector<FetchData>> fetch(std::string_view sequence_set, std::string_view items);
  Result<std::vector<FetchData>> uid_fetch(std::string_view uid_set, std::string_view items);
  // The same command with each FETCH reply handed to `each` as soon as it is
  // read instead of collected, so a large reply is worked on while it streams.
  Status uid_fetch_each(std::string_view uid_set, std::string_view items,
                        const std::function<void(FetchData&&)>& each);
  Status fetch_each(std::string_view sequence_set, std::string_view items,
                    const std::function<void(FetchData&&)>& each);
  // criteria: search keys as the caller composed them; one line only.
  Result<std::vector<std::uint32_t>> uid_search(std::string_view criteria);
  // operation: "+FLAGS.SILENT", "-FLAGS.SILENT", "FLAGS", …
  Status uid_store(std::string_view uid_set, std::string_view operation,
                   const std::vector<std::string>& flags);
  Status uid_move(std::string_view uid_set, std::string_view mailbox);
  Status uid_copy(std::string_view uid_set, std::string_view mailbox);
  Status uid_expunge(std::string_view uid_set);
  Status expunge();
  Status append(std::string_view mailbox, const std::vector<std::string>& flags,
                std::string_view message);
  Status noop();
  // LOGOUT and its reply, then the connection is closed whatever happened.
  Status logout();

  // Runs any command; the typed methods above are made of this. A command
  // that must not run twice though only_reads() says it reads passes
  // Repeat::never.
  enum class Repeat { safe, never };
  Result<Reply> run(Result<CommandText> command, Repeat repeat = Repeat::safe);

  // Whether a command that may change the mailboxes (any but those that only
  // read, see only_reads(); or one passed Repeat::never) was sent since the
  // last forget_unrepeatable(): the server may have carried it out even when
  // its reply was lost, so the work must not be tried again.
  bool sent_unrepeatable() const { return sent_unrepeatable_; }
  void forget_unrepeatable() { sent_unrepeatable_ = false; }

  // Starts the clock of a new operation on the connection (see
  // net::Stream::start_operation).
  void start_operation(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    stream_.start_operation(deadline);
  }
  // The stop signal and heard clock of the work now using the session
  // (net::Stream::watch).
  void watch(std::shared_ptr<net::StopSignal> stop, std::shared_ptr<net::HeardClock> heard = nullptr) {
    stream_.watch(std::move(stop), std::move(heard));
  }

  bool usable() const { return broken_.empty(); }
  // Whether the connection went away under a command: the server closed it
  // (after a BYE or without a word) or it was reset. A session broken on a
  // limit or by a reply that could not be read is not lost, nor one whose
  // command the server refused.
  bool lost() const { return lost_; }
  // Whether the server said something while no command was waiting for it
  // (a BYE, the end of the connection): a session kept idle that did is
  // gone, and a command sent on it would wait on a server that has left.
  bool spoke_unasked() const { return parser_.pending() > 0 || stream_.has_unread_input(); }
  // Whether the session broke on one of its limits: a reply too large (or a
  // literal or response past the parser's limits), or a server too slow (a
  // wait past its time-out, the low-speed limit, the deadline). Work that
  // failed so is not tried again on a new connection, which would fetch the
  // same reply or spend time the command no longer has.
  bool hit_limit() const { return over_limit_ || stream_.timed_out(); }
  // Whether it broke because the server was too slow.
  bool timed_out() const { return stream_.timed_out(); }
  bool is_tls() const { return stream_.is_tls(); }
  void close();

 private:
  net::Stream stream_;
  ParserLimits limits_;
  ResponseParser parser_;
  unsigned next_tag_ = 1;
  std::string broken_;
  std::optional<std::string> bye_;
  bool sent_unrepeatable_ = false;
  bool over_limit_ = false;
  bool lost_ = false;
  bool said_no_ = false;  // the last command's tagged reply was NO
  std::optional<std::vector<std::string>> capabilities_;  // as last announced
  // While set, FETCH replies go here instead of into the command's Reply.
  const std::function<void(FetchData&&)>* fetch_sink_ = nullptr;
  std::size_t reply_held_ = 0;  // of the current command's reply

  Result<Response> read_response();
  // Runs a FETCH command with its replies handed to each.
  Status run_streaming_fetch(Result<CommandText> command, const std::function<void(FetchData&&)>& each);
  void remember_capabilities(const Response& response);
  // Fails, breaking the session, once the reply holds more than max_reply.
  Status check_reply_size();
  Error break_with(std::string reason);
  Status send(std::string_view bytes);
  Result<Reply> run_xoauth2(std::string_view initial_response);
  // A sign-in's outcome: a NO refuses the credentials (FailureKind::refused),
  // whatever words or code come with it.
  Status sign_in_status(Result<Reply> reply) const;
  // Reads until the tagged reply of `tag`, collecting untagged data; each
  // continuation request is handed to `answer`.
  Result<Reply> await_tagged(const std::string& tag, Reply reply, const std::function<Status()>& answer);
};

}  // namespace tovra::imap
