#pragma once
// What the loopback listener of a browser sign-in says to the browser, and how
// it judges each request the browser sends. Pure: no sockets here.

#include <string>
#include <string_view>

namespace tovra {

inline constexpr std::string_view kPageUnexpected = "Tovra Email: unexpected request.";
inline constexpr std::string_view kPageWaiting = "Tovra Email is waiting for sign-in\u2026";
inline constexpr std::string_view kPageCancelled = "Sign-in was cancelled. You can close this tab.";
inline constexpr std::string_view kPageSignedIn = "Signed in. You can close this tab and go back to Tovra Email.";
inline constexpr std::string_view kPageNotVerified = "Sign-in could not be verified.";

// The one-line HTML page around a fixed message.
std::string sign_in_page(std::string_view message);

// The response head and the page: status 200 whatever the page says.
std::string sign_in_response(std::string_view message);

struct CallbackVerdict {
  enum class Outcome {
    keep_waiting,  // a request that is not the redirect (an icon, a reload)
    code,          // the redirect with the expected state and a code: detail is the code
    refused,       // the redirect with the expected state and an error: detail is "sign-in refused: ..."
    wrong_state,   // a redirect without the expected state: ignored, so no one can end the sign-in
  };
  Outcome outcome = Outcome::keep_waiting;
  std::string_view page;  // the message to answer with
  std::string detail;
};

// Judges the start of one request (at least its request line) against the
// attempt's state. Only a request carrying the expected state can end the
// wait, with a code or with an error.
CallbackVerdict judge_callback(std::string_view request_text, std::string_view expected_state);

}  // namespace tovra
