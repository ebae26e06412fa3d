/*
 * Turns a refused Graph request into a sentence for the user. The status is judged first: 401, 403
 * and 413 have their own wording, and only for other statuses can the error code in the body
 * choose the sentence. The body is read leniently, so a reply that is not JSON still yields a
 * detail.
 */
#include "common/json.hpp"
#include "common/text.hpp"
#include "graph/send.hpp"

namespace tovra {
namespace {

constexpr std::size_t kDetailChars = 300;

struct GraphError {
  std::string code;
  std::string detail;
};

// The error object's code and message; the body's start stands in for a
// message that is missing or not text.
GraphError read_graph_error(std::string_view body) {
  GraphError read;
  bool have_message = false;
  auto read_body = json::parse_strict(body);
  // A body that does not parse becomes a null value, which is no object, so the code stays empty
  // and the fallback below applies.
  const json::Value parsed = read_body ? std::move(read_body).value() : json::Value();
  if (parsed.is_object()) {
    auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
      auto code = error->find("code");
      if (code != error->end() && code->is_string()) read.code = code->get<std::string>();
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) {
        read.detail = message->get<std::string>();
        have_message = true;
      }
    }
  }
  // The flag decides, not an empty detail: a message that is present but empty is kept as it is.
  if (!have_message) read.detail = std::string(utf8_prefix(body, kDetailChars));
  return read;
}

}  // namespace

std::string explain_graph_error(int status, std::string_view body) {
  const GraphError error = read_graph_error(body);
  switch (status) {
    case 401:
      return "Microsoft 365 rejected the send token. Open Settings \u2192 Accounts and sign in again \u2014 this "
             "account was signed in before permission to send was granted.";
    case 403:
      return "Microsoft 365 refused to send on this account's behalf. The app registration needs the delegated "
             "Mail.Send permission, and in some organisations an administrator has to approve it.\n\nGraph said: " +
             error.detail;
    case 413:
      return "This message is too large for Microsoft 365 to accept in one request.";
    default:
      break;
  }
  // A 403 with this code has already returned above.
  if (error.code == "MailboxNotEnabledForRESTAPI") {
    return "This mailbox can't be reached through Microsoft Graph. It is usually an on-premises mailbox in a hybrid "
           "setup, which has to send over SMTP.";
  }
  return "Microsoft 365 could not send this message (" + std::to_string(status) + "): " + error.detail;
}

}  // namespace tovra
