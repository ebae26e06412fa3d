// For bench-read-memory: the desktop program opening one message in a
// process of its own. open_message goes through the real dispatcher over the
// fake shell, and its answer becomes the page's string as the window's shell
// makes it (reply_value, in a JavaScriptCore context of its own). Prints the
// reply's length in characters.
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

struct Reply {
  bool ok = false;
  std::string error;
  double characters = 0;
};

// The context is made on the thread that answers, the one that uses it.
Reply hand_to_page(Answer answer) {
  Reply reply{answer.ok, answer.ok ? "" : answer.value.dump(), 0};
  JSCContext* context = jsc_context_new();
  JSCValue* value = reply_value(context, std::move(answer));
  jsc_context_set_value(context, "reply", value);
  JSCValue* length = jsc_context_evaluate(context, "reply.length", -1);
  reply.characters = jsc_value_to_double(length);
  g_object_unref(length);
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
  const json::Value args = {{"accountId", argv[2]}, {"folder", argv[3]}, {"uid", std::atoi(argv[4])}};
  handle_call(dispatcher, Call{"open_message", args, [&answered](Answer answer) {
                                 answered.set_value(hand_to_page(std::move(answer)));
                               }});
  const Reply reply = answered.get_future().get();
  if (!reply.ok) die("open_message: " + reply.error);
  std::printf("%.0f\n", reply.characters);
  return 0;
}
