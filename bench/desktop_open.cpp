// For bench-read-memory: the desktop program opening one message in a
// process of its own. open_message goes through the real dispatcher over the
// fake shell, and its answer becomes the page's strings as the window's shell
// makes them (hand_reply and, for a long reply, each part, in a
// JavaScriptCore context of its own). Prints the reply's length in characters.
//
// Usage: bench-desktop-open CONFIG_DIR ACCOUNT_ID FOLDER UID

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "application.hpp"
#include "bench_support.hpp"
#include "desktop_setup.hpp"
#include "dispatcher.hpp"
#include "reply_value.hpp"
#include "testing/fake_shell.hpp"

namespace {

using namespace tovra;
using namespace tovra::desktop;
using bench::die;

// The one page the replies are for.
constexpr std::uint64_t kPage = 1;

struct Reply {
  bool ok = false;
  std::string error;
  double characters = 0;
};

double length_of(JSCContext* context, JSCValue* value) {
  jsc_context_set_value(context, "reply", value);
  JSCValue* length = jsc_context_evaluate(context, "reply.length", -1);
  const double characters = jsc_value_to_double(length);
  g_object_unref(length);
  return characters;
}

// The context is made on the thread that answers, the one that uses it. A
// long reply is taken part by part, as the page's bridge takes it.
Reply hand_to_page(Answer answer) {
  Reply reply{answer.ok, answer.ok ? "" : answer.value.dump(), 0};
  JSCContext* context = jsc_context_new();
  LongReplies long_replies;
  JSCValue* value = nullptr;
  hand_reply(context, std::move(answer), long_replies, kPage, [&value](JSCValue* handed) { value = handed; });
  if (!value) die("the reply was not handed over");
  char* head_text = jsc_value_to_string(value);
  const json::Value head = json::Value::parse(head_text, nullptr, false);
  g_free(head_text);
  if (head.is_object() && head.contains("parts")) {
    for (std::size_t index = 0; index < head["parts"].get<std::size_t>(); ++index) {
      JSCValue* part = reply_part_value(context, long_replies, kPage, {{"reply", head["reply"]}, {"index", index}});
      if (!part) die("a part of the reply was not kept");
      reply.characters += length_of(context, part);
      g_object_unref(part);
    }
  } else {
    reply.characters = length_of(context, value);
  }
  g_object_unref(value);
  g_object_unref(context);
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) die("usage: bench-desktop-open CONFIG_DIR ACCOUNT_ID FOLDER UID");
  const std::filesystem::path config_dir = argv[1];
  testing::FakeShell shell;
  Application app(shell);
  bench::set_up_desktop(app, config_dir);
  Dispatcher dispatcher(app);

  std::promise<Reply> answered;
  const json::Value args =
      bench::listed_args(dispatcher, argv[2], argv[3], static_cast<std::uint32_t>(std::atoi(argv[4])));
  handle_call(dispatcher, Call{"open_message", args, [&answered](Answer answer) {
                                 answered.set_value(hand_to_page(std::move(answer)));
                               }});
  const Reply reply = answered.get_future().get();
  if (!reply.ok) die("open_message: " + reply.error);
  std::printf("%.0f\n", reply.characters);
  return 0;
}
