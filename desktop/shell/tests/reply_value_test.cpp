// A call's answer reaches the page as the value it was, whichever form its
// text takes: a message of Latin letters with a few accents and dashes goes
// as ASCII (JavaScriptCore then keeps it one byte a character), one in
// Japanese as it is, and a very long one in parts the page asks for.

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

constexpr std::uint64_t kPage = 1;

// The page's string, read back as UTF-8.
std::string utf8_of(JSCValue* value) {
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : g_strdup("not a string");
  std::string copy(text);
  g_free(text);
  return copy;
}

// The text the page's bridge ends with: the reply, or for a long one its
// parts joined as the bridge asks for them, and how many parts that took.
std::pair<std::string, std::size_t> received(JSCContext* context, Answer answer) {
  LongReplies long_replies;
  std::string reply = "not handed over";
  hand_reply(context, std::move(answer), long_replies, kPage, [&reply](JSCValue* value) {
    reply = value ? utf8_of(value) : "the page went";
    if (value) g_object_unref(value);
  });
  const json::Value head = json::Value::parse(reply, nullptr, false);
  if (!head.is_object() || !head.contains("parts")) return {reply, 1};
  std::string joined;
  const std::size_t parts = head["parts"].get<std::size_t>();
  for (std::size_t index = 0; index < parts; ++index) {
    JSCValue* part = reply_part_value(context, long_replies, kPage, {{"reply", head["reply"]}, {"index", index}});
    if (!part) return {"part " + std::to_string(index) + " was not kept", parts};
    joined += utf8_of(part);
    g_object_unref(part);
  }
  if (long_replies.kept() != 0) return {"the reply was kept after its last part", parts};
  return {joined, parts};
}

// JavaScriptCore runs in a child of its own, which ends without the leak
// check: its machine keeps objects of its own to the end. The child writes
// the count of parts on the first line, then the text.
std::pair<std::string, std::size_t> page_string(Answer answer) {
  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe", 0};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    JSCContext* context = jsc_context_new();
    const auto [text, parts] = received(context, std::move(answer));
    const std::string reply = std::to_string(parts) + "\n" + text;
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
  const std::size_t line_end = reply.find('\n');
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line_end == std::string::npos) return {"the child failed", 0};
  return {reply.substr(line_end + 1), std::stoul(reply.substr(0, line_end))};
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
    std::size_t parts;
  };
  // Past one part (4 MiB) the text is cut between characters of one to four
  // bytes, wherever a cut falls.
  const std::vector<Case> cases = {
      {"a long letter in German", Answer{true, message_view(repeated("<p>Grüße &amp; thanks — Ann</p>\n", 2000),
                                                            repeated("Grüße & thanks — Ann\n", 2000))},
       true, 1},
      {"a long letter in Japanese",
       Answer{true, message_view(repeated("<p>日本語のメールです。</p>", 2000), repeated("日本語のメールです。", 2000))},
       false, 1},
      {"a refusal", Answer{false, json::Value("could not open the message: \"Ann\" 😀 \x01")}, true, 1},
      {"nothing", Answer{true, json::Value()}, true, 1},
      {"a very long letter in German",
       Answer{true, message_view(repeated("<p>Grüße &amp; thanks — Ann</p>\n", 200000), "")}, true, 3},
      {"a very long letter in Japanese and emoji",
       Answer{true, message_view(repeated("<p>日本語 😀 のメール</p>", 300000), "")}, false, 3},
  };
  for (const Case& c : cases) {
    const auto [reply, parts] = page_string(c.answer);
    EXPECT_EQ(parts, c.parts) << c.name;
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
