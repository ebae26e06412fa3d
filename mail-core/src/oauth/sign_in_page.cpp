/*
 * Builds the small HTML answers for the browser and decides what each incoming request means for a
 * running sign-in. judge_callback reads the request target, checks the state before anything else
 * in the query, and returns an outcome together with the message to show. sign_in_response turns
 * such a message into a complete HTTP reply.
 */
#include "oauth/sign_in_page.hpp"

#include "common/text.hpp"
#include "net/http/message.hpp"
#include "oauth/query.hpp"

namespace tovra {
namespace {

using Outcome = CallbackVerdict::Outcome;

// The request's bytes as text, malformed UTF-8 replaced by U+FFFD.
std::string lossy_text(std::string_view bytes) {
  // A response object is borrowed just for its byte-to-text conversion.
  http::Response as_text;
  as_text.body = std::string(bytes);
  return as_text.text();
}

// The page is kept as a view, so it must point to text that outlives the verdict, as the kPage
// constants do.
CallbackVerdict verdict(Outcome outcome, std::string_view page, std::string detail = {}) {
  return CallbackVerdict{outcome, page, std::move(detail)};
}

}  // namespace

std::string sign_in_page(std::string_view message) {
  // The message goes in as it stands, so it must already be fit for HTML.
  return "<!doctype html><meta charset=utf-8><title>Tovra Email</title><div style=\"font:16px/1.6 "
         "-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;color:#0f172a;background:#f7fbff;height:100vh;"
         "display:flex;align-items:center;justify-content:center;text-align:center;margin:0\"><div><div "
         "style=\"font-size:34px;font-weight:800;color:#0c4a6e\">Tovra Email</div><p style=\"color:#475569\">" +
         std::string(message) + "</p></div></div>";
}

std::string sign_in_response(std::string_view message) {
  const std::string page = sign_in_page(message);
  // The length counts bytes, not characters; the ellipsis in kPageWaiting takes three in UTF-8.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

CallbackVerdict judge_callback(std::string_view request_text, std::string_view expected_state) {
  const std::string text = lossy_text(request_text);
  const auto words = split_whitespace(text);
  // For "GET /?state=s&code=c HTTP/1.1" the second word is the target.
  if (words.size() < 2) return verdict(Outcome::keep_waiting, kPageUnexpected);
  const std::string_view target = words[1];
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return verdict(Outcome::keep_waiting, kPageWaiting);

  const auto query = parse_query(target.substr(question + 1));
  const auto state = query.find("state");
  // Must stay ahead of the error and code checks, or a request without the state could end the
  // wait.
  if (state == query.end() || state->second != expected_state) {
    return verdict(Outcome::wrong_state, kPageNotVerified);
  }
  // An error wins over a code when a query holds both.
  if (auto error = query.find("error"); error != query.end()) {
    const auto description = query.find("error_description");
    const std::string refused = "sign-in refused: " + error->second + " " +
                                (description == query.end() ? std::string() : description->second);
    // Trimming drops the joining blank when there is no description: "sign-in refused:
    // access_denied".
    return verdict(Outcome::refused, kPageCancelled, std::string(trim(refused)));
  }
  if (auto code = query.find("code"); code != query.end()) {
    return verdict(Outcome::code, kPageSignedIn, code->second);
  }
  return verdict(Outcome::keep_waiting, kPageWaiting);
}

}  // namespace tovra
