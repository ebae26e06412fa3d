/*
 * Drives one IMAP connection, one command at a time. Typed methods build a command, hand it to
 * run() and pick their data out of the untagged responses; run() writes the tagged line and
 * await_tagged() collects from read_response() until that tag returns. The fields reply_held_,
 * said_no_ and fetch_sink_ describe the current command, so commands must not overlap. Stream,
 * parse and limit failures go through break_with(), which closes the stream and stores the reason
 * later commands return, while a command the server refuses leaves the session usable.
 */
#include "engine/imap/session.hpp"

#include <algorithm>
#include <limits>

#include "common/text.hpp"
#include "common/base64.hpp"

namespace tovra::imap {
namespace {

template <class T>
const T* as(const Response& response) {
  return std::get_if<T>(&response);
}

// Saturates instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704, a believable but false number.
std::uint32_t clamp32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// For commands where only the outcome matters: the reply's data is dropped and an error passes on
// unchanged.
Status status_of(Result<Reply> reply) {
  if (!reply) return std::move(reply).take_error();
  return {};
}

// Words a tagged reply other than OK. Both branches fall back to fixed words when the server sent
// neither code nor text, so the error is never empty.
Error refusal(const StatusResponse& status) {
  std::string text = status.describe();
  if (status.condition == Condition::bad) {
    return fail("the server did not accept the command: " + (text.empty() ? std::string("BAD") : text));
  }
  return fail(text.empty() ? std::string("the server refused the command") : text);
}

}  // namespace

Session::Session(net::Stream stream, ParserLimits limits)
    : stream_(std::move(stream)), limits_(limits), parser_(limits) {}

void Session::close() {
  // An earlier reason is kept, so closing after a failure does not hide what broke the session.
  if (broken_.empty()) broken_ = "the connection is closed";
  stream_.close();
}

Error Session::break_with(std::string reason) {
  broken_ = reason;
  stream_.close();
  return fail(std::move(reason));
}

Status Session::send(std::string_view bytes) {
  Status sent = stream_.write_all(bytes);
  if (!sent) {
    // A write that timed out met a slow server, not a vanished one, so it counts towards
    // hit_limit() and not lost().
    lost_ = !stream_.timed_out();
    return break_with(sent.error());
  }
  return {};
}

Status Session::check_reply_size() {
  const std::size_t limit = stream_.options().max_reply;
  // Counts parsed responses together with bytes still waiting in the parser, so one huge
  // unfinished response is caught as well as many small ones. With a limit of 1000, 900 held and
  // 100 pending still pass; one more byte breaks the session.
  if (reply_held_ + parser_.pending() <= limit) return {};
  over_limit_ = true;
  return break_with(net::reply_over_limit(limit).message);
}

// Returns the next response, reading from the stream only when the parser has no complete one. One
// read can bring several responses, and waiting for more bytes while one is already buffered could
// stall until the time-out. The size is checked both after a response is parsed and after bytes
// are fed.
Result<Response> Session::read_response() {
  if (!broken_.empty()) return fail(broken_);
  for (;;) {
    Result<std::optional<Response>> next = parser_.next();
    if (!next) {
      // Separates a reply past the parser's limits from one that is malformed; hit_limit() must
      // report the first and not the second.
      over_limit_ = parser_.over_limit();
      return break_with(next.error());
    }
    if (*next) {
      Response response = std::move(**next);
      reply_held_ += held_bytes(response);
      if (Status fits = check_reply_size(); !fits) return std::move(fits).take_error();
      if (const auto* status = as<StatusResponse>(response);
          status && status->tag.empty() && status->condition == Condition::bye) {
        // A BYE is only noted here, not treated as a failure, because the tagged reply may still
        // follow, as it does for LOGOUT. If reading then fails, this text becomes the reason in
        // place of the stream's.
        bye_ = status->describe();
      }
      remember_capabilities(response);
      return response;
    }
    Result<std::string> bytes = stream_.read_some();
    if (!bytes) {
      lost_ = !stream_.timed_out();
      if (bye_) return break_with("the server ended the session: " + *bye_);
      return break_with(bytes.error());
    }
    parser_.feed(*bytes);
    if (Status fits = check_reply_size(); !fits) return std::move(fits).take_error();
  }
}

// Takes the list from a CAPABILITY response or from a [CAPABILITY …] code on any status, tagged or
// not. Each announcement replaces the previous one whole.
void Session::remember_capabilities(const Response& response) {
  if (const auto* data = as<CapabilityData>(response)) {
    capabilities_ = data->capabilities;
    return;
  }
  const auto* status = as<StatusResponse>(response);
  if (!status || !status->code || status->code->name != "CAPABILITY") return;
  std::vector<std::string> announced;
  std::string_view rest = status->code->argument;
  // Splits at spaces and skips empty words, so "IMAP4rev1  IDLE" with two spaces gives two names.
  // At the last word find() returns npos and substr() takes the rest.
  while (!rest.empty()) {
    std::size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    if (!word.empty()) announced.emplace_back(word);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  capabilities_ = std::move(announced);
}

bool names_capability(const std::vector<std::string>& capabilities, std::string_view name) {
  return std::any_of(capabilities.begin(), capabilities.end(),
                     [&](const std::string& capability) { return ascii_lower(capability) == ascii_lower(name); });
}

Result<StatusResponse> Session::read_greeting() {
  reply_held_ = 0;
  Result<Response> response = read_response();
  if (!response) return std::move(response).take_error();
  const auto* status = as<StatusResponse>(*response);
  if (!status || !status->tag.empty()) return break_with("the server sent no IMAP greeting");
  if (status->condition == Condition::bye) return break_with("the server ended the session: " + status->describe());
  // What remains here is an untagged NO or BAD, which cannot open a session.
  if (status->condition != Condition::ok && status->condition != Condition::preauth) {
    return break_with("the server sent no IMAP greeting");
  }
  return *status;
}

// Sends the command piece by piece and waits for the tagged reply. A command that failed to build
// returns its error before anything is sent or marked, and leaves the session intact. The size
// count and the NO flag start afresh for each command.
Result<Reply> Session::run(Result<CommandText> command, Repeat repeat) {
  if (!broken_.empty()) return fail(broken_);
  if (!command) return std::move(command).take_error();
  // Set before the first byte goes out: if the write or the reply fails later, the server may
  // still have acted on the command.
  if (repeat == Repeat::never || !only_reads(*command)) sent_unrepeatable_ = true;
  reply_held_ = 0;
  said_no_ = false;
  std::string tag = "a" + std::to_string(next_tag_++);
  Reply reply;
  const CommandText& text = *command;
  for (std::size_t i = 0; i < text.pieces.size(); ++i) {
    // Only the first piece gets the tag, and each piece ends its own line. With one literal the
    // order is "a7 " and piece 0, the server's "+", the literal's bytes, then piece 1 with the
    // closing CRLF. The last piece has no literal after it and ends the loop.
    std::string line = (i == 0 ? tag + " " : std::string()) + text.pieces[i] + "\r\n";
    Status sent = send(line);
    if (!sent) return std::move(sent).take_error();
    if (i >= text.literals.size()) break;
    // A synchronising literal: the server must invite the bytes first.
    for (;;) {
      Result<Response> response = read_response();
      if (!response) return std::move(response).take_error();
      if (as<Continuation>(*response)) break;
      if (const auto* status = as<StatusResponse>(*response); status && status->tag == tag) {
        // An OK now would claim success for a command whose data was not sent, so the exchange is
        // out of step and the session ends. A NO or BAD is an ordinary refusal: the remaining
        // pieces are left unsent and the next command can follow.
        if (status->condition == Condition::ok) return break_with("the server ended the command before its data");
        said_no_ = status->condition == Condition::no;
        return refusal(*status);
      }
      reply.untagged.push_back(std::move(*response));
    }
    sent = send(text.literals[i]);
    if (!sent) return std::move(sent).take_error();
  }
  // Every piece and literal has gone out by now, so a further continuation request has nothing to
  // answer it and breaks the session.
  return await_tagged(tag, std::move(reply), [this] {
    return Status(break_with("the server asked for data the command does not have"));
  });
}

// Takes the reply by value so that run() can pass in the untagged data it gathered while sending
// literals. Returns on the awaited tag, or on the first error from reading or from answer().
// Responses tagged for another command are skipped.
Result<Reply> Session::await_tagged(const std::string& tag, Reply reply, const std::function<Status()>& answer) {
  for (;;) {
    Result<Response> response = read_response();
    if (!response) return std::move(response).take_error();
    if (as<Continuation>(*response)) {
      Status answered = answer();
      if (!answered) return std::move(answered).take_error();
      continue;
    }
    if (const auto* status = as<StatusResponse>(*response); status && !status->tag.empty()) {
      if (status->tag != tag) continue;
      if (status->condition != Condition::ok) {
        said_no_ = status->condition == Condition::no;
        return refusal(*status);
      }
      reply.status = *status;
      return reply;
    }
    // Streamed items still count towards max_reply, since read_response() added their size before
    // they reach the sink. Other untagged data is collected as usual.
    if (auto* data = std::get_if<FetchData>(&*response); data && fetch_sink_) {
      (*fetch_sink_)(std::move(*data));
      continue;
    }
    reply.untagged.push_back(std::move(*response));
  }
}

Status Session::start_tls(std::string_view server_name) {
  Status started = status_of(run(CommandBuilder("STARTTLS").build()));
  if (!started) return started;
  // Anything the server sent after its OK arrived unprotected and must not be
  // taken as part of the secured conversation.
  if (parser_.pending() > 0) return break_with("the server sent data before the TLS handshake");
  Status secured = stream_.start_tls(server_name);
  if (!secured) return break_with(secured.error());
  // A fresh parser drops the state built up in the clear, so the secured conversation starts from
  // nothing.
  parser_ = ResponseParser(limits_);
  capabilities_.reset();  // what was announced in the clear is not to be trusted
  return {};
}

Result<std::vector<std::string>> Session::capability() {
  Result<Reply> reply = run(CommandBuilder("CAPABILITY").build());
  if (!reply) return std::move(reply).take_error();
  std::vector<std::string> capabilities;
  for (const Response& response : reply->untagged) {
    if (const auto* data = as<CapabilityData>(response)) {
      capabilities.insert(capabilities.end(), data->capabilities.begin(), data->capabilities.end());
    }
  }
  return capabilities;
}

// An empty answer is stored too, so a server that lists nothing is not asked again on each call.
Result<bool> Session::offers(std::string_view name) {
  if (!capabilities_) {
    Result<std::vector<std::string>> asked = capability();
    if (!asked) return std::move(asked).take_error();
    capabilities_ = std::move(*asked);
  }
  return names_capability(*capabilities_, name);
}

Status Session::login(std::string_view user, std::string_view password) {
  // Must come before the command: the reply to LOGIN may carry a [CAPABILITY …] code, which
  // read_response() stores, and a reset afterwards would throw that newer list away.
  capabilities_.reset();  // signing in changes what the server offers
  return sign_in_status(run(CommandBuilder("LOGIN").string(user, "user name").string(password, "password").build()));
}

Status Session::sign_in_status(Result<Reply> reply) const {
  if (reply) return {};
  // Reads the flag left by the command that just ended. A BAD or a broken connection leaves it
  // false, so those errors keep their own kind and do not pass for wrong credentials.
  if (said_no_) return fail(FailureKind::refused, reply.error());
  return std::move(reply).take_error();
}

Status Session::authenticate_xoauth2(std::string_view user, std::string_view access_token) {
  // The byte \x01 separates the fields of the initial response, so a value holding one could add
  // fields of its own. The explicit length of 4 is needed to include the NUL, where the view would
  // otherwise end.
  if (user.find_first_of(std::string_view("\x01\r\n\0", 4)) != std::string_view::npos ||
      access_token.find_first_of(std::string_view("\x01\r\n\0", 4)) != std::string_view::npos) {
    return fail("the user name or access token contains a control character");
  }
  capabilities_.reset();
  // "\x01" stands apart from "auth" because a hex escape takes in every hex digit after it, and
  // the a would become part of the number.
  std::string initial = "user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(access_token) + "\x01\x01";
  return sign_in_status(run_xoauth2(base64_encode(initial)));
}

// AUTHENTICATE XOAUTH2 answers the first continuation with the initial
// response; a second one carries the server's error details, and SASL wants
// an empty line before the server sends its tagged NO.
Result<Reply> Session::run_xoauth2(std::string_view initial_response) {
  if (!broken_.empty()) return fail(broken_);
  std::string tag = "a" + std::to_string(next_tag_++);
  reply_held_ = 0;
  said_no_ = false;
  Status sent = send(tag + " AUTHENTICATE XOAUTH2\r\n");
  if (!sent) return std::move(sent).take_error();
  bool answered = false;
  return await_tagged(tag, Reply{}, [&] {
    // The first continuation gets the credentials and later ones an empty line, so the credentials
    // go out once per attempt.
    Status said = send(answered ? std::string("\r\n") : std::string(initial_response) + "\r\n");
    answered = true;
    return said;
  });
}

Result<std::vector<ListData>> Session::list(std::string_view reference, std::string_view pattern) {
  // With no return options the command is a plain LIST, and any STATUS data in the reply is
  // dropped.
  Result<ListReply> reply = list_returning(reference, pattern, "");
  if (!reply) return std::move(reply).take_error();
  return std::move(reply->names);
}

Result<ListReply> Session::list_returning(std::string_view reference, std::string_view pattern,
                                          std::string_view return_options) {
  CommandBuilder command("LIST");
  command.string(reference, "reference name").string(pattern, "mailbox pattern");
  if (!return_options.empty()) command.raw("RETURN (" + std::string(return_options) + ")");
  Result<Reply> reply = run(command.build());
  if (!reply) return std::move(reply).take_error();
  ListReply listed;
  for (Response& response : reply->untagged) {
    if (auto* data = std::get_if<ListData>(&response)) listed.names.push_back(std::move(*data));
    if (auto* data = std::get_if<StatusData>(&response)) listed.statuses.push_back(std::move(*data));
  }
  return listed;
}

// EXISTS comes as its own response, the other counters as codes on untagged OK lines. A counter
// the server leaves out, or sends without a valid number, stays empty instead of becoming zero.
Result<SelectData> Session::select(std::string_view mailbox) {
  Result<Reply> reply = run(CommandBuilder("SELECT").string(mailbox, "folder name").build());
  if (!reply) return std::move(reply).take_error();
  SelectData data;
  for (const Response& response : reply->untagged) {
    if (const auto* count = as<CountData>(response); count && count->kind == CountData::Kind::exists) {
      data.exists = count->number;
    }
    const auto* status = as<StatusResponse>(response);
    if (!status || !status->code || status->condition != Condition::ok) continue;
    std::optional<std::uint64_t> number = status->code->number();
    if (!number) continue;
    if (status->code->name == "UIDVALIDITY") data.uid_validity = clamp32(*number);
    if (status->code->name == "UIDNEXT") data.uid_next = clamp32(*number);
    if (status->code->name == "UNSEEN") data.unseen = clamp32(*number);
  }
  return data;
}

// The first STATUS response wins. A tagged OK without one is still an error, though the session
// stays usable.
Result<StatusData> Session::status(std::string_view mailbox, std::string_view items) {
  Result<Reply> reply = run(CommandBuilder("STATUS").string(mailbox, "folder name").raw(items).build());
  if (!reply) return std::move(reply).take_error();
  for (Response& response : reply->untagged) {
    if (auto* data = std::get_if<StatusData>(&response)) return std::move(*data);
  }
  return fail("the server sent no STATUS data");
}

namespace {
// Moves the items out, message bodies included, so the reply must not be read for them afterwards.
std::vector<FetchData> fetched(Reply& reply) {
  std::vector<FetchData> out;
  for (Response& response : reply.untagged) {
    if (auto* data = std::get_if<FetchData>(&response)) out.push_back(std::move(*data));
  }
  return out;
}
}  // namespace

Result<std::vector<FetchData>> Session::fetch(std::string_view sequence_set, std::string_view items) {
  Result<Reply> reply = run(CommandBuilder("FETCH").set(sequence_set).raw(items).build());
  if (!reply) return std::move(reply).take_error();
  return fetched(*reply);
}

Result<std::vector<FetchData>> Session::uid_fetch(std::string_view uid_set, std::string_view items) {
  Result<Reply> reply = run(CommandBuilder("UID FETCH").set(uid_set).raw(items).build());
  if (!reply) return std::move(reply).take_error();
  return fetched(*reply);
}

Status Session::run_streaming_fetch(Result<CommandText> command, const std::function<void(FetchData&&)>& each) {
  // Clears the sink on every way out, including an exception thrown by the callback. Left set, it
  // would point at a function the caller may have destroyed, and the next FETCH would call it.
  struct Unset {
    const std::function<void(FetchData&&)>*& sink;
    ~Unset() { sink = nullptr; }
  } unset{fetch_sink_};
  fetch_sink_ = &each;
  return status_of(run(std::move(command)));
}

Status Session::uid_fetch_each(std::string_view uid_set, std::string_view items,
                               const std::function<void(FetchData&&)>& each) {
  return run_streaming_fetch(CommandBuilder("UID FETCH").set(uid_set).raw(items).build(), each);
}

Status Session::fetch_each(std::string_view sequence_set, std::string_view items,
                           const std::function<void(FetchData&&)>& each) {
  return run_streaming_fetch(CommandBuilder("FETCH").set(sequence_set).raw(items).build(), each);
}

// Joins the numbers of all SEARCH responses in the order sent, duplicates kept. No match gives an
// empty list, not an error.
Result<std::vector<std::uint32_t>> Session::uid_search(std::string_view criteria) {
  Result<Reply> reply = run(CommandBuilder("UID SEARCH").line_text(criteria, "search text").build());
  if (!reply) return std::move(reply).take_error();
  std::vector<std::uint32_t> uids;
  for (const Response& response : reply->untagged) {
    if (const auto* data = as<SearchData>(response)) uids.insert(uids.end(), data->numbers.begin(), data->numbers.end());
  }
  return uids;
}

Status Session::uid_store(std::string_view uid_set, std::string_view operation, const std::vector<std::string>& flags) {
  return status_of(run(CommandBuilder("UID STORE").set(uid_set).raw(operation).flags(flags).build()));
}

Status Session::uid_move(std::string_view uid_set, std::string_view mailbox) {
  return status_of(run(CommandBuilder("UID MOVE").set(uid_set).string(mailbox, "folder name").build()));
}

// Marked as never to be repeated because a second run would put another copy of each message in
// the folder.
Status Session::uid_copy(std::string_view uid_set, std::string_view mailbox) {
  return status_of(
      run(CommandBuilder("UID COPY").set(uid_set).string(mailbox, "folder name").build(), Repeat::never));
}

Status Session::uid_expunge(std::string_view uid_set) {
  return status_of(run(CommandBuilder("UID EXPUNGE").set(uid_set).build()));
}

Status Session::expunge() { return status_of(run(CommandBuilder("EXPUNGE").build())); }

Status Session::append(std::string_view mailbox, const std::vector<std::string>& flags, std::string_view message) {
  CommandBuilder command("APPEND");
  command.string(mailbox, "folder name");
  // Flags are optional in APPEND, so an empty list is left out of the command.
  if (!flags.empty()) command.flags(flags);
  command.literal(message);
  // Running it again after a lost reply could store the message twice.
  return status_of(run(command.build(), Repeat::never));
}

Status Session::noop() { return status_of(run(CommandBuilder("NOOP").build())); }

Status Session::logout() {
  Status said = status_of(run(CommandBuilder("LOGOUT").build()));
  // Comes after the reply is read, and runs even when the command failed; later commands then fail
  // with the stored reason.
  close();
  return said;
}

}  // namespace tovra::imap
