// How the loopback listener judges browser requests, and what it answers.

#include <gtest/gtest.h>

#include "oauth/sign_in_page.hpp"

namespace tovra {
namespace {

using Outcome = CallbackVerdict::Outcome;
// Has 22 characters; the case that is one character off keeps the first 21 and changes the last
// from d to e.
constexpr std::string_view kState = "S-state_1234567890abcd";

// Compares the page byte for byte, so any change to its markup has to be made here too.
// sign_in_response takes the bare message and builds the page around it itself.
TEST(SignInPage, HeadAndFrame) {
  const std::string page = sign_in_page("Hello");
  EXPECT_EQ(page,
            "<!doctype html><meta charset=utf-8><title>Tovra Email</title><div style=\"font:16px/1.6 "
            "-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;color:#0f172a;background:#f7fbff;height:100vh;"
            "display:flex;align-items:center;justify-content:center;text-align:center;margin:0\"><div><div "
            "style=\"font-size:34px;font-weight:800;color:#0c4a6e\">Tovra Email</div><p "
            "style=\"color:#475569\">Hello</p></div></div>");
  // The waiting text holds a three-byte ellipsis: the length counts bytes.
  const std::string waiting = sign_in_page(kPageWaiting);
  EXPECT_EQ(sign_in_response(kPageWaiting), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                            "Content-Length: " +
                                                std::to_string(waiting.size()) + "\r\nConnection: close\r\n\r\n" +
                                                waiting);
}

// The table fixes the order of the checks. A wrong or missing state rules out both a code and an
// error, and with the right state an error wins over a code sent along with it. Requests with
// neither code nor error keep the listener waiting.
TEST(JudgeCallback, Requests) {
  // A std::string copy, because a string_view cannot be joined to the literals below with a plus
  // sign.
  const std::string state(kState);
  struct Case {
    const char* name;
    // Raw bytes as read from the socket, possibly cut short: the version and the line end may be
    // missing, as may the whole request.
    std::string request;
    Outcome outcome;
    std::string_view page;
    // The decoded code on success, the reason on refusal, otherwise empty. In a+b%2Bc the plus
    // becomes a space and %2B a plus, giving "a b+c".
    std::string detail;
  } cases[] = {
      {"empty", "", Outcome::keep_waiting, kPageUnexpected, ""},
      {"one word", "GET\r\n", Outcome::keep_waiting, kPageUnexpected, ""},
      {"icon", "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", Outcome::keep_waiting, kPageWaiting, ""},
      {"bare address", "GET / HTTP/1.1\r\n", Outcome::keep_waiting, kPageWaiting, ""},
      {"code", "GET /?code=a+b%2Bc&state=" + state + " HTTP/1.1\r\n", Outcome::code, kPageSignedIn, "a b+c"},
      {"state without code", "GET /?state=" + state + " HTTP/1.1\r\n", Outcome::keep_waiting, kPageWaiting, ""},
      {"error with state", "GET /?error=access_denied&state=" + state + " HTTP/1.1\r\n", Outcome::refused,
       kPageCancelled, "sign-in refused: access_denied"},
      {"error with description", "GET /?error=x&error_description=User+said+no&state=" + state + "&code=c",
       Outcome::refused, kPageCancelled, "sign-in refused: x User said no"},
      {"error without state is ignored", "GET /?error=access_denied HTTP/1.1\r\n", Outcome::wrong_state,
       kPageNotVerified, ""},
      {"state one character off", "GET /?code=c&state=" + state.substr(0, 21) + "e HTTP/1.1", Outcome::wrong_state,
       kPageNotVerified, ""},
      {"state without = counts as none", "GET /?code=c&state HTTP/1.1", Outcome::wrong_state, kPageNotVerified, ""},
      {"later state wins", "GET /?state=" + state + "&code=c&state=x HTTP/1.1", Outcome::wrong_state,
       kPageNotVerified, ""},
      {"target only, no version", "GET /?state=" + state + "&code=c", Outcome::code, kPageSignedIn, "c"},
      {"broken UTF-8 around the target", "GET\xFF /?state=" + state + "&code=c\r\n", Outcome::code, kPageSignedIn,
       "c"},
  };
  // The case name goes into each failure message, since the line number is the same for all of
  // them.
  for (const Case& c : cases) {
    CallbackVerdict verdict = judge_callback(c.request, kState);
    EXPECT_EQ(verdict.outcome, c.outcome) << c.name;
    EXPECT_EQ(verdict.page, c.page) << c.name;
    EXPECT_EQ(verdict.detail, c.detail) << c.name;
  }
}

}  // namespace
}  // namespace tovra
