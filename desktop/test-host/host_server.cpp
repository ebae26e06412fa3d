/*
 * Puts the application's dispatcher behind a small HTTP server on the loopback address, so that a
 * test can play the front end. A request to /invoke becomes a Call for the hooks, and its answer
 * comes back through post_to_loop, so the reply may be given on another thread while libsoup
 * messages are touched on the main loop. The shell's events take the same way to the open /events
 * streams. Delay rules are looked up when a call arrives and hold back its answer. run_host builds
 * the options and the one host, whose setup hook must succeed before the server listens.
 */
#include "host_server.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "run.hpp"

namespace tovra::desktop::host {
namespace {

// Work handed to the main loop from any thread; it always runs later, never
// inside the caller, so a handler never sees its own message unpaused under it.
// With a delay it runs that many milliseconds later.
void post_to_loop(GMainContext* context, std::function<void()> work, guint delay_ms = 0) {
  // A GLib callback carries one plain pointer, so the function moves to the heap; the destroy
  // notify deletes it when the source goes, whether or not it ran.
  auto* boxed = new std::function<void()>(std::move(work));
  GSource* source = delay_ms == 0 ? g_idle_source_new() : g_timeout_source_new(delay_ms);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removes the source after one run, which also frees the boxed function.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  // Undelayed work runs in the order it was attached, as these sources share one priority; event
  // frames rely on this to arrive in order.
  g_source_attach(source, context);
  // The context holds its own reference after the attach, so the source lives until it has run.
  g_source_unref(source);
}

void respond(SoupServerMessage* message, guint status, const json::Value& body) {
  // Text that is not valid UTF-8 would make dump throw by default; with replace the bad bytes
  // become replacement characters and an answer still goes out.
  const std::string text = body.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  soup_server_message_set_status(message, status, nullptr);
  // The text is a local that dies on return, before libsoup writes it, hence the copy.
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
}

// A command whose answer the host holds back: every call of `command` whose
// arguments hold all the members of `when` is answered `delay_ms` later.
struct DelayRule {
  std::string command;
  json::Value when;
  guint delay_ms = 0;
};

// Compares as a subset: a `when` of {"folder": "INBOX"} matches the arguments {"accountId": "a",
// "folder": "INBOX"} but not {"folder": "Sent"}. An empty `when` matches every call of the
// command.
bool rule_matches(const DelayRule& rule, const Call& call) {
  if (rule.command != call.name) return false;
  const json::Value arguments = call.payload.value_or(json::Value::object());
  for (const auto& [key, value] : rule.when.items()) {
    // The order matters: reading a missing key of a constant object is undefined, so contains
    // comes first. A nested value must be equal as a whole, not just contain the rule's members.
    if (!arguments.is_object() || !arguments.contains(key) || arguments[key] != value) return false;
  }
  return true;
}

// The libsoup callbacks are static functions that get the host as user data, and posted work
// captures `this`, so the host must outlive the loop and all threads that emit events.
class SoupHost : public ShellHost {
 public:
  explicit SoupHost(HostOptions options) : options_(std::move(options)), context_(g_main_context_default()) {
    shell_.set_main_thread([this](std::function<void()> work) { post_to_loop(context_, std::move(work)); });
    shell_.on_event([this](const testing::EmittedEvent& event) {
      // A blank line ends each frame, and the payload must stay on one line, since a raw newline
      // would end its data field.
      std::string frame = "event: " + event.name + "\ndata: " + json::compact(event.payload) + "\n\n";
      // The frame is captured by value because the sending happens later, on the main loop, the
      // one place where listeners_ may be read.
      post_to_loop(context_, [this, frame] { send_to_listeners(frame); });
    });
  }

  Shell& shell() override { return shell_; }

  int run(const AppContext&, const std::string&, const ShellHooks& hooks) override {
    hooks_ = hooks;
    // Setup comes before the port is opened, so no request can reach hooks that are not ready.
    if (Status ready = hooks_.setup(); !ready) {
      std::fprintf(stderr, "%s\n", setup_failure_line(ready.error()).c_str());
      return 1;
    }
    SoupServer* server = soup_server_new("server-header", "tovra-test-host", nullptr);
    soup_server_add_handler(server, "/invoke", on_invoke, this, nullptr);
    soup_server_add_handler(server, "/events", on_events, this, nullptr);
    soup_server_add_handler(server, "/delay", on_delay, this, nullptr);
    soup_server_add_handler(server, "/opened", on_opened, this, nullptr);
    soup_server_add_handler(server, "/menu", on_menu, this, nullptr);
    // A handler without a path is libsoup's default: it gets the requests that none of the paths
    // above claims.
    soup_server_add_handler(server, nullptr, on_file, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, options_.port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      std::fprintf(stderr, "could not listen on 127.0.0.1:%u: %s\n", options_.port, error->message);
      g_error_free(error);
      return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    // With port 0 the system chooses the port while listening, so the number is read back from the
    // server.
    const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : options_.port;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    std::printf("http://127.0.0.1:%d/\n", port);
    // Output to a pipe is buffered, and the loop below does not return by itself; without the
    // flush a waiting test would not see the address.
    std::fflush(stdout);

    GMainLoop* loop = g_main_loop_new(context_, FALSE);
    g_main_loop_run(loop);
    return 0;
  }

 private:
  // {"cmd": NAME, "args": {…}}: 200 with the command's value, 400 with the
  // error sentence as a JSON string.
  static void on_invoke(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self_data) {
    auto* self = static_cast<SoupHost*>(self_data);
    if (std::string_view(soup_server_message_get_method(message)) != "POST") {
      respond(message, 405, json::Value("use POST for /invoke"));
      return;
    }
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    auto parsed = json::parse_strict(std::string_view(body->data ? body->data : "", body->length));
    // Each check rests on the one before it: indexing an object that lacks "cmd" would insert the
    // key.
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
      respond(message, 400, json::Value("the body must be a JSON object with a text \"cmd\" and an object \"args\""));
      return;
    }
    Call call;
    call.name = (*parsed)["cmd"].get<std::string>();
    call.payload = parsed->contains("args") ? (*parsed)["args"] : json::Value::object();
    // The answer comes after this handler has returned. The reference keeps the message alive
    // until then, and the pause keeps libsoup from sending an empty response. Both must precede
    // the invoke, as the reply may come at once from another thread.
    g_object_ref(message);
    soup_server_message_pause(message);
    GMainContext* context = self->context_;
    // Looked up here because the reply may run on another thread, while the rules belong to the
    // main loop. A rule set later does not change this call.
    const guint delay_ms = self->delay_for(call);
    // The reply must be called exactly once: each run drops the single reference taken above, and
    // without a run the client waits on a paused message.
    call.reply = [message, context, delay_ms](Answer answer) {
      post_to_loop(
          context,
          [message, answer = std::move(answer)] {
            respond(message, answer.ok ? 200 : 400, answer.value);
            soup_server_message_unpause(message);
            g_object_unref(message);
          },
          delay_ms);
    };
    self->hooks_.invoke(std::move(call));
  }

  // The first rule that matches wins, in the order they were added. With 300 ms for every call and
  // then 50 ms for INBOX, a call for INBOX still waits 300 ms.
  guint delay_for(const Call& call) const {
    for (const DelayRule& rule : delays_) {
      if (rule_matches(rule, call)) return rule.delay_ms;
    }
    return 0;
  }

  // {"cmd": NAME, "ms": N, "when": {…}}: later answers of that command, for
  // calls whose arguments hold `when`, come N ms late; N = 0 drops the
  // command's rules. A test's way to make one answer arrive after another.
  static void on_delay(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self_data) {
    auto* self = static_cast<SoupHost*>(self_data);
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    auto parsed = json::parse_strict(std::string_view(body->data ? body->data : "", body->length));
    // The limit is checked on the 64-bit number before it is narrowed, so 4294967297 is refused
    // and does not wrap to 1. Negative and fractional numbers fail the unsigned test.
    const bool well_formed = parsed && parsed->is_object() && parsed->contains("cmd") && (*parsed)["cmd"].is_string() &&
                             parsed->contains("ms") && (*parsed)["ms"].is_number_unsigned() &&
                             (*parsed)["ms"].get<std::uint64_t>() <= 600000 &&
                             (!parsed->contains("when") || (*parsed)["when"].is_object());
    if (std::string_view(soup_server_message_get_method(message)) != "POST" || !well_formed) {
      respond(message, 400,
              json::Value("POST a JSON object with a text \"cmd\", a number \"ms\" up to 600000 and an object \"when\""));
      return;
    }
    DelayRule rule{(*parsed)["cmd"].get<std::string>(),
                   parsed->contains("when") ? (*parsed)["when"] : json::Value::object(),
                   static_cast<guint>((*parsed)["ms"].get<std::uint64_t>())};
    auto& rules = self->delays_;
    // All rules of the command go, whatever their `when` and whatever `when` this request carries.
    if (rule.delay_ms == 0) {
      rules.erase(std::remove_if(rules.begin(), rules.end(),
                                 [&](const DelayRule& kept) { return kept.command == rule.command; }),
                  rules.end());
    } else {
      rules.push_back(std::move(rule));
    }
    respond(message, 200, json::Value(nullptr));
  }

  // A server-sent stream: one frame per event, for as long as the client stays.
  static void on_events(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self_data) {
    auto* self = static_cast<SoupHost*>(self_data);
    soup_server_message_set_status(message, 200, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_content_type(headers, "text/event-stream", nullptr);
    soup_message_headers_replace(headers, "Cache-Control", "no-cache");
    // The body is never marked complete, so the chunked response stays open for later frames.
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    static constexpr std::string_view kHello = ": listening\n\n";
    // A line that begins with a colon is a comment in an event stream: the client learns that it
    // is connected without receiving an event.
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_STATIC, kHello.data(),
                             kHello.size());
    // The list's own reference, dropped in forget; it keeps the pointer valid between frames.
    g_object_ref(message);
    self->listeners_.push_back(message);
    // A listener that leaves is forgotten once, whichever signal comes first.
    auto forget = +[](SoupServerMessage* gone, gpointer data) {
      auto& listeners = static_cast<SoupHost*>(data)->listeners_;
      auto found = std::find(listeners.begin(), listeners.end(), gone);
      // The second signal finds no entry and stops here, before it could drop the reference again.
      if (found == listeners.end()) return;
      listeners.erase(found);
      g_object_unref(gone);
    };
    g_signal_connect(message, "finished", G_CALLBACK(forget), self);
    g_signal_connect(message, "disconnected", G_CALLBACK(forget), self);
  }

  // {"id": ID}: the user picked that item of the application menu; the
  // program handles it as it does a click in the real shell's menu bar.
  static void on_menu(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self_data) {
    auto* self = static_cast<SoupHost*>(self_data);
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    auto parsed = json::parse_strict(std::string_view(body->data ? body->data : "", body->length));
    if (std::string_view(soup_server_message_get_method(message)) != "POST" || !parsed || !parsed->is_object() ||
        !parsed->contains("id") || !(*parsed)["id"].is_string()) {
      respond(message, 400, json::Value("POST a JSON object with a text \"id\""));
      return;
    }
    // The hook is optional, and calling an empty function would throw; without one the click is
    // still answered with 200.
    if (self->hooks_.menu_clicked) self->hooks_.menu_clicked((*parsed)["id"].get<std::string>());
    respond(message, 200, json::Value(nullptr));
  }

  // What a browser would have been shown, oldest first: a test plays the
  // browser with it.
  static void on_opened(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self_data) {
    auto* self = static_cast<SoupHost*>(self_data);
    // Begins as an array so that an empty list is answered as [] and not as null.
    json::Value urls = json::Value::array();
    for (const std::string& url : self->shell_.opened_urls()) urls.push_back(url);
    respond(message, 200, urls);
  }

  // Must run on the main loop. Frames are not kept, so a client that connects later does not get
  // earlier ones.
  void send_to_listeners(const std::string& frame) {
    for (SoupServerMessage* listener : listeners_) {
      soup_message_body_append(soup_server_message_get_response_body(listener), SOUP_MEMORY_COPY, frame.data(),
                               frame.size());
      // libsoup stops writing a chunked response once it has sent the chunks it was given; this
      // makes it go on with the new one.
      soup_server_message_unpause(listener);
    }
  }

  // The front end's files, by path below the folder; anything else is 404.
  static void on_file(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self_data) {
    auto* self = static_cast<SoupHost*>(self_data);
    std::error_code ec;
    // The folder is looked for on each request, so it may appear after the start. The error_code
    // overload keeps an exception from passing through libsoup's C frames.
    if (!self->options_.dist_dir || !std::filesystem::is_directory(*self->options_.dist_dir, ec) ||
        std::string_view(soup_server_message_get_method(message)) != "GET") {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    // The leading slash goes because joining an absolute path would replace the root:
    // "/assets/app.js" becomes "assets/app.js".
    std::string relative = std::string_view(path) == "/" ? "index.html" : std::string(path).substr(1);
    const std::filesystem::path root = std::filesystem::weakly_canonical(*self->options_.dist_dir, ec);
    const std::filesystem::path file = std::filesystem::weakly_canonical(root / relative, ec);
    // Compares whole path components after links and ".." are resolved. With the root /srv/dist,
    // /srv/dist/a.js runs through all of the root's components, while /srv/dist2/a.js parts at
    // "dist2" and is refused, though its text begins alike.
    const auto [root_end, unused] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (ec || root_end != root.end() || !std::filesystem::is_regular_file(file, ec)) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (self->options_.content_policy) {
      soup_message_headers_replace(soup_server_message_get_response_headers(message), "Content-Security-Policy",
                                   self->options_.content_policy->c_str());
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, content_type_for(file).c_str(), SOUP_MEMORY_COPY, bytes.data(),
                                     bytes.size());
  }

  HostOptions options_;
  GMainContext* context_;
  testing::FakeShell shell_;
  ShellHooks hooks_;
  // Holds one reference for each open stream; used on the main loop only.
  std::list<SoupServerMessage*> listeners_;
  std::vector<DelayRule> delays_;  // touched on the main loop only
};

}  // namespace

// Arguments are read in pairs of option and value, and a repeated option takes the last value. A
// lone last argument is reported as lacking a value before its name is checked.
Result<HostOptions> parse_host_arguments(int argc, char** argv) {
  HostOptions options;
  bool have_config = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return fail("the option " + std::string(option) + " needs a value");
    const std::string_view value = argv[++i];
    if (option == "--config-dir") {
      options.config_dir = std::filesystem::path(value);
      have_config = true;
    } else if (option == "--dist") {
      options.dist_dir = std::filesystem::path(value);
    } else if (option == "--content-policy") {
      options.content_policy = std::string(value);
    } else if (option == "--oauth-origin") {
      options.oauth_origin = std::string(value);
    } else if (option == "--io-timeout-ms") {
      unsigned ms = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
      // The end must be reached, so "12x" is refused; a sign, a space or a number too large for
      // the type fails as well.
      if (error != std::errc() || end != value.data() + value.size() || ms == 0) {
        return fail("the time-out must be a whole number of milliseconds above 0");
      }
      options.io_timeout = std::chrono::milliseconds(ms);
    } else if (option == "--port") {
      // Read into a wider type than the port's, so that 65536 is refused here and does not wrap to
      // 0, which asks for a free port.
      unsigned port = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || end != value.data() + value.size() || port > 65535) {
        return fail("the port must be a number from 0 to 65535");
      }
      options.port = static_cast<std::uint16_t>(port);
    } else {
      return fail("unknown option " + std::string(option));
    }
  }
  if (!have_config) return fail("the option --config-dir is required");
  if (!options.dist_dir) options.dist_dir = std::filesystem::path(TOVRA_DIST_DIR);
  return options;
}

// Only the last extension counts and its case matters: "app.min.js" is JavaScript, "A.HTML" falls
// to the general binary type.
std::string content_type_for(const std::filesystem::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".svg", "image/svg+xml"},
      {".json", "application/json"},         {".png", "image/png"}};
  auto found = types.find(path.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

int run_host(const HostOptions& options) {
  // The host lives as long as the process: the application's threads use it.
  static SoupHost* host = new SoupHost(options);
  SetupOptions setup;
  setup.resolve_config_dir = [dir = options.config_dir]() -> Result<std::filesystem::path> { return dir; };
  EngineOptions engine;
  if (options.oauth_origin) {
    engine.passes.platform.google_accounts = *options.oauth_origin;
    engine.passes.platform.google_token = *options.oauth_origin;
    engine.passes.platform.microsoft_login = *options.oauth_origin;
  }
  if (options.io_timeout) {
    // Without the option both keep the engine's own time-outs.
    for (net::StreamOptions* stream : {&engine.incoming_test, &engine.passes.smtp}) {
      stream->connect_timeout = stream->read_timeout = stream->write_timeout = *options.io_timeout;
    }
  }
  return run(*host, setup, std::move(engine));
}

}  // namespace tovra::desktop::host
