// A call's answer reaches the page as the value it was, whichever form its
// text takes: a message of Latin letters with a few accents and dashes goes
// as ASCII (JavaScriptCore then keeps it one byte a character), one in
// Japanese as it is.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "reply_value.hpp"

namespace tovra::desktop {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The string the page receives, read back as UTF-8. JavaScriptCore runs in a
// child of its own, which ends without the leak check: its machine keeps
// objects of its own to the end.
std::string page_string(Answer answer) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    JSCContext* context = jsc_context_new();
    JSCValue* value = reply_value(context, std::move(answer));
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup("not a string");
    const std::string_view reply(text);
    std::size_t written = 0;
    while (written < reply.size()) {
      const ssize_t n = ::write(fds[1], reply.data() + written, reply.size() - written);
      if (n <= 0) ::_exit(1);
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string reply;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? reply : "the child failed";
}

json::Value message_view(const std::string& html, const std::string& text) {
  json::Value view = json::Value::object();
  view["subject"] = "Letter";
  view["html"] = html;
  view["text"] = text;
  return view;
}

TEST(ReplyValue, ThePageReceivesTheAnswerItWasGiven) {
  struct Case {
    const char* name;
    Answer answer;
    bool as_ascii;
  };
  const std::vector<Case> cases = {
      {"a long letter in German", Answer{true, message_view(repeated("<p>Grüße &amp; thanks — Ann</p>\n", 2000),
                                                            repeated("Grüße & thanks — Ann\n", 2000))},
       true},
      {"a long letter in Japanese",
       Answer{true, message_view(repeated("<p>日本語のメールです。</p>", 2000), repeated("日本語のメールです。", 2000))},
       false},
      {"a refusal", Answer{false, json::Value("could not open the message: \"Ann\" 😀 \x01")}, true},
      {"nothing", Answer{true, json::Value()}, true},
  };
  for (const Case& c : cases) {
    const std::string reply = page_string(c.answer);
    const bool ascii = std::all_of(reply.begin(), reply.end(), [](char b) { return (b & 0x80) == 0; });
    EXPECT_EQ(ascii, c.as_ascii) << c.name;
    Result<json::Value> parsed = json::parse_strict(reply);
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
    json::Value expected = json::Value::object();
    expected["ok"] = c.answer.ok;
    expected["value"] = c.answer.value;
    EXPECT_EQ(*parsed, expected) << c.name;
  }
}

}  // namespace
}  // namespace tovra::desktop
